# SPDX-License-Identifier: MIT
# Shared by the tests that drive the real program in a real X11 window: a display of their own
# (Xvfb with openbox), waiting, clicking, screenshots, and the steps every such test takes.
#
# The sourcing script sets `work` (its temporary folder) and `artefacts` (where screenshots go)
# before calling start_display, sets `klonyx_pid` when it starts the program, and for
# group_file sets `program_folder` (ends in '/'). await_main_window sets `main`, the main window
# the later steps act on.
# shellcheck shell=bash disable=SC2154 # work, artefacts, program_folder: set by the test

readonly SKIPPED=77
readonly STEP_TIMEOUT=15 # seconds for any one awaited condition
readonly MAIN_TITLE='Klonyx v1.0.4'

xvfb_pid=
openbox_pid=
klonyx_pid=
screenshot_number=0

# Exits 77 (skipped) when a tool the test needs is not installed.
require_tools() {
  local tool
  for tool in "$@"; do
    if ! command -v "$tool" >/dev/null; then
      echo "SKIPPED: '$tool' is not installed; the real-window tests need Xvfb, openbox, xdotool" \
        "and ImageMagick (./test.sh installs them)."
      exit "$SKIPPED"
    fi
  done
}

# Ends the program, the window manager and the display, whichever of them still runs.
stop_session() {
  local pid
  for pid in "$klonyx_pid" "$openbox_pid" "$xvfb_pid"; do
    if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then
      kill "$pid" 2>/dev/null || true
      wait "$pid" 2>/dev/null || true
    fi
  done
}

screenshot() {
  screenshot_number=$((screenshot_number + 1))
  import -window root "$artefacts/$(printf '%02d' "$screenshot_number")-$1.png"
}

fail() {
  echo "FAIL: $*" >&2
  if [ -n "${DISPLAY:-}" ]; then
    screenshot failure 2>/dev/null || true
    echo "--- windows shown:" >&2
    local window
    for window in $(xdotool search --onlyvisible --name . 2>/dev/null); do
      echo "  $window '$(xdotool getwindowname "$window")'" >&2
    done
  fi
  local log
  for log in klonyx xvfb openbox; do
    if [ -s "$work/$log.log" ]; then
      echo "--- $log output:" >&2
      cat "$work/$log.log" >&2
    fi
  done
  exit 1
}

# Runs the command every 0.1 s until it succeeds; fails the test after STEP_TIMEOUT seconds.
wait_for() {
  local what=$1
  shift
  local deadline=$((SECONDS + STEP_TIMEOUT))
  until "$@" >/dev/null 2>&1; do
    [ "$SECONDS" -lt "$deadline" ] || fail "timed out waiting for $what"
    sleep 0.1
  done
}

# Input is queued in order, so the program has handled it before it reads the next; a screenshot
# only needs the repaint to have happened.
settle() { sleep 0.3; }

window_named() { xdotool search --onlyvisible --name "^$1\$"; }
no_window_named() { ! window_named "$1"; }
main_window_active() { [ "$(xdotool getactivewindow)" = "$main" ]; }
file_gone() { [ ! -e "$1" ]; }
program_ended() { ! kill -0 "$klonyx_pid" 2>/dev/null; }

click() { xdotool mousemove --window "$1" "$2" "$3" click "${4:-1}"; }

content_hash() { sha256sum <"$1" | cut -d' ' -f1; }
# The paths a group file names, one a line (record "<n>path</n><r>size</r>", CR LF).
group_file_paths() { sed -e 's/\r$//' -e 's|^<n>\(.*\)</n><r>.*</r>$|\1|' "$1"; }
group_file() { echo "$program_folder$1.dgrp"; }
count_lines() { if [ -z "$1" ]; then echo 0; else printf '%s\n' "$1" | wc -l; fi; }

# A display of our own, with a window manager for the close button and desktop-like focus; HOME
# and the XDG folders point into the work folder.
start_display() {
  Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
  xvfb_pid=$!
  wait_for "Xvfb to start" test -s "$work/display"
  DISPLAY=:$(head -n 1 "$work/display")
  export DISPLAY
  mkdir -p "$work/home"
  export HOME=$work/home XDG_CONFIG_HOME=$work/home/.config XDG_CACHE_HOME=$work/home/.cache
  # Qt's own folder dialog, whatever desktop the test was started from.
  unset QT_QPA_PLATFORMTHEME QT_STYLE_OVERRIDE XDG_CURRENT_DESKTOP DESKTOP_SESSION WAYLAND_DISPLAY
  openbox >"$work/openbox.log" 2>&1 &
  openbox_pid=$!
  wait_for "the window manager" xdotool get_num_desktops
}

# Waits for the program's main window, keeps its id in `main` and brings it to the front.
await_main_window() {
  wait_for "the main window" window_named "$MAIN_TITLE"
  main=$(window_named "$MAIN_TITLE" | head -n 1)
  xdotool windowactivate --sync "$main"
  settle
  screenshot start
}

# "Wybierz", the path typed into the dialog's "Katalog:" box, Enter.
choose_folder() {
  local folder=$1
  click "$main" 56 21
  wait_for "the folder dialog" window_named 'Wybierz katalog'
  settle
  screenshot folder-dialog
  xdotool type --delay 15 "$folder"
  settle
  screenshot folder-typed
  xdotool key Return
  wait_for "the folder dialog to close" no_window_named 'Wybierz katalog'
  wait_for "the main window to take the focus back" main_window_active
  settle
  screenshot folder-chosen
}

# BitBtn2; returns once the completion box shows.
search_folder() {
  click "$main" 287 77
  wait_for "the completion box" window_named 'Informacja'
  settle
  screenshot search-finished
}

dismiss_completion_box() {
  xdotool windowactivate --sync "$(window_named 'Informacja' | head -n 1)"
  xdotool key Return
  wait_for "the completion box to close" no_window_named 'Informacja'
  settle
  screenshot results
}

# Closes the window as the window manager does (WM_DELETE_WINDOW) and fails the test unless the
# program then ends with exit code 0.
close_main_window() {
  xdotool windowactivate --sync "$main"
  xdotool key alt+F4 # openbox closes the active window
  wait_for "the program to end" program_ended
  local status=0
  wait "$klonyx_pid" || status=$?
  klonyx_pid=
  [ "$status" -eq 0 ] || fail "the program exited with $status"
}
