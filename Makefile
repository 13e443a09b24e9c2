# The two commands of the README, plus benchmarks and fuzzing.
#   make run    set up, build optimised only what it runs (zunt, quillet, dunmarch, the
#               first-run tool, the skin and the files beside zunt), create the default
#               catalogue on first run, start zunt
#   make test   set up, build everything with sanitizers, run every test, then
#               build the fuzz targets with clang and run each briefly
JOBS ?= $(shell nproc)
CMAKE_COMMON = -G Ninja -DCMAKE_EXPORT_COMPILE_COMMANDS=ON

.PHONY: all deps run test bench fuzz run-fuzz build-release build-test build-tsan build-fuzz clean

all: build-release

deps:
	@scripts/install-deps

build/release/build.ninja: CMakeLists.txt
	cmake -S . -B build/release $(CMAKE_COMMON) -DCMAKE_BUILD_TYPE=Release

# The optimised build holds the programs alone, without the tests: what
# `make run` starts.
build-release: deps build/release/build.ninja
	cmake --build build/release -j $(JOBS) --target zel_programs

build/test/build.ninja: CMakeLists.txt
	cmake -S . -B build/test $(CMAKE_COMMON) -DCMAKE_BUILD_TYPE=Debug -DZEL_SANITIZE=ON \
	  -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g"

build-test: deps build/test/build.ninja
	cmake --build build/test -j $(JOBS)

build/tsan/build.ninja: CMakeLists.txt
	cmake -S . -B build/tsan $(CMAKE_COMMON) -DCMAKE_BUILD_TYPE=Debug -DZEL_TSAN=ON \
	  -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g"

# The threaded tests run a second time under ThreadSanitizer, in their own
# build folder (TSan and ASan cannot share one).
build-tsan: deps build/tsan/build.ninja
	cmake --build build/tsan -j $(JOBS) --target zel_tsan_tests

# The fuzz targets are built too (clang, which refuses some code GCC takes)
# and each runs TEST_FUZZ_SECONDS: an input that fails a reader's own target
# fails the run and is kept under tests/fuzz/crashes/<target>/.
TEST_FUZZ_SECONDS ?= 10
test: build-test build-tsan build-fuzz
	cd build/test && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j $(JOBS)
	cd build/tsan && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j $(JOBS) --no-tests=ignore
	@$(MAKE) --no-print-directory run-fuzz FUZZ_SECONDS=$(TEST_FUZZ_SECONDS)

run: build-release
	@scripts/run-zunt build/release

bench: deps
	@scripts/install-deps libvips-tools imagemagick exiftran mate-backgrounds libimage-exiftool-perl libjpeg-turbo-progs curl
	cmake -S . -B build/bench $(CMAKE_COMMON) -DCMAKE_BUILD_TYPE=Release -DZEL_BENCH=ON
	cmake --build build/bench -j $(JOBS)
	@scripts/run-benchmarks build/bench

# libFuzzer over every reader of outside bytes (Debian's clang), each for
# FUZZ_SECONDS, starting from the seeds; a crash is saved under
# tests/fuzz/crashes/<target>/, which make test replays from then on.
FUZZ_SECONDS ?= 60
FUZZ_TARGETS = log_line live_frame tn_storage upload_tag endpoints registry_text jpeg_info
build/fuzz/build.ninja: CMakeLists.txt
	CC=clang CXX=clang++ cmake -S . -B build/fuzz $(CMAKE_COMMON) -DCMAKE_BUILD_TYPE=Debug -DZEL_FUZZ=ON \
	  -DZEL_SANITIZE=ON -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g"

build-fuzz: deps build/fuzz/build.ninja
	cmake --build build/fuzz -j $(JOBS) --target $(addprefix fuzz_,$(FUZZ_TARGETS))

fuzz: build-fuzz
	@$(MAKE) --no-print-directory run-fuzz

run-fuzz:
	@for t in $(FUZZ_TARGETS); do \
	  mkdir -p build/fuzz/corpus/$$t tests/fuzz/crashes/$$t; \
	  echo "== fuzz_$$t for $(FUZZ_SECONDS) s"; \
	  LSAN_OPTIONS=suppressions=$(CURDIR)/tests/lsan.supp \
	  build/fuzz/tests/fuzz/fuzz_$$t -max_total_time=$(FUZZ_SECONDS) -artifact_prefix=tests/fuzz/crashes/$$t/ \
	    build/fuzz/corpus/$$t tests/fuzz/corpus/$$t \
	  || { echo "fuzz_$$t failed: its input is kept under tests/fuzz/crashes/$$t/ (make test replays it)"; exit 1; }; \
	done

clean:
	rm -rf build
