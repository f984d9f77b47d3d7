#!/usr/bin/env bash
# Runs fuzz harnesses side by side, at most <jobs> at a time, each for <seconds>: new corpus
# entries go to <build dir>/corpus/<name>, an input that breaks a harness is kept in
# fuzz/<name>/crashes/ (which `make test` replays from then on). Prints the end of the log of
# each harness that failed and fails if one did.
#   run-fuzzers.sh <build dir> <seconds> <jobs> <name>...
set -euo pipefail
build="$1" seconds="$2" jobs="$3"
shift 3
run_one() {
  local name="$1"
  mkdir -p "$build/corpus/$name" "fuzz/$name/crashes"
  if "$build/fuzz/fuzz_$name" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=4096 \
       -artifact_prefix="fuzz/$name/crashes/" "$build/corpus/$name" "fuzz/$name/seeds" \
       2> "$build/fuzz-$name.log"; then
    echo "fuzz: $name ran for $seconds s"
  else
    echo "fuzz: $name failed:"
    tail -n 40 "$build/fuzz-$name.log"
    return 1
  fi
}
failed=""
for name in "$@"; do
  # Wait for a free slot.
  while (( $(jobs -rp | wc -l) >= jobs )); do wait -n || true; done
  run_one "$name" > "$build/fuzz-$name.out" 2>&1 &
done
wait || true
for name in "$@"; do
  cat "$build/fuzz-$name.out"
  grep -q "^fuzz: $name ran" "$build/fuzz-$name.out" || failed="$failed $name"
done
if [[ -n "$failed" ]]; then
  echo "fuzz: inputs kept in fuzz/<name>/crashes/ for:$failed"
  exit 1
fi
