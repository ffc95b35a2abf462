#!/usr/bin/env bash
# Fails when a C++ file in the tree drifts from .clang-format (prints the files that do).
set -euo pipefail
cd "$(dirname "$0")/.."
mapfile -t files < <(git ls-files -- '*.cpp' '*.h')
drifted=()
for f in "${files[@]}"; do
    clang-format --dry-run --Werror "$f" >/dev/null 2>&1 || drifted+=("$f")
done
if ((${#drifted[@]})); then
    echo "these files drift from .clang-format (run: clang-format -i FILE):" >&2
    printf '  %s\n' "${drifted[@]}" >&2
    exit 1
fi
