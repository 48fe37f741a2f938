#!/usr/bin/env python3
"""The Linux 2.4 check on small programs of its own, built with the GP2X
toolchain's C compiler (given on the command line): a clean one passes;
one with a system call in the EABI form (svc 0), an ARMv5 instruction
(clz), a futex call or a call into the kernel's helper page fails, naming
the fault; so does a system call log with a call 2.4 lacks."""

import argparse
import contextlib
import io
import sys
import tempfile
import unittest
from pathlib import Path
import subprocess

sys.path.insert(0, str(Path(__file__).resolve().parent))
import syscalls  # noqa: E402

CC = None

CLEAN = r"""
#include <unistd.h>
int main(void) { return write(1, "ok\n", 3) == 3 ? 0 : 1; }
"""
# Each plant sits in a function the program keeps, whether it runs or not.
PLANTS = {
    "svc 0": ('__attribute__((used)) void plant(void) { __asm__ volatile("mov r7, #1\\n\\tsvc 0"); }',
              "EABI form"),
    "clz": ('__attribute__((used)) int plant(int x) { int r; __asm__(".arch armv5te\\n\\tclz %0, %1" : "=r"(r) : "r"(x)); '
            'return r; }', "not an ARMv4T instruction"),
    "futex": ('__attribute__((used)) void plant(void) { __asm__ volatile("swi 0x9000f0"); }',
              "system call 240"),
    "helper page": ('__attribute__((used)) int plant(int a, int b, int* p) '
                    '{ return ((int (*)(int, int, int*))0xffff0fc0)(a, b, p); }', "helper page"),
}


def build(source, workdir, name):
    c = Path(workdir) / f"{name}.c"
    c.write_text(source)
    program = Path(workdir) / name
    subprocess.run([CC, "-O1", "-static", "-o", str(program), str(c)], check=True)
    return program


def check(*args):
    out = io.StringIO()
    old = sys.argv
    sys.argv = ["syscalls.py", *args]
    try:
        with contextlib.redirect_stdout(out):
            status = syscalls.main()
    finally:
        sys.argv = old
    return status, out.getvalue()


class PlantedFaults(unittest.TestCase):
    def test_clean_program_passes(self):
        with tempfile.TemporaryDirectory() as workdir:
            status, out = check("scan", str(build(CLEAN, workdir, "clean")))
            self.assertEqual(status, 0, out)

    def test_each_plant_fails_and_is_named(self):
        for name, (plant, expected) in PLANTS.items():
            with self.subTest(name), tempfile.TemporaryDirectory() as workdir:
                program = build(CLEAN + plant + "\n", workdir, "planted")
                status, out = check("scan", str(program))
                self.assertEqual(status, 1, out)
                self.assertIn(expected, out)

    def test_log_with_a_call_2_4_lacks_fails(self):
        with tempfile.TemporaryDirectory() as workdir:
            good = Path(workdir) / "1"
            good.write_text('12 brk(NULL) = 0x00024000\n12 write(1,0x1,3) = 3\n12 exit(0)\n')
            status, out = check("strace", str(good))
            self.assertEqual(status, 0, out)
            bad = Path(workdir) / "2"
            bad.write_text('13 futex(0x4000,FUTEX_WAIT,1,NULL,NULL,0) = 0\n')
            status, out = check("strace", str(good), str(bad))
            self.assertEqual(status, 1, out)
            self.assertIn("futex", out)


def main():
    global CC
    parser = argparse.ArgumentParser()
    parser.add_argument("--cc", required=True)
    args, rest = parser.parse_known_args()
    CC = args.cc
    unittest.main(argv=[sys.argv[0], *rest])


if __name__ == "__main__":
    main()
