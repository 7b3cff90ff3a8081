#!/usr/bin/env bash
# shellcheck disable=SC1111 # the Polish quotes are the program's own text
# SPDX-License-Identifier: MIT
# The program's command line, run with no display at all: --help and --version print and exit 0,
# anything else prints the usage to standard error and exits 2, and Qt's own options still reach
# Qt (the window then opens on the platform they name).
#
# Usage: command_line_test.sh PROGRAM VERSION
set -euo pipefail

if [ $# -ne 2 ]; then
  echo "usage: $0 PROGRAM VERSION" >&2
  exit 2
fi
program=$1
version=$2
work=$(mktemp -d "${TMPDIR:-/tmp}/klonyx-command-line.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -m 700 "$work/runtime" "$work/home"

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

# Runs the program with a clean environment: no DISPLAY, WAYLAND_DISPLAY or QT_QPA_PLATFORM.
run() {
  local language=$1
  shift
  status=0
  env -i PATH=/usr/bin:/bin HOME="$work/home" XDG_RUNTIME_DIR="$work/runtime" TMPDIR="$work" \
    LANG="$language" timeout 10 "$program" "$@" >"$work/out" 2>"$work/err" || status=$?
}

usage_en='^Usage: klonyx \[OPTION\]$'
usage_pl='^Użycie: klonyx \[OPCJA\]$'
# language | expected status | where the text goes (out, err) | first line | second line | arguments
while IFS='|' read -r language expected stream first second arguments; do
  read -r -a argv <<<"$arguments"
  run "$language" "${argv[@]}"
  what="klonyx $arguments (LANG=$language)"
  [ "$status" = "$expected" ] ||
    fail "$what exits $status, not $expected; out: $(cat "$work/out"); err: $(cat "$work/err")"
  other=out
  [ "$stream" = out ] && other=err
  [ ! -s "$work/$other" ] || fail "$what also writes to std$other: $(cat "$work/$other")"
  line1=$(sed -n 1p "$work/$stream")
  line2=$(sed -n 2p "$work/$stream")
  [[ $line1 =~ $first ]] || fail "$what: std$stream begins '$line1', not /$first/"
  [[ -z $second || $line2 =~ $second ]] || fail "$what: std$stream goes on '$line2', not /$second/"
done <<EOF_CASES
C.UTF-8|0|out|$usage_en|^Opens a window|--help
C.UTF-8|0|out|$usage_en||-h
pl_PL.UTF-8|0|out|$usage_pl|^Otwiera okno|--help
C.UTF-8|0|out|^klonyx ${version//./\\.}\$|^\$|--version
pl_PL.UTF-8|0|out|^klonyx ${version//./\\.}\$||--version
C.UTF-8|0|out|$usage_en||-style=fusion --help
C.UTF-8|0|out|^klonyx ||--version --bogus
C.UTF-8|2|err|^klonyx: unknown argument '--bogus'\$|$usage_en|--bogus
C.UTF-8|2|err|^klonyx: unknown argument 'folder'\$|$usage_en|folder
C.UTF-8|2|err|^klonyx: unknown argument '-'\$|$usage_en|-
C.UTF-8|2|err|^klonyx: unknown argument '--help=1'\$|$usage_en|--help=1
pl_PL.UTF-8|2|err|^klonyx: nieznany argument „-v”\$|$usage_pl|-v
C.UTF-8|2|err|^klonyx: option '-platform' needs a value\$|$usage_en|-platform
C.UTF-8|2|err|^klonyx: unknown argument '--bogus'\$|$usage_en|-platform offscreen --bogus
C.UTF-8|2|err|^klonyx: unknown argument '-platform=offscreen'\$|$usage_en|-platform=offscreen
C.UTF-8|2|err|^klonyx: unknown argument '-display'\$|$usage_en|-platform offscreen -display :5
EOF_CASES

# Qt's options are Qt's: the window opens offscreen and runs until stopped (timeout's 124).
for arguments in "-platform offscreen" "--platform offscreen -style fusion -reverse"; do
  read -r -a argv <<<"$arguments"
  status=0
  env -i PATH=/usr/bin:/bin HOME="$work/home" XDG_RUNTIME_DIR="$work/runtime" TMPDIR="$work" \
    LANG=C.UTF-8 timeout 3 "$program" "${argv[@]}" >"$work/out" 2>"$work/err" || status=$?
  [ "$status" = 124 ] ||
    fail "klonyx $arguments did not keep its window open: status $status, $(cat "$work/err")"
done

[ "$failures" -eq 0 ] || exit 1
echo "PASS: the command line, with no display"
