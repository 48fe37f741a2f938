#!/usr/bin/env python3
"""Checks that every module's mutable globals have a reset beside them and
that the test reset reaches all of them (docs/architecture.md, "State").

Reads the built libraries with objdump, so it sees every global the
compiler kept, whatever its name or scope:
  - each object file that defines writable data also defines a reset
    (a function named Reset...State) that refers to every one of them, by
    itself or through the functions it calls (read from the relocations of
    the x86-64 disassembly);
  - each module has one reset, Reset<Module>State, that reaches a reset
    of every such object file;
  - the test reset refers to the module resets and to no per-file reset.

usage: check_module_state.py TEST_RESET_LIBRARY MODULE=LIBRARY...
"""
import re
import subprocess
import sys

# Writable data that is not state a test could leave behind, by symbol.
NOT_STATE = [
    # The run mode (real or virtual clock, window or headless) is the test
    # fixture's choice, kept across resets.
    (r"^platform::\(anonymous namespace\)::g(Virtual|RealStartUs)$", "run mode: the clock"),
    (r"^platform::pc::\(anonymous namespace\)::State\(\)::frontend$", "run mode: window or headless"),
    # Replaced and put back by whoever overrides it (a scoped fake).
    (r"^platform::\(anonymous namespace\)::g(Real)?Ops$", "process operations, scoped overrides"),
    (r"^platform::pc::\(anonymous namespace\)::gSink$", "window event sink, wired once"),
    (r"^platform::pc::\(anonymous namespace\)::(gSignalled|gPreviousErrorHandler|gWindowLost)$",
     "run mode: the end requests of the window and the signals"),
    # What the emulated machine refused, kept across its resets until the
    # test support takes it at each test's end (a reset would hide it).
    (r"^platform::pc::\(anonymous namespace\)::Refusals\(\)::record$", "refusals, taken by the test support"),
    # Filled once at static initialisation; a reset would lose them.
    (r"^\(anonymous namespace\)::g(Flushes|FlushCount|Flushing)$", "program-end flushes, registered at start"),
    (r"MonotonicMs\(\)::(lastWall|lastTicks|total)$", "a clock: only its differences are read"),
    (r"LzoReady\(\)::ready$", "library initialised once"),
    (r"Sines\(\)::table$", "table computed once"),
    # Counters that must never repeat within the process.
    (r"CreateFreshBeside\(.*\)::counter$", "unique names for the process"),
    # Scratch whose content never outlives one call.
    (r"::screenScratch$|GatherLine\(.*\)::line$|CmdDrawDot3D\(.*\)::point$|CmdDrawLine3D\(.*\)::(from|to)$"
     r"|DrawExplosionsAndCatch\(\)::live$",
     "scratch of one call"),
    (r"Recycled\(\)::numbers$", "free list of recycled numbers"),
    # Arrays kept for the next search of a grid of the same size; every
    # search first clears what the one before it touched.
    (r"KeptPlanner\(\)::planner$", "path planner's arrays, reused"),
    # Set once on the way out: the process ends right after it.
    (r"EndOnUncaughtException\(\)::ending$", "the last handler's guard, the process ends"),
    # The socket layer lives from nlInit to nlShutdown, which its users call.
    (r"^nlimpl::|^\(anonymous namespace\)::g(Threads|ThreadsLock|NextThread)$|^nlGetAllLocalAddr",
     "socket layer, nlInit to nlShutdown"),
    # Mapped once per process: the mapping outlives every display.
    (r"^\(anonymous namespace\)::gSecondFrameBuffer$", "second frame buffer, mapped once"),
    # Constants built at start (named kName).
    (r"(^|::)k[A-Z]\w*$", "constant"),
    # The C++ runtime's own.
    (r"^std::|^DW\.ref\.|^__tls_guard$|^guard variable", "C++ runtime"),
    # AddressSanitizer's markers beside each global in a sanitized build.
    (r"^__odr_asan\.|^__asan_|^___asan_gen_", "AddressSanitizer's own"),
]

RESET = re.compile(r"(?:^|::)(Reset\w*State)\(\)$")


def symbols(library):
    """{object: (writable data symbols, defined resets, referenced resets)}"""
    out = subprocess.run(["objdump", "-t", "-C", library], check=True, capture_output=True, text=True).stdout
    objects = {}
    current = None
    for line in out.splitlines():
        m = re.match(r"^(\S+\.o):\s+file format", line)
        if m:
            current = objects.setdefault(m.group(1), (set(), set(), set(), {}))
            continue
        if current is None or len(line) < 18:
            continue
        # value, 7 flag columns, section, size/alignment, name
        m = re.match(r"^([0-9a-f]+) (.{7}) (\S+)\s+([0-9a-f]+)\s+(.*)$", line)
        if not m:
            continue
        value, flags, section, size, name = m.groups()
        name = name.removeprefix(".hidden ")
        data, resets, used, places = current
        if section == "*UND*":
            r = RESET.search(name)
            if r:
                used.add(r.group(1))
        elif "F" in flags and section.startswith(".text"):
            r = RESET.search(name)
            if r and "g" in flags[:1]:
                resets.add(r.group(1))
        elif "O" in flags and re.match(r"^\.(bss|data|tbss|tdata)", section) and ".rel.ro" not in section:
            if not any(re.search(p, name) for p, _ in NOT_STATE):
                data.add(name)
                places[name] = (section, int(value, 16), max(int(size, 16), 1))
    return objects


def function_references(library, objects):
    """{object: {function: (data it refers to, functions it calls)}}"""
    out = subprocess.run(["objdump", "-dr", "-C", "--no-show-raw-insn", library], check=True, capture_output=True,
                         text=True).stdout
    refs = {}  # object -> {function: (data names, called functions)}
    obj = function = None
    pending = []  # relocations waiting for the next instruction's address
    lines = out.splitlines()

    def settle(next_address):
        for at, target, addend in pending:
            place = target
            if target.startswith("."):
                # Section-relative: the field's own place plus the addend
                # and the rest of the instruction give the offset.
                offset = addend + (next_address - at)
                place = next((n for n, (sec, v, sz) in objects[obj][3].items()
                              if sec == target and v <= offset < v + sz), None)
            if place is not None:
                refs[obj][function][0].add(place)
                refs[obj][function][1].add(place)
        pending.clear()

    for line in lines:
        m = re.match(r"^(\S+\.o):\s+file format", line)
        if m:
            if function is not None:
                settle(0)
            obj = m.group(1)
            refs.setdefault(obj, {})
            function = None
            continue
        m = re.match(r"^[0-9a-f]+ <(.*)>:$", line)
        if m and obj is not None:
            if function is not None:
                settle(0)
            function = m.group(1)
            refs[obj].setdefault(function, (set(), set()))
            continue
        if function is None:
            continue
        m = re.match(r"^\s+([0-9a-f]+): R_\w+\s+(.*?)(?:([+-])0x([0-9a-f]+))?$", line)
        if m:
            addend = int(m.group(4), 16) * (-1 if m.group(3) == "-" else 1) if m.group(4) else 0
            pending.append((int(m.group(1), 16), m.group(2), addend))
            continue
        m = re.match(r"^\s+([0-9a-f]+):\t(.*)$", line)
        if m:
            settle(int(m.group(1), 16))
            call = re.search(r"\b(?:call|jmp)\s+[0-9a-f]+ <(.*?)(?:\+0x[0-9a-f]+)?>$", m.group(2))
            if call and call.group(1) != function:
                refs[obj][function][1].add(call.group(1))
    return refs


def written_by(functions, starts):
    """The data the functions starts refer to, directly or through the
    functions they call, in any object of any library read."""
    seen = set()
    frontier = set(starts)
    while frontier:
        seen |= frontier
        frontier = {c for f in frontier for c in functions.get(f, ((), ()))[1] if c in functions} - seen
    return set().union(*(functions[f][0] for f in seen if f in functions))


def _calls_from(functions, start):
    """The functions the reset named start runs, itself included."""
    seen = set()
    frontier = {f for f in functions if RESET.search(f) and RESET.search(f).group(1) == start}
    while frontier:
        seen |= frontier
        frontier = {c for f in frontier for c in functions[f][1] if c in functions} - seen
    return seen


def main(argv):
    if len(argv) < 3:
        sys.exit(__doc__)
    failures = []
    test_reset_uses = set()
    for objects in [symbols(argv[1])]:
        for data, resets, used, _ in objects.values():
            test_reset_uses |= used
    modules = []
    functions = {}
    for spec in argv[2:]:
        module, library = spec.split("=", 1)
        objects = symbols(library)
        refs = function_references(library, objects)
        for table in refs.values():
            for name, (data, calls) in table.items():
                merged = functions.setdefault(name, (set(), set()))
                merged[0].update(data)
                merged[1].update(calls)
        modules.append((module, objects, refs))
    module_resets = set()
    for module, objects, refs in modules:
        with_state = {obj for obj, (data, _, _, _) in objects.items() if data}
        if not with_state:
            continue
        # Reset<Module>State, the module's name in any case.
        wanted = ("reset" + module + "state").lower()
        named = [r for _, resets, _, _ in objects.values() for r in resets if r.lower() == wanted]
        module_reset = named[0] if named else "Reset" + module[:1].upper() + module[1:] + "State"
        module_resets.add(module_reset)
        if not named:
            failures.append(f"{module}: no {module_reset}()")
        reached = _calls_from(functions, module_reset)
        for obj in sorted(with_state):
            data, resets, _, _ = objects[obj]
            if not resets:
                failures.append(f"{module}: {obj} defines {', '.join(sorted(data))} but no Reset...State()")
                continue
            own = {f for f in refs[obj] if RESET.search(f)}
            if not own & reached:
                failures.append(f"{module}: {module_reset} does not reach {', '.join(sorted(resets))} of {obj}")
            for missed in sorted(data - written_by(functions, own)):
                failures.append(f"{module}: {obj}: {', '.join(sorted(resets))} does not set {missed}")
    for missed in sorted(module_resets - test_reset_uses):
        failures.append(f"the test reset does not call {missed}")
    for extra in sorted(test_reset_uses - module_resets):
        failures.append(f"the test reset calls {extra}, not a module reset")
    for f in failures:
        print(f)
    if not failures:
        print(f"every global has a reset: {len(module_resets)} module resets")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
