#!/usr/bin/env bash
# Runs a command against rx350-sim's instrument plugged in as a hidraw node (umockdev): the real
# hidraw backend, hidapi's listing and the node's ioctls, reads and writes, without a real
# instrument. Build first (scripts/build.sh build). Examples:
#   scripts/umockdev-run.sh build/src/rx350
#   scripts/umockdev-run.sh build/tools/rx350-tool instrument list
#   scripts/umockdev-run.sh --sim --scenario --sim fail-open -- build/tools/rx350-tool instrument test
# Arguments before "--" go to rx350-hidraw-bed (--sim ARG passes ARG to rx350-sim, --no-sim
# leaves the sim to you); without "--" all of them are the command.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bed=${RX350_BUILD_DIR:-$root/build}/tests/rx350-hidraw-bed
preload=libumockdev-preload.so.0
if ! ldconfig -p | grep -q "$preload"; then
    echo "umockdev is not installed: scripts/install-deps.sh installs it" >&2
    exit 2
fi
if [[ ! -x $bed ]]; then
    echo "$bed is missing: build first with scripts/build.sh build" >&2
    exit 2
fi
[[ " $* " == *" -- "* ]] || set -- -- "$@"
LD_PRELOAD="$preload${LD_PRELOAD:+:$LD_PRELOAD}" exec "$bed" "$@"
