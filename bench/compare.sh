#!/usr/bin/env bash
# Builds a benchmark tree, runs klonyx-bench, jdupes and fdupes on it, and checks that they find
# the same duplicate sets; with --time, also times them side by side with hyperfine.
#
#   bench/compare.sh [--time] [SEED [FOLDER [SCALE]]]
#
# The tools differ in which names of a file they show: klonyx-bench follows links to files, and
# may show a link as a source; jdupes and fdupes skip links; all three keep one name of a file
# that has several hard links, not necessarily the same one. So each set is compared as the set of
# distinct files (device and inode) its paths name; empty files (jdupes skips them) are left out,
# and a set left with fewer than two files is dropped.
set -euo pipefail
cd "$(dirname "$0")/.."

time_them=false
if [ "${1:-}" = "--time" ]; then
  time_them=true
  shift
fi
seed=${1:-20261214}
folder=${2:-/tmp/klonyx-corpus}
scale=${3:-1.0}
build=build-bench
# The program folder klonyx-bench writes the group files to is a temporary folder: in memory when
# the machine has one, so the timing shows the search rather than the disk's speed at creating and
# removing thousands of small files.
if [ -z "${TMPDIR:-}" ] && [ -d /dev/shm ]; then
  export TMPDIR=/dev/shm
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

if [ ! -d "$folder" ]; then
  python3 bench/make_corpus.py "$seed" "$folder" "$scale"
fi
cmake -S . -B "$build" -G Ninja -DKLONYX_CORE_ONLY=ON -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j2 --target klonyx-bench >/dev/null
bench=$build/bench/klonyx-bench

"$bench" --subfolders "$folder" >"$work/klonyx.txt"
jdupes -r -q "$folder" >"$work/jdupes.txt"
fdupes -r -q "$folder" >"$work/fdupes.txt"

python3 - "$work" <<'PY'
import os
import sys

def duplicate_sets(file_name):
    sets, current = set(), []
    with open(file_name, "rb") as text:
        for line in text.read().split(b"\n") + [b""]:
            if line:
                current.append(line)
                continue
            files = (os.stat(p) for p in current)
            kept = frozenset((f.st_dev, f.st_ino) for f in files if f.st_size > 0)
            if len(kept) >= 2:
                sets.add(kept)
            current = []
    return sets

work = sys.argv[1]
results = {tool: duplicate_sets(os.path.join(work, tool + ".txt"))
           for tool in ("klonyx", "jdupes", "fdupes")}
for tool, sets in results.items():
    print("%s: %d sets, %d files" % (tool, len(sets), sum(len(s) for s in sets)))
agree = results["klonyx"] == results["jdupes"] == results["fdupes"]
print("duplicate sets agree" if agree else "duplicate sets DIFFER")
sys.exit(0 if agree else 1)
PY

if $time_them; then
  hyperfine --warmup 1 --runs 5 \
    "$bench --subfolders $folder" "jdupes -r -q $folder" "fdupes -r -q $folder"
fi
