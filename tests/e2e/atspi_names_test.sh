#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs the real program in a real X11 window with an AT-SPI accessibility bus of its own, as a
# screen reader meets it: lists the roles and names the program shows on the bus, checks that
# every list, box and button has its name and every row its text as drawn, that moving through
# the source list gives the focus to its rows alone, and that the about box shows its two links as
# links and closes on Escape. Screenshots go to the artefact folder.
#
# Usage: atspi_names_test.sh KLONYX_BINARY ARTEFACT_FOLDER
# Exits 77 (skipped) when a tool it needs is not installed or no bus can be had.
set -euo pipefail

# shellcheck source=tests/e2e/x11_session.sh
source "$(dirname "$0")/x11_session.sh"

if [ $# -ne 2 ]; then
  echo "usage: $0 KLONYX_BINARY ARTEFACT_FOLDER" >&2
  exit 2
fi
klonyx_binary=$1
artefacts=$2
tree_tool=$(dirname "$0")/atspi_tree.py
python=/usr/bin/python3 # the system's, which has the AT-SPI bindings

# --- Outside the bus: a folder, a home and a runtime folder of our own, then a session bus.
if [ -z "${KLONYX_ATSPI_WORK:-}" ]; then
  require_tools Xvfb openbox xdotool import dbus-run-session
  if ! "$python" -c 'import pyatspi' 2>/dev/null || [ ! -x /usr/libexec/at-spi-bus-launcher ]; then
    echo "SKIPPED: the AT-SPI bus or its Python bindings are not installed (at-spi2-core," \
      "python3-pyatspi; ./test.sh installs them)."
    exit "$SKIPPED"
  fi
  [ -x "$klonyx_binary" ] || {
    echo "FAIL: no program at $klonyx_binary" >&2
    exit 1
  }
  work=$(mktemp -d "${TMPDIR:-/tmp}/klonyx-atspi.XXXXXX")
  trap 'rm -rf "$work"' EXIT
  mkdir -p "$work/home" "$work/runtime" "$artefacts"
  chmod 700 "$work/runtime"
  rm -f "$artefacts"/*.png
  status=0
  env KLONYX_ATSPI_WORK="$work" HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" \
    XDG_CACHE_HOME="$work/home/.cache" XDG_DATA_HOME="$work/home/.local/share" \
    XDG_RUNTIME_DIR="$work/runtime" \
    dbus-run-session -- bash "$0" "$@" 2> >(grep -v 'Failed to set fd limit' >&2) || status=$?
  exit "$status"
fi

# --- Inside the bus.
work=$KLONYX_ATSPI_WORK
started=$SECONDS
trap stop_session EXIT

tree=$work/tree
mkdir -p "$tree/sub/deep"
echo alpha >"$tree/a.txt"
cp "$tree/a.txt" "$tree/sub/a.txt"
cp "$tree/a.txt" "$tree/sub/deep/a copy.txt"
echo bravo >"$tree/b.log"
cp "$tree/b.log" "$tree/sub/b.log"

start_display
export XDG_RUNTIME_DIR=$work/runtime # start_display keeps it; said again for the reader
QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 QT_QPA_PLATFORM=xcb "$klonyx_binary" >"$work/klonyx.log" 2>&1 &
klonyx_pid=$!
await_main_window

# The objects of the program as the bus shows them: depth, role, name.
dump() {
  local status=0
  "$python" "$tree_tool" dump Klonyx >"$work/$1.txt" 2>"$work/atspi.log" || status=$?
  if [ "$status" -eq 3 ]; then
    echo "SKIPPED: the program did not appear on the accessibility bus:" \
      "$(cat "$work/atspi.log")"
    exit "$SKIPPED"
  fi
  [ "$status" -eq 0 ] || fail "reading the accessibility bus: $(cat "$work/atspi.log")"
  echo "--- $1: role and name of each object the program shows on the bus"
  cut -f 2- "$work/$1.txt" | sed 's/\t/: /; s/^/  /'
}
shows() { cut -f 2- "$work/$1.txt" | grep -qxF "$2"; }
expect_shown() {
  local dump_name=$1
  shift
  local line
  for line in "$@"; do shows "$dump_name" "$line" || fail "the bus shows no '$line' in $dump_name"; done
}

# --- Names of the controls.
dump window
expect_shown window $'list\tPliki źródłowe' $'list\tPowtórki pliku' $'text\tKatalog' \
  $'push button\tInformacje o programie' $'push button\tWybierz' $'progress bar\tPostęp' \
  $'check box\tPrzeszukaj podkatalogi' $'check box\tPorównania rozszerzeń' \
  $'check box\tOdwrotne wyszukiwanie' $'push button\tSzukaj powtórek w wybranym katalogu'
nameless=$(cut -f 2- "$work/window.txt" | grep -E $'^(list|text|push button|check box|progress bar|link)\t$' || true)
[ -z "$nameless" ] || fail "controls without a name: $nameless"

# --- Rows as drawn, with the duplicate count in the source list.
choose_folder "$tree"
click "$main" 18 48 # CheckBox1 "Przeszukaj podkatalogi"
search_folder
dismiss_completion_box
click "$main" 100 113 # ListBox1 row 0
settle
dump rows
expect_shown rows $'list item\ta.txt  [2]' $'list item\tb.log  [1]' $'list item\tsub/a.txt' \
  $'list item\tsub/deep/a copy.txt'

# --- Moving through the source list: only its own rows take the focus.
"$python" "$tree_tool" focus Klonyx 3 >"$work/focus.txt" 2>>"$work/atspi.log" &
watcher=$!
wait_for "the focus watcher" grep -q listening "$work/focus.txt"
xdotool key Down
settle
xdotool key Up
wait "$watcher" || fail "watching the focus: $(cat "$work/atspi.log")"
echo "--- focus while Down and Up move through the source list: role, name, list"
grep -v listening "$work/focus.txt" | sed 's/\t/: /; s/\t/, in /; s/^/  /'
grep -qxF $'list item\tb.log  [1]\tPliki źródłowe' "$work/focus.txt" ||
  fail "the source row reached by Down did not take the focus"
if grep -qF $'\tPowtórki pliku' "$work/focus.txt"; then
  fail "a row of the duplicate list took the focus while the keyboard was in the source list"
fi

# --- The about box: two links, closed by Escape.
click "$main" 555 21 # BitBtn3
wait_for "the about box" window_named 'o programie'
settle
screenshot about-box
dump about
expect_shown about $'link\tklonyx@example.org' $'link\tklonyx.example.org'
xdotool key Tab # to the mail link, which shows its focus frame
settle
screenshot about-mail-link-focused
xdotool key Escape
wait_for "the about box to close on Escape" no_window_named 'o programie'
settle
screenshot about-closed-by-escape

close_main_window
echo "PASS: accessibility bus test in $((SECONDS - started)) s; screenshots in $artefacts"
