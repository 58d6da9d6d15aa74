# Thin wrapper over the CMake presets.
JOBS ?= $(shell nproc)
export CTEST_OUTPUT_ON_FAILURE = 1

.PHONY: all deps configure build asan test test-native test-asan windows test-windows demo demo-usb format clean \
	bench bench-deps soak

all: build

deps:
	@./scripts/deps.sh

build/default/build.ninja:
	cmake --preset default

build: deps build/default/build.ninja
	cmake --build --preset default -j $(JOBS)

build/asan/build.ninja:
	cmake --preset asan

asan: deps build/asan/build.ninja
	cmake --build --preset asan -j $(JOBS) --target unit_tests

build/windows/build.ninja:
	cmake --preset windows

windows: deps build/windows/build.ninja
	cmake --build --preset windows -j $(JOBS)

test-native: build
	ctest --preset default -j $(JOBS)

test-asan: asan
	ctest --preset asan -j $(JOBS)

test-windows: windows build
	ctest --preset default -j $(JOBS) -L wine

# The Windows executables first: the native tests include the Wine tests that run them.
test: deps
	$(MAKE) windows
	$(MAKE) test-native
	$(MAKE) test-asan

# Benchmarks (not part of test); see bench/README.md. Extra arguments for the relay benchmark,
# for example BENCH_ARGS='--bridge-args "-status 127.0.0.1:3001"', and for the soak.
BENCH_ARGS ?=
SOAK_ARGS ?=
BENCH_TARGETS = relay_bench eth_latency usb_latency page_render

bench-deps:
	@./scripts/deps.sh bench

bench: bench-deps build/default/build.ninja
	cmake --build --preset default -j $(JOBS) --target $(BENCH_TARGETS)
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

demo: build
	./scripts/demo.sh eth

demo-usb: build
	./scripts/demo.sh usb

format:
	git ls-files '*.cpp' '*.hpp' | xargs clang-format -i

clean:
	rm -rf build
