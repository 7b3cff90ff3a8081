#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The search before and after a change, on one tree of every shape bench/make_corpus.py makes:
# medians of interleaved runs pinned to the same cores, bytes read, peak memory, and a check that
# both find the same groups, byte for byte. Prints a markdown table and, with --out, writes it.
#
#   bench/shapes.sh [--before REV] [--after BUILD] [--runs N] [--min-seconds S] [--cpus LIST]
#                   [--threads N]
#                   [--trees DIR] [--program-folder DIR] [--shapes "mixed home ..."] [--out FILE]
#
# --before REV: a git revision, built from its own sources (git archive) in build-before-<commit>/,
#   kept for the next run. Default: HEAD.
# --after BUILD: a build folder of this tree holding bench/klonyx-bench. Default: build, built here.
# --runs N: timed runs of each, interleaved (default 5), after one untimed run of each that also
#   warms the page cache and checks the groups; more, up to 25, until each side has run S seconds
#   in all (default 10): a search of a fraction of a second needs more runs to rise above noise.
# --cpus LIST: taskset's CPU list for every run (default 0,1: two cores).
# --threads N: passed on to klonyx-bench; without it the program chooses, as it does for a user.
# --trees DIR: where the trees are, one folder per shape; a missing one is made (default
#   /work/bench-trees, else $KLONYX_BENCH_TREES). The scales below keep the trees near 9 GiB in
#   all (small files take a block each); warm, a whole table then takes about 4 minutes on two
#   cores with the defaults. Trees held in the page cache are what is timed: larger ones would be
#   read from the disk. For steadier medians spend the time on runs: --runs 15 --min-seconds 60
#   takes about 20 minutes.
# --program-folder DIR: the parent of klonyx-bench's program folder, where group files are
#   written (default $XDG_RUNTIME_DIR, else $TMPDIR, else /tmp); its file system is printed.
set -euo pipefail
cd "$(dirname "$0")/.."

before=HEAD
after=build
runs=5
min_seconds=10
cpus=0,1
threads=
trees=${KLONYX_BENCH_TREES:-/work/bench-trees}
program_parent=${XDG_RUNTIME_DIR:-${TMPDIR:-/tmp}}
shapes="mixed home source tail late pairs media small"
out=
while [ $# -gt 0 ]; do
  case "$1" in
    --before) before=$2; shift ;;
    --after) after=$2; shift ;;
    --runs) runs=$2; shift ;;
    --min-seconds) min_seconds=$2; shift ;;
    --cpus) cpus=$2; shift ;;
    --threads) threads=$2; shift ;;
    --trees) trees=$2; shift ;;
    --program-folder) program_parent=$2; shift ;;
    --shapes) shapes=$2; shift ;;
    --out) out=$2; shift ;;
    *) echo "shapes.sh: unknown option $1" >&2; exit 2 ;;
  esac
  shift
done

# make_corpus.py's options and scale for each shape's tree, all of seed 1.
# Pairs part at their first bytes, so their size costs disk, not time.
declare -A options=([pairs]="--count 10 --size 32M")
declare -A scale=(
  [mixed]=0.25   # 49k files, 0.6 GiB
  [home]=0.25    # 50k files, 1.7 GiB
  [source]=0.5   # 200k files, 1.1 GiB
  [tail]=0.25    # 10k files of 64 KiB, 0.6 GiB
  [late]=0.1     # 3k files of 256 KiB, 0.7 GiB
  [pairs]=1      # 10 pairs of 32 MiB, 0.6 GiB
  [media]=0.1    # 200 files, 1 GiB
  [small]=0.5    # 500k files, 0.2 GiB
)

# The before build: the revision's own sources and build folder, so that nothing of this tree
# leaks into it.
commit=$(git rev-parse --verify "$before^{commit}")
before_build=$PWD/build-before-${commit:0:12}
if [ ! -x "$before_build/bench/klonyx-bench" ]; then
  rm -rf "$before_build"
  mkdir -p "$before_build/source"
  git archive "$commit" | tar -x -C "$before_build/source"
  cmake -S "$before_build/source" -B "$before_build" -G Ninja -DKLONYX_CORE_ONLY=ON \
    -DCMAKE_BUILD_TYPE=Release >/dev/null
fi
cmake --build "$before_build" -j 6 --target klonyx-bench >/dev/null
if [ "$after" = build ] && [ ! -f build/CMakeCache.txt ]; then
  cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
fi
[ "$after" = build ] && cmake --build build -j 6 --target klonyx-bench >/dev/null
[ -x "$after/bench/klonyx-bench" ] ||
  { echo "shapes.sh: no $after/bench/klonyx-bench" >&2; exit 1; }

mkdir -p "$trees"
for shape in $shapes; do
  [ -n "${scale[$shape]:-}" ] || { echo "shapes.sh: no shape $shape" >&2; exit 2; }
  if [ ! -d "$trees/$shape" ]; then
    # shellcheck disable=SC2086  # the options are words
    python3 bench/make_corpus.py --shape "$shape" ${options[$shape]:-} 1 "$trees/$shape" \
      "${scale[$shape]}" >&2
  fi
done

export TMPDIR=$program_parent
table=$(mktemp)
trap 'rm -f "$table"' EXIT
{
  echo "before: $(git log -1 --format='%h %s' "$commit")"
  # A build of this tree is named by its commit; another (an earlier before build) by its folder.
  after_source=$(sed -n 's/^CMAKE_HOME_DIRECTORY:INTERNAL=//p' "$after/CMakeCache.txt" 2>/dev/null)
  if [ "$after_source" = "$PWD" ]; then
    echo "after: $after, built from $(git log -1 --format='%h %s')$(git diff --quiet HEAD ||
      echo " and changes not committed")"
  else
    echo "after: $after, built from ${after_source:-?}"
  fi
  echo "taskset -c $cpus, ${threads:+--threads $threads, }median of $runs or more interleaved runs" \
    "(to $min_seconds s a side) after one of each; group files on $(stat -f -c %T "$TMPDIR") ($TMPDIR); $(date -u +%F)"
  echo
} >"$table"
started=$(date +%s)
status=0
for shape in $shapes; do
  echo "$shape ..." >&2
  python3 bench/before_after.py --runs "$runs" --min-seconds "$min_seconds" --cpus "$cpus" ${threads:+--threads "$threads"} \
    --title "$shape" --markdown "$table" \
    "$before_build/bench/klonyx-bench" "$after/bench/klonyx-bench" "$trees/$shape" || status=1
done
echo >>"$table"
echo "whole table: $(($(date +%s) - started)) s" >>"$table"
cat "$table"
[ -z "$out" ] || cp "$table" "$out"
exit $status
