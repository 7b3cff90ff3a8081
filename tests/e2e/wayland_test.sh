#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The window under Wayland, on a headless weston of its own: the real program opens its window
# there with Qt's Wayland plugin and stays open, and the window test drives a search, a context
# menu and the about box on it. Screenshots (weston-screenshooter) go to the artefact folder.
#
# Usage: wayland_test.sh PROGRAM WAYLAND_WINDOW_TEST ARTEFACT_FOLDER
# Exits 77 (skipped), saying why, when weston or Qt's Wayland plugin is missing or weston cannot
# start here.
set -euo pipefail

readonly SKIPPED=77
skip() {
  echo "SKIPPED: $* (the window under Wayland)"
  exit "$SKIPPED"
}
fail() {
  echo "FAIL: $*" >&2
  local log
  for log in weston klonyx window_test; do
    if [ -s "$work/$log.log" ]; then
      echo "--- $log output:" >&2
      cat "$work/$log.log" >&2
    fi
  done
  exit 1
}

if [ $# -ne 3 ]; then
  echo "usage: $0 PROGRAM WAYLAND_WINDOW_TEST ARTEFACT_FOLDER" >&2
  exit 2
fi
program=$1
window_test=$2
artefacts=$3

command -v weston >/dev/null || skip "weston is not installed (Debian package weston)"
ls /usr/lib/*/qt6/plugins/platforms/libqwayland-generic.so >/dev/null 2>&1 ||
  skip "Qt's Wayland plugin is not installed (Debian package qt6-wayland)"

work=$(mktemp -d "${TMPDIR:-/tmp}/klonyx-wayland.XXXXXX")
weston_pid=
klonyx_pid=
cleanup() {
  local pid
  for pid in $klonyx_pid $weston_pid; do
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  rm -rf "$work"
}
trap cleanup EXIT
mkdir -p "$artefacts" "$work/home"
rm -f "$artefacts"/*.png
# The compositor's socket and the program's private folder go in a runtime folder of our own.
mkdir -m 700 "$work/runtime"
export XDG_RUNTIME_DIR=$work/runtime HOME=$work/home XDG_CONFIG_HOME=$work/home/.config
unset DISPLAY QT_QPA_PLATFORMTHEME QT_STYLE_OVERRIDE XDG_CURRENT_DESKTOP DESKTOP_SESSION
export WAYLAND_DISPLAY=wayland-klonyx QT_QPA_PLATFORM=wayland XDG_SESSION_TYPE=wayland

# Pixman draws, so screenshots show something; --debug offers the screenshot protocol.
weston --backend=headless-backend.so --use-pixman --width=1024 --height=768 --debug \
  --socket="$WAYLAND_DISPLAY" --idle-time=0 >"$work/weston.log" 2>&1 &
weston_pid=$!
for _ in $(seq 100); do
  [ -S "$XDG_RUNTIME_DIR/$WAYLAND_DISPLAY" ] && break
  kill -0 "$weston_pid" 2>/dev/null || break
  sleep 0.1
done
[ -S "$XDG_RUNTIME_DIR/$WAYLAND_DISPLAY" ] ||
  skip "weston could not start here: $(tail -n 3 "$work/weston.log" | tr '\n' ' ')"

# --- The real program opens its window and stays open until it is told to end.
"$program" >"$work/klonyx.log" 2>&1 &
klonyx_pid=$!
program_folder=$XDG_RUNTIME_DIR/klonyx/$klonyx_pid
for _ in $(seq 100); do
  [ -d "$program_folder" ] && break
  kill -0 "$klonyx_pid" 2>/dev/null || break
  sleep 0.1
done
sleep 1
kill -0 "$klonyx_pid" 2>/dev/null || {
  status=0
  wait "$klonyx_pid" || status=$?
  klonyx_pid=
  fail "the program ended under Wayland with status $status"
}
[ -d "$program_folder" ] || fail "the program made no private folder $program_folder"
if command -v weston-screenshooter >/dev/null; then
  (cd "$artefacts" && weston-screenshooter >/dev/null 2>&1 &&
    mv wayland-screenshot-*.png 00-program.png) ||
    echo "NOTE: weston-screenshooter took no picture of the program"
fi
kill "$klonyx_pid"
wait "$klonyx_pid" 2>/dev/null || true
klonyx_pid=

# --- The window test: search, context menu, about box.
screenshots=
command -v weston-screenshooter >/dev/null && screenshots=$artefacts
KLONYX_SCREENSHOT_DIR=$screenshots "$window_test" >"$work/window_test.log" 2>&1 ||
  fail "the window test failed under Wayland"
grep -E '^(PASS|Totals)' "$work/window_test.log"
echo "PASS: the window under Wayland; screenshots in $artefacts"
