#!/usr/bin/env bash
# Installs what is missing, checks the C++ files against .clang-format, checks that no include
# points up the layers (scripts/check-layers.sh), builds, and runs every
# test through ctest: once in the ordinary build, once more built with AddressSanitizer and
# UndefinedBehaviorSanitizer; then the tests that involve the reader thread under
# ThreadSanitizer (scripts/test-tsan.sh). Last, what was skipped: one line each; with CI set in
# the environment (.ci/run sets it) any skip fails the run (scripts/check-skips.py).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/check-format.sh
scripts/check-nested-waits.sh
scripts/check-layers.sh
export QT_QPA_PLATFORM=offscreen
scripts/build.sh build
# The whole output of every test goes into junit.xml, where check-skips.py reads its skips.
ctest_args=(--output-on-failure -j2 --test-output-size-passed 100000000 --output-junit junit.xml)
(cd build && ctest "${ctest_args[@]}")
scripts/build.sh build-asan -DRX350_SANITIZE=ON -DRX350_BENCH=OFF
(cd build-asan && ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
    ctest "${ctest_args[@]}")
scripts/test-tsan.sh
strict=()
case ${CI:-} in "" | 0 | false | FALSE | no | NO) ;; *) strict=(--strict) ;; esac
python3 scripts/check-skips.py "${strict[@]}" build/junit.xml build-asan/junit.xml build-tsan/junit.xml
