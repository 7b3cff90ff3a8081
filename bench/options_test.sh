#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The benchmarks refuse a bad number or an unknown option with a message and status 2, and run
# with good ones; klonyx-bench tells why files matched nothing.
#
# Usage: options_test.sh KLONYX_BENCH KLONYX_FLOOR [KLONYX_WINDOW_BENCH]
set -euo pipefail
bench=$1
floor=$2
window_bench=${3:-}
work=$(mktemp -d "${TMPDIR:-/tmp}/klonyx-options.XXXXXX")
trap 'rm -rf "$work"' EXIT
tree=$work/tree
mkdir "$tree"
echo same >"$tree/a"
echo same >"$tree/b"
echo other >"$tree/c"
failures=0

# expect STATUS MESSAGE COMMAND...: the command ends with STATUS and its stderr holds MESSAGE.
expect() {
  local status=$1 message=$2
  shift 2
  local got=0
  "$@" >"$work/out" 2>"$work/err" || got=$?
  if [ "$got" -ne "$status" ] || ! grep -qF -- "$message" "$work/err"; then
    echo "FAIL: $* ended with $got, expected $status and '$message' on stderr: $(cat "$work/err")"
    failures=$((failures + 1))
  fi
}

number="wants a whole number"
for value in x -1 +1 " 1" 1x "" 99999999999999999999; do
  expect 2 "--group-files $number" "$bench" --group-files "$value" "$tree"
  expect 2 "--threads $number" "$floor" "$tree" --threads "$value"
  expect 2 "--threads $number" "$bench" --threads "$value" "$tree"
  expect 2 "--repeat $number" "$bench" --repeat "$value" "$tree"
done
expect 2 "--repeat $number from 1" "$bench" --repeat 0 "$tree"
expect 2 "--threads $number from 1" "$floor" "$tree" --threads 0
expect 2 "--threads $number" "$floor" "$tree" --threads 1025
expect 2 "--threads $number from 1" "$bench" --threads 0 "$tree"
expect 2 "--threads $number" "$bench" --threads 1025 "$tree"
expect 2 "usage: klonyx-bench" "$bench" --engine=slow "$tree"
expect 2 "usage: klonyx-bench" "$bench" "$tree" "$tree"
expect 2 "usage: klonyx-bench" "$bench"
expect 2 "unrecognized option" "$bench" --bogus "$tree"
expect 2 "usage: klonyx-floor" "$floor" "$tree" --group-files ""
expect 2 "unrecognized option" "$floor" "$tree" --bogus
expect 0 "engine reference: 3 files, 1 groups, 1 duplicates" \
  "$bench" --group-files 2 --engine=reference "$tree"
for count in 1 2 8; do
  expect 0 "engine fast: 3 files, 1 groups, 1 duplicates" "$bench" --threads "$count" "$tree"
done
# Repeated searches in one process print their groups once, the same as one search's.
expect 0 "search " "$bench" "$tree"
cp "$work/out" "$work/once"
expect 0 "(median of 3;" "$bench" --repeat 3 "$tree"
cmp -s "$work/once" "$work/out" || { echo "FAIL: --repeat 3 printed other groups"; failures=$((failures + 1)); }
grep -q "engine fast: 3 files, 1 groups, 1 duplicates" "$work/err" ||
  { echo "FAIL: --repeat 3 counted groups of more than one search"; failures=$((failures + 1)); }
expect 0 "floor guarded batched, 2 threads:" "$floor" "$tree" --threads 2 --guarded --batched
# A file another program holds matches nothing, and the benchmark says why.
echo same >"$tree/d"
expect 0 "matched nothing: locked 1, unreadable 0," flock "$tree/d" "$bench" "$tree"
expect 0 "matched nothing: locked 0, unreadable 0," "$bench" "$tree"
if [ -n "$window_bench" ]; then
  expect 2 "--group-files $number" "$window_bench" --group-files 2k "$tree"
  expect 2 "unrecognized option" "$window_bench" --bogus "$tree"
  expect 0 "window search:" "$window_bench" --group-files 2 "$tree"
fi
[ "$failures" -eq 0 ] || exit 1
echo "PASS"
