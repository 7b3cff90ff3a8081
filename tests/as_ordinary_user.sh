#!/usr/bin/env bash
# Runs a test program as an ordinary user. Tests of unreadable files and unwritable folders skip
# themselves as root, who reads and writes everything; this lets CI, which runs as root, run them.
set -euo pipefail
if [ "$(id -u)" -ne 0 ]; then
  exec "$@"
fi
exec setpriv --reuid=nobody --regid=nogroup --clear-groups --reset-env -- env TMPDIR=/tmp "$@"
