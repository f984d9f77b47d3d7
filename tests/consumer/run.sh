#!/usr/bin/env bash
# Builds the host project in tests/consumer against the SDK one of two ways and runs it
# against the local backend:
#   run.sh find_package|add_subdirectory <source dir> <build dir> <local backend> [flags]
# find_package installs the build's library into a scratch prefix first and checks what the
# package holds: only public headers, no test code in the library. The flags (sanitizers)
# are those the SDK's own targets were built with.
set -euo pipefail
mode="$1" source="$2" build="$3" backend="$4" flags="${5:-}"
work=$(mktemp -d "${TMPDIR:-/tmp}/kestrevane-consumer-XXXXXX")
backend_pid=""
cleanup() {
  [[ -n "$backend_pid" ]] && kill "$backend_pid" 2>/dev/null && wait "$backend_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
jobs=$(nproc)
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)

fail() { echo "consumer ($mode): $*" >&2; exit 1; }

if [[ "$mode" == find_package ]]; then
  cmake --install "$build" --prefix "$work/prefix" >/dev/null
  include="$work/prefix/include"
  [[ -f "$include/KestrevaneSDK/KestrevaneSDK.h" ]] || fail "the umbrella header was not installed"
  # Only the SDK's public headers: nothing of the tests, test support or demo, no test seams.
  extra=$(find "$include" -mindepth 1 -maxdepth 1 ! -name KestrevaneSDK)
  [[ -z "$extra" ]] || fail "installed include tree holds more than KestrevaneSDK/: $extra"
  seams=$(find "$include" -type f \( -iname '*Driver*' -o -iname '*Recorder*' -o -iname '*TestSupport*' \
            -o -iname '*Settable*' -o -iname '*Testing*' \))
  [[ -z "$seams" ]] || fail "installed headers hold test seams: $seams"
  symbols=$(nm -C "$work/prefix/lib/libkestrevane.a" 2>/dev/null \
              | grep -E 'Driver|Recorder|ForTesting|Settable|TestSupport' | head -n 5 || true)
  [[ -z "$symbols" ]] || fail "the installed library carries test code: $symbols"
  # Every installed header compiles on its own against the installed tree.
  while IFS= read -r header; do
    echo "#include <${header#$include/}>"
  done < <(find "$include" -name '*.h' | sort) > "$work/all_headers.cpp"
  g++ -std=c++20 -fsyntax-only -Wall -Wextra -Werror -I"$include" "$work/all_headers.cpp" \
    || fail "the installed headers do not compile on their own"
  cmake -S "$source/tests/consumer" -B "$work/build" -DCMAKE_PREFIX_PATH="$work/prefix" \
    -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_EXE_LINKER_FLAGS="$flags" "${launcher[@]}" >/dev/null
  # The pkg-config file describes the same library.
  PKG_CONFIG_PATH="$work/prefix/lib/pkgconfig" pkg-config --exists --print-errors kestrevane \
    || fail "the pkg-config file does not resolve"
  g++ -std=c++20 $flags "$source/tests/consumer/main.cpp" -o "$work/consumer_pc" \
    $(PKG_CONFIG_PATH="$work/prefix/lib/pkgconfig" pkg-config --cflags --libs kestrevane) \
    || fail "a program built with the pkg-config flags does not link"
else
  # A host adding the source tree gets the library alone (no tests, demo or benchmarks).
  cmake -S "$source/tests/consumer" -B "$work/build" -DKESTREVANE_CONSUMER_MODE=add_subdirectory \
    -DKESTREVANE_SOURCE_DIR="$source" -DKESTREVANE_FAST_BUILD=ON "${launcher[@]}" >/dev/null
  grep -q '^KESTREVANE_BUILD_TESTS:BOOL=OFF' "$work/build/CMakeCache.txt" \
    || fail "tests are on for a project that is not top level"
fi
cmake --build "$work/build" -j "$jobs" >/dev/null || cmake --build "$work/build" -j 1

# The local backend plays the host's server.
coproc BACKEND { exec "$backend"; }
backend_pid=$BACKEND_PID
declare -A info
while read -r -u "${BACKEND[0]}" name value; do
  [[ "$name" == ready ]] && break
  info[$name]="$value"
done
[[ -n "${info[key]:-}" ]] || fail "the local backend did not start"

run() {
  local program="$1" scratch
  scratch=$(mktemp -d "$work/run-XXXXXX")
  output=$("$program" "${info[key]}" "${info[ca]}" "$scratch") || fail "$program failed: $output"
  grep -qE '^session [1-9]' <<<"$output" || fail "no session: $output"
  grep -qE '^feed [1-9]' <<<"$output" || fail "no feed: $output"
}
run "$work/build/consumer"
[[ -x "$work/consumer_pc" ]] && run "$work/consumer_pc"
echo "consumer ($mode): built, started the library and opened a session"
