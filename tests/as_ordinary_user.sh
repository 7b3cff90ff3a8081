#!/usr/bin/env bash
# Runs a test program as an ordinary user. Tests of unreadable files and unwritable folders skip
# themselves as root, who reads and writes everything; this lets CI, which runs as root, run them.
# As root the program runs under a user id no account has, so it reaches only what every user may,
# with a home and a runtime folder of its own and an environment of only PATH, HOME,
# XDG_RUNTIME_DIR, TMPDIR (default /tmp) and QT_QPA_PLATFORM (when set).
#
# Usage: as_ordinary_user.sh PROGRAM [ARGUMENT...]
set -euo pipefail
if [ "$(id -u)" -ne 0 ]; then
  exec "$@"
fi
# A throwaway user: no account or group has this id, so nothing on the machine is its own.
user=64000
while getent passwd "$user" >/dev/null || getent group "$user" >/dev/null; do
  user=$((user + 1))
done
# The build folder may lie where an ordinary user cannot reach (under /root): run a copy from a
# folder every user may enter. /tmp rather than $TMPDIR, which may be mounted without exec.
work=$(mktemp -d /tmp/klonyx-as-user.XXXXXX)
trap 'rm -rf "$work"' EXIT
chmod 755 "$work"
cp "$1" "$work/"
program="$work/$(basename "$1")"
shift
mkdir -m 700 "$work/home" "$work/runtime"
chown "$user:$user" "$work/home" "$work/runtime"
environment=(PATH=/usr/bin:/bin HOME="$work/home" XDG_RUNTIME_DIR="$work/runtime"
  TMPDIR="${TMPDIR:-/tmp}")
[ -z "${QT_QPA_PLATFORM:-}" ] || environment+=(QT_QPA_PLATFORM="$QT_QPA_PLATFORM")
setpriv --reuid="$user" --regid="$user" --clear-groups -- env -i "${environment[@]}" \
  "$program" "$@"
