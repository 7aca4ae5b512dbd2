#!/usr/bin/env python3
"""Checks of the test set-up itself, run as tests of the build tree.

    check_setup.py BUILD SOURCE CHECK

CHECK is one of
  names         every test has a stable name: no parameter bytes, no spaces
  display-lock  every test labelled "display" holds the lock "display", so
                ctest -j never runs two of them on one X server at once
  fonts         the test fonts are exactly the files of tests/fonts/font-files.txt,
                and scripts/deps.sh installs each package named there
  static-link   the programs a user starts need no shared library but the
                C library's (libc, libm and the loader)
"""
import json
import os
import re
import subprocess
import sys


def fail(message):
    print(message)
    sys.exit(1)


def ctest_tests(build):
    out = subprocess.run(["ctest", "--show-only=json-v1"], cwd=build, check=True, capture_output=True,
                         text=True).stdout
    tests = json.loads(out)["tests"]
    if not tests:
        fail("ctest lists no tests")
    return [(t["name"], {p["name"]: p["value"] for p in t.get("properties", [])}) for t in tests]


def check_names(build, source):
    bad = [name for name, _ in ctest_tests(build) if not re.fullmatch(r"[A-Za-z0-9_./]+", name)]
    if bad:
        fail("tests with names that are not a plain suite.test[/case]:\n" + "\n".join(bad))


def check_display_lock(build, source):
    display = [(name, props) for name, props in ctest_tests(build) if "display" in props.get("LABELS", [])]
    if not display:
        fail("no test is labelled display")
    bad = [name for name, props in display if "display" not in props.get("RESOURCE_LOCK", [])]
    if bad:
        fail("display tests without the display lock:\n" + "\n".join(bad))


def check_fonts(build, source):
    listed = {}
    with open(os.path.join(source, "tests/fonts/font-files.txt")) as f:
        for line in f:
            if line.strip() and not line.startswith("#"):
                package, path = line.split()
                listed[os.path.basename(path)] = (package, path)
    folder = os.path.join(build, "test-fonts/files")
    present = sorted(os.listdir(folder))
    if present != sorted(listed):
        fail(f"{folder} holds {present}, the list names {sorted(listed)}")
    for name, (package, path) in listed.items():
        if os.path.realpath(os.path.join(folder, name)) != os.path.realpath(path):
            fail(f"{folder}/{name} is not {path}")
    with open(os.path.join(source, "scripts/deps.sh")) as f:
        words = set(re.findall(r"[A-Za-z0-9.+-]+", f.read()))
    missing = sorted({package for package, _ in listed.values()} - words)
    if missing:
        fail(f"scripts/deps.sh does not install {missing}")
    with open(os.path.join(build, "test-fonts/fonts.conf")) as f:
        config = f.read()
    dirs = re.findall(r"<dir[^>]*>([^<]*)</dir>", config)
    includes = re.findall(r"<include", config)
    if dirs != [folder] or includes:
        fail(f"the test configuration names other fonts: dirs {dirs}, {len(includes)} includes")


def check_static_link(build, source):
    allowed = {"libc.so.6", "libm.so.6", "ld-linux-x86-64.so.2"}
    for program in ("app/nimbrel", "app/nimbrel-reg"):
        out = subprocess.run(["readelf", "-d", os.path.join(build, program)], check=True, capture_output=True,
                             text=True).stdout
        needed = set(re.findall(r"\(NEEDED\)\s+Shared library: \[([^\]]+)\]", out))
        if not needed:
            fail(f"no NEEDED entries read from {program}")
        if needed - allowed:
            fail(f"{program} needs {sorted(needed - allowed)} besides the C library")


CHECKS = {"names": check_names, "display-lock": check_display_lock, "fonts": check_fonts,
          "static-link": check_static_link}

if __name__ == "__main__":
    if len(sys.argv) != 4 or sys.argv[3] not in CHECKS:
        fail(__doc__)
    CHECKS[sys.argv[3]](sys.argv[1], sys.argv[2])
