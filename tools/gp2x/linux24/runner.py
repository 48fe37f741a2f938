#!/usr/bin/env python3
"""Runs GP2X programs on a real Linux 2.4 kernel under qemu-system-arm.

    runner.py run --kernel ZIMAGE --toolchain TC --work DIR PLAN.json
    runner.py suite --kernel ZIMAGE --toolchain TC --work DIR [--pc-build PC] BUILD [CARD]

`run` takes a plan: a JSON list of programs, each
    {"name": ..., "argv": [absolute path, args...], "env": {...}, "cwd": ...,
     "timeout": seconds, "files": [host paths the program needs],
     "expect": {"status": "exit 0" | "signal N" | "timeout",
                "output": [regular expressions its output must match]},
     "memory_mb": what it needs beside the kernel, "machine": a name,
     "icount": N (its machine's clock counts instructions, 2^N ns each),
     "gp2x": true (its machine is a GP2X: the device's memory, the stand-in's
             captures in WORK/MACHINE.gp2x), "gp2x_refresh": its panel's
     refresh in hertz ("79.8"; 60 when none says), "files_at": [[host path, path
     on the machine]...], "devices": [[name in /dev, "c", major, minor]...]}
A plan made in Python may also give "after": a function of (program, its
console lines, the machine's capture folder or None) returning more
problems and notes of what it found, run once the machine has finished.
`suite` makes the plan of tools/test.sh gp2x from a GP2X build folder (the
C library's tests, the frame-checksum sessions, the suite's other test
programs, less the programs and tests tools/gp2x/linux24/excuses.txt names,
and, when the card folder is given, the card program's sessions on GP2X
machines, held to the frames of the PC program built in PC: sessions.py)
and runs it.

Programs of one machine share one QEMU, one after another; machines run
at once, each on a core. A machine's initial RAM disk (ext2 revision 0) holds
our init (init.c, built with the GP2X toolchain), the programs at
their host paths (executables stripped), their files and /etc/programs; the
guest's memory is what the disk and the largest program need. init reports
over the serial console; this script reads that back. A program passes when
it ended as expected, and fails on any of:
- a system call the kernel lacks (the kernel's "missing system call" line);
- a thread killed by a signal while its process did not end with that
  signal (the kernel's "fatal signal" lines; SIGKILL is how init and the
  library end threads, and is left out);
- a blit or a frame shown outside the GP2X's upper memory (the stand-in's
  "blit refused" and "leaves the upper memory" lines): the device would
  have read or written whatever memory lies there, the kernel's;
- a zombie or a task still running after the program ended (init looks in
  /proc/PID/stat before anything is collected). A zombie of a process whose
  main thread died of a signal is left out: nothing of that process runs
  any more to collect the threads that ended with it, and 2.4 hands them
  to init, which collects them, on the device as here;
- a kernel oops or panic, or a machine that never said it finished.
"""
import argparse
import concurrent.futures
import json
import os
import re
import shutil
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.abspath(os.path.join(HERE, "..", "..", ".."))
MARK = "@@linux24@@ "
MISSING = re.compile(r"missing system call (\d+) \(0x[0-9a-f]+\): pid (\d+) tgid (\d+) \((.*)\)")
FATAL = re.compile(r"fatal signal (\d+): pid (\d+) tgid (\d+) \((.*)\)")
GP2X_REFUSED = re.compile(r"gp2x: (blit refused: .*|frame \d+ shown at 0x[0-9a-f]+: its buffer leaves the upper memory)")
KERNEL_TROUBLE = re.compile(r"Oops|Unable to handle kernel|Internal error|kernel BUG|Kernel panic")
SIGKILL = 9
# Device nodes of the disk: the console, and what the card program opens.
DEVICES = [("console", "c", 5, 1), ("null", "c", 1, 3), ("zero", "c", 1, 5),
           ("ttyAM0", "c", 204, 16), ("tty", "c", 5, 0), ("mem", "c", 1, 1)]
BOOT_SECONDS = 30
GP2X_EPOCH = 1797379200  # 2026-12-16, the start of a machine whose clock counts instructions
GP2X_DISK_AT = 0x01000000  # 16 MiB: the disk must fit below 32 MiB beside the kernel


def run_tool(args, **kwargs):
    return subprocess.run(args, check=True, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, **kwargs)


def is_elf(path):
    with open(path, "rb") as f:
        return f.read(4) == b"\x7fELF"


def build_program(toolchain, work, source, *options):
    """A C program of ours for the machine, built with the GP2X toolchain
    into work once (again when its source is newer)."""
    program = os.path.join(work, os.path.splitext(os.path.basename(source))[0])
    if not os.path.exists(program) or os.path.getmtime(program) < os.path.getmtime(source):
        gcc = os.path.join(toolchain, "bin", "arm-linux-musleabi-gcc")
        run_tool([gcc, "-static", "-O2", "-Wall", "-Wextra", "-o", program, source, *options])
    return program


def build_init(toolchain, work):
    return build_program(toolchain, work, os.path.join(HERE, "init.c"))


def copy_in(root, path, at=None):
    """Copies a host file or folder into the disk, at the same path or at
    another (absolute) one."""
    target = root + (at or os.path.abspath(path))
    os.makedirs(os.path.dirname(target), exist_ok=True)
    if os.path.isdir(path):
        shutil.copytree(path, target, dirs_exist_ok=True, symlinks=False)
    elif not os.path.exists(target):
        shutil.copy2(path, target)
        if is_elf(target):
            subprocess.run(["arm-linux-gnueabi-strip", "--strip-debug", target], check=False)


def make_disk(machine, programs, init, work):
    root = os.path.join(work, machine + ".root")
    disk = os.path.join(work, machine + ".ext2")
    shutil.rmtree(root, ignore_errors=True)
    for folder in ("sbin", "etc", "dev", "proc", "tmp"):
        os.makedirs(os.path.join(root, folder))
    shutil.copy2(init, os.path.join(root, "sbin", "init"))
    lines = []
    for program in programs:
        placed = program.get("files_at", [])
        program_placed = any(program["argv"][0].startswith(at.rstrip("/") + "/") for _, at in placed)
        for path in ([] if program_placed else [program["argv"][0]]) + program.get("files", []):
            copy_in(root, path)
        for path, at in placed:
            copy_in(root, path, at)
        # init takes the first field that begins with "/" for the program.
        assert os.path.isabs(program["argv"][0]), "%s: the program's path must be absolute" % program["name"]
        fields = [program["name"], str(program["timeout"]), program.get("cwd", "/tmp")]
        fields += ["%s=%s" % item for item in sorted(program.get("env", {}).items())]
        fields += program["argv"]
        assert all("\t" not in f and "\n" not in f for f in fields), program["name"]
        lines.append("\t".join(fields))
    with open(os.path.join(root, "etc", "programs"), "w") as f:
        f.write("\n".join(lines) + "\n")
    # Names on loopback, as the device has them (the network tests open
    # "localhost").
    with open(os.path.join(root, "etc", "hosts"), "w") as f:
        f.write("127.0.0.1\tlocalhost\n")
    used_kb = int(run_tool(["du", "-sk", root]).stdout.split()[0])
    files = int(run_tool(["find", root]).stdout.count("\n"))
    # Room for what the programs write (temporary files, captures).
    blocks = used_kb + used_kb // 4 + 8192
    if os.path.exists(disk):
        os.remove(disk)
    run_tool(["mke2fs", "-q", "-F", "-r", "0", "-b", "1024", "-N", str(files + 2048), "-d", root, disk, str(blocks)])
    devices = DEVICES + sorted({tuple(d) for p in programs for d in p.get("devices", [])})
    commands = ["mkdir /dev/" + name for name in sorted({os.path.dirname(d[0]) for d in devices} - {""})]
    for name, kind, major, minor in devices:
        commands += ["cd " + os.path.dirname("/dev/" + name),
                     "mknod %s %s %d %d" % (os.path.basename(name), kind, major, minor),
                     "sif /dev/%s mode 02%s" % (name, "0666" if name != "mem" else "0600")]
    commands += ["sif /tmp mode 041777"]
    run_tool(["debugfs", "-w", "-f", "-", disk], input="\n".join(commands) + "\n")
    shutil.rmtree(root)
    return disk, blocks // 1024


def boot(kernel, disk, memory_mb, seconds, log, icount=None, gp2x_folder=None, gp2x_refresh=None):
    """Boots the machine and returns its console and how long it ran. A
    GP2X machine (gp2x_folder: where its captures go) has the device's
    memory: the kernel is told of the lower 32 MiB of memory_mb, and the
    upper 32 MiB at physical 0x02000000 are for /dev/mem; its panel
    refreshes at gp2x_refresh hertz (a text; None: 60)."""
    kernel_mb = 32 if gp2x_folder else memory_mb
    # A clock set from the host's makes every run a little different; one
    # that counts instructions from a fixed start repeats itself.
    clock = GP2X_EPOCH if icount is not None else int(time.time())
    command_line = ("console=ttyAM0 mem=%dM root=/dev/ram0 rw ramdisk_size=%d init=/sbin/init panic=1 hosttime=%d"
                    % (kernel_mb, os.path.getsize(disk) // 1024 + 1024, clock))
    args = ["qemu-system-arm", "-M", "integratorcp", "-cpu", "arm926", "-m", str(memory_mb),
            "-kernel", os.path.abspath(kernel), "-no-reboot", "-nographic", "-monitor", "none",
            "-audiodev", "none,id=silence"]
    if gp2x_folder:
        # QEMU would put the disk half way up the memory, above what the
        # kernel is told of: it goes where it would on a 32 MiB machine.
        assert GP2X_DISK_AT + os.path.getsize(disk) <= (kernel_mb - 4) << 20, "the disk does not fit below 32 MiB"
        args += ["-device", "loader,file=%s,addr=0x%x,force-raw=on" % (os.path.abspath(disk), GP2X_DISK_AT)]
        command_line += " initrd=0x%x,%d" % (GP2X_DISK_AT, os.path.getsize(disk))
    else:
        args += ["-initrd", os.path.abspath(disk)]
    if icount is not None:
        # The guest's clock counts its instructions, 2^icount ns each, and
        # skips ahead while the guest idles: its time no longer depends on
        # how busy the host is.
        args += ["-icount", "shift=%d,sleep=off" % icount]
    if gp2x_folder:
        # The stand-in writes the frames shown and the samples played into
        # files of the host (semihosting), in the folder QEMU runs in.
        os.makedirs(gp2x_folder, exist_ok=True)
        args += ["-semihosting-config", "enable=on,target=native"]
        command_line += " gp2x_capture=1"
        if gp2x_refresh is not None:
            command_line += " gp2x_refresh=" + gp2x_refresh
        if icount is not None:
            # An idle processor spins instead of waiting for an interrupt:
            # QEMU skipping an idle guest's clock ahead drops ticks of a
            # periodic timer (the sound card's fragments) when two fall due
            # in one skip.
            command_line += " nohlt"
    args += ["-append", command_line]
    started = time.monotonic()
    with open(log, "wb") as out:
        try:
            subprocess.run(args, stdin=subprocess.DEVNULL, stdout=out, stderr=subprocess.STDOUT, timeout=seconds,
                           check=False, cwd=gp2x_folder)
        except subprocess.TimeoutExpired:
            out.write(b"\n" + MARK.encode() + b"machine out of time\n")
    with open(log, "rb") as f:
        return f.read().decode("latin-1").replace("\r", ""), time.monotonic() - started


def judge(programs, console):
    """The result of each program from the machine's console."""
    sections = {}
    order = []
    current = None
    finished = False
    trouble = []
    for line in console.split("\n"):
        at = line.find(MARK)
        if at >= 0:
            words = line[at + len(MARK):].split()
            if words[:1] == ["start"] and len(words) > 1:
                current = words[1]
                order.append(current)
                sections[current] = {"output": [], "end": None, "zombies": [], "leftovers": [],
                                      "missing": [], "fatal": [], "refused": []}
            elif words[:1] == ["end"] and current:
                sections[current]["end"] = words[2:]
            elif words[:1] == ["zombie"] and current and len(words) >= 5:
                sections[current]["zombies"].append((int(words[2]), int(words[3]), " ".join(words[4:])))
            elif words[:1] == ["leftover"] and current:
                sections[current]["leftovers"].append(" ".join(words[2:]))
            elif words[:1] == ["finished"]:
                finished = True
            continue
        if KERNEL_TROUBLE.search(line) and not finished:
            trouble.append(line.strip())
        if current is None:
            continue
        section = sections[current]
        section["output"].append(line)
        m = MISSING.search(line)
        if m:
            section["missing"].append((int(m.group(1)), int(m.group(2)), int(m.group(3)), m.group(4)))
        m = FATAL.search(line)
        if m:
            section["fatal"].append((int(m.group(1)), int(m.group(2)), int(m.group(3)), m.group(4)))
        m = GP2X_REFUSED.search(line)
        if m:
            section["refused"].append(m.group(1))
    results = []
    for program in programs:
        name = program["name"]
        section = sections.get(name)
        problems = []
        if section is None:
            problems.append("never started" + (": " + "; ".join(trouble) if trouble else ""))
            results.append((program, problems, [], None))
            continue
        expect = program.get("expect", {})
        wanted = expect.get("status", "exit 0")
        end = section["end"]
        status = " ".join(end[:2]) if end and end[0] != "timeout" else ("timeout" if end else None)
        ms = int(end[-1]) if end and end[-2:-1] == ["ms"] else None
        if status is None:
            problems.append("did not end: " + ("; ".join(trouble) if trouble else "the machine stopped"))
        elif status != wanted:
            problems.append("ended with %s, expected %s" % (status, wanted))
        text = "\n".join(section["output"])
        for pattern in expect.get("output", []):
            if not re.search(pattern, text, re.M):
                problems.append("no output matching %r" % pattern)
        for number, pid, tgid, comm in section["missing"]:
            problems.append("system call %d, which Linux 2.4 lacks (pid %d, %s)" % (number, pid, comm))
        # Processes whose main thread died of a signal, and of which.
        killed = {(pid, signal) for signal, pid, tgid, comm in section["fatal"] if pid == tgid}
        for signal, pid, tgid, comm in section["fatal"]:
            if signal != SIGKILL and pid != tgid and (tgid, signal) not in killed:
                problems.append("thread %d of process %d (%s) died of signal %d; the process did not"
                                % (pid, tgid, comm, signal))
        for pid, tgid, comm in section["zombies"]:
            if tgid not in {process for process, _ in killed}:
                problems.append("zombie left: %d %s (thread group %d)" % (pid, comm, tgid))
        for refused in section["refused"]:
            problems.append("the GP2X would have reached outside its upper memory: " + refused)
        for leftover in section["leftovers"]:
            problems.append("still running after the end: " + leftover)
        for line in trouble:
            if line in text:
                problems.append("kernel: " + line)
        results.append((program, problems, section["output"], ms))
    return results, finished


def run_machine(machine, programs, kernel, init, work):
    disk, disk_mb = make_disk(machine, programs, init, work)
    need = max(p.get("memory_mb", 40) for p in programs)
    # The disk is in memory twice while it loads, then once beside the program.
    memory = max(2 * disk_mb + 8, disk_mb + need + 8)
    memory = min((memory + 7) // 8 * 8, 256)
    gp2x = any(p.get("gp2x") for p in programs)
    if gp2x:
        memory = 64  # the GP2X's: 32 MiB for the kernel, 32 above it
    seconds = BOOT_SECONDS + sum(p["timeout"] + 5 for p in programs)
    icount = max((p["icount"] for p in programs if "icount" in p), default=None)
    folder = os.path.join(work, machine + ".gp2x") if gp2x else None
    refresh = next((p["gp2x_refresh"] for p in programs if "gp2x_refresh" in p), None)
    console, elapsed = boot(kernel, disk, memory, seconds, os.path.join(work, machine + ".log"), icount, folder,
                            refresh)
    results, finished = judge(programs, console)
    # Checks of a program's own, on what the machine left (its captures),
    # with what they found.
    checked = []
    for program, problems, output, ms in results:
        more, notes = [], []
        if "after" in program:
            try:
                more, notes = program["after"](program, output, folder)
            except Exception as e:  # a check that cannot run fails its program, not the run
                more = ["its checks could not run: %s: %s" % (type(e).__name__, e)]
        checked.append((program, problems + more, output, ms, notes))
    return machine, checked, finished, elapsed, memory, disk_mb


def run_plan(plan, kernel, toolchain, work, verbose=False):
    """Runs the plan's machines and prints how each program did; returns
    whether all passed, and each program's name with its problems."""
    os.makedirs(work, exist_ok=True)
    init = build_init(toolchain, work)
    machines = {}
    for program in plan:
        machines.setdefault(program.get("machine", program["name"]), []).append(program)
    failed = passed = 0
    problems_of = {}
    started = time.monotonic()
    workers = max(1, min(len(machines), int(os.environ.get("PRESS_LINUX24_QEMUS", "4"))))
    with concurrent.futures.ThreadPoolExecutor(workers) as pool:
        jobs = [pool.submit(run_machine, name, programs, kernel, init, work) for name, programs in machines.items()]
        for job in concurrent.futures.as_completed(jobs):
            machine, results, finished, elapsed, memory, disk_mb = job.result()
            print("=== linux 2.4: machine %s (%d MiB, disk %d MiB): %.0f s%s"
                  % (machine, memory, disk_mb, elapsed, "" if finished else ", did not finish"))
            for program, problems, output, ms, notes in results:
                problems_of[program["name"]] = problems
                took = "" if ms is None else " (%.1f s)" % (ms / 1000)
                print("%s %s%s" % ("FAIL" if problems else "ok  ", program["name"], took))
                for note in notes:
                    print("    " + note)
                if problems:
                    failed += 1
                    for problem in problems:
                        print("    " + problem)
                    tail = [l for l in output if l.strip()][-40:]
                    print("    --- its last console lines:")
                    for line in tail:
                        print("    | " + line)
                else:
                    passed += 1
                    if verbose:
                        for line in output:
                            print("    | " + line)
            sys.stdout.flush()
    print("=== linux 2.4: %.0f s in all" % (time.monotonic() - started))
    print("linux24: %d passed, %d failed" % (passed, failed))
    return failed == 0, problems_of


def excuses():
    names = {}
    with open(os.path.join(HERE, "excuses.txt")) as f:
        for line in f:
            line = line.split("#", 1)[0].strip()
            if line:
                name, _, why = line.partition(" ")
                names[name] = why.strip()
    return names


def suite_plan(build, card, pc_build, toolchain, work):
    """The programs tools/test.sh gp2x runs on the kernel."""
    build = os.path.abspath(build)
    excused = excuses()
    # As ctest gives them.
    env = {"GTEST_COLOR": "no", "SDL_AUDIODRIVER": "dummy", "PRESS_DISPLAY": "headless"}
    # An excused test (Suite.Name) is left out of every program: gtest
    # ignores names a program does not have.
    tests = sorted(name for name in excused if "." in name)
    left_out = ":".join(tests)
    plan = []
    programs = sorted(f for f in os.listdir(build) if f.endswith("_tests") and os.access(os.path.join(build, f), os.X_OK))
    for name in programs:
        if name in excused:
            continue
        entry = {"name": name, "argv": [os.path.join(build, name)], "env": dict(env), "cwd": "/tmp",
                 "timeout": 900, "files": [], "memory_mb": 96}
        if left_out:
            entry["env"]["GTEST_FILTER"] = "-" + left_out
        if name == "gfx2d_tests":
            entry["files"].append(os.path.join(REPO, "assets"))
        if name in ("game_tests", "net_tests"):
            # Their frame captures and downloads outgrow what the RAM disk
            # has free: their temporary folder is in memory (/ram). (The
            # file tests stay on ext2, where they pass; ramfs differs.)
            entry["env"]["TMPDIR"] = "/ram"
            entry["cwd"] = "/ram"
        if name == "files_tests":
            # Archive.MemberTooLargeForMemoryFailsNormally packs 200 MiB of
            # zeros in the test process itself before it limits a child.
            entry["memory_mb"] = 232
        if name == "game_tests":
            # The game's tests start the built PC program as a child, headless
            # on virtual time, and keep its frames in their temporary folder,
            # in memory.
            entry["memory_mb"] = 224
            checksums = os.path.join(REPO, "tests", "game", "frame_checksums")
            entry["files"] += [os.path.join(build, "pressorama"), os.path.join(REPO, "assets"), checksums]
            # The program finds its assets beside itself: the build stages
            # them there.
            entry["files"] += [os.path.join(build, asset) for asset in sorted(os.listdir(os.path.join(REPO, "assets")))]
            # The frame-checksum sessions, each on a machine of its own with
            # room for every frame it captures (320 x 240 x 2 bytes) beside
            # two programs that each fill the emulated 32 MiB of upper memory
            # (the test's and the child's), held to the stored x86 checksums.
            # The rest of game_tests on another.
            for stored in sorted(os.listdir(checksums)):
                session = stored[:-len(".txt")]
                with open(os.path.join(checksums, stored)) as f:
                    frames = sum(1 for _ in f)
                plan.append(dict(entry, name="game_tests-frames-" + session, env=dict(entry["env"]),
                                 argv=entry["argv"] + ["--gtest_filter=Sessions/FrameChecksums.*/" + session],
                                 memory_mb=160 + frames * 320 * 240 * 2 // (1 << 20)))
                plan[-1]["env"].pop("GTEST_FILTER", None)
            entry["env"]["GTEST_FILTER"] = "-" + ":".join(["Sessions/FrameChecksums.*"] + tests)
        if name == "gp2x_tests":
            # The C library's times (wake-ups, threads made beside busy
            # ones, a crash's end) are held to bounds in the guest's time, on
            # a machine of their own whose clock counts instructions (16 ns
            # each): they do not depend on the host's load. The rest of the
            # program runs at the host's pace.
            wakes = ":".join("Gp2xThreads." + name for name in (
                "AWaitingThreadSleepsAndWakesAtOnce", "AWaiterBesideABusyThreadRunsWithinATick",
                "CreateAndJoinBesideBusyThreads", "ACrashAfterTheMainThreadEndedEndsTheProgramAtOnce"))
            plan.append(dict(entry, name="gp2x_tests-wakes", env=dict(entry["env"], GTEST_FILTER=wakes), icount=4))
            entry["env"]["GTEST_FILTER"] = "-" + ":".join([wakes] + tests)
        plan.append(entry)
    if card:
        sys.path.insert(0, HERE)
        import sessions
        plan += sessions.plan(card, pc_build, toolchain, work)
    return plan


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("command", choices=["run", "suite"])
    parser.add_argument("--kernel", required=True)
    parser.add_argument("--toolchain", required=True)
    parser.add_argument("--work", required=True)
    parser.add_argument("--verbose", action="store_true")
    parser.add_argument("--only", help="suite: only the programs whose name matches this expression")
    parser.add_argument("--pc-build", help="suite: a build of the PC program, whose frames the card program's "
                        "sessions are held to (default: build/pc-reference)")
    parser.add_argument("paths", nargs="+")
    args = parser.parse_args()
    if args.command == "run":
        with open(args.paths[0]) as f:
            plan = json.load(f)
    else:
        plan = suite_plan(args.paths[0], args.paths[1] if len(args.paths) > 1 else None,
                          args.pc_build or os.path.join(REPO, "build", "pc-reference"), args.toolchain, args.work)
        if args.only:
            plan = [p for p in plan if re.search(args.only, p["name"])]
    passed, _ = run_plan(plan, args.kernel, args.toolchain, args.work, args.verbose)
    sys.exit(0 if passed else 1)


if __name__ == "__main__":
    main()
