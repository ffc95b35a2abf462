#!/usr/bin/env python3
"""scripts/check-skips.py on made-up ctest JUnit files: what it lets through, what it reports and
when it fails the run. Usage: check_skips_test.py CHECK_SKIPS_PY"""
import os
import subprocess
import sys
import tempfile

CASE = '<testcase name="{name}" status="{status}">{extra}<system-out>{out}</system-out></testcase>'


def junit(*cases):
    return ('<?xml version="1.0" encoding="UTF-8"?><testsuite>' + "".join(cases) +
            "</testsuite>")


def case(name, out, status="run", extra=""):
    return CASE.format(name=name, status=status, extra=extra, out=out)


def run(script, files, strict):
    with tempfile.TemporaryDirectory() as folder:
        paths = []
        for i, text in enumerate(files):
            path = os.path.join(folder, f"junit{i}.xml")
            with open(path, "w", encoding="utf-8") as f:
                f.write(text)
            paths.append(path)
        result = subprocess.run([sys.executable, script] + (["--strict"] if strict else []) + paths,
                                capture_output=True, text=True)
        return result.returncode, result.stderr


def main():
    script = sys.argv[1]
    failures = []

    def expect(what, files, strict, status, says=(), not_says=()):
        got, err = run(script, files, strict)
        if got != status:
            failures.append(f"{what}: exit {got}, expected {status}: {err}")
        for text in says:
            if text not in err:
                failures.append(f"{what}: '{text}' missing from: {err}")
        for text in not_says:
            if text in err:
                failures.append(f"{what}: '{text}' should not be in: {err}")

    passed = case("integration.link", "PASS   : LinkTest::plugged()\nPASS   : LinkTest::ring()\n")
    expect("all passed", [junit(passed)], True, 0, not_says=["skipped"])

    # A function skipped on one leg and passed on another was tested.
    hidraw_leg = case("integration.link.hidraw",
                      "PASS   : LinkTest::plugged()\nSKIP   : LinkTest::ring() not on hidraw\n"
                      "   Loc: [link_test.cpp(12)]\n")
    expect("skipped on one leg only", [junit(passed, hidraw_leg)], True, 0, not_says=["skipped"])
    # ... also when the other leg is another build's run (a sanitizer leaves a case out).
    tsan = case("integration.link", "SKIP   : LinkTest::ring() not under ThreadSanitizer\n")
    expect("skipped in another build", [junit(passed), junit(tsan)], True, 0,
           not_says=["skipped"])

    # Skipped everywhere: one line locally, a failure in CI.
    pdf = case("windows.records", "PASS   : RecordsTest::filters(NG)\n"
               "SKIP   : RecordsTest::pdfReport() poppler-utils is not installed\n")
    expect("skipped everywhere, locally", [junit(passed, pdf)], False, 0,
           says=["skipped: windows.records: RecordsTest::pdfReport() poppler-utils is not "
                 "installed"])
    expect("skipped everywhere, in CI", [junit(passed, pdf)], True, 1,
           says=["RecordsTest::pdfReport()", "1 test(s) skipped"])
    # A skipped row of a table is its own case: another row passing does not cover it.
    row = case("windows.records", "PASS   : RecordsTest::filters(NG)\n"
               "SKIP   : RecordsTest::filters(as root) needs root\n")
    expect("a skipped row", [junit(row)], True, 1, says=["RecordsTest::filters(as root)"])
    # A GoogleTest skip.
    gtest = case("unit.rules", "[       OK ] Rules.Known (0 ms)\n[  SKIPPED ] Rules.Slow (0 ms)\n")
    expect("a GoogleTest skip", [junit(gtest)], True, 1, says=["Rules.Slow"])

    # A whole test that did not run (exit status 77: the hidraw test bed is missing).
    bed = case("hidraw.backend", "SKIP: the hidraw test bed is not available: no preload\n",
               status="notrun", extra='<skipped message="SKIP_RETURN_CODE=77"/>')
    expect("a test that did not run, locally", [junit(passed, bed)], False, 0,
           says=["skipped: hidraw.backend: SKIP: the hidraw test bed is not available"])
    expect("a test that did not run, in CI", [junit(passed, bed)], True, 1,
           says=["hidraw.backend"])

    for failure in failures:
        print("FAIL:", failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
