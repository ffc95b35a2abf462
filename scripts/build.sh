#!/usr/bin/env bash
# Configures and builds into build/ (or the folder given as $1, with extra CMake options after it).
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${1:-build}; shift || true
launcher=()
if command -v ccache >/dev/null; then
    # Paths relative to the checkout, so another checkout of the same tree reuses the cache.
    export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$PWD}
    launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi
# CMake's own chatter stays out of the way, but not what it says about this build: its errors
# and warnings (stderr) and the lines about tests a missing dependency leaves out ("rx350: ...").
configure_log=$(mktemp)
trap 'rm -f "$configure_log"' EXIT
if ! cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${launcher[@]}" "$@" \
        >"$configure_log"; then
    cat "$configure_log"
    exit 1
fi
grep -- '^-- rx350: ' "$configure_log" || true
cmake --build "$dir"
