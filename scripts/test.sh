#!/usr/bin/env bash
# Installs what is missing, checks the C++ files against .clang-format, builds, and runs every
# test through ctest: once in the ordinary build, once more built with AddressSanitizer and
# UndefinedBehaviorSanitizer; then the tests that involve the reader thread under
# ThreadSanitizer (scripts/test-tsan.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/check-format.sh
scripts/check-nested-waits.sh
export QT_QPA_PLATFORM=offscreen
scripts/build.sh build
(cd build && ctest --output-on-failure -j2)
scripts/build.sh build-asan -DRX350_SANITIZE=ON -DRX350_BENCH=OFF
(cd build-asan && ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
    ctest --output-on-failure -j2)
scripts/test-tsan.sh
