#!/usr/bin/env bash
# Runs the suite again and again under load, to find tests that pass by luck: N runs (default
# 20) of ctest in build/ while `stress --cpu 2` keeps two cores busy; it stops at the first run
# that fails and names it. Extra arguments go to ctest (for example -L history, or -E fuzz).
# Hours for the whole suite on two cores: an on-demand check, not part of scripts/test.sh.
#   scripts/soak.sh [RUNS] [CTEST ARGUMENTS...]
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-20}
shift || true
command -v stress >/dev/null || { echo "soak: needs stress (apt-get install stress)" >&2; exit 1; }
[[ -d build ]] || scripts/build.sh build
export QT_QPA_PLATFORM=offscreen
logs=build/soak
mkdir -p "$logs"
# In a process group of its own, so that its workers go with it.
setsid stress --cpu 2 >/dev/null 2>&1 &
stress_pid=$!
trap 'kill -- -"$stress_pid" 2>/dev/null || true; wait "$stress_pid" 2>/dev/null || true' EXIT
for ((run = 1; run <= runs; run++)); do
    started=$(date +%s)
    if ! (cd build && ctest --output-on-failure -j2 "$@") >"$logs/run-$run.log" 2>&1; then
        grep -E '^\s*[0-9]+ - |tests passed' "$logs/run-$run.log" >&2 || true
        echo "soak: run $run of $runs FAILED under load; its output: $logs/run-$run.log" >&2
        exit 1
    fi
    echo "soak: run $run of $runs passed in $(($(date +%s) - started)) s"
done
echo "soak: all $runs runs passed under stress --cpu 2"
