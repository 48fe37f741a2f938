#!/usr/bin/env python3
"""Planted faults for the Linux 2.4 runner (runner.py): each must fail
on the kernel, for its own reason, and a plain program must pass beside them.

    runner_test.py --kernel ZIMAGE --toolchain TC --work DIR

The planted programs (planted/) are built with the GP2X toolchain
and run on one machine, as the suite's programs are. The threads of the
first two are made with clone() directly and the programs end with a bare
SYS_exit, so that they plant what a library that does not see to threads
did on 2.4, whatever the C library does:
- zombie_thread: a thread that ends and is never collected;
- crash_in_thread: a second thread dies of SIGSEGV, the program ends with 0;
- missing_call: a system call 2.4 lacks (240, futex), in the old ABI's form;
- plain: forks and collects a child, and passes.
"""
import argparse
import io
import os
import subprocess
import sys
import unittest
from contextlib import redirect_stdout

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import runner  # noqa: E402

# Each program, and what the runner must say of it (None: it passes).
PLANTED = {
    "plain": None,
    "zombie_thread": r"zombie left: \d+ zombie_thread",
    "crash_in_thread": r"thread \d+ of process \d+ \(crash_in_thread\) died of signal 11; the process did not",
    "missing_call": r"system call 240, which Linux 2.4 lacks",
}


class PlantedFaults(unittest.TestCase):
    kernel = toolchain = work = None

    @classmethod
    def setUpClass(cls):
        gcc = os.path.join(cls.toolchain, "bin", "arm-linux-musleabi-gcc")
        plan = []
        for name in PLANTED:
            program = os.path.join(cls.work, name)
            subprocess.run([gcc, "-static", "-O2", "-Wall", "-o", program,
                            os.path.join(HERE, "planted", name + ".c"), "-lpthread"], check=True)
            plan.append({"name": name, "argv": [program], "timeout": 30, "machine": "planted"})
        # Through the command's own path: its verdict, and what it prints.
        with redirect_stdout(io.StringIO()) as out:
            cls.verdict, cls.by_name = runner.run_plan(plan, cls.kernel, cls.toolchain, cls.work)
        cls.summary = out.getvalue()

    def test_the_machine_finished(self):
        self.assertIn("=== linux 2.4: machine planted", self.summary)
        self.assertNotIn("did not finish", self.summary)

    def test_each_fault_fails_for_its_reason_alone_and_the_plain_program_passes(self):
        for name, reason in PLANTED.items():
            with self.subTest(program=name):
                problems = self.by_name[name]
                if reason is None:
                    self.assertEqual(problems, [])
                else:
                    # That fault alone: each program plants one.
                    self.assertEqual(len(problems), 1, problems)
                    self.assertRegex(problems[0], reason)

    def test_the_run_fails_and_counts_them(self):
        self.assertFalse(self.verdict)
        self.assertIn("linux24: 1 passed, 3 failed", self.summary)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--kernel", required=True)
    parser.add_argument("--toolchain", required=True)
    parser.add_argument("--work", required=True)
    args, rest = parser.parse_known_args()
    # The programs go into the disk at their own paths, which must be whole.
    work = os.path.abspath(args.work)
    os.makedirs(work, exist_ok=True)
    PlantedFaults.kernel, PlantedFaults.toolchain, PlantedFaults.work = args.kernel, args.toolchain, work
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
