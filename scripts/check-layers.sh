#!/usr/bin/env bash
# Fails when an include in src/, tools/ or sim/ points up or across the layers. The table it
# checks is the one in HACKING.md ("The tree"): each folder has a rank; a file may include its own
# folder and any folder of a lower rank, never one of the same rank (across) or a higher one (up).
# tools/ and sim/ sit on top of src/ and may include any of it but each other.
set -euo pipefail
cd "$(dirname "$0")/.."
exec python3 - "$@" <<'PY'
import os, re, subprocess, sys

table = {}
in_table = False
for line in open("HACKING.md", encoding="utf-8"):
    if "<!-- layers -->" in line:
        in_table = True
        continue
    if "<!-- /layers -->" in line:
        break
    m = re.match(r"\|\s*(\d+)\s*\|\s*`([^`]+)`", line) if in_table else None
    if m:
        table[m.group(2).rstrip("/")] = int(m.group(1))
if not table:
    sys.exit("check-layers: no layer table between <!-- layers --> marks in HACKING.md")

def folder_of(path):
    """The longest folder of the table that holds `path`, or None."""
    best = None
    for folder in table:
        if path.startswith(folder + "/") and (best is None or len(folder) > len(best)):
            best = folder
    return best

files = subprocess.run(["git", "ls-files", "--", "src", "tools", "sim"], check=True,
                       capture_output=True, text=True).stdout.split()
include = re.compile(r'^\s*#\s*include\s+"([^"]+)"')
faults = []
for path in files:
    if not path.endswith((".h", ".cpp")):
        continue
    mine = folder_of(path)
    if mine is None:
        faults.append(f"{path}: its folder is not in HACKING.md's layer table")
        continue
    here = os.path.dirname(path)
    for number, text in enumerate(open(path, encoding="utf-8"), 1):
        m = include.match(text)
        if not m:
            continue
        name = m.group(1)
        # Resolved as the compiler does: beside the file first, then from src/.
        target = os.path.normpath(os.path.join(here, name))
        if not os.path.exists(target):
            target = os.path.join("src", name)
        if not os.path.exists(target):
            continue  # generated at build time, or a test's own header
        theirs = folder_of(target)
        if theirs is None or theirs == mine:
            continue
        if table[theirs] > table[mine]:
            faults.append(f"{path}:{number}: includes {name}, which is above it ({theirs})")
        elif table[theirs] == table[mine]:
            faults.append(f"{path}:{number}: includes {name}, beside it on the same layer ({theirs})")
if faults:
    print("\n".join(faults))
    print("Includes must point down the layers of HACKING.md's table; move the code to the layer "
          "that both sides may use, or change the table if the design changed.", file=sys.stderr)
    sys.exit(1)
print(f"check-layers: {len(files)} files, {len(table)} folders, every include points down")
PY
