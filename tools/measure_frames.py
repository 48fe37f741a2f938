#!/usr/bin/python3
"""Instructions per presented frame of scripted sessions, under callgrind.

Each scenario is an input script that brings the program to the screen being
measured, keeps it there and ends with the exit combination, run headless on
virtual time with a fixed seed under valgrind --tool=callgrind. Callgrind
writes the main thread's counts at every start of CmdPresentFrame, so each
part is one frame: the game's update and drawing and the present before it.
The scenario's frames are those of a stretch of virtual time before the exit,
counted back from it (frames follow each other every 1000/60 ms there).

Counted as the handheld would spend them:
  - a string instruction (rep movs, rep stos) counts once, not once per
    element as callgrind counts it; the repeats left out are shown apart;
  - the music (SDL's audio thread) is left out: only the main thread counts;
  - the frame limiter's wait (WaitForFrameTime) is left out: it spins away
    whatever time is left, which is no work of the frame.

Prints the mean and the worst frame of each scenario against the goals, and
the peak resident memory of a run without valgrind.

Usage: tools/measure_frames.py [--build DIR] [scenario ...]
       (default build/release, all scenarios)
"""

import argparse
import glob
import os
import re
import subprocess
import sys
import tempfile

FRAME_MS = 1000.0 / 60.0
GOAL_WORST = 1.0e6
GOAL_MEAN = 0.5e6
GOAL_RSS_MIB = 64


def tap(t, x, y, hold=100):
    return f"{t} touch {x} {y}\n{t + hold} lift\n"


def press(t, button, hold=100):
    return f"{t} press {button}\n{t + hold} release {button}\n"


TITLE = tap(500, 10, 10)  # the title screen waits for a tap

# A session: seed, extra environment, input script and the time of the exit
# combination (ms); its scenarios measure stretches [from, to) of it. The
# menu's pictures: puzzle (100, 80), chain (200, 80), snake (100, 180).
SESSIONS = {
    # The selection frame moving now and then.
    "menu": dict(seed=1, env={}, exit=6000,
                 script=TITLE + "".join(press(t, "right") for t in range(1000, 5800, 700)),
                 scenarios={"menu": (1000, 6000)}),
    # Tiles sliding after taps and stick moves.
    "puzzle": dict(seed=12345, env={}, exit=6000,
                   script=TITLE + tap(900, 100, 80) + "".join(
                       tap(t, x, y) + press(t + 300, key)
                       for t, x, y, key in [(1700, 150, 210, "left"), (2300, 210, 150, "up"),
                                            (2900, 90, 90, "right"), (3500, 30, 210, "down"),
                                            (4100, 210, 30, "left"), (4700, 150, 150, "up")]),
                   scenarios={"puzzle": (1700, 6000)}),
    # Level 1 with seed 3, its screen left with fire: the balls and the
    # cursor, the player's explosion at 1765 ms, whose chain reaches the
    # target at about 2.8 s; then the backdrop brightens and stays light grey
    # while the explosions fade.
    "chain": dict(seed=3, env={}, exit=7000,
                  script=TITLE + tap(900, 200, 80) + press(1050, "a", 20) + tap(1765, 200, 80),
                  scenarios={"chain-level-1": (1100, 2750), "chain-after-target": (2900, 7000)}),
    # Level 12 (60 balls), started directly; the explosion at 1365 ms in the
    # middle of the field sets off a long chain.
    "chain12": dict(seed=3, env={"PRESS_CHAIN_LEVEL": "12"}, exit=12000,
                    script=TITLE + tap(900, 200, 80) + press(1050, "a", 20) + tap(1365, 160, 120),
                    scenarios={"chain-level-12": (1500, 12000)}),
    # The snake steered by a finger held in the middle of the field; the
    # grow item appears at about 2.6 s.
    "snake": dict(seed=1, env={}, exit=6000,
                  script=TITLE + press(700, "down") + press(900, "a") + "1100 touch 160 120\n",
                  scenarios={"snake": (1500, 6000)}),
}


def program_env(session, script_path):
    env = dict(os.environ, PRESS_DISPLAY="headless", PRESS_CLOCK="virtual", PRESS_SEED=str(session["seed"]),
               PRESS_INPUT_SCRIPT=script_path, SDL_AUDIODRIVER="dummy", **session["env"])
    env.pop("PRESS_CAPTURE_DIR", None)
    return env


def write_script(session, workdir):
    path = os.path.join(workdir, "input.txt")
    with open(path, "w") as f:
        f.write(session["script"] + f"{session['exit']} press exit\n")
    return path


def frame_counts(program, session, workdir):
    """[(instructions, string repeats)] of the main thread's frames, in order."""
    out = os.path.join(workdir, "callgrind.out")
    subprocess.run(["valgrind", "--tool=callgrind", "--callgrind-out-file=" + out, "--separate-threads=yes",
                    "--dump-instr=yes", "--collect-jumps=yes", "--dump-before=CmdPresentFrame*",
                    "--toggle-collect=*WaitForFrameTime*", "--collect-atstart=yes", program],
                   env=program_env(session, write_script(session, workdir)),
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
    parts = []
    for path in glob.glob(out + ".*-01"):  # thread 1: the main thread
        m = re.search(r"\.(\d+)-01$", path)
        if m:
            parts.append((int(m.group(1)), path))
    return [parse_part(path) for _, path in sorted(parts)]


def parse_part(path):
    """(instructions with each string instruction counted once, repeats left out).

    With --dump-instr and --collect-jumps a repeated string instruction shows
    as a jump from the instruction to itself ("* *" as target): every repeat
    after the first is one such jump taken.
    """
    total = 0
    repeats = 0
    with open(path) as f:
        for line in f:
            if line.startswith("summary:"):
                total = int(line.split()[1])
            elif line.startswith(("jcnd=", "jump=")):
                fields = line.split()
                if fields[1:3] == ["*", "*"]:
                    counts = fields[0].split("=", 1)[1].split("/")
                    repeats += min(int(c) for c in counts)
    return total - repeats, repeats


def peak_rss_mib(program, session, workdir):
    child = subprocess.Popen([program], env=program_env(session, write_script(session, workdir)),
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    _, _, usage = os.wait4(child.pid, 0)
    return usage.ru_maxrss / 1024.0


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default=os.path.join(here, "..", "build", "release"))
    names = [n for s in SESSIONS.values() for n in s["scenarios"]]
    parser.add_argument("scenarios", nargs="*", default=names, help=", ".join(names))
    args = parser.parse_args()
    program = os.path.abspath(os.path.join(args.build, "pressorama"))
    if not os.access(program, os.X_OK):
        sys.exit(f"no program at {program}: build it first")
    unknown = set(args.scenarios) - set(names)
    if unknown:
        sys.exit(f"unknown scenario {', '.join(sorted(unknown))}; there are {', '.join(names)}")
    failed = False
    for session in SESSIONS.values():
        wanted = [n for n in session["scenarios"] if n in args.scenarios]
        if not wanted:
            continue
        with tempfile.TemporaryDirectory() as tmp:
            frames = frame_counts(program, session, tmp)
            rss = peak_rss_mib(program, session, tmp)
        for name in wanted:
            start, end = session["scenarios"][name]
            # The last part ends where the exit combination is seen.
            last = len(frames) - 1 - int((session["exit"] - end) / FRAME_MS)
            first = len(frames) - 1 - int((session["exit"] - start) / FRAME_MS)
            stretch = frames[max(first, 1):last + 1]
            if not stretch:
                print(f"{name}: no frames measured ({len(frames)} parts)")
                failed = True
                continue
            counts = [c for c, _ in stretch]
            mean, worst = sum(counts) / len(counts), max(counts)
            repeats = sum(r for _, r in stretch) / len(stretch)
            ok = worst <= GOAL_WORST and mean <= GOAL_MEAN and rss < GOAL_RSS_MIB
            failed |= not ok
            print(f"{name}: mean {mean:,.0f}, worst {worst:,.0f} instructions per frame over {len(counts)} frames "
                  f"(goals {GOAL_MEAN:,.0f}, {GOAL_WORST:,.0f}); string repeats left out {repeats:,.0f} per frame; "
                  f"peak resident {rss:.1f} MiB (goal < {GOAL_RSS_MIB}){'' if ok else '  OVER'}")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
