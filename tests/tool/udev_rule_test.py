#!/usr/bin/env python3
"""Checks the udev rule the README installs: with `udevadm verify` where this machine's udev has
it, else by parsing each rule as udev does (comma-separated KEY[{attribute}]OPERATOR"value"), and
that it lets the user at the seat open the instrument's hidraw node for both product IDs.
Usage: udev_rule_test.py RULES_FILE"""
import re
import shutil
import subprocess
import sys

MATCH_KEYS = {"ACTION", "DEVPATH", "KERNEL", "KERNELS", "NAME", "SYMLINK", "SUBSYSTEM",
              "SUBSYSTEMS", "DRIVER", "DRIVERS", "ATTR", "ATTRS", "SYSCTL", "ENV", "CONST",
              "TAG", "TAGS", "TEST", "PROGRAM", "RESULT"}
ASSIGN_KEYS = {"NAME", "SYMLINK", "OWNER", "GROUP", "MODE", "SECLABEL", "ATTR", "SYSCTL",
               "ENV", "TAG", "RUN", "LABEL", "GOTO", "IMPORT", "OPTIONS"}
KEYED = {"ATTR", "ATTRS", "SYSCTL", "ENV", "CONST", "TEST", "SECLABEL", "RUN", "IMPORT"}
ITEM = re.compile(r'\s*([A-Z]+)(\{([^}]*)\})?\s*(==|!=|\+=|-=|:=|=)\s*"([^"]*)"\s*$')


def parse(path):
    problems, rules = [], []
    with open(path, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            text = line.strip()
            if not text or text.startswith("#"):
                continue
            rule = []
            for item in text.split(","):
                m = ITEM.match(item)
                if not m:
                    problems.append(f"line {number}: cannot read '{item.strip()}'")
                    continue
                key, _, attr, op, value = m.groups()
                matching = op in ("==", "!=")
                known = MATCH_KEYS if matching else ASSIGN_KEYS
                if key not in known:
                    problems.append(f"line {number}: {key} cannot be used with {op}")
                if (key in KEYED) != (attr is not None) and key not in ("RUN", "IMPORT"):
                    problems.append(f"line {number}: {key} {'needs' if key in KEYED else 'takes no'} "
                                    "{attribute}")
                rule.append((key, attr, op, value))
            rules.append(rule)
    return problems, rules


def main():
    path = sys.argv[1]
    udevadm = shutil.which("udevadm")
    if udevadm and subprocess.run([udevadm, "verify", "--help"], capture_output=True).returncode == 0:
        result = subprocess.run([udevadm, "verify", path], capture_output=True, text=True)
        if result.returncode != 0:
            print(f"FAIL: udevadm verify: {result.stdout}{result.stderr}")
            return 1
    problems, rules = parse(path)
    for product in ("0608", "1608"):
        wanted = {("KERNEL", None, "==", "hidraw*"), ("ATTRS", "idVendor", "==", "1130"),
                  ("ATTRS", "idProduct", "==", product)}
        if not any(wanted <= set(r) and ("TAG", None, "+=", "uaccess") in r for r in rules):
            problems.append(f"no rule gives the seat's user the hidraw node of 1130:{product}")
    for p in problems:
        print("FAIL:", p)
    print(f"{1 if not problems else 0} passed, {1 if problems else 0} failed")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
