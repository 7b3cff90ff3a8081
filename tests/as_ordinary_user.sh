#!/usr/bin/env bash
# Runs a test program as an ordinary user. Tests of unreadable files and unwritable folders skip
# themselves as root, who reads and writes everything; this lets CI, which runs as root, run them.
set -euo pipefail
if [ "$(id -u)" -ne 0 ]; then
  exec "$@"
fi
# The build folder may lie where an ordinary user cannot reach (under /root): run a copy.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
chmod 755 "$work"
cp "$1" "$work/"
program="$work/$(basename "$1")"
shift
setpriv --reuid=nobody --regid=nogroup --clear-groups --reset-env -- env TMPDIR=/tmp "$program" "$@"
