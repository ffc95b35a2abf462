#!/usr/bin/env python3
"""Fails when a translation of the windows' texts is missing, unfinished or stale.

Usage: check-translations.py LUPDATE SOURCE_DIR

Runs lupdate over src/ into copies of translations/*.ts, so a text written in the code but absent
from a .ts file shows up as unfinished and one that left the code as vanished or obsolete. Then
every entry must be finished, non-empty and carry the same %1, %2 ... as its source text.
"""
import pathlib
import re
import shutil
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET


def main() -> int:
    lupdate, root = sys.argv[1], pathlib.Path(sys.argv[2])
    ts_files = sorted((root / "translations").glob("*.ts"))
    if not ts_files:
        print("no .ts files in translations/")
        return 1
    problems = []
    with tempfile.TemporaryDirectory() as tmp:
        for ts in ts_files:
            copy = pathlib.Path(tmp) / ts.name
            shutil.copy(ts, copy)
            run = subprocess.run([lupdate, "-silent", "-source-language", "zh_CN", "-locations",
                                  "none", str(root / "src"), "-ts", str(copy)],
                                 capture_output=True, text=True)
            if run.returncode != 0:
                problems.append(f"{ts.name}: lupdate failed: {run.stderr.strip()}")
                continue
            tree = ET.parse(copy).getroot()
            if tree.get("sourcelanguage") != "zh_CN":
                problems.append(f"{ts.name}: the source language is not zh_CN")
            for context in tree.iter("context"):
                name = context.findtext("name")
                for message in context.iter("message"):
                    source = message.findtext("source") or ""
                    translation = message.find("translation")
                    where = f"{ts.name} [{name}] {source!r}"
                    kind = translation.get("type") if translation is not None else "missing"
                    text = translation.text if translation is not None else None
                    if kind == "unfinished" and not text:
                        problems.append(f"{where}: not in the .ts file (run update_translations)")
                    elif kind in ("unfinished", "vanished", "obsolete", "missing"):
                        problems.append(f"{where}: {kind}")
                    elif not text:
                        problems.append(f"{where}: empty translation")
                    elif sorted(re.findall(r"%\d", source)) != sorted(re.findall(r"%\d", text)):
                        problems.append(f"{where}: the placeholders differ from the source")
    for problem in problems:
        print(problem)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
