# Thin wrapper over the CMake presets.
JOBS ?= $(shell nproc)
# The tests outside the labels "unit" and "e2e-cpu" mostly wait, on timers and on the programs
# they start, so several of them share a core: at least 8 at once, or one per core where there
# are more.
WAIT_JOBS ?= $(shell [ $(JOBS) -gt 8 ] && echo $(JOBS) || echo 8)
# make install: where the programs go (units, udev rule and settings follow, see
# packaging/linux); DESTDIR stages the whole tree elsewhere.
PREFIX ?= /usr/local
export CTEST_OUTPUT_ON_FAILURE = 1

.PHONY: all deps deps-package deps-test configure build asan test test-native test-asan windows \
	msi test-windows demo demo-usb deb install format clean bench bench-deps soak tsan \
	test-tsan

all: build

# Only what the Linux programs and the page need; the tests' tools come with make test.
deps:
	@./scripts/deps.sh build

deps-package:
	@./scripts/deps.sh package

deps-test:
	@./scripts/deps.sh test

build/default/build.ninja:
	cmake --preset default

build: deps build/default/build.ninja
	cmake --build --preset default -j $(JOBS)

build/asan/build.ninja:
	cmake --preset asan

asan: deps-test build/asan/build.ninja
	cmake --build --preset asan -j $(JOBS) --target unit_tests

build/tsan/build.ninja:
	cmake --preset tsan

# ThreadSanitizer over the unit and process-level tests (the programs they start are built
# with it too). Not part of make test: see CONTRIBUTING.md for its time.
tsan: deps-test build/tsan/build.ninja
	cmake --build --preset tsan -j $(JOBS)
	ctest --preset tsan -j $(JOBS)

test-tsan: tsan

build/windows/build.ninja:
	cmake --preset windows

windows: deps-test build/windows/build.ninja
	cmake --build --preset windows -j $(JOBS)

# The Windows installer, morva-bridge-<version>-x64.msi, built with wixl.
msi: deps-test build/windows/build.ninja
	cmake --build --preset windows -j $(JOBS) --target msi

# Configured again first: a build made before the tests' tools were installed has left
# the tests out. The tests that use the processor (labels unit, e2e-cpu), one per core; then
# the rest. Both runs report before the status tells.
test-native: deps-test
	cmake --preset default >/dev/null
	$(MAKE) build
	status=0; \
	ctest --preset default -j $(JOBS) -L 'unit|cpu' || status=1; \
	ctest --preset default -j $(WAIT_JOBS) -LE 'unit|cpu' || status=1; \
	exit $$status

test-asan: asan
	ctest --preset asan -j $(JOBS)

test-windows: windows msi build
	ctest --preset default -j $(WAIT_JOBS) -L wine

# The Windows executables and installer first: the native tests include the Wine tests that
# run them.
test: deps-test
	$(MAKE) windows
	$(MAKE) msi
	$(MAKE) test-native
	$(MAKE) test-asan

# Benchmarks (not part of test); see bench/README.md. Extra arguments for the relay benchmark,
# for example BENCH_ARGS='--bridge-args "-status 127.0.0.1:3001"', and for the soak.
BENCH_ARGS ?=
SOAK_ARGS ?=

bench-deps:
	@./scripts/deps.sh bench

bench: bench-deps build/default/build.ninja
	cmake --build --preset default -j $(JOBS) --target benchmarks
	@# Each runs even when one before it reports lost or reordered messages; the status
	@# tells at the end.
	@status=0; \
	./build/default/bench/relay/relay_bench $(BENCH_ARGS) || status=1; \
	./build/default/bench/eth_latency/eth_latency || status=1; \
	./build/default/bench/usb/usb_latency || status=1; \
	./build/default/bench/page/page_render || status=1; \
	exit $$status

soak: bench-deps build/default/build.ninja
	cmake --build --preset default -j $(JOBS) --target relay_bench
	./build/default/bench/relay/relay_bench --soak $(SOAK_ARGS)

# SCENARIO=sim/scenarios/decline.json runs the simulator with that scenario.
demo: build
	./scripts/demo.sh eth $(SCENARIO)

demo-usb: build
	./scripts/demo.sh usb $(SCENARIO)

build/package/build.ninja:
	cmake --preset package

# morva-bridge_<version>_amd64.deb in build/package/deb, from a build of its own that holds
# only what the package ships: the programs and the man pages (preset package: no tests, no
# benchmarks, nothing for Windows). make test builds and checks the package from
# build/default instead.
deb: deps-package build/package/build.ninja
	@echo "make deb: the programs and man pages only (preset package, build/package)"
	cmake --build --preset package -j $(JOBS)
	cd build/package && cpack -G DEB -B deb
	@ls build/package/deb/*.deb

install: build
	DESTDIR="$(DESTDIR)" cmake --install build/default --prefix "$(PREFIX)"

format:
	git ls-files '*.cpp' '*.hpp' | xargs clang-format -i

clean:
	rm -rf build
