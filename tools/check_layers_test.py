#!/usr/bin/env python3
"""The dependency check on a small tree of its own: clean, it passes; with a
sibling include, an upward symbol or a backend macro outside the platform
planted, it fails and names the fault.

The fixture's libraries are compiled and archived with the build's own tools
(given on the command line), so the check reads them with the nm it is given
in the build, as it reads the engine's.
"""

import argparse
import contextlib
import io
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import check_layers  # noqa: E402

TOOLS = None  # the compiler, archiver and nm, from the command line

# name, folder, PUBLIC, PRIVATE: a platform under a base, two siblings side
# by side on the base, and a top over both.
FIXTURE_TABLE = [
    ("platform", "0-platform/platform", "", ""),
    ("base", "1-base/base", "", "platform"),
    ("left", "2-side/left", "base", ""),
    ("right", "2-side/right", "base", ""),
    ("top", "3-top/top", "", "base,left,right"),
]
FIXTURE_SOURCES = {
    "0-platform/platform/clock.h": "#pragma once\nint Ticks();\n",
    "0-platform/platform/clock.cpp": '#include "platform/clock.h"\n'
                                     "#if defined(PRESS_PLATFORM_PC)\nint Ticks() { return 1; }\n"
                                     "#else\nint Ticks() { return 2; }\n#endif\n",
    "1-base/base/base.h": "#pragma once\nint Base();\n",
    "1-base/base/base.cpp": '#include "base/base.h"\n#include "platform/clock.h"\nint Base() { return Ticks(); }\n',
    "2-side/left/left.h": '#pragma once\n#include "base/base.h"\nint Left();\n',
    "2-side/left/left.cpp": '#include "left/left.h"\nint Left() { return Base() + 1; }\n',
    "2-side/right/right.h": '#pragma once\n#include "base/base.h"\nint Right();\n',
    "2-side/right/right.cpp": '#include "right/right.h"\nint Right() { return Base() + 2; }\n',
    "3-top/top/top.h": "#pragma once\nint Top();\n",
    "3-top/top/top.cpp": '#include "top/top.h"\n#include "left/left.h"\n#include "right/right.h"\n'
                         "int Top() { return Left() + Right(); }\n",
    "tests/top_test.cpp": '#include "top/top.h"\nint main() { return Top() == 0; }\n',
}


OBJECTS = {}  # what each compilation gave, kept across the tests: compiling is slow
OBJECT_FOLDER = tempfile.TemporaryDirectory()


def compiled(source, include_roots, root):
    """An object file of source, compiled unless the same text, with the same
    headers, was compiled before."""
    headers = sorted(root.glob("*/*/*.h"))
    key = (str(source.relative_to(root)), source.read_text(), *(h.read_text() for h in headers))
    if key not in OBJECTS:
        obj = Path(OBJECT_FOLDER.name) / f"{len(OBJECTS)}.o"
        subprocess.run([TOOLS.cxx, "-c", "-std=c++20", *include_roots, source, "-o", obj], check=True)
        OBJECTS[key] = obj
    return OBJECTS[key]


class Fixture:
    """The fixture tree in a temporary folder, built after each change."""

    def __init__(self, root):
        self.root = root
        for path, text in FIXTURE_SOURCES.items():
            self.write(path, text)

    def write(self, path, text):
        (self.root / path).parent.mkdir(parents=True, exist_ok=True)
        (self.root / path).write_text(text)

    def append(self, path, text):
        self.write(path, (self.root / path).read_text() + text)

    def build(self):
        # One include root a layer, as a plain build would have it: only the
        # check stands between a module and its sibling's headers.
        include_roots = [f"-I{self.root / folder.split('/')[0]}" for _, folder, _, _ in FIXTURE_TABLE]
        lines = []
        for name, folder, public, private in FIXTURE_TABLE:
            library = self.root / "build" / f"libpress_{name}.a"
            library.parent.mkdir(exist_ok=True)
            library.unlink(missing_ok=True)
            objects = []
            for source in sorted((self.root / folder).glob("*.cpp")):
                objects.append(compiled(source, include_roots, self.root))
            subprocess.run([TOOLS.ar, "rcs", library, *objects], check=True)
            lines.append("\t".join([name, folder, str(library), public, private]))
        (self.root / "build" / "table.tsv").write_text("\n".join(lines) + "\n")

    def check(self):
        """The checker's exit status and what it printed."""
        self.build()
        out = io.StringIO()
        with contextlib.redirect_stdout(out):
            status = check_layers.main(["--table", str(self.root / "build" / "table.tsv"), "--source-dir",
                                        str(self.root), "--nm", TOOLS.nm, "--also-scan", "tests"])
        return status, out.getvalue()


class PlantedFaults(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.TemporaryDirectory()
        self.tree = Fixture(Path(self.folder.name))

    def tearDown(self):
        self.folder.cleanup()

    def assertFails(self, *expected):
        status, out = self.tree.check()
        self.assertEqual(status, 1, out)
        for text in expected:
            self.assertIn(text, out)
        self.assertEqual(out.count("\n"), len(expected) + 1, out)  # one line a fault, and the count

    def test_clean_tree_passes(self):
        status, out = self.tree.check()
        self.assertEqual(status, 0, out)

    def test_sibling_include_fails(self):
        # A sibling's header included and called: it links, since the symbol
        # exists, so only the include gives it away.
        self.tree.append("2-side/right/right.cpp", '#include "left/left.h"\nint RightLeft() { return Left(); }\n')
        self.assertFails('2-side/right/right.cpp:3: includes "left/left.h", but right does not use left',
                         "libpress_right.a: needs Left() from left, but right does not use it")

    def test_header_naming_a_private_use_fails(self):
        self.tree.append("1-base/base/base.h", '#include "platform/clock.h"\n')
        self.assertFails('1-base/base/base.h:3: includes "platform/clock.h", but base\'s headers do not use platform')

    def test_upward_symbol_fails(self):
        # Declared by hand, so no include shows it: the symbol table does.
        self.tree.append("1-base/base/base.cpp", "int Top();\nint BaseTop() { return Top(); }\n")
        self.assertFails("libpress_base.a: needs Top() from top, but base does not use it")

    def test_backend_macro_outside_the_platform_fails(self):
        for path in ["2-side/left/left.cpp", "tests/top_test.cpp"]:
            self.tree.append(path, "#ifdef PRESS_PLATFORM_HANDHELD\nint Handheld();\n#endif\n")
        self.tree.append("1-base/base/base.h", "#if PRESS_PLATFORM_PC\n#endif  // PRESS_PLATFORM_PC\n")
        self.assertFails("1-base/base/base.h:3: tests a backend macro outside 0-platform/: #if PRESS_PLATFORM_PC",
                         "2-side/left/left.cpp:3: tests a backend macro outside 0-platform/: "
                         "#ifdef PRESS_PLATFORM_HANDHELD",
                         "tests/top_test.cpp:3: tests a backend macro outside 0-platform/: "
                         "#ifdef PRESS_PLATFORM_HANDHELD")


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--cxx", default="c++")
    parser.add_argument("--ar", default="ar")
    parser.add_argument("--nm", default="nm")
    TOOLS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0], *rest])
