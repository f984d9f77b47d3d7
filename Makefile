# `make test`: install what is missing, configure (Debug, ASan + UBSan, warnings as errors),
# build and run every suite. `make demo`: build and run the demo host against the local backend.
# `make bench`: build the benchmarks in release and run them all (see README).
BUILD_DIR ?= build
TSAN_DIR ?= build-tsan
DEMO_DIR ?= build-demo
BENCH_DIR ?= build-bench
BENCH_PROGRAMS := $(patsubst bench/%.cpp,bench_%,$(wildcard bench/*.cpp))
# Suites whose code crosses threads most; they also run under ThreadSanitizer.
TSAN_SUITES ?= platform util network stories
empty :=
space := $(empty) $(empty)
JOBS ?= $(shell nproc)
MAKEFLAGS += --no-print-directory

.PHONY: test test-tsan deps configure build demo bench clean

deps:
	@scripts/install-deps.sh

configure: deps
	@cmake -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=Debug -DKESTREVANE_SANITIZE=ON -DKESTREVANE_WERROR=ON >/dev/null

build: configure
	@cmake --build $(BUILD_DIR) -j $(JOBS)

test: build
	@cd $(BUILD_DIR) && ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  ctest --output-on-failure -j $(JOBS)
	@$(MAKE) test-tsan

# The concurrency-heavy suites again, under ThreadSanitizer.
test-tsan: deps
	@cmake -S . -B $(TSAN_DIR) -DCMAKE_BUILD_TYPE=Debug -DKESTREVANE_TSAN=ON -DKESTREVANE_WERROR=ON \
	  -DKESTREVANE_BUILD_BENCH=OFF >/dev/null
	@cmake --build $(TSAN_DIR) -j $(JOBS) --target $(addprefix tests_,$(TSAN_SUITES))
	@cd $(TSAN_DIR) && TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
	  ctest --output-on-failure -j $(JOBS) -L '^($(subst $(space),|,$(TSAN_SUITES)))$$'

# The demo host: a non-sanitized build of the library, the local backend and the demo only.
demo: deps
	@cmake -S . -B $(DEMO_DIR) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKESTREVANE_SANITIZE=OFF \
	  -DKESTREVANE_BUILD_TESTS=OFF -DKESTREVANE_BUILD_BENCH=OFF >/dev/null
	@cmake --build $(DEMO_DIR) -j $(JOBS) --target kestrevane_demo
	@$(DEMO_DIR)/kestrevane_demo

# The benchmarks: a release build without sanitizers; every program runs in turn and its
# figures ("RATIO …" and "NOTE …" lines) are gathered at the end.
bench: deps
	@cmake -S . -B $(BENCH_DIR) -DCMAKE_BUILD_TYPE=Release -DKESTREVANE_SANITIZE=OFF -DKESTREVANE_TSAN=OFF \
	  -DKESTREVANE_BUILD_TESTS=OFF -DKESTREVANE_BUILD_BENCH=ON >/dev/null
	@cmake --build $(BENCH_DIR) -j $(JOBS) --target $(BENCH_PROGRAMS)
	@rm -f $(BENCH_DIR)/figures.txt
	@set -e; for program in $(BENCH_PROGRAMS); do \
	  echo "== $$program"; \
	  $(BENCH_DIR)/$$program --benchmark_report_aggregates_only=true | tee -a $(BENCH_DIR)/figures.txt; \
	done
	@echo "== figures"
	@grep -E '^(RATIO|NOTE) ' $(BENCH_DIR)/figures.txt

clean:
	@rm -rf $(BUILD_DIR) $(TSAN_DIR) $(DEMO_DIR) $(BENCH_DIR)
