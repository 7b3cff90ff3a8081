#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# How the search scales from two cores to four, warm, on the many-file shapes: first the groups at
# every thread count from 1 to 8, which must be byte for byte the same, then 2 threads on two cores
# against 4 threads on four, interleaved (bench/before_after.py). Prints a markdown table and,
# with --out, writes it.
#
#   bench/scaling.sh [--build DIR] [--runs N] [--two LIST] [--four LIST] [--trees DIR]
#                    [--program-folder DIR] [--shapes "source small home"] [--out FILE]
#
# --build DIR: the build folder holding bench/klonyx-bench (default build).
# --two LIST, --four LIST: taskset's CPU lists (default 0,1 and 0-3).
# --trees DIR: one folder per shape, as bench/shapes.sh makes them (default /work/bench-trees,
#   else $KLONYX_BENCH_TREES).
# --program-folder DIR: the parent of the program folder, where group files are written.
set -euo pipefail
cd "$(dirname "$0")/.."

build=build
runs=5
two=0,1
four=0-3
trees=${KLONYX_BENCH_TREES:-/work/bench-trees}
program_parent=${XDG_RUNTIME_DIR:-${TMPDIR:-/tmp}}
shapes="source small home"
out=
while [ $# -gt 0 ]; do
  case "$1" in
    --build) build=$2; shift ;;
    --runs) runs=$2; shift ;;
    --two) two=$2; shift ;;
    --four) four=$2; shift ;;
    --trees) trees=$2; shift ;;
    --program-folder) program_parent=$2; shift ;;
    --shapes) shapes=$2; shift ;;
    --out) out=$2; shift ;;
    *) echo "scaling.sh: unknown option $1" >&2; exit 2 ;;
  esac
  shift
done
bench=$build/bench/klonyx-bench
[ -x "$bench" ] || { echo "scaling.sh: no $bench" >&2; exit 1; }
for shape in $shapes; do
  [ -d "$trees/$shape" ] || { echo "scaling.sh: no $trees/$shape (bench/shapes.sh makes it)" >&2; exit 1; }
done

export TMPDIR=$program_parent
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
status=0
{
  echo "$bench ($(git log -1 --format=%h)); 2 threads on CPUs $two against 4 on CPUs $four;" \
    "group files on $(stat -f -c %T "$TMPDIR") ($TMPDIR); $(date -u +%F)"
  echo
} >"$work/table"
for shape in $shapes; do
  echo "$shape: groups at 1 to 8 threads ..." >&2
  for threads in 1 2 3 4 5 6 7 8; do
    taskset -c "$four" "$bench" --subfolders --threads "$threads" "$trees/$shape" \
      >"$work/groups$threads.txt" 2>/dev/null
    if ! cmp -s "$work/groups1.txt" "$work/groups$threads.txt"; then
      echo "$shape: the groups at $threads threads DIFFER from those at 1" | tee -a "$work/table" >&2
      status=1
    fi
  done
  echo "$shape: timing ..." >&2
  python3 bench/before_after.py --runs "$runs" --cpus "$two" --threads 2 --after-cpus "$four" \
    --after-threads 4 --title "$shape" --markdown "$work/table" "$bench" "$bench" \
    "$trees/$shape" >&2 || status=1
done
# The table's before and after are the two core counts.
sed -i -e '/^| shape /s|after/before|4/2|g' -e '/^| shape /s/ before/ 2 threads/g' \
  -e '/^| shape /s/ after/ 4 threads/g' "$work/table"
cat "$work/table"
[ -z "$out" ] || cp "$work/table" "$out"
exit $status
