#!/usr/bin/env bash
# Every source, test, benchmark and fuzz file compiles on its own: each file of a build's
# compilation database (configured without unity batches or precompiled headers) is compiled
# alone with its own flags, syntax only, several at a time. Prints the files that do not
# compile, with the compiler's first lines for each, and fails if there is one.
#   compile-alone.sh <build dir> [jobs]
set -euo pipefail
build="$1" jobs="${2:-$(nproc)}"
exec python3 - "$build/compile_commands.json" "$jobs" <<'PY'
import json, os, shlex, subprocess, sys
from concurrent.futures import ThreadPoolExecutor

database, jobs = sys.argv[1], int(sys.argv[2])
entries, seen = [], set()
for entry in json.load(open(database)):
    if "/Unity/" in entry["file"] or "cmake_pch" in entry["command"]:
        sys.exit(f"compile-alone: {database} holds unity batches or precompiled headers")
    if entry["file"] not in seen:
        seen.add(entry["file"])
        entries.append(entry)

def check(entry):
    arguments = shlex.split(entry["command"])
    # Syntax only: no object file, no debug information.
    output = arguments.index("-o")
    del arguments[output:output + 2]
    arguments = ["-fsyntax-only" if a == "-c" else a for a in arguments if not a.startswith("-g")]
    run = subprocess.run(arguments, cwd=entry["directory"], stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                         text=True)
    return entry["file"], run.returncode, run.stdout

failed = 0
with ThreadPoolExecutor(jobs) as pool:
    for name, status, output in pool.map(check, entries):
        if status != 0:
            failed += 1
            lines = output.splitlines()
            print(f"compile-alone: {os.path.relpath(name)} does not compile on its own:")
            print("\n".join("    " + line for line in lines[:12]))
print(f"compile-alone: {len(entries) - failed} of {len(entries)} files compile on their own")
sys.exit(1 if failed else 0)
PY
