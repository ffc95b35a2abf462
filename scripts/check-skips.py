#!/usr/bin/env python3
"""Reports what a test run skipped, from ctest's JUnit files (ctest --output-junit, with the whole
output of passed tests: --test-output-size-passed).

A skip is either a whole test that did not run (an exit status of 77: the hidraw test bed could
not be set up) or a test function that ran QSKIP (GTEST_SKIP) inside a passing test. A function
skipped in one leg and passed in another (a virtual-bus-only case in the hidraw leg, a timing case
left out under ThreadSanitizer) was tested and is not reported. Everything else is: one line each.

With --strict (CI) any such skip fails the run, since a green suite must mean that every test ran.
Usage: check-skips.py [--strict] JUNIT.xml..."""
import re
import sys
import xml.etree.ElementTree as ET

QT_LINE = re.compile(r"^(PASS|SKIP)   : (\w+::\w+)\(([^)]*)\)\s*(.*)$")
GTEST_LINE = re.compile(r"^\[\s+(OK|SKIPPED)\s+\] (\S+)")


def main():
    args = sys.argv[1:]
    strict = "--strict" in args
    files = [a for a in args if a != "--strict"]
    passed, skipped, not_run = set(), [], []
    for path in files:
        for case in ET.parse(path).getroot().iter("testcase"):
            name = case.get("name")
            out = case.findtext("system-out") or ""
            if case.find("skipped") is not None or case.get("status") in ("notrun", "disabled"):
                why = next((l.strip() for l in out.splitlines() if "SKIP" in l), "did not run")
                not_run.append(f"{name}: {why}")
                continue
            for line in out.splitlines():
                m = QT_LINE.match(line)
                if m:
                    key = f"{m.group(2)}({m.group(3)})"
                    if m.group(1) == "PASS":
                        passed.add(key)
                    else:
                        skipped.append((key, name, m.group(4)))
                    continue
                m = GTEST_LINE.match(line)
                if m:
                    if m.group(1) == "OK":
                        passed.add(m.group(2))
                    else:
                        skipped.append((m.group(2), name, "GTEST_SKIP"))
    untested = not_run + [f"{test}: {key} {why}".rstrip()
                          for key, test, why in skipped if key not in passed]
    for line in untested:
        print(f"skipped: {line}", file=sys.stderr)
    if untested and strict:
        print(f"{len(untested)} test(s) skipped; CI runs every test (install what they need: "
              "scripts/install-deps.sh; run as root for the root-only cases)", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
