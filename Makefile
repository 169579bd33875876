# Entry points: setup, build, install, package, test, demo, bench, fuzz.
JOBS ?= $(shell nproc)
CMAKE_GEN := -G Ninja
# `make install PREFIX=... DESTDIR=...`
PREFIX ?= /usr/local
DESTDIR ?=

.PHONY: all setup build build-all install package test unit-test asan-test \
	unit-test-only asan-build asan-test-only windows-unit-build windows-test-only \
	tsan-test tidy demo bench fuzz clean setup-windows windows windows-test \
	windows-dist

all: build

setup:
	@./scripts/setup.sh

# A first `make build` configures a user's build: the programs alone, none of
# the test packages needed. The test and benchmark entries switch them on.
build/build.ninja:
	cmake -S . -B build $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Release \
		-DTIDEWELL_TESTS=OFF -DTIDEWELL_BENCHMARKS=OFF

# What a user runs: the programs, their manual pages and completion scripts.
build: build/build.ninja
	cmake --build build -j $(JOBS) --target programs

install: build
	DESTDIR="$(DESTDIR)" cmake --install build --prefix "$(PREFIX)"

# build/tidewell_<version>_<architecture>.deb
package: build
	cd build && cpack -G DEB

# Everything `make test` runs: tests and benchmark drivers.
build-all: build/build.ninja
	cmake -S . -B build -DTIDEWELL_TESTS=ON -DTIDEWELL_BENCHMARKS=ON >/dev/null
	cmake --build build -j $(JOBS)

unit-test: build-all
	$(MAKE) unit-test-only

# The suite of an existing build (scripts/ci.sh runs it beside other stages).
unit-test-only:
	cd build && ctest --output-on-failure -j $(JOBS)

# The suite under ASan and UBSan; the benchmark drivers are left out (the
# Release build compiles them, and their own runs are `make bench`).
build-asan/build.ninja:
	cmake -S . -B build-asan $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Debug \
		-DTW_SANITIZE=address,undefined -DTIDEWELL_BENCHMARKS=OFF

asan-build: build-asan/build.ninja
	cmake --build build-asan -j $(JOBS)

asan-test: asan-build
	$(MAKE) asan-test-only

asan-test-only:
	cd build-asan && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
		ctest --output-on-failure -j $(JOBS)

build-tsan/build.ninja:
	cmake -S . -B build-tsan $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Debug -DTW_SANITIZE=thread

# The concurrent sync pass under ThreadSanitizer; only its tests, to keep this
# step short.
tsan-test: build-tsan/build.ninja
	cmake --build build-tsan -j $(JOBS) --target test_feedsync
	TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$(CURDIR)/tests/tsan.supp" ./build-tsan/bin/test_feedsync

# Everything: the format and static-analysis gates, the tests, again under
# the sanitizers, the Windows build under Wine, and each fuzz target for a
# fixed number of inputs. scripts/ci.sh runs them in two lanes side by side
# and prints each stage's wall time at the end.
test:
	./scripts/ci.sh

# The static-analysis gate (.clang-tidy).
tidy:
	./scripts/tidy.sh

# libFuzzer targets (clang, ASan, UBSan), each run for FUZZ_SECONDS; `test`
# runs a fixed number of inputs from a fixed seed so its outcome repeats.
FUZZ_SECONDS ?= 60
FUZZ_RUNS ?=
fuzz: setup
	FUZZ_SECONDS=$(FUZZ_SECONDS) FUZZ_RUNS=$(FUZZ_RUNS) ./scripts/fuzz.sh

demo:
	./scripts/setup.sh demo
	$(MAKE) build
	cmake --build build -j $(JOBS) --target tw-feedserver
	./scripts/demo.sh

bench: setup
	$(MAKE) build-all
	cmake --build build -j $(JOBS) --target tw-feedserver
	./bench/run.sh

# Windows x86-64, cross-built with MinGW-w64: build-win/bin/*.exe. The
# libraries come from Debian's source packages, built once into
# build-win/deps (scripts/windows-deps.sh). `make windows` first installs
# what is missing of the cross compiler, Wine and the rest (`make
# setup-windows`); `make setup` leaves them out.
# The Windows libraries are kept outside the clone, in a folder named by a
# checksum of what they are built from, so another clone (or a clean one)
# finds them; missing, they are built.
TW_CACHE ?= $(if $(XDG_CACHE_HOME),$(XDG_CACHE_HOME),$(HOME)/.cache)/tidewell
WIN_DEPS := $(CURDIR)/build-win/deps
WIN_CMAKE := cmake -S . -B build-win $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Release \
	-DCMAKE_TOOLCHAIN_FILE=$(CURDIR)/cmake/mingw-w64.cmake \
	-DTW_WINDOWS_DEPS=$(WIN_DEPS)/prefix -DTIDEWELL_BENCHMARKS=OFF

setup-windows:
	@./scripts/setup.sh windows

windows: setup-windows
	./scripts/windows-deps.sh $(WIN_DEPS) $(TW_CACHE)/windows-deps
	$(WIN_CMAKE) -DTIDEWELL_TESTS=OFF >/dev/null
	cmake --build build-win -j $(JOBS) --target programs

# The unit tests as a Windows program, and the end-to-end tests of the Linux
# build run against the .exe files; both under Wine (scripts/windows-test.sh).
windows-test: windows windows-unit-build
	$(MAKE) build/build.ninja
	cmake -S . -B build -DTIDEWELL_TESTS=ON >/dev/null
	cmake --build build -j $(JOBS) --target e2e_tests
	$(MAKE) windows-test-only

windows-unit-build: windows
	$(WIN_CMAKE) -DTIDEWELL_TESTS=ON >/dev/null
	cmake --build build-win -j $(JOBS) --target unit_tests

# The suites of existing builds: build-win's unit tests, build's end-to-end
# tests against the .exe files.
windows-test-only:
	./scripts/windows-test.sh build-win build

# build-win/tidewell-<version>-windows-x86_64.zip: the programs, README and
# LICENSE.
windows-dist: windows
	./scripts/windows-dist.sh build-win

clean:
	rm -rf build build-asan build-tsan build-fuzz build-win
