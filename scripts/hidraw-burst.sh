#!/usr/bin/env bash
# Prints the figures of an input burst over the hidraw test bed: reports per second and what
# was lost. Build first (scripts/build.sh build).
#   scripts/hidraw-burst.sh [REPORTS] [FRAME_US]   (100000 reports at the 1 ms frame by default;
#                                                   FRAME_US=0 takes them as fast as the bed can)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
test=${RX350_BUILD_DIR:-$root/build}/tests/hidraw_hidraw_backend_test
[[ -x $test ]] || { echo "$test is missing: build first with scripts/build.sh build" >&2; exit 2; }
RX350_TEST_BACKEND=hidraw LD_PRELOAD=libumockdev-preload.so.0 QT_QPA_PLATFORM=offscreen \
    RX350_HIDRAW_BURST=${1:-100000} RX350_HIDRAW_FRAME_US=${2:-1000} \
    "$test" aBurstLosesNothingBeyondWhatTheNodesQueueDropped 2>&1 | grep -E "hidraw burst|FAIL|Loc" || true
