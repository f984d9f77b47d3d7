# `make test`: install what is missing, configure (Debug, ASan + UBSan, warnings as errors),
# build and run every suite (the README's package commands and hosts run as a suite); then the
# thread-heavy suites again under ThreadSanitizer. The benchmarks are left to `make bench`
# (a quarter of this build's time); `make check-alone` compiles each of them.
# `make check-clang`: every file compiled on its own with Clang, and the fuzz harnesses built
# with Clang and run briefly.
# `make demo`: build and run the demo host against the local backend.
# `make demo-window`: build the desktop sample host and show it in a window.
# The web engine (KESTREVANE_WEB_ENGINE, webkitgtk unless set) runs the pages of the engine
# suite and the demo on the caller's display, or on a virtual one started for them
# (scripts/with-display.sh).
WEB_ENGINE ?= webkitgtk
# `make bench`: build the benchmarks in release and run them all (see README).
BUILD_DIR ?= build
TSAN_DIR ?= build-tsan
DEMO_DIR ?= build-demo
FUZZ_DIR ?= build-fuzz
TEST_FUZZ_DIR ?= build-fuzz-test
ALONE_DIR ?= build-alone
BENCH_DIR ?= build-bench
BENCH_PROGRAMS := $(patsubst bench/%.cpp,bench_%,$(wildcard bench/*.cpp))
# `make fuzz`: seconds each harness runs (JOBS of them side by side), which harnesses, and the
# build type; `make check-fuzz` runs each for TEST_FUZZ_SECONDS in a Debug build (`make test`
# replays their corpora as a suite).
FUZZ_SECONDS ?= 60
FUZZ_TARGETS ?= json_models url zip image mp4 service_key response_headers request_parameters \
  slide_messages message_messages banner_messages game_messages answers plist range_header
FUZZ_BUILD_TYPE ?= RelWithDebInfo
TEST_FUZZ_SECONDS ?= 5
# Suites whose code crosses threads most; they also run under ThreadSanitizer.
TSAN_SUITES ?= platform util network stories cache statistics lists banners games
empty :=
space := $(empty) $(empty)
JOBS ?= $(shell nproc)
# Compile jobs of each sanitizer and fuzz build: JOBS, but no more than memory allows. Their
# largest steps (a whole test suite, a batch of library files) take up to 2.5 GB each, and
# `make test` runs two builds at once (CI a third beside them): one job per 6 GB.
MEMORY_JOBS := $(shell awk '/^MemTotal:/ { n = int($$2 / 6291456); print (n < 1 ? 1 : n) }' /proc/meminfo)
BUILD_JOBS ?= $(shell echo $$(( $(JOBS) < $(MEMORY_JOBS) ? $(JOBS) : $(MEMORY_JOBS) )))
MAKEFLAGS += --no-print-directory
# Unity builds and precompiled headers: the build is a third of its plain length.
FAST := -DKESTREVANE_FAST_BUILD=ON

.PHONY: test test-tsan run-tsan deps configure build configure-tsan build-tsan check-alone check-fuzz check-fuzz-build check-clang demo demo-window fuzz fuzz-build bench clean

deps:
	@scripts/install-deps.sh

configure: deps
	@cmake -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=Debug -DKESTREVANE_SANITIZE=ON -DKESTREVANE_WERROR=ON \
	  -DKESTREVANE_BUILD_BENCH=OFF -DKESTREVANE_WEB_ENGINE=$(WEB_ENGINE) $(FAST) >/dev/null

build: configure
	@cmake --build $(BUILD_DIR) -j $(BUILD_JOBS)

configure-tsan: deps
	@cmake -S . -B $(TSAN_DIR) -DCMAKE_BUILD_TYPE=Debug -DKESTREVANE_TSAN=ON -DKESTREVANE_WERROR=ON \
	  -DKESTREVANE_BUILD_BENCH=OFF -DKESTREVANE_BUILD_DEMO=OFF -DKESTREVANE_INSTALL=OFF $(FAST) >/dev/null

build-tsan: configure-tsan
	@cmake --build $(TSAN_DIR) -j $(BUILD_JOBS) --target $(addprefix tests_,$(TSAN_SUITES))

# Both sanitizer builds at once: each ends on a few long steps that leave cores idle, which
# the other fills.
# Then the suites (scripts/run-suites.sh): the package suite, mostly compiling, beside the others
# at the lowest priority.
test: deps
	@$(MAKE) -j 2 build build-tsan
	@scripts/run-suites.sh $(BUILD_DIR) $(TSAN_DIR) $(JOBS) '^($(subst $(space),|,$(TSAN_SUITES)))$$'

# The Clang checks: every file compiled on its own, and the fuzz harnesses built with Clang and
# run briefly. Together they cost about half again the processor time of `make test`, so they
# run apart from it (CI builds them beside it at the lowest priority, in the time its suites
# leave the processors idle, and runs the harnesses after it).
check-clang: check-alone check-fuzz

# The fuzz harnesses in the cheapest build that runs them: Debug, the harnesses and the library.
check-fuzz:
	@$(MAKE) fuzz FUZZ_DIR=$(TEST_FUZZ_DIR) FUZZ_SECONDS=$(TEST_FUZZ_SECONDS) FUZZ_BUILD_TYPE=Debug

# Only the build of check-fuzz (CI builds it beside `make test`, then runs the harnesses).
check-fuzz-build:
	@$(MAKE) fuzz-build FUZZ_DIR=$(TEST_FUZZ_DIR) FUZZ_BUILD_TYPE=Debug

# The concurrency-heavy suites again, under ThreadSanitizer.
test-tsan: build-tsan
	@$(MAKE) run-tsan

run-tsan:
	@cd $(TSAN_DIR) && TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1:suppressions=$(CURDIR)/scripts/tsan-suppressions.txt \
	  ctest --output-on-failure -j $(JOBS) -L '^($(subst $(space),|,$(TSAN_SUITES)))$$'

# Every file compiled on its own (syntax only, with its own flags) in a Clang configuration
# without unity batches or precompiled headers, which is only configured: a file that builds
# only next to another one's includes fails here, and so does one that Clang refuses.
check-alone: deps
	@cmake -S . -B $(ALONE_DIR) -DCMAKE_BUILD_TYPE=Debug -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
	  -DKESTREVANE_WERROR=ON -DKESTREVANE_FAST_BUILD=OFF -DKESTREVANE_INSTALL=OFF \
	  -DKESTREVANE_WEB_ENGINE=$(WEB_ENGINE) >/dev/null
	@scripts/compile-alone.sh $(ALONE_DIR) $(JOBS)

# The demo host: a release build of the library, the local backend and the demo only.
demo: deps
	@cmake -S . -B $(DEMO_DIR) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKESTREVANE_BUILD_TESTS=OFF \
	  -DKESTREVANE_BUILD_BENCH=OFF -DKESTREVANE_INSTALL=OFF -DKESTREVANE_WEB_ENGINE=$(WEB_ENGINE) $(FAST) >/dev/null
	@cmake --build $(DEMO_DIR) -j $(JOBS) --target kestrevane_demo kestrevane_local_backend
	@scripts/with-display.sh $(DEMO_DIR)/kestrevane_demo $(DEMO_ARGS)

# The desktop sample host in a window (on the caller's display, else a virtual one).
demo-window: deps
	@cmake -S . -B $(DEMO_DIR) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKESTREVANE_BUILD_TESTS=OFF \
	  -DKESTREVANE_BUILD_BENCH=OFF -DKESTREVANE_INSTALL=OFF -DKESTREVANE_WEB_ENGINE=$(WEB_ENGINE) $(FAST) >/dev/null
	@cmake --build $(DEMO_DIR) -j $(JOBS) --target kestrevane_demo_window kestrevane_local_backend
	@scripts/with-display.sh $(DEMO_DIR)/kestrevane_demo_window $(DEMO_ARGS)

# The fuzz harnesses under libFuzzer (Clang, ASan + UBSan), each for FUZZ_SECONDS. New corpus
# entries stay in $(FUZZ_DIR)/corpus; an input that breaks a harness is kept in
# fuzz/<name>/crashes/, which `make test` replays from then on.
fuzz: fuzz-build
	@scripts/run-fuzzers.sh $(FUZZ_DIR) $(FUZZ_SECONDS) $(JOBS) $(FUZZ_TARGETS)

fuzz-build:
	@scripts/install-deps.sh fuzz
	@cmake -S . -B $(FUZZ_DIR) -DCMAKE_BUILD_TYPE=$(FUZZ_BUILD_TYPE) -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
	  -DKESTREVANE_SANITIZE=ON -DKESTREVANE_WERROR=ON -DKESTREVANE_BUILD_BENCH=OFF -DKESTREVANE_LIBFUZZER=ON \
	  -DKESTREVANE_BUILD_DEMO=OFF -DKESTREVANE_INSTALL=OFF $(FAST) \
	  "-DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link" "-DCMAKE_C_FLAGS=-fsanitize=fuzzer-no-link" >/dev/null
	@cmake --build $(FUZZ_DIR) -j $(BUILD_JOBS) --target $(addprefix fuzz_,$(FUZZ_TARGETS))

# The benchmarks: a release build without sanitizers; every program runs in turn and its
# figures ("RATIO …" and "NOTE …" lines) are gathered at the end.
bench: deps
	@cmake -S . -B $(BENCH_DIR) -DCMAKE_BUILD_TYPE=Release -DKESTREVANE_SANITIZE=OFF -DKESTREVANE_TSAN=OFF \
	  -DKESTREVANE_BUILD_TESTS=OFF -DKESTREVANE_BUILD_BENCH=ON -DKESTREVANE_BUILD_DEMO=OFF \
	  -DKESTREVANE_INSTALL=OFF -DKESTREVANE_WEB_ENGINE=$(WEB_ENGINE) $(FAST) >/dev/null
	@cmake --build $(BENCH_DIR) -j $(JOBS) --target $(BENCH_PROGRAMS)
	@rm -f $(BENCH_DIR)/figures.txt
	@for program in $(BENCH_PROGRAMS); do \
	  echo "== $$program"; \
	  runner=""; case $$program in bench_engine_*|bench_window_frames) runner=scripts/with-display.sh;; esac; \
	  $$runner $(BENCH_DIR)/$$program --benchmark_report_aggregates_only=true --benchmark_color=false > $(BENCH_DIR)/$$program.out; \
	  status=$$?; cat $(BENCH_DIR)/$$program.out; cat $(BENCH_DIR)/$$program.out >> $(BENCH_DIR)/figures.txt; \
	  if [ $$status -ne 0 ]; then echo "bench: $$program failed ($$status)"; exit 1; fi; \
	done
	@echo "== umbrella header parse"
	@scripts/parse-cost.sh $(BENCH_DIR) > $(BENCH_DIR)/parse-cost.out; status=$$?; cat $(BENCH_DIR)/parse-cost.out; \
	  cat $(BENCH_DIR)/parse-cost.out >> $(BENCH_DIR)/figures.txt; exit $$status
	@echo "== figures"
	@grep -E '^(RATIO|NOTE|FAILED) ' $(BENCH_DIR)/figures.txt

clean:
	@rm -rf $(BUILD_DIR) $(TSAN_DIR) $(DEMO_DIR) $(FUZZ_DIR) $(BENCH_DIR) $(ALONE_DIR) $(TEST_FUZZ_DIR)
