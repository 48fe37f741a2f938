#!/usr/bin/env python3
"""Planted faults for the card program's sessions (sessions.py): each must
fail, for its own reason, on the GP2X test machine.

    sessions_test.py --kernel ZIMAGE --toolchain TC --work DIR --card CARD --pc-build PC_BUILD

- frame-changed: the menu session with one pixel of its 30th frame changed
  by the display stand-in before the frame is captured;
- sound-stops: the menu session with the task that writes to /dev/dsp (the
  sound thread) stopped once 60 frames have been shown;
- sound-busy: the menu session with that task kept on the processor for a
  millisecond each time the card wakes it, as a sound thread that decodes
  whenever it wakes, the program's wait for the pulse or not;
- thread-at-launcher: a program (planted/thread_at_launcher.c) that hands
  over to the firmware's menu with a thread of its own still running;
- blit-outside, sleepy-wait, no-wait, level-wait, draw-on-shown: a program
  (planted/display_faults.c) whose blit writes below the upper memory, into
  the kernel's; whose wait for the sync pulse sleeps between its reads, so
  misses pulses; that presents its frames without a wait for the pulse;
  that waits for the bit, not its rise, so presents twice in a pulse; that
  draws on the frame on the screen.
"""
import argparse
import re
import io
import os
import sys
import unittest
from contextlib import redirect_stdout

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import runner  # noqa: E402
import sessions  # noqa: E402

MENU = next(s for s in sessions.SESSIONS if s.name == "menu")


def planted(name, fault):
    return sessions.Session(name, MENU.script, touchscreen=MENU.touchscreen, fault=fault)


# Each program, and what must be said of it.
EXPECTED = {
    "gp2x-frame-changed": r"^1 frames differ from the PC program's, the first frame 30 ",
    "gp2x-sound-stops": r"^/dev/dsp ran dry \d+ times$",
    "gp2x-sound-busy": r"^[1-9]\d* refreshes lost in \d+ frames \(\d+ sync pulses missed, \d+ frames held up after the "
                       r"pulse; the first ",
    "thread-at-launcher": r"^no output matching '\^gp2xmenu: 0 tasks of the old program left\$'$",
    "blit-outside": r"^the GP2X would have reached outside its upper memory: blit refused: fill of 4x1 to 0x01000000 "
                    r"\(stride 640\): the destination leaves the upper memory$",
    "sleepy-wait": r"^\d+ refreshes lost in 5 frames \(\d+ sync pulses missed, 0 frames held up after the pulse; "
                   r"the first pulse missed at [\d.]+ s\): a frame came a refresh after the pulse it waited for$",
    "no-wait": r"^\d frames were presented without a wait for the sync pulse, the first frame \d at ",
    "level-wait": r"^\d frames were presented in the same sync pulse as the frame before, the first frame \d: that one "
                  r"never reached the screen$",
    "draw-on-shown": r"^1 frames were drawn over while on the screen, the first frame 3 ",
}


DISPLAY_FAULTS = ("blit-outside", "sleepy-wait", "no-wait", "level-wait", "draw-on-shown")


def display_only(program, output, capture):
    """A session's checks of the display alone, for a program of ours."""
    problems, notes = [], []
    sessions.check_display(capture, sessions.frame_digests(os.path.join(capture, "frames.raw")), notes, problems)
    return problems, notes


class PlantedFaults(unittest.TestCase):
    kernel = toolchain = work = card = pc_build = None

    @classmethod
    def setUpClass(cls):
        plan = sessions.plan(cls.card, cls.pc_build, cls.toolchain, cls.work, timeout=20,
                             sessions=[planted("frame-changed", ("display", "corrupt 30")),
                                       planted("sound-stops", ("dsp", "stop-writer 60")),
                                       planted("sound-busy", ("dsp", "busy-writer 1000"))])
        tools = sessions.Tools(cls.toolchain, cls.work)
        source = os.path.join(HERE, "planted", "thread_at_launcher.c")
        program = runner.build_program(cls.toolchain, tools.folder, source)
        plan.append({"name": "thread-at-launcher", "argv": [program], "timeout": 30, "machine": "gp2x-thread",
                     "gp2x": True, "files_at": [[tools.launcher, sessions.LAUNCHER]],
                     "expect": sessions.ENDS_IN_THE_LAUNCHER})
        # The display's planted faults, each presenting on a GP2X machine of
        # its own, whose log of the display a session's checks read; the
        # runner reads the refused blit on the console.
        program = runner.build_program(cls.toolchain, tools.folder, os.path.join(HERE, "planted", "display_faults.c"))
        for mode in DISPLAY_FAULTS:
            presents = mode != "blit-outside"
            plan.append(dict({"name": mode, "argv": [program, mode], "timeout": 30, "gp2x": True,
                              "machine": "gp2x-" + (mode if presents else "sleepy-wait"),
                              "icount": sessions.ICOUNT_SHIFT}, **({"after": display_only} if presents else {})))
        with redirect_stdout(io.StringIO()) as out:
            cls.verdict, cls.by_name = runner.run_plan(plan, cls.kernel, cls.toolchain, cls.work)
        cls.summary = out.getvalue()

    def test_each_fault_fails_for_its_reason(self):
        for name, reason in EXPECTED.items():
            with self.subTest(program=name):
                self.assertTrue(any(self.by_name[name]), self.summary)
                if name in DISPLAY_FAULTS:  # that fault alone: each program plants one
                    self.assertEqual(len(self.by_name[name]), 1, self.by_name[name])
                self.assertTrue(any(re.search(reason, p) for p in self.by_name[name]),
                                "%s: %s" % (name, self.by_name[name]))

    def test_the_run_fails(self):
        self.assertFalse(self.verdict)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    for option in ("--kernel", "--toolchain", "--work", "--card", "--pc-build"):
        parser.add_argument(option, required=True)
    args, rest = parser.parse_known_args()
    work = os.path.abspath(args.work)
    os.makedirs(work, exist_ok=True)
    PlantedFaults.kernel, PlantedFaults.toolchain, PlantedFaults.work = args.kernel, args.toolchain, work
    PlantedFaults.card, PlantedFaults.pc_build = os.path.abspath(args.card), os.path.abspath(args.pc_build)
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
