#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Drives the real klonyx binary in a real X11 window (Xvfb with openbox) the way a person would:
# chooses a folder through the folder dialog by keyboard, searches its subtree, promotes a
# duplicate, deletes the duplicates of that group, opens and closes the about box and closes the
# window; then checks on disk what is left. A screenshot of each step goes to the artefact folder.
#
# Usage: real_window_test.sh KLONYX_BINARY ARTEFACT_FOLDER
# Exits 77 (skipped) only when a tool it needs is not installed.
set -euo pipefail

# shellcheck source=tests/e2e/x11_session.sh
source "$(dirname "$0")/x11_session.sh"

if [ $# -ne 2 ]; then
  echo "usage: $0 KLONYX_BINARY ARTEFACT_FOLDER" >&2
  exit 2
fi
klonyx_binary=$1
artefacts=$2

require_tools Xvfb openbox xdotool import sha256sum
[ -x "$klonyx_binary" ] || {
  echo "FAIL: no program at $klonyx_binary" >&2
  exit 1
}

started=$SECONDS
work=$(mktemp -d "${TMPDIR:-/tmp}/klonyx-e2e.XXXXXX")
binary_folder=$work/program/
tree=$work/tree
mkdir -p "$binary_folder" "$work/runtime" "$artefacts"
chmod 700 "$work/runtime"
rm -f "$artefacts"/*.png
cp "$klonyx_binary" "${binary_folder}klonyx"

cleanup() {
  stop_session
  rm -rf "$work"
}
trap cleanup EXIT

# A popup menu is a window of the program besides the main window (no dialog is open meanwhile).
menu_open() { xdotool search --onlyvisible --classname '^klonyx$' | grep -qvxF "$main"; }
no_menu_open() { ! menu_open; }
first_listed_is() { [ "$(group_file_paths "$(group_file "$1")" | head -n 1)" = "$2" ]; }
# Every file of the tree whose content hashes to $1.
files_with_hash() {
  local file
  while IFS= read -r -d '' file; do
    if [ "$(content_hash "$file")" = "$1" ]; then echo "$file"; fi
  done < <(find "$tree" -type f -print0 | sort -z)
}

# --- The prepared tree: three groups, one of them only in subfolders, and a file of the same size
# as a group's copies that differs in its last byte.
mkdir -p "$tree/sub/deep" "$tree/sub2"
printf 'alpha\n%.0s' {1..300} >"$tree/a1.txt" # 1800 bytes: more than one read block
cp "$tree/a1.txt" "$tree/sub/a2.txt"
cp "$tree/a1.txt" "$tree/sub/deep/a3.txt"
{
  printf 'alpha\n%.0s' {1..299}
  echo alphb
} >"$tree/sub2/a-near.txt"
printf 'bravo-bravo\n%.0s' {1..50} >"$tree/b1.dat"
cp "$tree/b1.dat" "$tree/sub2/b2.dat"
cp "$tree/b1.dat" "$tree/sub/deep/b3.dat"
echo charlie >"$tree/sub/c1.log"
cp "$tree/sub/c1.log" "$tree/sub2/c2.log"

hash_a=$(content_hash "$tree/a1.txt")
hash_b=$(content_hash "$tree/b1.dat")
hash_c=$(content_hash "$tree/sub/c1.log")
hash_near=$(content_hash "$tree/sub2/a-near.txt")
declare -A copies_of=([$hash_a]=3 [$hash_b]=3 [$hash_c]=2 [$hash_near]=1)

start_display
export XDG_RUNTIME_DIR=$work/runtime
# A desktop session keeps folders of its own there (a session bus its dbus-1/): not the program's.
mkdir -p "$XDG_RUNTIME_DIR/dbus-1/services"
echo 'of the session' >"$XDG_RUNTIME_DIR/dbus-1/services/bus"
# A folder of the user's that happens to bear the program's name: a checkout, with folders named
# as instance folders and files named as group files. The program must take another name and
# leave every byte of it as it was.
theirs=$XDG_RUNTIME_DIR/klonyx
mkdir -p "$theirs/.git/objects" "$theirs/12345" "$theirs/999"
echo 'ref: refs/heads/main' >"$theirs/.git/HEAD"
echo 'looks like a group file' >"$theirs/12345/3.dgrp"
echo 'a file of theirs' >"$theirs/0.dgrp"
snapshot_of_theirs() { (cd "$theirs" && find . -printf '%y %m %p\n' | sort && find . -type f -print0 | sort -z | xargs -0 sha256sum); }
theirs_before=$(snapshot_of_theirs)

(cd "$binary_folder" && exec env QT_QPA_PLATFORM=xcb ./klonyx) >"$work/klonyx.log" 2>&1 &
klonyx_pid=$!
program_folder=$XDG_RUNTIME_DIR/klonyx-2/$klonyx_pid/ # the private folder of this instance
await_main_window

# --- Choose the folder.
choose_folder "$tree"

# --- Search the subtree.
click "$main" 18 48 # CheckBox1 "Przeszukaj podkatalogi"
settle
screenshot subfolders-on
search_folder
# Three groups: the one whose copies lie only in subfolders shows that the option took effect.
for id in 0 1 2; do
  [ -f "$(group_file "$id")" ] || fail "no group file $id.dgrp after the search"
done
[ ! -e "$(group_file 3)" ] || fail "a fourth group was found"
# Each group file lists all copies of one content but one (its source).
declare -A group_of_hash=()
for id in 0 1 2; do
  listed=$(group_file_paths "$(group_file "$id")")
  first_hash=$(content_hash "$(head -n 1 <<<"$listed")")
  while IFS= read -r path; do
    [ "$(content_hash "$path")" = "$first_hash" ] || fail "group $id mixes contents: $path"
  done <<<"$listed"
  [ "$(count_lines "$listed")" -eq $((copies_of[$first_hash] - 1)) ] ||
    fail "group $id lists $(count_lines "$listed") duplicates of a content with" \
      "${copies_of[$first_hash]} copies"
  [ -z "${group_of_hash[$first_hash]:-}" ] || fail "two groups of one content"
  group_of_hash[$first_hash]=$id
done
# Each folder lists by name, a subfolder's tree where its name stands, so the first copy by name
# is the source: a1.txt, b1.dat and sub/c1.log, their copies in that order.
expect_group() {
  local id=$1
  shift
  [ "$(group_file_paths "$(group_file "$id")")" = "$(printf '%s\n' "${@/#/$tree/}")" ] ||
    fail "group $id lists $(group_file_paths "$(group_file "$id")" | tr '\n' ' '), expected $*"
}
expect_group 0 sub/a2.txt sub/deep/a3.txt
expect_group 1 sub/deep/b3.dat sub2/b2.dat
expect_group 2 sub2/c2.log
dismiss_completion_box

# --- Show group 0 and promote its first duplicate.
row0_y=113 # lists start 103 px into the window; rows are 17 px high
click "$main" 100 "$row0_y"
settle
screenshot group-shown
before_promotion=$(group_file_paths "$(group_file 0)")
promoted=$(head -n 1 <<<"$before_promotion")
promoted_hash=$(content_hash "$promoted")
former_source=$(files_with_hash "$promoted_hash" |
  grep -vxF -f <(printf '%s\n' "$before_promotion") || true)
[ "$(count_lines "$former_source")" -eq 1 ] || fail "cannot tell the source of group 0"

click "$main" 400 "$row0_y" # ListBox2 row 0
click "$main" 400 "$row0_y" 3
wait_for "the duplicate list's menu" menu_open
settle
screenshot duplicate-menu
xdotool key Down Down Return # "Otwórz plik", "Ustaw jako plik źródłowy"
wait_for "the menu to close" no_menu_open
wait_for "the group file to list the former source first" first_listed_is 0 "$former_source"
after_promotion=$(group_file_paths "$(group_file 0)")
[ "$(tail -n +2 <<<"$after_promotion")" = "$(tail -n +2 <<<"$before_promotion")" ] ||
  fail "the promotion changed other duplicates of the group"
settle
screenshot promoted

# --- Delete the duplicates of the promoted group from the source list's menu.
click "$main" 100 "$row0_y"
click "$main" 100 "$row0_y" 3
wait_for "the source list's menu" menu_open
settle
screenshot source-menu
xdotool key Down Down Return # "Otwórz plik", "Usuń powtórki zaznaczonego pliku(ów)"
wait_for "the menu to close" no_menu_open
wait_for "the group file of the deleted group to go" file_gone "$(group_file 0)"
settle
screenshot group-deleted
for id in 1 2; do
  [ -f "$(group_file "$id")" ] || fail "the group file $id.dgrp went with another group"
done

# --- The about box opens and a click away from its links closes it.
click "$main" 555 21 # BitBtn3
wait_for "the about box" window_named 'o programie'
settle
screenshot about-box
click "$(window_named 'o programie' | head -n 1)" 172 62 # the heading "Autor programu :"
wait_for "the about box to close" no_window_named 'o programie'
settle
screenshot about-closed

# --- Close the window; the program ends with 0.
close_main_window

# --- What is left on disk.
# Only what is the program's: no group file anywhere, and none of its folders in the runtime
# folder. What else the session keeps there (a session bus's dbus-1/) is not the program's.
leftover=$(
  find "$binary_folder" "$work/runtime" -path "$theirs" -prune -o -name '*.dgrp' -print
  find "$work/runtime" -mindepth 1 -maxdepth 1 \( -name 'klonyx*' -o -name '.klonyx*' \) \
    ! -path "$theirs"
)
[ -z "$leftover" ] || fail "left behind after the close: $leftover"
[ "$(snapshot_of_theirs)" = "$theirs_before" ] ||
  fail "the user's own folder named klonyx in the runtime folder was changed"
[ "$(cat "$work/runtime/dbus-1/services/bus")" = 'of the session' ] ||
  fail "the session's own files in the runtime folder were changed"
[ -e "$promoted" ] || fail "the promoted file $promoted was deleted"
[ ! -e "$former_source" ] || fail "the former source $former_source was kept"
for hash in "$hash_a" "$hash_b" "$hash_c" "$hash_near"; do
  left=$(count_lines "$(files_with_hash "$hash")")
  expected=${copies_of[$hash]}
  if [ "$hash" = "$promoted_hash" ]; then expected=1; fi
  [ "$left" -eq "$expected" ] ||
    fail "$left files of a content with ${copies_of[$hash]} copies are left, expected $expected"
done

# --- A logout or shutdown sends SIGTERM: the program ends as a close would, with 0, and leaves
# nothing of its own behind.
(cd "$binary_folder" && exec env QT_QPA_PLATFORM=xcb ./klonyx) >"$work/klonyx-term.log" 2>&1 &
klonyx_pid=$!
await_main_window
kill -TERM "$klonyx_pid"
wait_for "the program to end on SIGTERM" program_ended
status=0
wait "$klonyx_pid" || status=$?
klonyx_pid=
[ "$status" -eq 0 ] || fail "SIGTERM ended the program with $status, not as a close"
leftover=$(find "$work/runtime" -mindepth 1 -maxdepth 1 \( -name 'klonyx*' -o -name '.klonyx*' \) \
  ! -path "$theirs")
[ -z "$leftover" ] || fail "left behind after SIGTERM: $leftover"

echo "PASS: real window test in $((SECONDS - started)) s; screenshots in $artefacts"
