#!/usr/bin/env bash
# shellcheck disable=SC2016 # dpkg-query's formats are its own, not the shell's
# SPDX-License-Identifier: MIT
# Installs the package into a fresh Debian 12 system (debootstrap --variant=minbase) with apt, as a
# user would, and checks it there:
#  1. with only what the package pulled in: the fonts, the SVG icon plugin and Qt's platforms are
#     there, and the program answers --version and opens its window (offscreen) as an ordinary
#     user, keeping its private folder where it should;
#  2. with Xvfb, openbox and xdotool added to drive it: the program, as an ordinary user, chooses
#     a folder, finds its one group of copies, and closes leaving its private folder gone;
#  3. `apt remove --purge klonyx` leaves none of the package's files and no trace in dpkg.
#
# The fresh system gets a /dev of its own (a small tmpfs with the few nodes it needs, and a devpts
# instance of its own) and its own /proc, all inside a mount namespace of this test's own: nothing
# done in it reaches the machine's /dev, and every mount goes with the test. The base system (with
# apt's lists) is kept as a tarball in the cache folder, and so are the packages apt fetched, so a
# second run neither runs debootstrap nor downloads anything.
#
# Usage: fresh_system_test.sh PACKAGE CACHE_FOLDER X11_SESSION_SCRIPT
# (KLONYX_DEBOOTSTRAP_CACHE, when set, names the cache folder instead.)
# Exits 77 (skipped), saying why, when a fresh system cannot be made on this machine.
set -euo pipefail

readonly SKIPPED=77
readonly SUITE=bookworm
readonly MIRROR=${KLONYX_DEBIAN_MIRROR:-http://deb.debian.org/debian}

skip() {
  echo "SKIPPED: $* (the fresh Debian 12 system test)"
  exit "$SKIPPED"
}
fail() {
  echo "FAIL: $*" >&2
  exit 1
}

if [ $# -ne 3 ]; then
  echo "usage: $0 PACKAGE CACHE_FOLDER X11_SESSION_SCRIPT" >&2
  exit 2
fi
deb=$(realpath "$1")
cache=$(realpath -m "${KLONYX_DEBOOTSTRAP_CACHE:-$2}")
x11_session=$(realpath "$3")
[ -f "$deb" ] || fail "no package $deb"

[ "$(id -u)" -eq 0 ] || skip "it needs root for debootstrap, chroot and its mounts"
for tool in debootstrap unshare chroot mknod mount umount tar; do
  command -v "$tool" >/dev/null || skip "'$tool' is not installed"
done

# Everything below runs in a mount namespace of its own; mounts made there never show on the
# machine and end with it.
if [ -z "${KLONYX_OWN_MOUNTS:-}" ]; then
  unshare --mount --propagation private true 2>/dev/null ||
    skip "this machine refuses a mount namespace of our own (unshare --mount)"
  KLONYX_OWN_MOUNTS=1 exec unshare --mount --propagation private bash "$0" "$@"
fi

started=$SECONDS
# The machine's own /dev/null, to show at the end that nothing in the fresh system touched it.
machine_null=$(stat -c '%d:%i:%t:%T:%Z' /dev/null)
work=$(mktemp -d "${TMPDIR:-/tmp}/klonyx-fresh.XXXXXX")
root=$work/root
mkdir -p "$root" "$cache/archives"
base=$cache/$SUITE-minbase.tar

# Unmounts everything below the fresh system, deepest first; its files go only once nothing is
# mounted there any more.
cleanup() {
  local mount_point
  while IFS= read -r mount_point; do
    umount "$mount_point" 2>/dev/null || umount -l "$mount_point" 2>/dev/null || true
  done < <(awk -v root="$root" 'index($5, root) == 1 { print $5 }' /proc/self/mountinfo | sort -r)
  if awk -v root="$root" 'index($5, root) == 1 { found = 1 } END { exit !found }' \
    /proc/self/mountinfo; then
    echo "WARNING: mounts remain below $root; it is left in place" >&2
  else
    rm -rf --one-file-system "$work"
  fi
}
trap cleanup EXIT

# Runs a command inside the fresh system with a clean environment.
in_root() {
  chroot "$root" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8 \
    DEBIAN_FRONTEND=noninteractive "$@"
}

# /dev: a tmpfs with the nodes programs expect and a devpts instance of its own; never the
# machine's /dev, which a package's maintainer script could otherwise remove or write through.
mount_own_dev() {
  mkdir -p "$root/dev" "$root/proc"
  mount -t tmpfs -o size=1m,mode=755,nosuid,noexec klonyx-dev "$root/dev" ||
    skip "mounting a tmpfs is refused here"
  local node
  for node in "null 1 3" "zero 1 5" "full 1 7" "random 1 8" "urandom 1 9" "tty 5 0" "ptmx 5 2"; do
    read -r name major minor <<<"$node"
    mknod -m 666 "$root/dev/$name" c "$major" "$minor" || skip "making device nodes is refused here"
  done
  mkdir -m 755 "$root/dev/pts"
  mkdir -m 1777 "$root/dev/shm"
  ln -s /proc/self/fd "$root/dev/fd"
  ln -s /proc/self/fd/0 "$root/dev/stdin"
  ln -s /proc/self/fd/1 "$root/dev/stdout"
  ln -s /proc/self/fd/2 "$root/dev/stderr"
  # Terminals for apt's and dpkg's logs; they only warn without them.
  mount -t devpts -o newinstance,ptmxmode=0666,mode=620 klonyx-devpts "$root/dev/pts" 2>/dev/null ||
    true
  mount -t proc klonyx-proc "$root/proc" || skip "mounting /proc is refused here"
  # What the fresh system sees as /dev must be that tmpfs, never a view of the machine's.
  [ "$(findmnt -n -o SOURCE,FSTYPE --mountpoint "$root/dev")" = "klonyx-dev tmpfs" ] ||
    fail "the fresh system's /dev is not its own tmpfs: $(findmnt --mountpoint "$root/dev")"
  [ "$(stat -c %d "$root/dev/null")" != "$(stat -c %d /dev/null)" ] ||
    fail "the fresh system's /dev/null lies on the machine's /dev"
}

# --- The base system: made once, then unpacked from the cache.
if [ ! -f "$base" ]; then
  echo "Making a fresh $SUITE system with debootstrap (kept in $base for later runs)"
  made=$SECONDS
  debootstrap --variant=minbase --cache-dir="$cache/archives" "$SUITE" "$root" "$MIRROR" \
    >"$work/debootstrap.log" 2>&1 ||
    skip "debootstrap could not make a fresh system from $MIRROR: $(tail -n 5 "$work/debootstrap.log")"
  # debootstrap leaves device nodes of its own on disk; the system gets a /dev of its own instead.
  if awk -v root="$root" 'index($5, root) == 1 { found = 1 } END { exit !found }' \
    /proc/self/mountinfo; then
    fail "debootstrap left mounts below $root"
  fi
  find "$root/dev" -xdev -mindepth 1 -delete
  cat >"$root/etc/apt/sources.list" <<EOF
deb $MIRROR $SUITE main
deb $MIRROR $SUITE-updates main
deb http://deb.debian.org/debian-security $SUITE-security main
EOF
  cp /etc/resolv.conf "$root/etc/resolv.conf"
  mount_own_dev
  in_root apt-get update >"$work/update.log" 2>&1 ||
    skip "apt-get update in the fresh system failed: $(tail -n 5 "$work/update.log")"
  umount "$root/proc"
  umount "$root/dev/pts" 2>/dev/null || true
  umount "$root/dev"
  tar --numeric-owner -C "$root" -cf "$base.partial" . && mv "$base.partial" "$base"
  echo "  made in $((SECONDS - made)) s"
else
  tar --numeric-owner -C "$root" -xf "$base"
fi
mount_own_dev
cp /etc/resolv.conf "$root/etc/resolv.conf"
# No service starts inside it.
printf '#!/bin/sh\nexit 101\n' >"$root/usr/sbin/policy-rc.d"
chmod 755 "$root/usr/sbin/policy-rc.d"
echo "  fresh system ready after $((SECONDS - started)) s"

# --- Install the package as a user would, with the packages apt fetched before.
cp -n "$cache/archives/"*.deb "$root/var/cache/apt/archives/" 2>/dev/null || true
cp "$deb" "$root/tmp/klonyx.deb"
in_root dpkg-query -W -f '${Package}\n' | sort >"$work/before"
apt_install() {
  in_root apt install -y -q -o APT::Keep-Downloaded-Packages=true "$@" >>"$work/apt.log" 2>&1
}
installed=$SECONDS
# The cached lists may name versions the archive no longer has: then fetch new lists once.
apt_install /tmp/klonyx.deb || { in_root apt-get update -q >>"$work/apt.log" 2>&1 &&
  apt_install /tmp/klonyx.deb; } || fail "apt install ./klonyx.deb failed: $(tail -n 20 "$work/apt.log")"
in_root dpkg-query -W -f '${Package}\n' | sort >"$work/after"
pulled=$(comm -13 "$work/before" "$work/after" | grep -cvx klonyx || true)
echo "  installed with $pulled packages it pulled in $((SECONDS - installed)) s"

# --- 1. With only what the package pulled.
check_pulled() {
  in_root sh -c 'ls /usr/share/fonts/truetype/liberation*/LiberationSans-Regular.ttf' \
    >/dev/null 2>&1 || fail "the package pulled no Liberation Sans, the face the layout was measured with"
  in_root sh -c 'ls /usr/lib/*/qt6/plugins/imageformats/libqsvg.so' >/dev/null 2>&1 ||
    fail "the package pulled no SVG icon plugin: the buttons would have no pictures"
  in_root sh -c 'ls /usr/lib/*/qt6/plugins/platforms/libqwayland-generic.so' >/dev/null 2>&1 ||
    fail "the package pulled no Wayland platform plugin (qt6-wayland, recommended)"
}
check_pulled

in_root mkdir -m 700 /tmp/runtime /tmp/home
in_root chown nobody:nogroup /tmp/runtime /tmp/home
as_user() {
  chroot --userspec=nobody:nogroup "$root" /usr/bin/env -i PATH=/usr/bin:/bin LANG=C.UTF-8 \
    HOME=/tmp/home XDG_RUNTIME_DIR=/tmp/runtime TMPDIR=/tmp "$@"
}
version=$(as_user klonyx --version) || fail "klonyx --version failed in the fresh system"
[[ $version == "klonyx "* ]] || fail "klonyx --version printed '$version'"

as_user QT_QPA_PLATFORM=offscreen klonyx >"$work/offscreen.log" 2>&1 &
offscreen_pid=$!
for _ in $(seq 100); do
  [ -n "$(ls "$root/tmp/runtime/klonyx" 2>/dev/null)" ] && break
  kill -0 "$offscreen_pid" 2>/dev/null || break
  sleep 0.1
done
kill -0 "$offscreen_pid" 2>/dev/null ||
  fail "the program did not stay open offscreen: $(cat "$work/offscreen.log")"
[ -n "$(ls "$root/tmp/runtime/klonyx" 2>/dev/null)" ] ||
  fail "the program made no private folder under XDG_RUNTIME_DIR"
kill "$offscreen_pid"
wait "$offscreen_pid" || true
echo "  started offscreen as nobody with only what the package pulled ($version)"

# --- 2. A search in a real X11 window, driven by tools added for the test.
apt_install xvfb xauth xdotool openbox ||
  fail "installing the test's X11 tools failed: $(tail -n 20 "$work/apt.log")"
cp "$x11_session" "$root/tmp/x11_session.sh"
mkdir -p "$root/tmp/tree"
printf 'alpha\n%.0s' {1..300} >"$root/tmp/tree/a1.txt"
cp "$root/tmp/tree/a1.txt" "$root/tmp/tree/a2.txt"
echo other >"$root/tmp/tree/b.txt"
chmod -R a+rX "$root/tmp/tree"
cat >"$root/tmp/drive.sh" <<'EOF'
set -euo pipefail
source /tmp/x11_session.sh
work=$(mktemp -d /tmp/drive.XXXXXX)
artefacts=$work
screenshot() { :; } # no ImageMagick in the fresh system
trap stop_session EXIT
start_display
setpriv --reuid=nobody --regid=nogroup --clear-groups --reset-env -- env -i PATH=/usr/bin:/bin \
  LANG=C.UTF-8 HOME=/tmp/home XDG_RUNTIME_DIR=/tmp/runtime TMPDIR=/tmp DISPLAY="$DISPLAY" \
  QT_QPA_PLATFORM=xcb klonyx >"$work/klonyx.log" 2>&1 &
klonyx_pid=$!
program_folder=/tmp/runtime/klonyx/$klonyx_pid/
await_main_window
choose_folder /tmp/tree
search_folder
[ -f "$(group_file 0)" ] || fail "no group file after the search"
[ ! -e "$(group_file 1)" ] || fail "more than one group was found"
[ "$(group_file_paths "$(group_file 0)")" = /tmp/tree/a2.txt ] ||
  fail "the group lists $(group_file_paths "$(group_file 0)"), not /tmp/tree/a2.txt"
dismiss_completion_box
close_main_window
[ ! -e "$program_folder" ] || fail "the private folder is left after close"
EOF
in_root bash /tmp/drive.sh >"$work/drive.log" 2>&1 ||
  fail "the search in the fresh system failed: $(cat "$work/drive.log")"
echo "  searched in an X11 window as nobody and found the group"

# --- 3. Purge: none of the package's files stay.
in_root dpkg-query -L klonyx >"$work/files"
in_root apt remove --purge -y -q klonyx >"$work/purge.log" 2>&1 ||
  fail "apt remove --purge klonyx failed: $(cat "$work/purge.log")"
left=
while IFS= read -r path; do
  [ -n "$path" ] || continue
  # Folders the package shares with others (/usr/bin …) stay; its own files and folders go.
  if [ -e "$root$path" ] && { [ ! -d "$root$path" ] || [[ $path == */klonyx ]]; }; then
    left+=" $path"
  fi
done <"$work/files"
[ -z "$left" ] || fail "apt remove --purge klonyx left:$left"
status=$(in_root dpkg-query -W -f '${Status}' klonyx 2>/dev/null || true)
[ -z "$status" ] || [[ $status == *not-installed ]] ||
  fail "dpkg still knows klonyx after the purge: $status"

cp -n "$root/var/cache/apt/archives/"*.deb "$cache/archives/" 2>/dev/null || true
[ "$(stat -c '%d:%i:%t:%T:%Z' /dev/null)" = "$machine_null" ] ||
  fail "the machine's /dev/null changed during the test"
echo "PASS: installed, started, searched and purged in a fresh $SUITE system in" \
  "$((SECONDS - started)) s"
