# Thin wrappers around the CMake presets.
.PHONY: all build check asan demo clean

all: build

build:
	cmake --preset default
	cmake --build --preset default

# Every test, unit and end-to-end, on the normal build.
check: build
	ctest --preset default

# The unit tests under AddressSanitizer and UndefinedBehaviorSanitizer.
asan:
	cmake --preset asan
	cmake --build --preset asan
	ctest --preset asan

# A real run on the bundled example, in a scratch directory.
demo: build
	sh examples/demo.sh build/default/arkivate demo

clean:
	rm -rf build demo
