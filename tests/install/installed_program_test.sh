#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs Klonyx into a temporary prefix, makes the prefix read-only and starts the installed
# program as an ordinary user (nobody, when run as root) in a real X11 window. A search finds the
# known group and keeps its group file in the instance's private folder under the user's
# XDG_RUNTIME_DIR, never in the prefix; closing the window ends the program with 0 and takes that
# folder with it. A screenshot of each step goes to the artefact folder.
#
# Usage: installed_program_test.sh BUILD_FOLDER SOURCE_FOLDER VERSION ARTEFACT_FOLDER
# Exits 77 (skipped) only when a tool it needs is not installed.
set -euo pipefail

here=$(dirname "$0")
# shellcheck source=tests/e2e/x11_session.sh
source "$here/../e2e/x11_session.sh"
# shellcheck source=tests/install/installed_tree.sh
source "$here/installed_tree.sh"

if [ $# -ne 4 ]; then
  echo "usage: $0 BUILD_FOLDER SOURCE_FOLDER VERSION ARTEFACT_FOLDER" >&2
  exit 2
fi
build=$1
source_dir=$2
version=$3
artefacts=$4

require_tools Xvfb openbox xdotool import sha256sum setpriv

started=$SECONDS
work=$(mktemp -d "${TMPDIR:-/tmp}/klonyx-installed.XXXXXX")
chmod 755 "$work" # the ordinary user reaches the prefix and the tree through it
prefix=$work/prefix
tree=$work/tree
user_home=$work/user
runtime=$work/runtime
mkdir -p "$tree" "$user_home" "$artefacts"
mkdir -m 700 "$runtime"
rm -f "$artefacts"/*.png

cleanup() {
  stop_session
  chmod -R u+w "$work" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# As root, the program runs as nobody through setpriv, with its own home and runtime folder;
# otherwise as the user running the test. Either way with a clean environment.
as_user=()
if [ "$(id -u)" -eq 0 ]; then
  as_user=(setpriv --reuid=nobody --regid=nogroup --clear-groups --reset-env --)
  chown nobody:nogroup "$user_home" "$runtime"
fi
user_id=$(stat -c %u "$runtime")

# Every file below the folder with its mode, size and modification time.
listing() { find "$1" -printf '%P %m %s %T@\n' | sort; }
group_files_outside_program_folder() {
  find "$work" -name '*.dgrp' ! -path "$program_folder*" | grep -q .
}

# --- Install, check what was installed and make it read-only.
cmake --install "$build" --prefix "$prefix" >"$work/install.log" 2>&1 ||
  fail "cmake --install failed: $(cat "$work/install.log")"
check_installed_tree "$prefix" "$source_dir" "$version"
chmod -R a-w "$prefix"
prefix_before=$(listing "$prefix")

# --- One group of three copies, a file of their size that differs in its last byte, and a file
# of its own.
printf 'alpha\n%.0s' {1..300} >"$tree/a1.txt"
cp "$tree/a1.txt" "$tree/a2.txt"
cp "$tree/a1.txt" "$tree/a3.txt"
{
  printf 'alpha\n%.0s' {1..299}
  echo alphb
} >"$tree/a-near.txt"
echo charlie >"$tree/c.log"
hash_a=$(content_hash "$tree/a1.txt")

start_display

(cd "$user_home" && exec "${as_user[@]}" env -i PATH=/usr/bin:/bin LANG=C.UTF-8 \
  HOME="$user_home" XDG_RUNTIME_DIR="$runtime" TMPDIR=/tmp DISPLAY="$DISPLAY" QT_QPA_PLATFORM=xcb \
  "$prefix/bin/klonyx") >"$work/klonyx.log" 2>&1 &
klonyx_pid=$!
instance=$klonyx_pid
program_folder=$runtime/klonyx/$instance/
await_main_window
[ "$(stat -c %u "/proc/$klonyx_pid")" = "$user_id" ] ||
  fail "the program runs as user $(stat -c %u "/proc/$klonyx_pid"), not as $user_id"

# --- Search the tree; the group file is in the private folder, and only there.
choose_folder "$tree"
search_folder
[ -f "$(group_file 0)" ] || fail "no group file 0.dgrp in $program_folder after the search"
[ ! -e "$(group_file 1)" ] || fail "a second group was found"
listed=$(group_file_paths "$(group_file 0)")
[ "$(count_lines "$listed")" -eq 2 ] || fail "the group lists $(count_lines "$listed") duplicates, not 2"
while IFS= read -r path; do
  [ "$(content_hash "$path")" = "$hash_a" ] || fail "the group lists $path, which is no copy"
done <<<"$listed"
[ "$(stat -c '%u %a' "$program_folder")" = "$user_id 700" ] ||
  fail "the private folder is $(stat -c '%U %a' "$program_folder"), not the user's with mode 700"
if group_files_outside_program_folder; then
  fail "group files outside the private folder: $(find "$work" -name '*.dgrp')"
fi
dismiss_completion_box
click "$main" 100 113 # the source's row: its duplicates are read back from the group file
settle
screenshot group-shown
[ "$(xdotool search --onlyvisible --classname '^klonyx$' | wc -l)" -eq 1 ] ||
  fail "a box opened when the group was shown"

# --- Close; the private folder and its group file go, the prefix is as installed.
close_main_window
[ ! -e "$program_folder" ] || fail "the private folder $program_folder is left after close"
# Nor in the folder this instance would have used without XDG_RUNTIME_DIR.
leftover=$(find "$work" "/tmp/klonyx-$user_id/$instance" -name '*.dgrp' 2>/dev/null || true)
[ -z "$leftover" ] || fail "group files left after close: $leftover"
[ "$(listing "$prefix")" = "$prefix_before" ] || fail "the program changed its installed files"

echo "PASS: installed program test in $((SECONDS - started)) s; screenshots in $artefacts"
