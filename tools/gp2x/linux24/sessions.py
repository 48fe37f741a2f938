"""The card program played on the GP2X test machine, and what is checked.

Each session boots a GP2X machine of its own (runner.py: the device's
memory, and the stand-in for its hardware from patches/1x_gp2x_*): the card
folder of tools/build-handheld.sh at /mnt/sd/pressorama, /etc/pointercal,
and a stand-in for the firmware's menu at /usr/gp2x/gp2xmenu
(standin/launcher.c). The session's input script, timed by the frames the
display has shown, goes to the stand-in's controls first (standin/standin.c);
then init starts pressorama.gpe from its folder, as the firmware's menu
does, and the session plays until the script presses VOL+ and VOL-. The
machine's clock counts instructions (QEMU's -icount), so a session takes
the same guest time however busy the host is.

What must hold, and against what:
- the program ends in the launcher, in the same process (the pid init
  started), with no task of it left, running or a zombie, and status 0;
- every frame the program presented equals, frame for frame, the one the
  PC program shows on the same script and seed: frame-timed input makes the
  two play the same game whatever their clocks, because the games count
  frames, not time. The title and menu sessions are held to the stored
  checksums of tests/game/frame_checksums as well (the sequence of distinct
  frames: how long each is shown depends on the script's timing);
- the display, as the device's panel would scan the frames out refresh by
  refresh (the stand-in's sync pulse is a few lines of each refresh, 0.2 ms
  at 60 Hz; the chain session's panel runs at 63 Hz as an F200's may, the
  F100's at 80 Hz): every frame is presented after a wait for the sync
  pulse, in the pulse it waited for (no refresh is lost to a pulse missed
  or a present held up after it, music or not), one a pulse, and stays as
  it was while it is on the screen (check_display); nothing is blitted or
  shown outside the upper memory (runner.py);
- the sound: /dev/dsp is set as the game opens its mixer (44,100 Hz, signed
  16-bit, stereo, two fragments of 1,024 bytes), it took 44,100 x 4 bytes a
  second to within 5 % from the first write to the close, and it never ran
  dry; every piece of music the session plays reached it bit for bit as the
  card's SDL_mixer and libmad make it (standin/music_reference.c under
  qemu-arm), from where the game starts it until it stops or the program
  ends, with silence elsewhere. Told too: the sound thread's longest time
  on the processor, and the least sound the card held when it wrote.
"""
import hashlib
import os
import re
import struct
import subprocess
import threading
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.abspath(os.path.join(HERE, "..", "..", ".."))
CARD_FOLDER = "/mnt/sd/pressorama"
LAUNCHER = "/usr/gp2x/gp2xmenu"
# How a GP2X program ends: the firmware's menu in its process, alone.
ENDS_IN_THE_LAUNCHER = {"status": "exit 0", "output": [r"^gp2xmenu: ran as pid \d+ from /usr/gp2x$",
                                                       r"^gp2xmenu: 0 tasks of the old program left$"]}
FRAME_BYTES = 320 * 240 * 2
RATE, FRAME_SIZE, FRAGMENT = 44100, 4, 1024  # what the game's mixer opens the device with
ICOUNT_SHIFT = 3  # 8 ns an instruction: 125 million a second, below the GP2X's 200 MHz

# Our /etc/pointercal, not the built-in one, so that the file is read: x
# runs the other way, as on some screens (seven integers: x = (c0 X + c1 Y +
# c2) >> 16, y = (c3 X + c4 Y + c5) >> 16, c6 the divisor's 65536).
POINTERCAL = (-6100, 0, 21050000, 0, 4300, -1100000, 65536)

BUTTONS = {name: 1 << bit for bit, name in enumerate(
    "up upleft left downleft down downright right upright start select l r a b x y volup voldown push".split())}
BUTTONS["exit"] = BUTTONS["volup"] | BUTTONS["voldown"]


class Session:
    """A session: its input script (the PC program's format, frame-timed),
    an F200 or an F100 (no touchscreen), the seed given to both programs
    (None: the program's own) and further settings for both (env), the
    music it plays as (piece, the frame after which the game starts it, the
    frame after which it stops it), the stored checksums
    (tests/game/frame_checksums/NAME.txt) whose distinct frames it must
    show, whole or (stored_start) their start, a planted fault, (file of
    /proc/gp2x, text to write to it), and the panel's refresh in hertz (a
    text; None: 60)."""

    def __init__(self, name, script, touchscreen=True, seed=None, music=(), stored=None, stored_start=False,
                 fault=None, refresh=None, env=None):
        self.name = name
        self.env = dict(env or {})
        self.refresh = refresh
        self.script = script.strip() + "\n"
        self.touchscreen = touchscreen
        self.seed = seed
        self.music = list(music)
        self.stored = stored
        self.stored_start = stored_start
        self.fault = fault


def tap(frame, *buttons):
    """Presses and lets go on a screen that waits at the frame without
    showing more: a moment after the frame (a press already down when a
    screen begins counts only once let go) and 100 ms later."""
    names = " ".join(buttons)
    return "%df+50 press %s\n%df+150 release %s\n" % (frame, names, frame, names)


def touch(frame, x, y):
    """A tap on the touchscreen of a screen that waits at the frame."""
    return "%df+50 touch %d %d\n%df+150 lift\n" % (frame, x, y, frame)


def hold(first, last, *buttons):
    """Held from one frame to another, in a screen that shows frames."""
    names = " ".join(buttons)
    return "%df press %s\n%df release %s\n" % (first, names, last, names)


# Frame numbers are the games' own counts, the same on every run: the
# display's set-up shows frame 1 and start-up two more; the title waits at
# frame 4. Seed 7: the puzzle's picture and the chain game's balls.
MENU_WALK = hold(30, 45, "right") + hold(70, 85, "down") + hold(110, 125, "left") + hold(150, 165, "up")
SESSIONS = [
    # As a player who starts it and leaves at once: the program on its own
    # settings (no seed), the exit combination on the title.
    Session("title", "4f+50 press exit\n", stored="menu", stored_start=True),
    # The title tapped on the touchscreen; the selection frame walks round
    # the menu's four cells (the stored menu session's screens).
    Session("menu", touch(4, 10, 10) + MENU_WALK + "190f press exit\n", stored="menu"),
    # Fire on the puzzle's picture; the look at the picture, the tiles
    # sliding to their shuffled cells, moves by the stick, fire's reversal.
    Session("puzzle", touch(4, 10, 10) + hold(20, 21, "a") + hold(120, 126, "left") + hold(160, 166, "up") +
            hold(200, 206, "right") + hold(240, 246, "down") + hold(280, 286, "a") + hold(320, 326, "left") +
            hold(360, 366, "up") + "420f press exit\n", seed=7, music=[("burstglow.mp3", 20, 420)]),
    # The chain game: level 1's screen (frame 41) left with fire; the
    # cursor taken to a ball and fire: one caught, the target; the result
    # (frame 472) and level 2's screen (473) left with fire; level 2 with
    # its music again.
    Session("chain", touch(4, 10, 10) + hold(20, 30, "right") + hold(40, 41, "a") + tap(41, "a") +
            hold(60, 88, "downright") + hold(88, 121, "right") + hold(122, 123, "a") + tap(472, "a") +
            tap(473, "a") + "600f press exit\n", seed=7,
            music=[("burstglow.mp3", 41, 471), ("burstglow.mp3", 473, 600)], refresh="63"),
    # The snake steered round the field by the stick.
    Session("snake", touch(4, 10, 10) + hold(20, 30, "down") + hold(40, 41, "a") + hold(70, 92, "right") +
            hold(192, 214, "left") + hold(364, 386, "left") + "420f press exit\n", seed=7,
            music=[("Popcorn.mp3", 40, 420)]),
    # A game left and another started: the snake steered off the field at
    # once, its score (frame 46) left with fire, the puzzle chosen.
    Session("switch", touch(4, 10, 10) + hold(20, 30, "down") + hold(40, 41, "a") + hold(45, 46, "left") +
            tap(46, "a") + hold(60, 70, "up") + hold(80, 81, "a") + hold(140, 146, "left") + "200f press exit\n",
            seed=7, music=[("Popcorn.mp3", 40, 46), ("burstglow.mp3", 80, 200)]),
    # The heaviest frames with music, 21 seconds of play: the snake, every
    # sixth frame grabbing the screen, turned by the stick until it runs
    # into itself (its score, frame 506, left with fire); the chain game's
    # picture tapped, started at its last level, 60 balls (frame 530), the
    # cursor taken to the middle of the field and fire: a long chain, left
    # at frame 1350 with 51 balls caught.
    Session("heavy", touch(4, 10, 10) + hold(20, 30, "down") + hold(40, 41, "a") + "150f press right\n" +
            "506f+20 release right\n" + tap(506, "a") + touch(525, 200, 80) + tap(530, "a") +
            hold(549, 577, "downright") + hold(577, 610, "right") + hold(611, 612, "a") + "1350f press exit\n",
            seed=7, env={"PRESS_CHAIN_LEVEL": "12"}, music=[("Popcorn.mp3", 40, 506), ("burstglow.mp3", 530, 1350)]),
    # An F100: no touchscreen; the buttons alone, into the chain game.
    Session("f100", tap(4, "a") + hold(20, 30, "right") + hold(40, 41, "a") + tap(41, "a") +
            hold(60, 100, "downright") + hold(110, 111, "a") + "300f press exit\n", touchscreen=False, seed=7,
            music=[("burstglow.mp3", 41, 300)], refresh="80"),
]


def raw_for_pixel(axis, pixel, calibration=POINTERCAL):
    """A raw touchscreen value the calibration maps to the pixel: the middle
    of the values that land on it."""
    c = calibration
    scale, offset = (c[0], c[2]) if axis == "x" else (c[4], c[5])
    hits = [raw for raw in range(4096) if (scale * raw + offset) >> 16 == pixel]
    if not hits:
        raise ValueError("no raw %s value lands on pixel %d" % (axis, pixel))
    return hits[len(hits) // 2]


def device_script(script):
    """The script in the form the stand-in's /proc/gp2x/input takes: the
    whole button word at each button event, raw samples for touches."""
    lines = []
    word = 0
    for number, line in enumerate(script.splitlines(), 1):
        line = line.split("#", 1)[0].split()
        if not line:
            continue
        if not re.fullmatch(r"\d+f(\+\d+)?", line[0]):
            raise ValueError("line %d: the stand-in takes frame-timed events only" % number)
        when = line[0].replace("f", "")
        command, arguments = line[1], line[2:]
        if command == "buttons":
            word = int(arguments[0], 0)
        elif command in ("press", "release"):
            mask = 0
            for name in arguments:
                mask |= BUTTONS[name]
            word = word | mask if command == "press" else word & ~mask
        elif command == "touch":
            x, y = int(arguments[0]), int(arguments[1])
            lines.append("%s touch %d %d 100" % (when, raw_for_pixel("x", x), raw_for_pixel("y", y)))
            continue
        elif command == "lift":
            lines.append("%s lift" % when)
            continue
        else:
            raise ValueError("line %d: unknown command %r" % (number, command))
        lines.append("%s buttons 0x%x" % (when, word))
    return "\n".join(lines) + "\n"


# ---- What the machine runs -------------------------------------------------------

def plan(card, pc_build, toolchain, work, sessions=None, timeout=240):
    """The sessions' programs for runner.run_plan (every session when none
    are named): card is the card folder, pc_build a build of the PC program
    (with its assets beside it), timeout the card program's, in seconds."""
    tools = Tools(toolchain, work)
    references = References(pc_build, toolchain, tools.folder)
    entries = []
    for session in SESSIONS if sessions is None else sessions:
        entries += session_plan(session, os.path.abspath(card), tools, references, timeout)
    return entries


class Tools:
    """Our programs for the GP2X machine, built once into work."""

    def __init__(self, toolchain, work):
        import runner  # the caller's module, for building our programs

        self.folder = os.path.abspath(os.path.join(work, "gp2x-tools"))
        os.makedirs(self.folder, exist_ok=True)
        self.launcher = runner.build_program(toolchain, self.folder, os.path.join(HERE, "standin", "launcher.c"))
        self.standin = runner.build_program(toolchain, self.folder, os.path.join(HERE, "standin", "standin.c"))
        self.pointercal = os.path.join(self.folder, "pointercal")
        with open(self.pointercal, "w") as f:
            f.write(" ".join(str(c) for c in POINTERCAL) + "\n")


def session_plan(session, card, tools, references, timeout):
    folder = os.path.join(tools.folder, session.name)
    os.makedirs(folder, exist_ok=True)
    script = os.path.join(folder, "input")
    with open(script, "w") as f:
        f.write(device_script(session.script))
    devices = [["GPIO", "c", 240, 0], ["dsp", "c", 14, 3]]
    if session.touchscreen:
        devices.append(["touchscreen/wm97xx", "c", 240, 1])
    common = {"machine": "gp2x-" + session.name, "gp2x": True, "icount": ICOUNT_SHIFT}
    if session.refresh:
        common["gp2x_refresh"] = session.refresh
    entries = [dict(common, name="gp2x-%s-input" % session.name, timeout=30,
                    argv=[tools.standin, "copy", "/etc/gp2x/input", "/proc/gp2x/input"],
                    files_at=[[script, "/etc/gp2x/input"]])]
    if session.fault:
        entries.append(dict(common, name="gp2x-%s-fault" % session.name, timeout=30,
                            argv=[tools.standin, "write", "/proc/gp2x/" + session.fault[0], session.fault[1]]))
    env = dict(session.env, **({} if session.seed is None else {"PRESS_SEED": str(session.seed)}))
    card_files = [[card, CARD_FOLDER], [tools.launcher, LAUNCHER]]
    if session.touchscreen:
        card_files.append([tools.pointercal, "/etc/pointercal"])
    entries.append(dict(common, name="gp2x-" + session.name, timeout=timeout, cwd=CARD_FOLDER, env=env,
                        argv=[CARD_FOLDER + "/pressorama.gpe"], files_at=card_files, devices=devices,
                        expect=ENDS_IN_THE_LAUNCHER,
                        after=lambda program, output, capture: check(session, output, capture, references)))
    entries.append(dict(common, name="gp2x-%s-report" % session.name, timeout=30, argv=[tools.standin, "report"]))
    return entries


# ---- The checks --------------------------------------------------------------------

def check(session, output, capture, references):
    """The session's problems, and notes of what was found."""
    notes, problems = [], []
    text = "\n".join(output)
    started = re.search(r"^init: \S+ is pid (\d+)$", text, re.M)
    ran = re.search(r"^gp2xmenu: ran as pid (\d+)", text, re.M)
    if started and ran:
        notes.append("ended in the launcher as pid %s" % ran.group(1))
        if started.group(1) != ran.group(1):
            problems.append("the launcher ran as pid %s, not in the program's process (%s)"
                            % (ran.group(1), started.group(1)))
    if not os.path.exists(os.path.join(capture, "frames.log")):
        return problems + ["nothing was captured: the machine did not run the stand-in"], notes
    times = frame_times(capture)
    shown = frame_digests(os.path.join(capture, "frames.raw"))
    check_frames(session, capture, shown, references, notes, problems)
    check_display(capture, shown, notes, problems)
    check_sound(session, text, capture, references, times, notes, problems)
    if not problems:
        drop_captured_frames(capture)
    return problems, notes


def drop_captured_frames(capture):
    """150 KiB a frame, twice: kept only to look into a failure."""
    for name in ("frames.raw", "replaced.raw"):
        if os.path.exists(os.path.join(capture, name)):
            os.remove(os.path.join(capture, name))


def display_log(capture):
    """The stand-in's log of the display: each frame presented, as (number,
    address, microseconds since boot, the refresh it came in, and how:
    "sync" in that refresh's sync pulse, "late" during its scan-out after
    the presenting task saw its pulse, "unsynced" during its scan-out with
    no pulse seen since that task's frame before), and each
    sync pulse a poller missed, as (pulses, task, microseconds since boot of
    its two reads that found the status bit clear with the pulses between)."""
    presented, missed = [], []
    with open(os.path.join(capture, "frames.log")) as f:
        for line in f:
            words = line.split()
            if words[0] == "missed":
                missed.append((int(words[1]), int(words[2]), int(words[3]), int(words[4])))
            else:
                presented.append((int(words[0]), int(words[1], 16), int(words[2]), int(words[3]), words[4]))
    return presented, missed


def frame_times(capture):
    """When each frame was presented (microseconds since boot), by number."""
    return {number: us for number, _, us, _, _ in display_log(capture)[0]}


# A poller misses a pulse, or is held up between seeing it and presenting
# the frame, when something else runs then: on the device as here, the sound
# thread decoding the music (about a millisecond) would land there now and
# then, and the program keeps it off the processor around the pulse for
# that. A refresh lost so fails the session. (Here every register access
# faults into the kernel, tens of microseconds where the device takes a
# fraction of one, so the window between seeing the pulse and presenting is
# far wider than the device's.) Frames the program keeps on the screen
# while it works without waiting for a pulse (loading a game, or drawing
# for longer than a refresh) are its own pace, not refreshes lost: told
# apart, those of this many refreshes or more by frame.
LOADING_REFRESHES = 4


def check_display(capture, shown, notes, problems):
    """The panel's scan-out, refresh by refresh, as the device's would run
    with the frames presented (shown: their digests): each frame must be
    presented after a wait for the sync pulse, in the pulse it waited for,
    one a pulse, and stay as it was while it is on the screen. The first
    frame, which the display's set-up shows at once over whatever the
    screen showed before the program, is held to the last only."""
    presented, missed = display_log(capture)
    if not presented:
        return
    # The refresh whose scan-out first shows each frame; it stays until
    # the next frame's.
    first = [refresh + (0 if when == "sync" else 1) for _, _, _, refresh, when in presented]
    stays = [b - a for a, b in zip(first, first[1:])]
    own = presented[1:]
    late = [(number, us) for number, _, us, _, when in own if when == "late"]
    unsynced = [(number, us) for number, _, us, _, when in own if when == "unsynced"]
    twice = [b[0] for a, b in zip(presented, own) if a[4] == b[4] == "sync" and a[3] == b[3]]
    never = [presented[i][0] for i, n in enumerate(stays) if n == 0 and i > 0]
    pulses = sum(n for n, _, _, _ in missed)
    kept = [(presented[i][0], n) for i, n in enumerate(stays) if i > 0 and n >= LOADING_REFRESHES]
    notes.append("%d frames presented in %d refreshes (%s); %d refreshes lost (%d sync pulses missed, %d frames "
                 "held up after the pulse), %d frames never on the screen"
                 % (len(presented), first[-1] - first[0] + 1,
                    ", ".join("%d on the screen for %d" % (stays[1:].count(n), n) for n in sorted(set(stays[1:]))),
                    pulses + len(late), pulses, len(late), len(never)))
    if kept:
        notes.append("kept on the screen while the program worked (loading), not lost: %s"
                     % ", ".join("frame %d for %d refreshes" % k for k in kept))
    if unsynced:
        problems.append("%d frames were presented without a wait for the sync pulse, the first frame %d at %.6f s: "
                        "during the scan-out, over the frame on the screen"
                        % (len(unsynced), unsynced[0][0], unsynced[0][1] / 1e6))
    if twice:
        problems.append("%d frames were presented in the same sync pulse as the frame before, the first frame %d: "
                        "that one never reached the screen" % (len(twice), twice[0]))
    if pulses or late:
        firsts = []
        if missed:
            firsts.append("the first pulse missed at %.6f s" % (missed[0][3] / 1e6))
        if late:
            firsts.append("the first frame held up frame %d at %.6f s" % (late[0][0], late[0][1] / 1e6))
        problems.append("%d refreshes lost in %d frames (%d sync pulses missed, %d frames held up after the pulse; "
                        "%s): a frame came a refresh after the pulse it waited for"
                        % (pulses + len(late), len(own), pulses, len(late), "; ".join(firsts)))
    changed = [i + 1 for i, (a, b) in enumerate(zip(shown, frame_digests(os.path.join(capture, "replaced.raw"))))
               if a != b]
    if changed:
        number = changed[0]
        pictures = save_pair(capture, number, read_frame(os.path.join(capture, "replaced.raw"), number),
                             read_frame(os.path.join(capture, "frames.raw"), number), ("replaced", "presented"))
        problems.append("%d frames were drawn over while on the screen, the first frame %d (%s)"
                        % (len(changed), number, pictures))


def frame_digests(path):
    """A digest of each whole frame of a file of frames, in order: a long
    session's frames are hundreds of megabytes."""
    digests = []
    with open(path, "rb") as f:
        while True:
            frame = f.read(FRAME_BYTES)
            if len(frame) < FRAME_BYTES:
                return digests
            digests.append(hashlib.sha1(frame).digest())


def read_frame(path, number):
    """The frame of that number (from 1) of a file of frames."""
    with open(path, "rb") as f:
        f.seek((number - 1) * FRAME_BYTES)
        return f.read(FRAME_BYTES)


def checksum(frame):
    """FNV-1a over the pixels' bytes, as tests/game/frame_checksums holds."""
    h = 14695981039346656037
    for byte in frame:
        h = ((h ^ byte) * 1099511628211) & 0xFFFFFFFFFFFFFFFF
    return h


def distinct_indices(sequence):
    """Where each run of equal items begins."""
    return [i for i, item in enumerate(sequence) if i == 0 or sequence[i - 1] != item]


def distinct(sequence):
    """The first item of each run of equal items."""
    sequence = list(sequence)
    return [sequence[i] for i in distinct_indices(sequence)]


def check_frames(session, capture, shown, references, notes, problems):
    shown_path = os.path.join(capture, "frames.raw")
    if not shown:
        problems.append("the display showed no frame")
        return
    expected, why = references.frames(session)
    if expected is None:
        problems.append("no frames of the PC program to compare with: " + why)
        return
    differing = [i + 1 for i, (a, b) in enumerate(zip(shown, expected.digests)) if a != b]
    notes.append("%d frames shown, %d by the PC program, %d differ" % (len(shown), len(expected.digests),
                                                                        len(differing)))
    if len(shown) != len(expected.digests):
        problems.append("%d frames shown, the PC program showed %d" % (len(shown), len(expected.digests)))
    if differing:
        first = differing[0]
        pictures = save_pair(capture, first, read_frame(shown_path, first), expected.frame(first))
        problems.append("%d frames differ from the PC program's, the first frame %d (%s)"
                        % (len(differing), first, pictures))
    expected.drop()
    if session.stored:
        with open(os.path.join(REPO, "tests", "game", "frame_checksums", session.stored + ".txt")) as f:
            stored = distinct(int(line.split()[1], 16) for line in f if line.strip())
        ours = [checksum(read_frame(shown_path, i + 1)) for i in distinct_indices(shown)]
        same = ours == (stored[:len(ours)] if session.stored_start else stored)
        notes.append("its %d distinct frames %s the stored %s session's"
                     % (len(ours), "are" if same else "are not", session.stored))
        if not same:
            problems.append("the distinct frames shown are not the stored %s session's: %s"
                            % (session.stored, " ".join("%016x" % c for c in ours[:12])))


def save_pair(folder, number, shown, expected, labels=("shown", "pc")):
    """Both pictures as PNG files beside the captures, to look at."""
    names = []
    for label, frame in zip(labels, (shown, expected)):
        name = os.path.join(folder, "frame-%06d-%s.png" % (number, label))
        write_png(name, frame)
        names.append(name)
    return ", ".join(names)


def write_png(path, frame):
    rows = []
    for y in range(240):
        row = bytearray([0])
        for x in range(320):
            p = frame[2 * (y * 320 + x)] | frame[2 * (y * 320 + x) + 1] << 8
            row += bytes(((p >> 11) * 255 // 31, ((p >> 5) & 63) * 255 // 63, (p & 31) * 255 // 31))
        rows.append(bytes(row))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", 320, 240, 8, 2, 0, 0, 0)) +
                chunk(b"IDAT", zlib.compress(b"".join(rows))) + chunk(b"IEND", b""))


DSP_CLOSED = re.compile(r"gp2x dsp: closed: (\d+) Hz, (\d+) channels, format 0x([0-9a-f]+), (\d+) fragments of "
                        r"(\d+) bytes; written (\d+), taken (\d+) bytes in (\d+) us of playing; underruns (\d+)")
DSP_PLAYING = re.compile(r"^playing (\d+) us", re.M)
DSP_WRITER = re.compile(r"gp2x dsp: its writer, pid \d+, kept the processor (\d+) us at the longest \(to (\d+) us\); "
                        r"the card held (-?\d+) us of sound at the least when a write came \(of (\d+)\)")
BYTES_PER_SECOND = RATE * FRAME_SIZE
# How late a sound can be heard after the game asks for it: a buffer still
# to mix, two fragments waiting in the card and a frame's work: 45 ms.
LATE_US = 45000


def check_sound(session, text, capture, references, times, notes, problems):
    played = [m for m in DSP_CLOSED.finditer(text) if int(m.group(6)) > 0]
    if len(played) != 1:
        problems.append("/dev/dsp was played %d times, not once" % len(played))
        return
    rate, channels, fmt, fragments, fragment, written, taken, us, underruns = (
        int(v, 16) if i == 2 else int(v) for i, v in enumerate(played[0].groups()))
    if (rate, channels, fmt, fragments, fragment) != (RATE, 2, 0x10, 2, FRAGMENT):
        problems.append("/dev/dsp was set to %d Hz, %d channels, format 0x%x, %d x %d bytes, not the game's"
                        % (rate, channels, fmt, fragments, fragment))
    expected = BYTES_PER_SECOND * us / 1e6
    notes.append("/dev/dsp took %d bytes in %.3f s (%.2f %% of 44,100 x 4 a second), %d underruns"
                 % (taken, us / 1e6, 100.0 * taken / expected, underruns))
    if abs(taken - expected) > 0.05 * expected:
        problems.append("/dev/dsp took %d bytes in %.3f s, not %d to within 5 %%" % (taken, us / 1e6, expected))
    if underruns:
        problems.append("/dev/dsp ran dry %d times" % underruns)
    writer = DSP_WRITER.search(text)
    if writer:
        longest, until, spare, writes = (int(v) for v in writer.groups())
        notes.append("the sound thread kept the processor %.3f ms at the longest (to %.3f s); the card held "
                     "%.3f ms of sound at the least when it wrote (%d writes)"
                     % (longest / 1e3, until / 1e6, spare / 1e3, writes))
    with open(os.path.join(capture, "dsp.raw"), "rb") as f:
        samples = f.read()
    if len(samples) != written:
        problems.append("%d bytes captured of the %d written" % (len(samples), written))
    with open(os.path.join(capture, "dsp.log")) as f:
        playing = DSP_PLAYING.findall(f.read())
    # Byte b is heard a fragment after playing starts and b / (44,100 x 4) s later.
    start_us = int(playing[-1]) + fragment * 1000000 // BYTES_PER_SECOND if playing else 0
    check_music(session, samples, references, lambda byte: start_us + byte * 1000000 // BYTES_PER_SECOND, times,
                notes, problems)


def first_sound(data, start=0):
    """The offset of the first frame of samples at or after start that is
    not silence, or None."""
    start -= start % FRAME_SIZE
    rest = data[start:].lstrip(b"\0")
    if not rest:
        return None
    offset = len(data) - len(rest)
    return offset - offset % FRAME_SIZE


def matching_length(a, b):
    """How many leading bytes a and b share."""
    length, step = 0, 1 << 16
    limit = min(len(a), len(b))
    while length < limit:
        end = min(length + step, limit)
        if a[length:end] == b[length:end]:
            length = end
        elif step > 1:
            step //= 2
        else:
            break
    return length


def check_music(session, samples, references, heard_us, times, notes, problems):
    """Each piece where the game plays it, bit for bit as the card's mixer
    makes it, from where it starts (at the frame the game starts it) to
    where it stops (at the frame the game stops it or the program ends), and
    silence elsewhere."""
    position = 0
    for name, first, last in session.music:
        reference = references.music(name)
        lead = first_sound(reference)
        start = first_sound(samples, position)
        if start is None:
            problems.append("the music %s never reached /dev/dsp" % name)
            return
        base = start - lead
        if base < position or base % FRAGMENT:
            problems.append("the music %s starts at byte %d of /dev/dsp's, not at a buffer's start" % (name, base))
            return
        length = matching_length(samples[base:], reference)
        end = base + length
        if end < len(samples) and samples[end:end + FRAME_SIZE] != b"\0" * FRAME_SIZE:
            problems.append("the music %s differs from the card's mixer's at %.3f s into it (byte %d of /dev/dsp's)"
                            % (name, length / BYTES_PER_SECOND, end))
            return
        if length >= len(reference):
            problems.append("the music %s played longer than its reference (%d bytes)" % (name, len(reference)))
        notes.append("%s bit for bit for %.3f s" % (name, length / BYTES_PER_SECOND))
        # Heard after the game started it, between frames first and first + 1,
        # and until it stopped it, between last and last + 1.
        for what, byte, frame in (("starts", base, first), ("stops", end, last)):
            if frame not in times or frame + 1 not in times and what == "starts":
                problems.append("no frame %d to time the music by" % frame)
                continue
            earliest = times[frame]
            latest = times.get(frame + 1, times[frame] + 1000000 // 60) + LATE_US
            if not earliest <= heard_us(byte) <= latest:
                problems.append("the music %s %s at %.3f s, not between frames %d and %d (%.3f-%.3f s)"
                                % (name, what, heard_us(byte) / 1e6, frame, frame + 1, earliest / 1e6, latest / 1e6))
        position = end
    rest = first_sound(samples, position)
    if rest is not None:
        problems.append("sound at %.3f s of /dev/dsp's where none was expected" % (rest / BYTES_PER_SECOND))


# ---- References ------------------------------------------------------------------------

class CapturedFrames:
    """The PC program's frames, one file each in a folder: their digests,
    a frame's pixels when asked, and the files dropped when done."""

    def __init__(self, folder):
        self.paths = [os.path.join(folder, name) for name in sorted(os.listdir(folder))]
        self.digests = []
        for path in self.paths:
            with open(path, "rb") as f:
                self.digests.append(hashlib.sha1(f.read()).digest())

    def frame(self, number):
        with open(self.paths[number - 1], "rb") as f:
            return f.read()

    def drop(self):
        for path in self.paths:
            if os.path.exists(path):
                os.remove(path)


class References:
    """The PC program's frames for a session (the PC build's, on this
    machine), and the card's mixer's samples for a piece of music, made on
    the host when first asked for."""

    MUSIC_SECONDS = 90

    def __init__(self, pc_build, toolchain, folder):
        self.pc_build, self.toolchain, self.folder = os.path.abspath(pc_build), toolchain, folder
        self.lock = threading.Lock()
        self.pieces = {}

    def frames(self, session):
        """The PC program's frames on the session's script and seed."""
        program = os.path.join(self.pc_build, "pressorama")
        if not os.path.exists(program):
            return None, "no %s" % program
        out = os.path.join(self.folder, session.name, "pc-frames")
        os.makedirs(out, exist_ok=True)
        for name in os.listdir(out):
            os.remove(os.path.join(out, name))
        script = os.path.join(self.folder, session.name, "pc-input")
        with open(script, "w") as f:
            f.write(session.script)
        env = dict(os.environ, PRESS_DISPLAY="headless", PRESS_CLOCK="virtual", PRESS_INPUT_SCRIPT=script,
                   PRESS_CAPTURE_DIR=out, PRESS_CAPTURE_FORMAT="raw", SDL_AUDIODRIVER="dummy",
                   PRESS_POINTERCAL=os.path.join(self.folder, "pointercal"))
        env.pop("PRESS_SEED", None)
        env.update(session.env)
        if session.seed is not None:
            env["PRESS_SEED"] = str(session.seed)
        try:
            run = subprocess.run([program], env=env, cwd=self.pc_build, stdout=subprocess.PIPE,
                                 stderr=subprocess.STDOUT, timeout=300)
        except subprocess.TimeoutExpired:
            return None, "the PC program did not end within 300 s"
        if run.returncode != 0:
            return None, "the PC program ended with %d: %s" % (run.returncode, run.stdout[-500:])
        # What its emulated machine would not do, the device would have
        # done on other memory: no reference.
        refused = re.findall(rb"^emulated machine refused: (.*)$", run.stdout, re.M)
        if refused:
            return None, "the PC program's emulated machine refused %d operations, the first: %s" % (
                len(refused), refused[0].decode("latin-1"))
        return CapturedFrames(out), ""

    def music(self, name):
        with self.lock:
            if name not in self.pieces:
                self.pieces[name] = self.make_music(name)
            return self.pieces[name]

    def make_music(self, name):
        import runner

        pc = os.path.join(self.toolchain, "pc", "usr")
        config = subprocess.run([os.path.join(pc, "bin", "sdl-config"), "--cflags", "--static-libs"],
                                check=True, stdout=subprocess.PIPE, text=True).stdout.split()
        cflags = [option for option in config if option.startswith(("-I", "-D"))]
        libraries = [option for option in config if not option.startswith(("-I", "-D"))]
        program = runner.build_program(self.toolchain, self.folder, os.path.join(HERE, "standin", "music_reference.c"),
                                       *cflags, "-L" + os.path.join(pc, "lib"), "-lSDL_mixer", "-lmad", *libraries)
        out = os.path.join(self.folder, name + ".raw")
        run = subprocess.run(["qemu-arm", "-cpu", "ti925t", program, os.path.join(REPO, "assets", name), out,
                              str(self.MUSIC_SECONDS)], check=True, timeout=900, stdout=subprocess.PIPE, text=True)
        start = int(re.search(r"music starts at byte (\d+)", run.stdout).group(1))
        with open(out, "rb") as f:
            return f.read()[start:]
