#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The build for packaging (-DKLONYX_TESTS=OFF) configures and builds the program, its installed
# files and nothing of the tests or the benchmarks.
#
# Usage: program_only_test.sh SOURCE_FOLDER
set -euo pipefail

if [ $# -ne 1 ]; then
  echo "usage: $0 SOURCE_FOLDER" >&2
  exit 2
fi
source_dir=$1
work=$(mktemp -d "${TMPDIR:-/tmp}/klonyx-program-only.XXXXXX")
trap 'rm -rf "$work"' EXIT

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

cmake -S "$source_dir" -B "$work" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKLONYX_TESTS=OFF \
  >"$work/configure.log" 2>&1 || fail "configuring failed: $(cat "$work/configure.log")"
# Every file and target the build knows; the folders of the tests and benchmarks must not appear.
outputs=$(ninja -C "$work" -t targets all | sed 's/: .*//')
grep -qx 'app/klonyx' <<<"$outputs" || fail "the program app/klonyx is not built: $outputs"
others=$(grep -E '^(tests|bench|fuzz)/' <<<"$outputs" || true)
[ -z "$others" ] || fail "tests or benchmarks are built with the program: $(head -n 5 <<<"$others")"
echo "PASS: the program alone, $(grep -c '\.o$' <<<"$outputs") objects"
