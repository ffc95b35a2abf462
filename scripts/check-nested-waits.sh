#!/usr/bin/env bash
# Fails when the program's own code (src/) gains a nested event loop, processEvents or a sleep
# outside the few places listed in scripts/nested-waits.allow. The window's thread must never
# wait: its handlers post operations to the instrument session and return.
set -euo pipefail
cd "$(dirname "$0")/.."
pattern='QEventLoop|processEvents|sendPostedEvents|msleep|usleep|sleep_for|sleep_until|QThread::sleep|QTest::qWait'
allowed=$(grep -v '^\s*#' scripts/nested-waits.allow | grep -v '^\s*$' | cut -d' ' -f1)
status=0
while IFS= read -r hit; do
    file=${hit%%:*}
    if ! grep -qxF "$file" <<<"$allowed"; then
        echo "nested wait outside the allowed places: $hit" >&2
        status=1
    fi
done < <(git grep -nE "$pattern" -- 'src/*.cpp' 'src/*.h' | grep -vE '^[^:]+:[0-9]+:\s*//' || true)
if ((status)); then
    echo "the window's thread must not wait: post an operation to the instrument session" \
         "(src/instrument/instrument_session.h), or add the file to scripts/nested-waits.allow" \
         "with the reason it never runs on the window's thread" >&2
fi
exit $status
