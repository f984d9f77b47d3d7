#!/usr/bin/env bash
# Every source, test, benchmark and fuzz file compiles on its own: each file of a build's
# compilation database (configured without unity batches or precompiled headers) is compiled
# alone with its own flags, syntax only, several at a time. Prints the files that do not
# compile, with the compiler's first lines for each, and fails if there is one.
#   compile-alone.sh <build dir> [jobs]
#
# With Clang, files that start with the same system includes (`#include <...>` lines with
# nothing but comments and blank lines before them, e.g. GoogleTest and a few standard
# headers) and have the same flags share a header precompiled from exactly those lines. That
# changes nothing a file sees: the precompiled lines are the file's own first lines, and an
# angle-bracket include means the same file whichever file includes it. ALONE_PCH=0 turns it
# off.
set -euo pipefail
build="$1" jobs="${2:-$(nproc)}"
exec python3 - "$build" "$jobs" <<'PY'
import json, os, re, shlex, subprocess, sys, tempfile
from collections import Counter, defaultdict
from concurrent.futures import ThreadPoolExecutor

build, jobs = os.path.abspath(sys.argv[1]), int(sys.argv[2])
database = os.path.join(build, "compile_commands.json")
use_pch = os.environ.get("ALONE_PCH", "1") != "0"
# Smallest group worth a precompiled header: building it costs about one parse of its lines.
group_minimum = 3
entries, seen = [], set()
for entry in json.load(open(database)):
    if "/Unity/" in entry["file"] or "cmake_pch" in entry["command"]:
        sys.exit(f"compile-alone: {database} holds unity batches or precompiled headers")
    if entry["file"] not in seen:
        seen.add(entry["file"])
        entries.append(entry)

def syntax_only(entry):
    """The entry's command, syntax only: no object or dependency file, no debug information."""
    arguments, result, skip = shlex.split(entry["command"]), [], False
    for argument in arguments:
        if skip:
            skip = False
        elif argument in ("-o", "-MT", "-MF", "-MQ"):
            skip = True
        elif argument in ("-MD", "-MMD") or argument.startswith("-g"):
            pass
        else:
            result.append("-fsyntax-only" if argument == "-c" else argument)
    return result

include_line = re.compile(r'\s*#\s*include\s*(<[^>]+>)\s*(//.*)?$')

def leading_system_includes(path):
    """The `#include <...>` lines a file starts with (comments and blank lines may come before
    and between them); the first other line ends them."""
    found, in_comment = [], False
    with open(path, errors="replace") as source:
        for line in source:
            text = line.strip()
            if in_comment:
                if "*/" in text:
                    in_comment = False
                    if text.split("*/", 1)[1].strip():
                        break
                continue
            if not text or text.startswith("//"):
                continue
            if text.startswith("/*"):
                rest = text[2:]
                if "*/" not in rest:
                    in_comment = True
                    continue
                if rest.split("*/", 1)[1].strip():
                    break
                continue
            match = include_line.fullmatch(line.rstrip("\n"))
            if not match:
                break
            found.append(match.group(1))
    return tuple(found)

commands = [syntax_only(entry) for entry in entries]
clang = "clang" in os.path.basename(commands[0][0]) if commands else False

# Each file's group: the longest run of its leading system includes that enough other files
# with the same flags (the command less the file itself) start with too.
pch_of = [None] * len(entries)
groups = {}
if use_pch and clang:
    flags_of, prefixes_of = [], []
    counts = Counter()
    for entry, command in zip(entries, commands):
        flags = tuple(a for a in command if a != entry["file"] and os.path.join(entry["directory"], a) != entry["file"])
        prefix = leading_system_includes(entry["file"])
        flags_of.append((entry["directory"], flags))
        prefixes_of.append(prefix)
        for k in range(1, len(prefix) + 1):
            counts[(flags_of[-1], prefix[:k])] += 1
    for index, prefix in enumerate(prefixes_of):
        for k in range(len(prefix), 0, -1):
            key = (flags_of[index], prefix[:k])
            if counts[key] >= group_minimum:
                groups.setdefault(key, []).append(index)
                break

scratch = tempfile.TemporaryDirectory(prefix="compile-alone-", dir=build)

def build_pch(numbered):
    number, ((directory, flags), prefix) = numbered
    header = os.path.join(scratch.name, f"group{number}.h")
    pch = header + ".pch"
    with open(header, "w") as out:
        out.write("".join(f"#include {name}\n" for name in prefix))
    arguments = [a for a in flags if a != "-fsyntax-only"] + ["-x", "c++-header", header, "-o", pch]
    run = subprocess.run(arguments, cwd=directory, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    # A prefix that does not compile leaves its files to be compiled without it, so that the
    # failure is reported against them.
    return pch if run.returncode == 0 else None

with ThreadPoolExecutor(jobs) as pool:
    for (key, members), pch in zip(groups.items(), pool.map(build_pch, enumerate(groups))):
        for index in members:
            pch_of[index] = pch

def check(index):
    entry, command = entries[index], commands[index]
    if pch_of[index]:
        command = command[:1] + ["-include-pch", pch_of[index]] + command[1:]
    run = subprocess.run(command, cwd=entry["directory"], stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                         text=True)
    return entry["file"], run.returncode, run.stdout

failed = 0
with ThreadPoolExecutor(jobs) as pool:
    for name, status, output in pool.map(check, range(len(entries))):
        if status != 0:
            failed += 1
            lines = output.splitlines()
            print(f"compile-alone: {os.path.relpath(name)} does not compile on its own:")
            print("\n".join("    " + line for line in lines[:12]))
shared = sum(1 for pch in pch_of if pch)
print(f"compile-alone: {len(entries) - failed} of {len(entries)} files compile on their own"
      + (f" ({shared} of them with {len(groups)} shared precompiled system includes)" if groups else ""))
scratch.cleanup()
sys.exit(1 if failed else 0)
PY
