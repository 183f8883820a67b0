# Thin wrappers around the CMake presets.
.PHONY: all build check asan demo bench fuzz reliability mutate package cross-aarch64 cross-armhf \
        cross-windows release release-check reproducible clean

# As many build jobs and tests at once as this machine has processors (the
# presets name no number); set either variable to choose otherwise.
NPROC := $(shell nproc 2>/dev/null || echo 2)
export CMAKE_BUILD_PARALLEL_LEVEL ?= $(NPROC)
export CTEST_PARALLEL_LEVEL ?= $(NPROC)

# The one time a release may carry (the manual page's date, the packages'
# file times): the commit's, unless the caller gives one. CMake finds the
# same for itself (cmake/reproducible.cmake), and outside git takes the date
# of CHANGELOG.md's newest entry.
SOURCE_DATE_EPOCH ?= $(if $(wildcard .git),$(shell git log -1 --format=%ct 2>/dev/null))
ifneq ($(SOURCE_DATE_EPOCH),)
export SOURCE_DATE_EPOCH
endif

# cpack, or a command that runs it (tests/release/reproducible.sh traces it).
CPACK ?= cpack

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

# A real run on the bundled example, in a scratch directory; only the
# program is built, not the tests.
demo:
	cmake --preset default
	cmake --build --preset default --target arkivate
	sh examples/demo.sh build/default/arkivate demo

# The performance targets, each a paired ratio against cat, dd,
# /bin/true, mawk, gawk and cut, and --dry-run's against a run
# (BENCH_ROUNDS rounds; BENCH_BASELINE=an earlier arkivate adds the 1 MiB
# comparison with it), then the microbenchmark.
BENCH_ROUNDS ?= 7
BENCH_BASELINE ?=
bench: build
	cmake --build --preset default --target arkivate_make_log
	python3 bench/run.py --binary build/default/arkivate --make-log build/default/arkivate_make_log \
	  --rounds $(BENCH_ROUNDS) $(if $(BENCH_BASELINE),--baseline $(BENCH_BASELINE)) \
	  --json build/default/bench-results.json
	cmake --build --preset default --target arkivate_microbench && build/default/arkivate_microbench

# The libFuzzer targets (clang) from the seed corpus, FUZZ_SECONDS each; new
# inputs go to build/fuzz/corpus, never into the seeds. Each prints its
# executions per second and the slowest input when one took 10 s or more
# (libFuzzer's final stats; the input goes to build/fuzz/crash-<target>-slow-unit-*).
FUZZ_SECONDS ?= 5
FUZZ_TARGETS = config line_reader numbers convert_line log_pass journal checksum_list
fuzz:
	cmake --preset fuzz
	cmake --build --preset fuzz
	for t in $(FUZZ_TARGETS); do \
	  mkdir -p build/fuzz/corpus/$$t && \
	  build/fuzz/fuzz_$$t -max_total_time=$(FUZZ_SECONDS) -print_final_stats=1 -report_slow_units=10 \
	    -artifact_prefix=build/fuzz/crash-$$t- build/fuzz/corpus/$$t fuzz/corpus/$$t \
	    > build/fuzz/$$t.log 2>&1 || { cat build/fuzz/$$t.log; exit 1; }; \
	  awk -v t=fuzz_$$t '/^stat::number_of_executed_units:/ { n = $$2 } \
	    /^stat::average_exec_per_sec:/ { e = $$2 } /^stat::slowest_unit_time_sec:/ { s = $$2 } \
	    END { printf "%s: %d runs, %d exec/s, %s\n", t, n, e, \
	          s ? "an input took " s " s" : "no input took 10 s or more" }' build/fuzz/$$t.log; \
	done

# Every point of every fault, kill and live-writer loop, on ext4 (or what
# the working disk is), tmpfs and FAT through FUSE (make check runs a sample);
# then the states a power cut could leave at every call of a run
# (CRASH_FLAGS=--full adds a 5 MiB log, bigger subsets and every tear point).
CRASH_FLAGS ?=
reliability: build
	python3 tests/reliability/run.py --binary build/default/arkivate --full
	python3 tests/reliability/crash_states.py --binary build/default/arkivate $(CRASH_FLAGS)

# Each fault of tests/mutate/faults.txt in a copy of the tree, built and run
# against make check's suites (MUTATE_JOBS at once); prints the survivors.
MUTATE_JOBS ?= 3
mutate:
	python3 tests/mutate/run.py --jobs $(MUTATE_JOBS)

# The Debian package, build/default/arkivate_<version>_<arch>.deb.
package: build
	cd build/default && $(CPACK)

# Windows: arkivate.exe cross-built with MinGW-w64, its core cases under wine.
cross-windows: build
	cmake --preset windows
	cmake --build --preset windows
	bash tests/windows/core_cases.sh build/windows/arkivate.exe build/default/arkivate

# aarch64 (Raspberry Pi): cross-built, the unit tests under qemu-user.
cross-aarch64:
	cmake --preset aarch64
	cmake --build --preset aarch64
	ctest --preset aarch64

# armhf (32-bit Raspberry Pi OS): cross-built, the unit tests under qemu-user.
cross-armhf:
	cmake --preset armhf
	cmake --build --preset armhf
	ctest --preset armhf

# Every artefact of a release into dist/: the Debian packages for amd64,
# arm64 and armhf, the Windows zip, and SHA256SUMS. Their names carry the
# version of project() in CMakeLists.txt; nothing here names it. Hardened,
# and the same bytes in every release of one commit (cmake/hardening.cmake,
# cmake/reproducible.cmake; make reproducible checks it).
RELEASE_PRESETS = default aarch64 armhf windows
release:
	rm -rf dist
	mkdir dist
	for p in $(RELEASE_PRESETS); do \
	  cmake --preset $$p && cmake --build --preset $$p && \
	  rm -f build/$$p/arkivate_*.deb build/$$p/arkivate-*.zip && \
	  (cd build/$$p && $(CPACK)) && \
	  find build/$$p -maxdepth 1 \( -name 'arkivate_*.deb' -o -name 'arkivate-*.zip' \) \
	    -exec cp {} dist/ \; || exit 1; \
	done
	cd dist && sha256sum * > SHA256SUMS
	ls -l dist

# The release as a user takes it: lintian on each package, each binary run
# once (under qemu where foreign), the zip unpacked and run under wine.
release-check:
	bash tests/release/check.sh dist \
	  "$$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' build/default/CMakeCache.txt)"

# Two releases of HEAD, built at once at two paths, compared byte for byte.
reproducible:
	bash tests/release/reproducible.sh

clean:
	rm -rf build demo dist
