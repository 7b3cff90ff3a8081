#!/usr/bin/env bash
# Checks that every tracked source is formatted, builds Klonyx (Release, into build/) and runs every
# test; then runs the core's tests again under AddressSanitizer and UndefinedBehaviorSanitizer
# (build-asan/) and under ThreadSanitizer (build-tsan/), and each fuzz target for a few seconds
# (build-fuzz/). Non-zero on any failure, sanitizer report or badly formatted source.
set -euo pipefail
cd "$(dirname "$0")"
source scripts/common.sh
# The tests build with every warning an error, so no warning slips in unseen.
export KLONYX_WERROR=ON

ensure_packages
# Every tracked source as .clang-format lays it out, checked before the builds so a slip fails fast.
git ls-files -z -- '*.cpp' '*.h' | xargs -0 -r clang-format --dry-run --Werror
build_release
QT_QPA_PLATFORM=offscreen ctest --test-dir build --output-on-failure -j "$(nproc)"

# Sanitizer reports abort the process they occur in, so the test that ran it fails.
export ASAN_OPTIONS=detect_stack_use_after_return=1:strict_string_checks=1:detect_leaks=1
export UBSAN_OPTIONS=print_stacktrace=1
build_sanitized
ctest --test-dir build-asan --output-on-failure -j "$(nproc)"
export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1
build_thread_sanitized
ctest --test-dir build-tsan --output-on-failure -j "$(nproc)"
build_fuzzers
ctest --test-dir build-fuzz --output-on-failure -j "$(nproc)"
