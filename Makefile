# Thin wrapper over the CMake presets.
JOBS ?= $(shell nproc)
export CTEST_OUTPUT_ON_FAILURE = 1

.PHONY: all deps configure build asan test test-native test-asan windows msi test-windows demo demo-usb format clean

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

# The Windows installer, morva-bridge-<version>-x64.msi, built with wixl.
msi: deps build/windows/build.ninja
	cmake --build --preset windows -j $(JOBS) --target msi

test-native: build
	ctest --preset default -j $(JOBS)

test-asan: asan
	ctest --preset asan -j $(JOBS)

test-windows: windows msi build
	ctest --preset default -j $(JOBS) -L wine

# The Windows executables and installer first: the native tests include the Wine tests that
# run them.
test: deps
	$(MAKE) windows
	$(MAKE) msi
	$(MAKE) test-native
	$(MAKE) test-asan

demo: build
	./scripts/demo.sh eth

demo-usb: build
	./scripts/demo.sh usb

format:
	git ls-files '*.cpp' '*.hpp' | xargs clang-format -i

clean:
	rm -rf build
