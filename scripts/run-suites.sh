#!/usr/bin/env bash
# The suites of `make test`, once both sanitizer builds are built: every suite of the ASan build,
# then the thread-heavy suites of the TSan build. The package suite (the README's package
# commands: two release builds of the library and three hosts) is mostly compiling, while the
# other suites spend much of their time waiting on pages and real time: it runs beside them at
# the lowest priority, taking the processor time they leave, and its result is read at the end.
#   scripts/run-suites.sh BUILD_DIR TSAN_DIR JOBS TSAN_LABELS
set -uo pipefail
build=$1 tsan=$2 jobs=$3 tsan_labels=$4
root=$(cd "$(dirname "$0")/.." && pwd)
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

suites=""
package_log=$(mktemp "${TMPDIR:-/tmp}/kestrevane-package-suite-XXXXXX")
# A session of its own, so that its whole tree (cmake, the compilers, the hosts) can be stopped.
(cd "$build" && exec setsid nice -n 19 ctest --output-on-failure -R '^package$' >"$package_log" 2>&1) &
package=$!
stop_package() {
  [[ -n "$suites" ]] && { kill "$suites" 2>/dev/null; wait "$suites" 2>/dev/null; }
  kill -- -"$package" 2>/dev/null
  wait "$package" 2>/dev/null
  rm -f "$package_log"
}
trap stop_package EXIT
trap 'exit 130' INT TERM

# Each run of suites is a child that a signal to this script ends too.
suites_of() {
  "$@" &
  suites=$!
  wait "$suites"
  local status=$?
  suites=""
  return "$status"
}
status=0
suites_of ctest --test-dir "$build" --output-on-failure -j "$jobs" -E '^package$' || status=1
suites_of env TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1:suppressions=$root/scripts/tsan-suppressions.txt \
  ctest --test-dir "$tsan" --output-on-failure -j "$jobs" -L "$tsan_labels" || status=1
package_status=0
wait "$package" || package_status=$?
cat "$package_log"
if (( package_status != 0 )); then
  echo "run-suites: the package suite failed"
  status=1
fi
exit "$status"
