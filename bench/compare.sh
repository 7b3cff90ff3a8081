#!/usr/bin/env bash
# Runs klonyx-bench, jdupes, rdfind and klonyx-floor on each tree, checks that they find the same
# duplicate sets, and with --time times them side by side in interleaved rounds.
#
#   bench/compare.sh [--time] [--runs N] [--threads "1 2"] [--program-folder DIR]
#                    [--markdown FILE] [--build DIR] TREE...
#
# Make the trees with bench/make_corpus.py (one shape each). --threads lists the floor's thread
# counts; the last count also runs the guarded floor, which opens files as safely as the program
# must and writes and erases a file per group as it does (klonyx-floor --guarded --group-files).
# klonyx-bench writes its group files where the program keeps its own folder: under
# $XDG_RUNTIME_DIR, else under the temporary folder ($TMPDIR, else /tmp); --program-folder names
# another parent. Creating and erasing thousands of group files is part of a search's cost, so the
# default is that folder's real file system, not a memory one chosen for the benchmark.
# --markdown appends one row per tree to FILE (see bench/interleave.py).
set -euo pipefail
cd "$(dirname "$0")/.."

time_them=false
runs=5
threads="1 2"
program_parent=${XDG_RUNTIME_DIR:-${TMPDIR:-/tmp}}
markdown=
build=build-bench
while [ $# -gt 0 ]; do
  case "$1" in
    --time) time_them=true ;;
    --runs) runs=$2; shift ;;
    --threads) threads=$2; shift ;;
    --program-folder) program_parent=$2; shift ;;
    --markdown) markdown=$2; shift ;;
    --build) build=$2; shift ;;
    --*) echo "compare.sh: unknown option $1" >&2; exit 2 ;;
    *) break ;;
  esac
  shift
done
if [ $# -eq 0 ]; then
  echo "usage: bench/compare.sh [--time] [--runs N] [--threads \"1 2\"] [--program-folder DIR]" \
       "[--markdown FILE] [--build DIR] TREE..." >&2
  exit 2
fi
for tool in jdupes rdfind /usr/bin/time; do
  command -v "$tool" >/dev/null ||
    { echo "compare.sh: needs jdupes, rdfind and time (apt-get install jdupes rdfind time)" >&2; exit 1; }
done

# A build folder of its own by default; an existing one (--build build) keeps its configuration.
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S . -B "$build" -G Ninja -DKLONYX_CORE_ONLY=ON -DCMAKE_BUILD_TYPE=Release >/dev/null
fi
cmake --build "$build" -j2 --target klonyx-bench klonyx-floor >/dev/null
bench=$build/bench/klonyx-bench
floor=$build/bench/klonyx-floor
# klonyx-bench makes its program folder in the temporary folder.
export TMPDIR=$program_parent
echo "group files under $TMPDIR ($(stat -f -c %T "$TMPDIR"))"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

status=0
for tree in "$@"; do
  tree=${tree%/}
  echo "$tree:"
  "$bench" --subfolders "$tree" >"$work/klonyx.txt" 2>/dev/null
  jdupes -r -q "$tree" >"$work/jdupes.txt"
  rdfind -outputname "$work/rdfind.txt" "$tree" >/dev/null
  outputs=(klonyx="$work/klonyx.txt" jdupes="$work/jdupes.txt" rdfind="$work/rdfind.txt")
  for count in $threads; do
    "$floor" "$tree" --threads "$count" >"$work/floor$count.txt" 2>/dev/null
    outputs+=(floor$count="$work/floor$count.txt")
  done
  guarded=("$floor" "$tree" --threads "$count" --guarded --group-files "$work/groups")
  mkdir -p "$work/groups"
  "${guarded[@]}" >"$work/guarded$count.txt" 2>/dev/null
  outputs+=(guarded$count="$work/guarded$count.txt")
  python3 bench/duplicate_sets.py "${outputs[@]}" || status=1

  if $time_them; then
    commands=("klonyx=$bench --subfolders $tree" "jdupes=jdupes -r -q $tree"
              "rdfind=rdfind -outputname $work/rdfind-timed.txt $tree")
    for count in $threads; do commands+=("floor$count=$floor $tree --threads $count"); done
    commands+=("guarded$count=${guarded[*]}")
    python3 bench/interleave.py --runs "$runs" --title "$(basename "$tree")" \
      ${markdown:+--markdown "$markdown"} "${commands[@]}"
  fi
done
exit $status
