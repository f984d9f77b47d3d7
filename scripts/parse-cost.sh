#!/usr/bin/env bash
# What a host pays to include the library: the CPU time (user + system) the build's C++
# compiler takes to parse a file that includes the umbrella header, divided by the same for a
# file that includes only <string> <vector> <memory> <functional> <optional> <map>. The two are
# parsed one after the other in every run; prints one benchmark figure line (see bench/):
#   RATIO umbrella_header_parse <median> (<reference>; min <min>; target <= 3.00; <n> runs)
# and a NOTE with the median CPU seconds of each, or a FAILED line and a failure status.
#   parse-cost.sh <build dir> [runs]
set -euo pipefail
build="$1" runs="${2:-5}"
compiler=$(sed -n 's/^CMAKE_CXX_COMPILER:[A-Z]*=//p' "$build/CMakeCache.txt")
include="$build/include" # the public headers as a host sees them
name=umbrella_header_parse
work=$(mktemp -d "${TMPDIR:-/tmp}/kestrevane-parse-XXXXXX")
trap 'rm -rf "$work"' EXIT

echo '#include <KestrevaneSDK/KestrevaneSDK.h>' > "$work/umbrella.cpp"
printf '#include <%s>\n' string vector memory functional optional map > "$work/standard.cpp"

# CPU seconds of parsing one file.
parse() {
  local TIMEFORMAT='%3U %3S'
  { time "$compiler" -std=c++20 -fsyntax-only -I"$include" "$work/$1.cpp" 2>"$work/$1.err"; } 2>"$work/$1.time" \
    || { echo "FAILED $name: $1.cpp does not compile: $(head -c 400 "$work/$1.err")"; exit 1; }
  awk '{ printf "%.3f\n", $1 + $2 }' "$work/$1.time"
}

ratios=() umbrella=() standard=()
for ((run = 0; run < runs; run++)); do
  # A failure prints its FAILED line in place of a time.
  u=$(parse umbrella) || { echo "$u"; exit 1; }
  s=$(parse standard) || { echo "$s"; exit 1; }
  umbrella+=("$u") standard+=("$s")
  ratios+=("$(awk -v u="$u" -v s="$s" 'BEGIN { printf "%.4f", (s > 0 ? u / s : 0) }')")
done
median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
minimum() { printf '%s\n' "$@" | sort -g | head -n 1; }
printf 'RATIO %s %.3f (a file of six common standard headers, same compiler; min %.3f; target <= 3.00; %d runs)\n' \
  "$name" "$(median "${ratios[@]}")" "$(minimum "${ratios[@]}")" "$runs"
printf 'NOTE %s umbrella %.2f s, standard headers %.2f s of CPU (medians, %s)\n' \
  "$name" "$(median "${umbrella[@]}")" "$(median "${standard[@]}")" "$(basename "$compiler")"
