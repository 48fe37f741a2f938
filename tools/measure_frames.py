#!/usr/bin/python3
"""Instructions per presented frame of scripted sessions, under callgrind.

Each scenario is an input script that brings the program to the screen being
measured and stays there until a given time, then ends with the exit
combination. Every scenario runs twice under valgrind --tool=callgrind, headless
on virtual time, staying a short and a long while; the difference of the
instruction totals divided by the difference of the frames presented (calls
of CmdPresentFrame) is the cost of one frame there, without start-up and
loading. The long session also runs once without valgrind for its peak
resident memory.

Usage: tools/measure_frames.py [--build DIR] [scenario ...]
       (default build/release, all scenarios)
"""

import argparse
import os
import re
import subprocess
import sys
import tempfile

# Virtual milliseconds at which the measured stretch ends, short and long.
SHORT_MS, LONG_MS = 3000, 6000

# Scenario: the input script up to the screen measured (times in ms), given
# the time at which the session ends.
TITLE_TAP = "500 touch 10 10\n600 lift\n"  # the title screen waits for a tap
SCENARIOS = {
    # The menu, the selection frame moving now and then.
    "menu": lambda end: TITLE_TAP + "".join(
        f"{t} press right\n{t + 100} release right\n" for t in range(1000, end - 200, 700)),
}

GOAL_PER_FRAME = 1.0e6
GOAL_RSS_MIB = 64


def run_callgrind(program, script, workdir):
    script_path = os.path.join(workdir, "input.txt")
    with open(script_path, "w") as f:
        f.write(script)
    out = os.path.join(workdir, "callgrind.out")
    env = dict(os.environ, PRESS_DISPLAY="headless", PRESS_CLOCK="virtual", PRESS_SEED="1",
               PRESS_INPUT_SCRIPT=script_path, SDL_AUDIODRIVER="dummy")
    env.pop("PRESS_CAPTURE_DIR", None)
    subprocess.run(["valgrind", "--tool=callgrind", "--callgrind-out-file=" + out, program],
                   env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
    return parse_callgrind(out)


def parse_callgrind(path):
    """(total instructions, calls of CmdPresentFrame) from a callgrind file."""
    names = {}
    total = 0
    frames = 0
    callee = None
    with open(path) as f:
        for line in f:
            if line.startswith("totals:") or line.startswith("summary:"):
                total = int(line.split()[1])
            elif line.startswith(("fn=", "cfn=")):
                m = re.match(r"c?fn=\((\d+)\)(?: (.*))?", line.rstrip("\n"))
                if m:
                    if m.group(2):
                        names[m.group(1)] = m.group(2)
                    name = names.get(m.group(1), "")
                    callee = name if line.startswith("cfn=") else None
            elif line.startswith("calls=") and callee is not None:
                if callee.startswith("CmdPresentFrame("):
                    frames += int(line.split()[0][6:])
                callee = None
    return total, frames


def peak_rss_mib(program, script, workdir):
    script_path = os.path.join(workdir, "input-rss.txt")
    with open(script_path, "w") as f:
        f.write(script)
    env = dict(os.environ, PRESS_DISPLAY="headless", PRESS_CLOCK="virtual", PRESS_SEED="1",
               PRESS_INPUT_SCRIPT=script_path, SDL_AUDIODRIVER="dummy")
    env.pop("PRESS_CAPTURE_DIR", None)
    child = subprocess.Popen([program], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    _, _, usage = os.wait4(child.pid, 0)
    return usage.ru_maxrss / 1024.0


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default=os.path.join(here, "..", "build", "release"))
    parser.add_argument("scenarios", nargs="*", default=list(SCENARIOS))
    args = parser.parse_args()
    program = os.path.abspath(os.path.join(args.build, "pressorama"))
    if not os.access(program, os.X_OK):
        sys.exit(f"no program at {program}: build it first")
    failed = False
    for name in args.scenarios:
        script_of = SCENARIOS[name]
        with tempfile.TemporaryDirectory() as tmp:
            short_ir, short_frames = run_callgrind(program, script_of(SHORT_MS) + f"{SHORT_MS} press exit\n", tmp)
            long_script = script_of(LONG_MS) + f"{LONG_MS} press exit\n"
            long_ir, long_frames = run_callgrind(program, long_script, tmp)
            rss = peak_rss_mib(program, long_script, tmp)
        frames = long_frames - short_frames
        if frames <= 0:
            print(f"{name}: no frames between the two sessions ({short_frames}, {long_frames})")
            failed = True
            continue
        per_frame = (long_ir - short_ir) / frames
        ok = per_frame <= GOAL_PER_FRAME and rss < GOAL_RSS_MIB
        failed |= not ok
        print(f"{name}: {per_frame:,.0f} instructions per frame over {frames} frames "
              f"(goal {GOAL_PER_FRAME:,.0f}); peak resident {rss:.1f} MiB (goal < {GOAL_RSS_MIB})"
              f"{'' if ok else '  OVER'}")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
