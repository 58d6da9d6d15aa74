# Thin wrapper over the CMake presets.
JOBS ?= $(shell nproc)
export CTEST_OUTPUT_ON_FAILURE = 1

.PHONY: all deps configure build asan test test-native test-asan windows test-windows demo demo-usb format clean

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

# SCENARIO=sim/scenarios/decline.json runs the simulator with that scenario.
demo: build
	./scripts/demo.sh eth $(SCENARIO)

demo-usb: build
	./scripts/demo.sh usb $(SCENARIO)

format:
	git ls-files '*.cpp' '*.hpp' | xargs clang-format -i

clean:
	rm -rf build
