#!/usr/bin/env python3
"""The layering check (scripts/check_layers.py) on a project made for the test.

    check_layers_test.py CHECK_LAYERS_PY

Two libraries, nimbrel_low and nimbrel_high above it, are configured and
built in a temporary folder with the same generator and compiler as the
program; the check must pass on them as they are and fail, naming the
edge, once a file of the lower one is changed to include a header of the
higher one or to call a function of it. Each case changes one file, builds
again and puts the file back.
"""

import os
import shutil
import subprocess
import sys
import tempfile
import unittest

CHECK = None

FILES = {
    "CMakeLists.txt": """cmake_minimum_required(VERSION 3.20)
project(LayersFixture CXX)
set(CMAKE_EXPORT_COMPILE_COMMANDS ON)
include_directories(${CMAKE_SOURCE_DIR})
add_library(nimbrel_low STATIC low/low.cpp)
add_library(nimbrel_high STATIC high/high.cpp high/extra.cpp)
target_link_libraries(nimbrel_high PUBLIC nimbrel_low)
""",
    "low/low.h": "#pragma once\nint Low();\n",
    "low/low.cpp": '#include "low/low.h"\n\nint Low() { return 1; }\n',
    "high/high.h": "#pragma once\nint High();\n",
    "high/internal/detail.h": "#pragma once\ninline int Detail() { return 2; }\n",
    "high/high.cpp": '#include "high/high.h"\n\n#include "high/internal/detail.h"\n#include "low/low.h"\n\n'
                     "int High() { return Low() + Detail(); }\n",
    "high/extra.cpp": '#include "high/high.h"\n\nint Extra() { return High(); }\n',
}

# name, file changed, its text for the case, what the output must say (None: passes)
CASES = [
    ("as it is", None, None, None),
    ("an upward include in a source", "low/low.cpp",
     '#include "low/low.h"\n#include "high/high.h"\n\nint Low() { return 1; }\n',
     "include edge nimbrel_low -> nimbrel_high: low/low.cpp includes high/high.h"),
    ("an upward include in a header", "low/low.h",
     '#pragma once\n#include "high/high.h"\nint Low();\n',
     "include edge nimbrel_low -> nimbrel_high: low/low.h includes high/high.h"),
    ("an internal header from outside its library", "low/low.cpp",
     '#include "low/low.h"\n#include "high/internal/detail.h"\n\nint Low() { return Detail(); }\n',
     "include edge nimbrel_low -> nimbrel_high: low/low.cpp includes high/internal/detail.h"),
    ("a call upward without an include", "low/low.cpp",
     '#include "low/low.h"\n\nint High();\nint Low() { return High() - 1; }\n',
     "symbol edge nimbrel_low -> nimbrel_high: low.cpp.o uses High()"),
]


def run(args, cwd=None):
    return subprocess.run(args, cwd=cwd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)


class CheckLayers(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.mkdtemp(prefix="nimbrel-layers-")
        cls.source = os.path.join(cls.folder, "src")
        cls.build = os.path.join(cls.folder, "build")
        for name, text in FILES.items():
            path = os.path.join(cls.source, name)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "w", encoding="utf-8") as f:
                f.write(text)
        result = run(["cmake", "-S", cls.source, "-B", cls.build, "-G", "Ninja"])
        if result.returncode != 0:
            raise RuntimeError("configuring the fixture failed:\n" + result.stdout)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.folder, ignore_errors=True)

    def check(self):
        built = run(["cmake", "--build", self.build])
        self.assertEqual(built.returncode, 0, built.stdout)
        return run([sys.executable, CHECK, self.build])

    def test_each_kind_of_upward_edge_fails_and_is_named(self):
        for name, changed, text, expected in CASES:
            with self.subTest(name):
                original = None
                if changed is not None:
                    path = os.path.join(self.source, changed)
                    with open(path, encoding="utf-8") as f:
                        original = f.read()
                    with open(path, "w", encoding="utf-8") as f:
                        f.write(text)
                try:
                    result = self.check()
                finally:
                    if original is not None:
                        with open(path, "w", encoding="utf-8") as f:
                            f.write(original)
                if expected is None:
                    self.assertEqual(result.returncode, 0, result.stdout)
                    self.assertIn("no include or symbol edge upward", result.stdout)
                else:
                    self.assertEqual(result.returncode, 1, result.stdout)
                    self.assertIn(expected, result.stdout)


if __name__ == "__main__":
    CHECK = sys.argv.pop(1)
    unittest.main()
