#!/usr/bin/env bash
# The README's package commands, as written, on the source tree: configure, build and install
# the package (build folder and prefix moved into a scratch folder), check what it holds, then
# build three hosts from the README's lines alone — one that finds the installed package, one
# that adds the source tree, one built with pkg-config — and run each against the local backend.
#   run.sh <source dir> <local backend program>
set -euo pipefail
source="$(cd "$1" && pwd)" backend="$2"
work=$(mktemp -d "${TMPDIR:-/tmp}/kestrevane-package-XXXXXX")
backend_pid=""
cleanup() {
  [[ -n "$backend_pid" ]] && kill "$backend_pid" 2>/dev/null && wait "$backend_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "package: $*" >&2; exit 1; }

# The fenced block that follows "<!-- checked: <name> -->" in the README.
block() {
  awk -v marker="<!-- checked: $1 -->" '
    $0 == marker { found = 1; next }
    found && /^```/ { if (inside) exit; inside = 1; next }
    inside { print }' "$source/README.md"
}
for name in package add_subdirectory find_package main.cpp pkg-config; do
  [[ -n "$(block "$name")" ]] || fail "the README has no block \"$name\""
done
# The README's folders, moved into the scratch folder.
moved() { sed -e "s|build-release|$work/build-release|g" -e "s|/opt/kestrevane|$work/prefix|g"; }

# ---- the package ------------------------------------------------------------------------------
(cd "$source" && bash -euo pipefail -c "$(block package | moved)") > "$work/package.log" 2>&1 \
  || { tail -n 40 "$work/package.log"; fail "the README's package commands failed"; }
grep -q '^KESTREVANE_BUILD_TESTS:BOOL=OFF' "$work/build-release/CMakeCache.txt" || fail "the package build has its tests on"
for dependency in GTest benchmark HTTPLIB; do
  ! grep -qE "^(${dependency}_DIR|${dependency}_FOUND|${dependency}_INCLUDE_DIRS?):" "$work/build-release/CMakeCache.txt" \
    || fail "the package build looked for $dependency"
done
prefix="$work/prefix" include="$work/prefix/include"
[[ -f "$include/KestrevaneSDK/KestrevaneSDK.h" ]] || fail "the umbrella header was not installed"
# Only the SDK's public headers: nothing of the tests, test support or demo, no test seams.
extra=$(find "$include" -mindepth 1 -maxdepth 1 ! -name KestrevaneSDK)
[[ -z "$extra" ]] || fail "installed include tree holds more than KestrevaneSDK/: $extra"
seams=$(find "$include" -type f \( -iname '*Driver*' -o -iname '*Recorder*' -o -iname '*TestSupport*' \
          -o -iname '*Settable*' -o -iname '*Testing*' \))
[[ -z "$seams" ]] || fail "installed headers hold test seams: $seams"
symbols=$(nm -C "$prefix/lib/libkestrevane.a" 2>/dev/null \
            | grep -E 'Driver|Recorder|ForTesting|Settable|TestSupport' | head -n 5 || true)
[[ -z "$symbols" ]] || fail "the installed library carries test code: $symbols"
# The pkg-config file hands out the include folder alone (no folder of a linked library) and
# no language flag.
PKG_CONFIG_PATH="$prefix/lib/pkgconfig" pkg-config --exists --print-errors kestrevane || fail "kestrevane.pc does not resolve"
cflags=$(PKG_CONFIG_PATH="$prefix/lib/pkgconfig" pkg-config --cflags kestrevane)
for flag in $cflags; do
  [[ "$flag" == -I* && "$(realpath -m "${flag#-I}")" == "$(realpath -m "$include")" ]] \
    || fail "kestrevane.pc hands out $flag"
done

# ---- the hosts --------------------------------------------------------------------------------
# A host project: the least a CMake project holds, then the README's lines.
host() {
  local folder="$work/$1"
  mkdir -p "$folder"
  block main.cpp > "$folder/main.cpp"
  {
    echo 'cmake_minimum_required(VERSION 3.25)'
    echo 'project(my_app LANGUAGES CXX)'
    echo 'add_executable(my_app main.cpp)'
    cat
  } > "$folder/CMakeLists.txt"
}
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
build_host() {
  local folder="$work/$1"; shift
  cmake -S "$folder" -B "$folder/build" "${launcher[@]}" "$@" > "$folder/configure.log" 2>&1 \
    || { tail -n 40 "$folder/configure.log"; fail "host $(basename "$folder") does not configure"; }
  cmake --build "$folder/build" -j "$(nproc)" > "$folder/build.log" 2>&1 \
    || { grep -m 20 -E 'error|Error' "$folder/build.log"; fail "host $(basename "$folder") does not build"; }
}

block find_package | host find_package
build_host find_package -DCMAKE_PREFIX_PATH="$prefix"

# The source tree where the README puts it; its line takes the place of find_package.
{ block add_subdirectory; block find_package | grep -v 'find_package('; } | host add_subdirectory
mkdir -p "$work/add_subdirectory/third_party"
ln -s "$source" "$work/add_subdirectory/third_party/kestrevane"
# The host sets the SDK's build option as the README allows (batches of files: a third of the time).
build_host add_subdirectory -DKESTREVANE_FAST_BUILD=ON
grep -q '^KESTREVANE_BUILD_TESTS:BOOL=OFF' "$work/add_subdirectory/build/CMakeCache.txt" \
  || fail "tests are on for a project that is not top level"

mkdir -p "$work/pkg-config"
block main.cpp > "$work/pkg-config/main.cpp"
(cd "$work/pkg-config" && bash -euo pipefail -c "$(block pkg-config | moved)") > "$work/pkg-config.log" 2>&1 \
  || { tail -n 40 "$work/pkg-config.log"; fail "the README's pkg-config build failed"; }

# ---- each host against the local backend ------------------------------------------------------
coproc BACKEND { exec "$backend"; }
backend_pid=$BACKEND_PID
declare -A info
while read -r -u "${BACKEND[0]}" name value; do
  [[ "$name" == ready ]] && break
  info[$name]="$value"
done
[[ -n "${info[key]:-}" && -n "${info[ca]:-}" ]] || fail "the local backend did not start"
for program in find_package/build/my_app add_subdirectory/build/my_app pkg-config/my_app; do
  scratch=$(mktemp -d "$work/run-XXXXXX")
  output=$(XDG_CACHE_HOME="$scratch/cache" XDG_CONFIG_HOME="$scratch/config" \
             "$work/$program" "${info[key]}" "${info[ca]}" 2>&1) || fail "$program failed: $output"
  grep -qE '^[1-9][0-9]* stories$' <<<"$output" || fail "$program loaded no stories: $output"
done
echo "package: built, installed, and three hosts built from the README loaded the stories"
