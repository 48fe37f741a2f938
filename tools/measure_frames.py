#!/usr/bin/python3
"""Instructions per presented frame of scripted sessions, on x86 and on ARM;
on ARM also the sound thread's per second of music.

Each scenario is an input script that brings the program to the screen being
measured, keeps it there and ends with the exit combination, run headless on
virtual time with a fixed seed. The scenario's frames are those of a stretch
of virtual time before the exit, counted back from it (frames follow each
other every 1000/60 ms there). A frame is the main thread's work from one
start of CmdPresentFrame to the next: the game's update and drawing and the
present before it.

x86 (always): the PC build under valgrind --tool=callgrind, which writes the
main thread's counts at every start of CmdPresentFrame. Counted as the
handheld would spend them:
  - a string instruction (rep movs, rep stos) counts once, not once per
    element as callgrind counts it; the repeats left out are shown apart;
  - the music (SDL's audio thread) is left out: only the main thread counts;
  - the frame limiter's wait (WaitForFrameTime) is left out: it spins away
    whatever time is left, which is no work of the frame.
Prints the mean and the worst frame of each scenario against the goals, and
the peak resident memory of a run without valgrind.

--arch gp2x adds the handheld's instructions: the same program built with
the GP2X toolchain (ARMv4T, soft float, one static program; --arm-build)
runs under qemu-arm -cpu ti925t with our instruction-counting plugin
(tools/qemu_plugin/, built here with the host C compiler). Only the main
thread counts in a frame; left out and shown apart are the PC backend's
emulation of the hardware (everything the functions of 0-platform/platform/pc/
run, with what they call: the device does those register accesses, blits and
input in hardware) and the frame limiter's spin. Printed per scenario: mean and worst
ARM instructions per frame against the goal, the share of soft-float
routines (libgcc's double and float routines and the C library's maths) in
all frames and in the worst, and the functions of the worst frame. Each
session also runs once more on both programs with every frame captured raw:
the ARM program must show the same frames as the x86 one.

What a frame costs on the device is more than its instructions: the
firmware gives the kernel the lower 32 MiB, and the upper 32 MiB, where
the frame buffers, the depth buffer and every sprite's pixels lie, is
reached through /dev/mem, which Linux 2.4 on ARM maps uncached and
unbuffered. Each load or store the processor makes there is a bus
transaction of its own (a load or store multiple, one a word). So the ARM
run also counts, per frame and for the main thread's counted work only, its
loads and stores in the upper memory (the emulation's reservation of it)
and its register accesses (each call of the seam's register read or write
counts as one uncached load or store: a blit costs the processor the
register writes that start it and the status reads that wait for it; the
blitter's own traffic costs it nothing). Each scenario's worst frame is
then priced in core cycles with two sets of costs (COSTS below):
  - cycles per instruction: the ARM920T issues one instruction a cycle,
    with a cycle more for a load whose result the next instruction uses, 3
    for a taken branch (the pipeline refilled), 2-5 for a multiply and one
    a register for a load or store multiple; compiled integer code comes to
    about 1.3-1.5 with its code and data in the 16 KiB caches. Mild 1.5;
    harsh 1.8, for the cache misses of a frame's code and data, which are
    larger than the caches (a line fill from the lower memory costs about
    as much as an uncached access);
  - an uncached load: the processor waits for the whole SDRAM access across
    the system bus, which runs at a fraction of the core clock; about 10-25
    core cycles at 200-240 MHz (what is known of the GP2X's memory: the
    project's notes on the device). Mild 16, harsh 24;
  - an uncached store: with no write buffer for such memory the processor
    waits for the bus too, though not for data to come back. Mild 12,
    harsh 20.
The goal is the harsh price of every scenario's worst frame at most
GOAL_CYCLES_HARSH, half a 60th of a second at 240 MHz.

The sound thread (SDL's audio thread: the mixer's callback, on the device
followed by a blocking write() to /dev/dsp) is counted too, in the ARM run,
whose sound goes to a file through SDL's disk driver. Per session: its ARM
instructions per second of music (seconds of music = bytes mixed while the
music played / (44,100 x 4); in a session without music, per second of
silence) and per 60th of a second, and where they go: decode (libmad),
conversion (the MP3 glue's fixed point to 16-bit samples, SDL_ConvertAudio's
mono to stereo and 22,050 to 44,100 Hz), mixing (SDL_mixer, SDL_MixAudio)
and the rest (SDL's audio loop, the C library: memset, memcpy, locks, the
clock), with the top functions of each. Left out: the disk driver's writes
of its file and its pacing sleeps, with what they call (on the device the
OSS driver's write is one system call a buffer and its wait does nothing);
the thread's start before SDL's audio loop is shown apart. Per scenario,
the worst frame plus the sound's share of a 60th against its goal.

Usage: tools/measure_frames.py [--build DIR] [--arch gp2x [--arm-build DIR]]
                               [scenario ...]
       (defaults build/release, build/gp2x; all scenarios)

The programs, each with its assets beside it:
    cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release
    ninja -C build/release pressorama stage_assets
    cmake -S . -B build/gp2x -G Ninja -DCMAKE_BUILD_TYPE=Release \
          -DCMAKE_TOOLCHAIN_FILE=cmake/gp2x-toolchain.cmake \
          -DPRESS_GP2X_TOOLCHAIN="$(tools/gp2x/toolchain/build.sh)" \
          -DPRESS_TESTS=OFF -DPRESS_BENCH=OFF
    ninja -C build/gp2x pressorama stage_assets
"""

import argparse
import array
import bisect
import collections
import glob
import hashlib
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


def frame_hashes(command, session, workdir, name):
    """The hash of every frame the program shows in the session, in order:
    the frames captured raw (the screen's pixels themselves)."""
    folder = os.path.join(workdir, name)
    os.makedirs(folder)
    env = program_env(session, write_script(session, workdir))
    env.update(PRESS_CAPTURE_DIR=folder, PRESS_CAPTURE_FORMAT="raw")
    subprocess.run(command, env=env, cwd=workdir, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
    return [hashlib.sha256(open(os.path.join(folder, f), "rb").read()).hexdigest()
            for f in sorted(os.listdir(folder)) if f.startswith("frame-")]


def same_frames(program, arm_program, session, workdir):
    """Whether the ARM program shows the same frames as the x86 one."""
    x86 = frame_hashes([program], session, workdir, "x86-frames")
    arm = frame_hashes(["qemu-arm", "-cpu", "ti925t", arm_program], session, workdir, "arm-frames")
    return len(x86) > 0 and x86 == arm, len(x86), len(arm)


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


# --- ARM under qemu -----------------------------------------------------------

GOAL_ARM_WORST = 0.5e6
GOAL_ARM_WITH_SOUND = 0.6e6  # the worst frame and the sound thread's share of a 60th of a second
# (name, cycles per instruction, per uncached load, per uncached store): the
# docstring says where each figure comes from.
COSTS = [("mild", 1.5, 16, 12), ("harsh", 1.8, 24, 20)]
GOAL_CYCLES_HARSH = 2.0e6  # half a 60th of a second at 240 MHz
# The mixer as the game opens it (3-device/device/sound.cpp): 44,100 Hz,
# 16-bit stereo, buffers of 256 frames.
MIXER_RATE = 44100
MIXER_FRAME_BYTES = 4
MIXER_BUFFER_FRAMES = 256
ARM_PREFIX = "arm-linux-gnueabi-"  # the GP2X toolchain's binutils are Debian's
QEMU_ARM = ["qemu-arm", "-cpu", "ti925t"]  # an ARMv4T core, as the handheld's ARM920T
TOP_FUNCTIONS = 8

# The soft-float routines. The program is static, so no file tells the
# libraries apart:
# - libgcc's floating-point routines go by name (their EABI and GCC names;
#   libgcc's integer routines share their sources);
# - the C library's maths (musl keeps libm in libc.a) by source: the
#   functions compiled from src/math/ in musl's folder, known from the
#   debug information musl is built with.
LIBGCC_FLOAT = re.compile(r"^__aeabi_(c?[df]|u?[il]2[df]$)|^__(add|sub|mul|div)[sd]f3$|"
                          r"^__(eq|ne|lt|le|gt|ge|unord|cmp|neg)[sd]f2$|^__float(un)?[sdt]i[sd]f$|"
                          r"^__fix(uns)?[sd]f[sdt]i$|^__extendsfdf2$|^__truncdfsf2$|^__powi[sd]f2$")
MUSL_MATH = "src/math/"


def is_soft_float(name, source):
    """name: a function's name, or its names joined by " = "."""
    return any(LIBGCC_FLOAT.search(n) for n in name.split(" = ")) or source.startswith(MUSL_MATH)


def register_map_constant(name):
    """A number of 0-platform/platform/register_map.h, where the hardware's
    numbers are written once."""
    here = os.path.dirname(os.path.abspath(__file__))
    with open(os.path.join(here, "..", "0-platform", "platform", "register_map.h")) as f:
        m = re.search(r"\b" + name + r"\s*=\s*(0x[0-9A-Fa-f]+|\d+)u?;", f.read())
    if not m:
        sys.exit(f"no {name} in platform/register_map.h")
    return int(m.group(1), 0)


UPPER_MEMORY_SIZE = register_map_constant("kUpperMemorySize")


def build_plugin(workdir):
    here = os.path.dirname(os.path.abspath(__file__))
    source = os.path.join(here, "qemu_plugin", "frame_counter.c")
    plugin = os.path.join(workdir, "frame_counter.so")
    subprocess.run(["cc", "-shared", "-fPIC", "-O2", "-Wall", "-Wextra", "-o", plugin, source], check=True)
    return plugin


# A program whose counts are known by hand. The main thread: five frames,
# each the present (1 instruction), the work around it (20, with 5 loads
# and a store in the upper memory and a store to the stack), an emulated
# access with a nested call (7, a load in the upper memory among them), a
# register read and a register write (1 each, emulation) and a spin (8);
# before the first present 23 (the upper memory reserved, a smaller
# reservation, the second thread started), after the last 4. The emulation
# is called as ARMv4T calls through a pointer (mov lr, pc; bx): missed as a
# call, its region would never end. The second thread: 4 instructions
# before it enters its sound function, 4 there before the first buffer (a
# load in the upper memory, not the main thread's); three buffers, the
# first silent, each with an output call of 6 left out.
CHECK_PROGRAM = """
  .global _start
  .type present, %function
  .type emulate, %function
  .type rread, %function
  .type rwrite, %function
  .type spin, %function
  .type child, %function
  .type audio, %function
  .type mix, %function
  .type music, %function
  .type output, %function
_start: mov r0, #0          @ mmap2(0, 32 MiB, read and write, private anonymous, -1, 0)
        mov r1, #0x2000000
        mov r2, #3
        mov r3, #0x22
        mvn r4, #0
        mov r5, #0
        mov r7, #192
        svc 0
        mov r8, r0          @ the upper memory
        mov r0, #0          @ a smaller reservation, not the upper memory
        mov r1, #0x1000
        svc 0
        ldr r0, =0x50f00    @ a thread: VM, FS, FILES, SIGHAND, THREAD, SYSVSEM
        ldr r1, =stack_top
        mov r2, #0
        mov r3, #0
        mov r4, #0
        mov r7, #120        @ clone
        svc 0
        cmp r0, #0
        beq child
        mov r4, #5
loop:   bl present
        bl work
        adr r3, emulate
        mov lr, pc
        bx r3
        bl rread
        bl rwrite
        bl spin
        subs r4, r4, #1
        bne loop
        bl present
        mov r0, #0
        mov r7, #1          @ exit: this thread; the last one ends the program
        svc 0
present: bx lr
work:   mov r0, #0
        str r0, [r8]
        ldr r1, [r8, #4]
        ldmia r8, {r0-r3}
        str r0, [sp, #-4]
        mov r0, #1
        mov r0, #2
        b tail
tail:   mov r0, #3
        bx lr
emulate: push {lr}
        bl helper
        ldr r0, [r8]
        pop {pc}
rread:  bx lr
rwrite: bx lr
helper: mov r1, #1
        mov r1, #2
        bx lr
spin:   mov r2, #3
1:      subs r2, r2, #1
        bne 1b
        bx lr
child:  mov r5, #3
        bl audio
        mov r0, #0
        mov r7, #1
        svc 0
audio:  push {lr}
        ldr r0, [r8]
        mov r6, #0
1:      bl mix
        bl output
        add r6, r6, #1
        cmp r6, r5
        bne 1b
        pop {pc}
mix:    push {lr}
        cmp r6, #0
        beq 2f
        bl music
2:      mov r0, #1
        pop {pc}
music:  mov r0, #2
        mov r0, #3
        bx lr
output: push {lr}
        bl helper
        pop {pc}
        .ltorg
        .bss
        .balign 8
        .space 4096
stack_top:
"""
# (counted, emulation, spin, upper loads, upper stores, register reads, register writes)
CHECK_COUNTS = [(23, 0, 0, 0, 0, 0, 0)] + [(21, 9, 8, 5, 1, 1, 1)] * 5 + [(4, 0, 0, 0, 0, 0, 0)]
CHECK_SOUND = dict(music_buffers=2, silent_buffers=1, before_buffers=4, left_out=18, other_threads=4,
                   music={"mix": 12, "music": 6, "audio": 10, "child": 3}, silent={"mix": 5, "audio": 5})


def check_plugin(plugin, workdir):
    """The plugin's frames, emulation and spin, and its sound thread's
    buffers and their functions, on the hand-counted program."""
    source, obj, program = (os.path.join(workdir, "check" + ext) for ext in (".s", ".o", ""))
    with open(source, "w") as f:
        f.write(CHECK_PROGRAM)
    subprocess.run([ARM_PREFIX + "as", "-march=armv4t", "-o", obj, source], check=True)
    subprocess.run([ARM_PREFIX + "ld", "-o", program, obj], check=True)
    symbols = function_symbols(program)
    addresses = {name: address for address, _, name in symbols}
    config = os.path.join(workdir, "check.conf")
    with open(config, "w") as f:
        f.write(f"code {code_start(program):x}\nupper {UPPER_MEMORY_SIZE:x}\nframe {addresses['present']:x}\n"
                f"emulation {addresses['emulate']:x}\nregister-read {addresses['rread']:x}\n"
                f"register-write {addresses['rwrite']:x}\nspin {addresses['spin']:x}\nsound {addresses['audio']:x}\n"
                f"buffer {addresses['mix']:x}\nmusic {addresses['music']:x}\noutput {addresses['output']:x}\n")
    tbs, frames, sound = (os.path.join(workdir, "check-" + name + ".bin") for name in ("tbs", "frames", "sound"))
    subprocess.run(QEMU_ARM + ["-plugin", f"{plugin},config={config},tbs={tbs},frames={frames},sound={sound}",
                               program], check=True)
    frames = read_frames(frames)
    counts = [frame[:7] for frame in frames]
    if counts != CHECK_COUNTS:
        sys.exit(f"the counting plugin is wrong: {counts} on the check program instead of {CHECK_COUNTS}")
    for frame in frames:
        by_blocks = tuple(sum(counts[k] for counts in frame.blocks.values()) for k in (1, 2))
        if by_blocks != (frame.loads, frame.stores):
            sys.exit(f"the counting plugin is wrong: its blocks hold {by_blocks} upper-memory loads and stores, "
                     f"its frame {(frame.loads, frame.stores)}")
    words = read_words(tbs)
    blocks = list(zip(words[1::2], words[2::2]))
    functions = AddressMap(symbols, [], words[0])
    thread = read_sound(sound)
    got = {key: thread[key] for key in CHECK_SOUND if key not in ("music", "silent")}
    for kind in ("music", "silent"):
        got[kind] = {fn: n for (fn, _), n in sound_functions(thread, kind, blocks, functions).items()}
    if got != CHECK_SOUND:
        sys.exit(f"the counting plugin is wrong about the second thread: {got} on the check program instead of "
                 f"{CHECK_SOUND}")


def function_symbols(path):
    """[(address, size or 0, name)] of the functions an ELF file defines:
    the symbols typed as functions, not the labels inside them (memcpy's
    loops, for one)."""
    out = subprocess.run([ARM_PREFIX + "readelf", "-sW", path], capture_output=True, text=True, check=True).stdout
    symbols = []
    for line in out.splitlines():
        fields = line.split()  # Num: Value Size Type Bind Vis Ndx Name
        if len(fields) == 8 and fields[3] in ("FUNC", "IFUNC") and fields[6] != "UND":
            size = int(fields[2], 0) if fields[2].startswith("0x") else int(fields[2])
            symbols.append((int(fields[1], 16) & ~1, size, fields[7]))  # bit 0: Thumb
    return symbols


def compile_units(program):
    """[(start, end, source)] of the code whose compile unit the debug
    information names (the libraries': the program's own code is built
    without it), sorted. A source in musl's folder is named as musl names it
    (src/math/sin.c); any other by its path."""
    def readelf(*options):
        return subprocess.run([ARM_PREFIX + "readelf", *options, program], capture_output=True, text=True,
                              check=True).stdout

    names = {}  # compile unit offset: (name, folder)
    unit = None
    for line in readelf("--debug-dump=info", "--dwarf-depth=1").splitlines():
        m = re.match(r"\s*Compilation Unit @ offset (0x[0-9a-f]+|\d+):", line)
        if m:
            unit = int(m.group(1), 0)
            names[unit] = ["", ""]
            continue
        m = re.match(r"\s*<[0-9a-f]+>\s+DW_AT_(name|comp_dir)\s*:.*?(?:\): )?(\S+)$", line)
        if m and unit is not None and not names[unit][m.group(1) == "comp_dir"]:
            names[unit][m.group(1) == "comp_dir"] = m.group(2)
    ranges = []
    unit = None
    for line in readelf("--debug-dump=aranges").splitlines():
        m = re.match(r"\s*Offset into \.debug_info:\s+(0x[0-9a-f]+|\d+)", line)
        if m:
            unit = int(m.group(1), 0)
            continue
        m = re.match(r"\s+([0-9a-f]{8})\s+([0-9a-f]{8})\s*$", line)
        if m and unit in names and int(m.group(2), 16):
            start = int(m.group(1), 16)
            ranges.append((start, start + int(m.group(2), 16), unit))
    ranges.sort()
    # musl's folder: that of the compile unit with the C library's start.
    libc_start = next((address for address, _, name in function_symbols(program)
                       if name == "__libc_start_main"), None)
    musl = next((names[u][1] for s, e, u in ranges if libc_start is not None and s <= libc_start < e), None)
    if musl is None:
        sys.exit(f"{program} has no debug information for the C library: the soft-float share needs it "
                 "(measure a build that is not stripped, with the GP2X toolchain's musl)")
    return [(s, e, names[u][0] if names[u][1] == musl else os.path.join(names[u][1], names[u][0]))
            for s, e, u in ranges]


class AddressMap:
    """Which function, and from which library source if known, an address of
    the running program lies in."""

    def __init__(self, symbols, units, bias, labels=()):
        aliases = {}  # one function under several names (__aeabi_ddiv = __divdf3)
        for address, size, name in symbols:
            aliases.setdefault((address, size), []).append(name)
        self.ranges = sorted(((bias + address, bias + address + size if size else None, " = ".join(sorted(names)))
                              for (address, size), names in aliases.items()), key=lambda r: (r[0], r[1] is None))
        self.starts = [r[0] for r in self.ranges]
        self.units = [(bias + s, bias + e, source) for s, e, source in units]
        self.unit_starts = [u[0] for u in self.units]
        named = {}
        for address, name in labels:
            named.setdefault(bias + address, []).append(name)
        self.labels = sorted((address, " = ".join(sorted(names))) for address, names in named.items())
        self.label_starts = [label[0] for label in self.labels]

    def lookup(self, address):
        """(function, source or "")."""
        i = bisect.bisect_right(self.starts, address) - 1
        if i < 0:
            return "?", ""
        start, end, name = self.ranges[i]
        j = bisect.bisect_right(self.unit_starts, address) - 1
        source = self.units[j][2] if j >= 0 and address < self.units[j][1] else ""
        if end is not None and address >= end:
            # Assembly whose entry is a plain global label (libmad's
            # III_imdct_l): named by the label, if one follows the function.
            k = bisect.bisect_right(self.label_starts, address) - 1
            if k >= 0 and self.labels[k][0] >= end:
                return self.labels[k][1], source
            return f"{name}+? (past its end)", source
        return name, source


def code_labels(path):
    """[(address, name)] of the global symbols without a type in an ELF
    file's code: the entries of assembly that does not type them."""
    out = subprocess.run([ARM_PREFIX + "readelf", "-SsW", path], capture_output=True, text=True, check=True).stdout
    code_sections = set()
    labels = []
    for line in out.splitlines():
        m = re.match(r"\s*\[\s*(\d+)\]\s+\S+\s+\S+\s+[0-9a-f]+\s+[0-9a-f]+\s+[0-9a-f]+\s+[0-9a-f]+\s+(\w*)", line)
        if m:
            if "X" in m.group(2):
                code_sections.add(m.group(1))
            continue
        fields = line.split()  # Num: Value Size Type Bind Vis Ndx Name
        if len(fields) == 8 and fields[3] == "NOTYPE" and fields[4] == "GLOBAL" and fields[6] in code_sections:
            labels.append((int(fields[1], 16) & ~1, fields[7]))
    return labels


def emulation_entries(arm_build, program_symbols):
    """Addresses of the PC backend's own functions, from its object files."""
    objects = glob.glob(os.path.join(arm_build, "CMakeFiles", "press_platform.dir", "0-platform", "platform", "pc",
                                     "*.o"))
    if not objects:
        sys.exit(f"no objects of the PC backend under {arm_build}: build the program there first")
    names = {name for obj in objects for _, _, name in function_symbols(obj) if name.startswith("_ZN8platform")}
    return sorted({address for address, _, name in program_symbols if name in names})


def library_functions(arm_build, archive, program_symbols):
    """Names of the program's functions that come from a library of the GP2X
    toolchain it was built with (libmad's C is built without debug
    information): those of the same name and size as one of the library's."""
    with open(os.path.join(arm_build, "CMakeCache.txt")) as f:
        m = re.search(r"^PRESS_GP2X_TOOLCHAIN:\w+=(.*)$", f.read(), re.M)
    path = os.path.join(m.group(1) if m else "", "arm-linux-musleabi", "usr", "lib", archive)
    if not os.path.exists(path):
        sys.exit(f"no {archive} of the GP2X toolchain for {arm_build} (looked at {path})")
    library = {(name, size) for _, size, name in function_symbols(path)}
    return {name for _, size, name in program_symbols if (name, size) in library}


def code_start(program):
    """The lowest address of the program's executable segments: qemu reports
    where it was loaded, which gives the load bias (none for a program that
    is not position-independent)."""
    segments = subprocess.run([ARM_PREFIX + "readelf", "-lW", program], capture_output=True, text=True).stdout
    loads = [line.split() for line in segments.splitlines() if line.split()[:1] == ["LOAD"]]
    return min(int(fields[2], 16) for fields in loads if "E" in fields[6:-1])


def plugin_config(arm_build, program, workdir):
    symbols = function_symbols(program)
    lines = [f"code {code_start(program):x}", f"upper {UPPER_MEMORY_SIZE:x}"]
    demangled = demangle([name for _, _, name in symbols])
    registers = {}
    for (address, _, name), plain in zip(symbols, demangled):
        if plain.startswith("CmdPresentFrame("):
            lines.append(f"frame {address:x}")
        elif "WaitForFrameTime(" in plain:
            lines.append(f"spin {address:x}")
        elif plain.startswith(("platform::ReadDisplayReg(", "platform::ReadBlitterReg(")):
            registers[address] = "register-read"
        elif plain.startswith(("platform::WriteDisplayReg(", "platform::WriteBlitterReg(")):
            registers[address] = "register-write"
    if not any(line.startswith("frame") for line in lines):
        sys.exit(f"{program} has no CmdPresentFrame symbol: measure a build that is not stripped")
    if len(registers) != 4:
        sys.exit(f"{program} has {len(registers)} of the seam's four register functions: the uncached accesses "
                 "need them (measure a build that is not stripped)")
    lines += [f"{kind} {address:x}" for address, kind in registers.items()]
    lines += [f"emulation {address:x}" for address in emulation_entries(arm_build, symbols)
              if address not in registers]
    for kind, names in SOUND_MARKERS:
        found = [address for address, _, name in symbols if name in names]
        if kind != "output" and len(found) != 1:
            sys.exit(f"{program} has {len(found)} functions named {names[0]}, not one: the sound thread's count "
                     "needs it (measure a build that is not stripped)")
        lines += [f"{kind} {address:x}" for address in found]
    path = os.path.join(workdir, "plugin.conf")
    with open(path, "w") as f:
        f.write("\n".join(lines) + "\n")
    return path, symbols


def demangle(names):
    out = subprocess.run(["c++filt"], input="\n".join(names), capture_output=True, text=True, check=True).stdout
    return out.splitlines()


def read_words(path):
    words = array.array("I")
    with open(path, "rb") as f:
        words.frombytes(f.read())
    if sys.byteorder != "little":
        words.byteswap()
    return words


# A frame of the main thread: instructions counted, left out as emulation
# and as the limiter's spin; loads and stores in the upper memory, register
# reads and writes (each an uncached access on the device); and per block
# (executions, upper loads, upper stores).
Frame = collections.namedtuple("Frame", "counted emulation spin loads stores register_reads register_writes blocks")


def read_frames(path):
    """[Frame] as the plugin wrote them."""
    words = read_words(path)
    frames = []
    i = 0
    sums = len(Frame._fields) - 1
    while i < len(words):
        wide = [words[i + 2 * k] | words[i + 2 * k + 1] << 32 for k in range(sums)]
        n = words[i + 2 * sums]
        i += 2 * sums + 1
        quads = words[i:i + 4 * n]
        frames.append(Frame(*wide, {quads[j]: tuple(quads[j + 1:j + 4]) for j in range(0, 4 * n, 4)}))
        i += 4 * n
    return frames


# The sound thread's functions, as SDL 1.2 and SDL_mixer 1.2 name them: the
# thread's loop, the mixer's callback (one buffer each call), the MP3 glue
# (called in every buffer while the music plays) and the PC sound drivers'
# write and pacing, left out: on the device the OSS driver's write is one
# system call a buffer and it has no wait of its own.
SOUND_MARKERS = [("sound", ["SDL_RunAudio"]), ("buffer", ["mix_channels"]), ("music", ["mad_getSamples"]),
                 ("output", ["DISKAUD_PlayAudio", "DISKAUD_WaitAudio", "DUMMYAUD_PlayAudio", "DUMMYAUD_WaitAudio"])]
SOUND_SUMS = ("music_buffers", "silent_buffers", "music_counted", "silent_counted", "before_buffers", "left_out",
              "other_threads")


def read_sound(path):
    """The sound thread's sums as the plugin wrote them, and its blocks'
    executions: {block: (in music buffers, in silent ones)}."""
    words = read_words(path)
    wide = [words[2 * k] | words[2 * k + 1] << 32 for k in range(len(SOUND_SUMS))]
    thread = dict(zip(SOUND_SUMS, wide))
    i = 2 * len(SOUND_SUMS)
    n = words[i]
    thread["blocks"] = {}
    for j in range(i + 1, i + 1 + 5 * n, 5):
        thread["blocks"][words[j]] = (words[j + 1] | words[j + 2] << 32, words[j + 3] | words[j + 4] << 32)
    return thread


def sound_functions(thread, kind, blocks, addresses):
    """{(function, source): instructions} of the sound thread's music or
    silent buffers."""
    column = 0 if kind == "music" else 1
    by_function = {}
    for block, executions in thread["blocks"].items():
        address, insns = blocks[block]
        key = addresses.lookup(address)
        if executions[column]:
            by_function[key] = by_function.get(key, 0) + executions[column] * insns
    return by_function


def arm_frame_counts(program, arm_build, session, workdir, plugin):
    """[(counted, emulation, spin, {block: executions})] of the main thread's
    frames in order, the blocks [(address, instructions)], the map of
    addresses to functions, the sound thread's counts (read_sound) and the
    bytes the mixer produced. The program is static: its own symbols name
    every function, the libraries' too. The sound goes to a file through
    SDL's disk driver with a pause of a millisecond after each buffer: the
    music runs ahead of the game's virtual time, for more seconds of it in
    the count (the game plays no other sound, so a second of music costs
    the same at any pace)."""
    config, program_symbols = plugin_config(arm_build, program, workdir)
    tbs, frames_path, sound_path = (os.path.join(workdir, name + ".bin") for name in ("tbs", "frames", "sound"))
    output = os.path.join(workdir, "sound.raw")
    env = program_env(session, write_script(session, workdir))
    env.update(SDL_AUDIODRIVER="disk", SDL_DISKAUDIOFILE=output, SDL_DISKAUDIODELAY="1")
    subprocess.run(QEMU_ARM + ["-plugin", f"{plugin},config={config},tbs={tbs},frames={frames_path},"
                               f"sound={sound_path}", program],
                   env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
    words = read_words(tbs)
    bias = words[0]  # where the program was loaded against its ELF addresses
    blocks = list(zip(words[1::2], words[2::2]))
    frames = read_frames(frames_path)
    sound = read_sound(sound_path)
    sound["bytes"] = os.path.getsize(output)
    sound["decoder_functions"] = library_functions(arm_build, "libmad.a", program_symbols)
    addresses = AddressMap(program_symbols, compile_units(program), bias, code_labels(program))
    return frames, blocks, addresses, sound


def stretch(frames, session, name):
    """The frames of a scenario: a stretch of virtual time counted back from
    the exit. The first part is the start-up and the last the program's end
    after the exit combination was seen (every layer shut down): neither is
    a frame."""
    start, end = session["scenarios"][name]
    last = len(frames) - 1 - int((session["exit"] - end) / FRAME_MS)
    first = len(frames) - 1 - int((session["exit"] - start) / FRAME_MS)
    return frames[max(first, 1):min(last + 1, len(frames) - 1)]


def short(source):
    return "/".join(source.split("/")[-3:])


def uncached(frame):
    """(loads, stores) of a frame that the device makes uncached: in the
    upper memory and to the registers."""
    return frame.loads + frame.register_reads, frame.stores + frame.register_writes


def price(frame, cost):
    """A frame's core cycles with a set of costs of COSTS."""
    _, per_instruction, per_load, per_store = cost
    loads, stores = uncached(frame)
    return per_instruction * frame.counted + per_load * loads + per_store * stores


def arm_report(name, stretch_frames, blocks, addresses):
    counted = [f.counted for f in stretch_frames]
    mean, worst = sum(counted) / len(counted), max(counted)
    worst_frame = stretch_frames[counted.index(worst)]
    emulation = [f.emulation for f in stretch_frames]
    spin = [f.spin for f in stretch_frames]
    names = {}

    def functions(frame):
        """{(function, source): [instructions, upper loads, upper stores]}"""
        by_function = {}
        for block, (executions, loads, stores) in frame.blocks.items():
            address, insns = blocks[block]
            if address not in names:
                names[address] = addresses.lookup(address)
            sums = by_function.setdefault(names[address], [0, 0, 0])
            sums[0] += executions * insns
            sums[1] += loads
            sums[2] += stores
        return by_function

    soft = 0
    for frame in stretch_frames:
        soft += sum(n for (fn, source), (n, _, _) in functions(frame).items() if is_soft_float(fn, source))
    worst_functions = functions(worst_frame)
    soft_worst = sum(n for (fn, source), (n, _, _) in worst_functions.items() if is_soft_float(fn, source))
    soft_share, soft_worst_share = 100.0 * soft / max(sum(counted), 1), 100.0 * soft_worst / max(worst, 1)
    ok = worst <= GOAL_ARM_WORST
    print(f"{name}: ARM mean {mean:,.0f}, worst {worst:,.0f} instructions per frame over {len(counted)} frames "
          f"(goal worst {GOAL_ARM_WORST:,.0f}){'' if ok else '  OVER'}")
    print(f"    left out: PC emulation mean {sum(emulation) / len(emulation):,.0f}, worst {max(emulation):,.0f}; "
          f"frame limiter's spin mean {sum(spin) / len(spin):,.0f}")
    print(f"    soft-float {soft_share:.1f} % of all frames, {soft_worst_share:.1f} % of the worst")
    top = sorted(worst_functions.items(), key=lambda item: -item[1][0])[:TOP_FUNCTIONS]
    for (fn, source), (n, _, _) in top:
        print(f"    {n:>9,} {100.0 * n / worst:5.1f} %  {demangle([fn])[0]}" + (f"  [{short(source)}]" if source else ""))

    accesses = [uncached(f) for f in stretch_frames]
    print(f"    uncached accesses (upper memory and registers) per frame: mean "
          f"{sum(a[0] for a in accesses) / len(accesses):,.0f} loads and "
          f"{sum(a[1] for a in accesses) / len(accesses):,.0f} stores, at most {max(a[0] for a in accesses):,} "
          f"and {max(a[1] for a in accesses):,}")
    worst_cycles = []
    for cost in COSTS:
        cycles = [price(f, cost) for f in stretch_frames]
        k = max(range(len(cycles)), key=cycles.__getitem__)
        loads, stores = accesses[k]
        worst_cycles.append(cycles[k])
        goal = ""
        if cost[0] == "harsh":
            goal = f" (goal {GOAL_CYCLES_HARSH:,.0f})" + ("" if cycles[k] <= GOAL_CYCLES_HARSH else "  OVER")
            ok &= cycles[k] <= GOAL_CYCLES_HARSH
        print(f"    {cost[0]} ({cost[1]} a instruction, {cost[2]} an uncached load, {cost[3]} a store): worst frame "
              f"{cycles[k]:,.0f} cycles = {stretch_frames[k].counted:,} instructions, {loads:,} loads, {stores:,} "
              f"stores{goal}")
    # Where the uncached accesses of the frame dearest at the harsh costs come from.
    priced_worst = max(stretch_frames, key=lambda f: price(f, COSTS[-1]))
    by_access = [(key, sums) for key, sums in functions(priced_worst).items() if sums[1] or sums[2]]
    by_access.sort(key=lambda item: -(COSTS[-1][2] * item[1][1] + COSTS[-1][3] * item[1][2]))
    for (fn, source), (_, loads, stores) in by_access[:TOP_FUNCTIONS]:
        print(f"    {loads:>9,} loads {stores:>9,} stores  {demangle([fn])[0]}"
              + (f"  [{short(source)}]" if source else ""))
    print(f"    {priced_worst.register_reads:>9,} loads {priced_worst.register_writes:>9,} stores  register accesses")
    return ok, (mean, worst, sum(emulation) / len(emulation), soft_share, soft_worst_share) + tuple(worst_cycles)


# Where the sound thread's instructions go, by the source of the function
# (the libraries' debug information names it), the first that matches;
# libmad's C, built without it, is known by its functions' names.
SOUND_PARTS = [("decode", re.compile(r"/libmad/")),
               ("conversion", re.compile(r"/music_mad\.c$|/SDL_audiocvt\.c$")),
               ("mixing", re.compile(r"/sdl-mixer1\.2/|/SDL_mixer\.c$")),
               ("the rest", re.compile(r""))]


def sound_report(sound, blocks, addresses):
    """Prints the sound thread's cost and returns its instructions per 60th
    of a second: of the music, or of silence when no music played."""
    buffers = sound["music_buffers"] + sound["silent_buffers"]
    buffer_bytes = MIXER_BUFFER_FRAMES * MIXER_FRAME_BYTES
    # Every buffer mixed is written, the last one too (the program closes
    # the sound before it ends); SDL writes silence of its own while the
    # sound is paused, before the mixer unpauses it.
    written, rest = divmod(sound["bytes"], buffer_bytes)
    if buffers == 0 or rest or written < buffers:
        print(f"    sound thread: {buffers:,} buffers mixed but {sound['bytes']:,} bytes written, not "
              f"{buffer_bytes:,} for each  WRONG")
        return None
    second = MIXER_RATE * MIXER_FRAME_BYTES
    kind, what = ("music", "music") if sound["music_buffers"] else ("silent", "silence")
    seconds = sound[kind + "_buffers"] * buffer_bytes / second
    counted = sound[kind + "_counted"]
    per_second = counted / seconds
    functions = sound_functions(sound, kind, blocks, addresses)
    if sum(functions.values()) != counted:
        print(f"    sound thread: its blocks add up to {sum(functions.values()):,} instructions, not "
              f"{counted:,}  WRONG")
        return None
    print(f"    sound thread: {seconds:.1f} s of {what} mixed ({sound[kind + '_buffers']:,} buffers of "
          f"{MIXER_BUFFER_FRAMES} frames at {MIXER_RATE:,} Hz stereo)"
          + (f", {sound['silent_buffers'] * buffer_bytes / second:.1f} s of silence at "
             f"{sound['silent_counted'] / max(sound['silent_buffers'], 1):,.0f} instructions a buffer"
             if kind == "music" else ""))
    print(f"    {per_second:,.0f} ARM instructions per second of {what}, {per_second / 60:,.0f} per 60th of a second:")
    parts = {name: {} for name, _ in SOUND_PARTS}
    for key, n in functions.items():
        decoder = any(fn in sound["decoder_functions"] for fn in key[0].split(" = "))
        parts["decode" if decoder else next(name for name, p in SOUND_PARTS if p.search(key[1]))][key] = n
    for name, _ in SOUND_PARTS:
        n = sum(parts[name].values())
        if n == 0:
            continue
        top = [(key, m) for key, m in sorted(parts[name].items(), key=lambda item: -item[1])[:4]
               if m >= counted / 1000]
        print(f"    {name:<12}{n / seconds:>11,.0f} a second {100.0 * n / counted:5.1f} %  "
              + ", ".join(f"{demangle([fn])[0]} {100.0 * m / counted:.1f} %" for (fn, _), m in top))
    paused = written - buffers
    print(f"    left out: the PC sound driver's file writes and pacing sleeps, {sound['left_out'] / buffers:,.0f} a "
          f"buffer; apart: {sound['before_buffers']:,} before the first buffer ({paused} buffer"
          f"{'' if paused == 1 else 's'} of SDL's silence while paused), {sound['other_threads']:,} in other threads")
    return per_second / 60


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", default=os.path.join(here, "..", "build", "release"))
    parser.add_argument("--arch", choices=["x86", "gp2x"], default="x86")
    parser.add_argument("--arm-build", default=os.path.join(here, "..", "build", "gp2x"))
    names = [n for s in SESSIONS.values() for n in s["scenarios"]]
    parser.add_argument("scenarios", nargs="*", default=names, help=", ".join(names))
    args = parser.parse_args()
    program = os.path.abspath(os.path.join(args.build, "pressorama"))
    if not os.access(program, os.X_OK):
        sys.exit(f"no program at {program}: build it first")
    arm_program = os.path.abspath(os.path.join(args.arm_build, "pressorama"))
    if args.arch == "gp2x" and not os.access(arm_program, os.R_OK):
        sys.exit(f"no ARM program at {arm_program}: build it first")
    unknown = set(args.scenarios) - set(names)
    if unknown:
        sys.exit(f"unknown scenario {', '.join(sorted(unknown))}; there are {', '.join(names)}")
    failed = False
    table = []
    sessions = [s for s in SESSIONS.values() if any(n in args.scenarios for n in s["scenarios"])]
    with tempfile.TemporaryDirectory() as tmp:
        # First, while this process is small: a child's peak counts the pages
        # it shared with this process before it started the program.
        peaks = [peak_rss_mib(program, session, tmp) for session in sessions]
        plugin = build_plugin(tmp) if args.arch == "gp2x" else None
        if plugin:
            check_plugin(plugin, tmp)
        for session, rss in zip(sessions, peaks):
            wanted = [n for n in session["scenarios"] if n in args.scenarios]
            with tempfile.TemporaryDirectory(dir=tmp) as work:
                frames = frame_counts(program, session, work)
                if plugin:
                    arm = arm_frame_counts(arm_program, os.path.abspath(args.arm_build), session, work, plugin)
                    same, x86_count, arm_count = same_frames(program, arm_program, session, work)
                    print(f"session of {', '.join(wanted)}: {x86_count} frames on x86, {arm_count} on ARM, "
                          f"{'every one the same' if same else 'NOT THE SAME'}")
                    failed |= not same
                    sound_share = sound_report(arm[3], arm[1], arm[2])
                    failed |= sound_share is None
            for name in wanted:
                part = stretch(frames, session, name)
                if not part:
                    print(f"{name}: no frames measured ({len(frames)} parts)")
                    failed = True
                    continue
                counts = [c for c, _ in part]
                mean, worst = sum(counts) / len(counts), max(counts)
                repeats = sum(r for _, r in part) / len(part)
                ok = worst <= GOAL_WORST and mean <= GOAL_MEAN and rss < GOAL_RSS_MIB
                failed |= not ok
                print(f"{name}: mean {mean:,.0f}, worst {worst:,.0f} instructions per frame over {len(counts)} "
                      f"frames (goals {GOAL_MEAN:,.0f}, {GOAL_WORST:,.0f}); string repeats left out "
                      f"{repeats:,.0f} per frame; peak resident {rss:.1f} MiB (goal < {GOAL_RSS_MIB})"
                      f"{'' if ok else '  OVER'}")
                if plugin:
                    arm_frames, blocks, addresses, _ = arm
                    arm_part = stretch(arm_frames, session, name)
                    arm_ok, figures = arm_report(name, arm_part, blocks, addresses)
                    failed |= not arm_ok
                    share = sound_share or 0.0
                    whole = figures[1] + share
                    whole_ok = sound_share is not None and whole <= GOAL_ARM_WITH_SOUND
                    failed |= not whole_ok
                    print(f"{name}: worst frame + sound's share of a 60th {figures[1]:,.0f} + {share:,.0f} = "
                          f"{whole:,.0f} ARM instructions (goal {GOAL_ARM_WITH_SOUND:,.0f})"
                          f"{'' if whole_ok else '  OVER'}")
                    table.append((name,) + figures + (share, whole, mean, worst))
    if table:
        print()
        print(f"ARM instructions per frame against the goals: worst frame at most {GOAL_ARM_WORST:,.0f}, with the "
              f"sound thread's share of a 60th at most {GOAL_ARM_WITH_SOUND:,.0f}; soft-float in all frames and in "
              "the worst")
        print(f"and the worst frame in core cycles, uncached accesses priced, at most {GOAL_CYCLES_HARSH:,.0f} with "
              "the harsh costs")
        print(f"{'scenario':<20}{'ARM mean':>11}{'ARM worst':>11}{'emulation':>11}{'soft-float':>11}"
              f"{'(worst)':>9}{'sound':>9}{'worst+sound':>13}{'mild cycles':>13}{'harsh cycles':>14}"
              f"{'x86 mean':>11}{'x86 worst':>11}")
        for (name, arm_mean, arm_worst, emulation, soft, soft_worst, mild, harsh, share, whole, x86_mean,
             x86_worst) in table:
            over = arm_worst > GOAL_ARM_WORST or whole > GOAL_ARM_WITH_SOUND or harsh > GOAL_CYCLES_HARSH
            print(f"{name:<20}{arm_mean:>11,.0f}{arm_worst:>11,.0f}{emulation:>11,.0f}{soft:>10.1f}%"
                  f"{soft_worst:>8.1f}%{share:>9,.0f}{whole:>13,.0f}{mild:>13,.0f}{harsh:>14,.0f}"
                  f"{x86_mean:>11,.0f}{x86_worst:>11,.0f}{'  OVER' if over else ''}")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
