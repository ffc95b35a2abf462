#!/usr/bin/env bash
# Runs the libFuzzer targets long: each for SECONDS (default 1800) or until RUNS executions,
# whichever comes first, JOBS targets at a time (default 1), niced. Builds what is missing first.
#   scripts/fuzz-long.sh                       every target, 30 minutes each
#   SECONDS_EACH=600 scripts/fuzz-long.sh message_stream report_descriptor
#   RUNS=10000000 JOBS=2 scripts/fuzz-long.sh
# What a run finds stays in build/fuzz/corpus/NAME; a crash is written to build/fuzz/crash-NAME-*
# and makes the script fail. Logs: build/fuzz/logs/NAME.log. The table at the end gives the
# executions of each target.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${SECONDS_EACH:-1800}
runs=${RUNS:--1}
jobs=${JOBS:-1}

scripts/build.sh build -DRX350_FUZZ=ON
clangxx=$(command -v clang++ || command -v clang++-14)
cmake -DCLANGXX="$clangxx" -DGENERATOR=Ninja -DSOURCE_DIR="$PWD/tests/fuzz" -DBINARY_DIR="$PWD/build/fuzz" \
      -DRX350_SOURCE_DIR="$PWD" -DRX350_CORE_SOURCES="$PWD/build/fuzz/core_sources.txt" \
      -P tests/fuzz/build.cmake >/dev/null

targets=("$@")
if ((${#targets[@]} == 0)); then
    for source in tests/fuzz/*_fuzz.cpp; do
        name=$(basename "$source" _fuzz.cpp)
        targets+=("$name")
    done
fi

mkdir -p build/fuzz/logs
run_one() {
    local name=$1
    mkdir -p "build/fuzz/corpus/$name"
    local seeds=()
    [[ -d tests/fuzz/corpus/$name ]] && seeds=("tests/fuzz/corpus/$name")
    nice -n 19 "build/fuzz/fuzz_$name" -max_total_time="$seconds" -runs="$runs" -rss_limit_mb=2048 \
        -timeout=10 -print_final_stats=1 -artifact_prefix="build/fuzz/crash-$name-" \
        "build/fuzz/corpus/$name" "${seeds[@]}" >"build/fuzz/logs/$name.log" 2>&1
}

status=0
pids=()
names=()
for name in "${targets[@]}"; do
    run_one "$name" &
    pids+=($!)
    names+=("$name")
    if ((${#pids[@]} >= jobs)); then
        wait "${pids[0]}" || status=1
        pids=("${pids[@]:1}")
    fi
done
for pid in "${pids[@]}"; do wait "$pid" || status=1; done

printf '%-20s %14s %9s %10s  %s\n' target executions seconds exec/s result
for name in "${names[@]}"; do
    log=build/fuzz/logs/$name.log
    done_line=$(grep -E '^Done [0-9]+ runs in [0-9]+ second' "$log" | tail -1 || true)
    executions=$(sed -E 's/^Done ([0-9]+) runs in ([0-9]+).*/\1/' <<<"$done_line")
    took=$(sed -E 's/^Done ([0-9]+) runs in ([0-9]+).*/\2/' <<<"$done_line")
    if grep -qE '^==[0-9]+==ERROR|deadly signal|^SUMMARY' "$log" || [[ -z $done_line ]]; then
        result="FINDING, see $log"
        status=1
    else
        result=clean
    fi
    rate=$([[ -n $took && $took -gt 0 ]] && echo $((executions / took)) || echo -)
    printf '%-20s %14s %9s %10s  %s\n' "$name" "${executions:--}" "${took:--}" "$rate" "$result"
done
exit $status
