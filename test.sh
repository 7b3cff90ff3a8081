#!/usr/bin/env bash
# Builds Klonyx (Release, into build/) and runs every test; non-zero on any failure.
set -euo pipefail
cd "$(dirname "$0")"
source scripts/common.sh

ensure_packages
build_release
QT_QPA_PLATFORM=offscreen ctest --test-dir build --output-on-failure -j "$(nproc)"
