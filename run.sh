#!/usr/bin/env bash
# Builds Klonyx (Release, into build/) and starts it.
set -euo pipefail
cd "$(dirname "$0")"
source scripts/common.sh

ensure_packages
build_release
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "No display: Klonyx is a desktop program. Start it from a desktop session (or xvfb-run)." >&2
  exit 1
fi
exec build/app/klonyx "$@"
