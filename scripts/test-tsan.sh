#!/usr/bin/env bash
# Builds with ThreadSanitizer into build-tsan/ and runs the tests that involve the reader thread
# (every integration test: the program, rx350-tool and rx350-sim over the virtual bus). Every
# process they start is instrumented too; its reports go to build-tsan/tsan.PID and fail the run.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
export QT_QPA_PLATFORM=offscreen
scripts/build.sh build-tsan -DRX350_TSAN=ON -DRX350_BENCH=OFF -DRX350_FUZZ=OFF
rm -f build-tsan/tsan.*
# die_after_fork=0: QProcess forks this multi-threaded process to start the simulator.
# scripts/tsan-qt.supp: the reports that come from Qt's own threads (its test watchdog).
export TSAN_OPTIONS="die_after_fork=0 second_deadlock_stack=1 log_path=$PWD/build-tsan/tsan suppressions=$PWD/scripts/tsan-qt.supp"
status=0
(cd build-tsan && ctest --output-on-failure -j2 -R '^integration\.' \
    --test-output-size-passed 100000000 --output-junit junit.xml) || status=1
if compgen -G "build-tsan/tsan.*" >/dev/null; then
    cat build-tsan/tsan.*
    echo "ThreadSanitizer reported the races above" >&2
    status=1
fi
exit $status
