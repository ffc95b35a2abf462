#!/usr/bin/env bash
# Installs what is missing, builds, and starts the virtual instrument and the program together.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh build
sim_pid=""
if [[ -x build/sim/rx350-sim ]]; then
    build/sim/rx350-sim "$@" &
    sim_pid=$!
    trap 'kill $sim_pid 2>/dev/null || true' EXIT
    sleep 0.3
fi
build/src/rx350
