# Entry points: setup, build, test, demo, bench.
JOBS ?= $(shell nproc)
CMAKE_GEN := -G Ninja

.PHONY: all setup build test unit-test asan-test tsan-test demo bench fuzz clean

all: build

setup:
	@./scripts/setup.sh

build/build.ninja:
	cmake -S . -B build $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Release

build: build/build.ninja
	cmake --build build -j $(JOBS)

unit-test: build
	cd build && ctest --output-on-failure -j $(JOBS)

build-asan/build.ninja:
	cmake -S . -B build-asan $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Debug -DTW_SANITIZE=address,undefined

asan-test: build-asan/build.ninja
	cmake --build build-asan -j $(JOBS)
	cd build-asan && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
		ctest --output-on-failure -j $(JOBS)

build-tsan/build.ninja:
	cmake -S . -B build-tsan $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Debug -DTW_SANITIZE=thread

# The concurrent sync pass under ThreadSanitizer; only its tests, to keep this
# step short.
tsan-test: build-tsan/build.ninja
	cmake --build build-tsan -j $(JOBS) --target test_feedsync
	TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$(CURDIR)/tests/tsan.supp" ./build-tsan/bin/test_feedsync

test: setup
	$(MAKE) unit-test
	$(MAKE) asan-test
	$(MAKE) tsan-test
	$(MAKE) fuzz FUZZ_SECONDS=300 FUZZ_RUNS=1000000

# libFuzzer targets (clang, ASan, UBSan), each run for FUZZ_SECONDS; `test`
# runs a fixed number of inputs from a fixed seed so its outcome repeats.
FUZZ_SECONDS ?= 60
FUZZ_RUNS ?=
fuzz: setup
	FUZZ_SECONDS=$(FUZZ_SECONDS) FUZZ_RUNS=$(FUZZ_RUNS) ./scripts/fuzz.sh

demo: setup
	$(MAKE) build
	./scripts/demo.sh

bench: setup
	$(MAKE) build
	./bench/run.sh

clean:
	rm -rf build build-asan build-tsan build-fuzz
