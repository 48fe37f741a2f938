#!/usr/bin/env python3
"""Checks that every module's mutable globals have a reset beside them and
that the test reset reaches all of them (docs/architecture.md, "State").

Reads the built libraries with objdump, so it sees every global the
compiler kept, whatever its name or scope:
  - each object file that defines writable data also defines a reset
    (a function named Reset...State);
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
    # Filled once at static initialisation; a reset would lose them.
    (r"^\(anonymous namespace\)::g(Flushes|FlushCount|Flushing)$", "program-end flushes, registered at start"),
    (r"MonotonicMs\(\)::(lastWall|lastTicks|total)$", "a clock: only its differences are read"),
    (r"LzoReady\(\)::ready$", "library initialised once"),
    (r"Sines\(\)::table$", "table computed once"),
    # Counters that must never repeat within the process.
    (r"CreateFreshBeside\(.*\)::counter$", "unique names for the process"),
    # Scratch whose content never outlives one call.
    (r"::screenScratch$|GatherLine\(.*\)::line$|CmdDrawDot3D\(.*\)::point$|CmdDrawLine3D\(.*\)::(from|to)$",
     "scratch of one call"),
    (r"Recycled\(\)::numbers$", "free list of recycled numbers"),
    # The socket layer lives from nlInit to nlShutdown, which its users call.
    (r"^nlimpl::|^\(anonymous namespace\)::g(Threads|ThreadsLock|NextThread)$|^nlGetAllLocalAddr",
     "socket layer, nlInit to nlShutdown"),
    # Mapped once per process: the mapping outlives every display.
    (r"^\(anonymous namespace\)::gSecondFrameBuffer$", "second frame buffer, mapped once"),
    # The C++ runtime's own.
    (r"^std::|^DW\.ref\.|^__tls_guard$|^guard variable", "C++ runtime"),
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
            current = objects.setdefault(m.group(1), (set(), set(), set()))
            continue
        if current is None or len(line) < 18:
            continue
        # value, 7 flag columns, section, size/alignment, name
        m = re.match(r"^[0-9a-f]+ (.{7}) (\S+)\s+[0-9a-f]+\s+(.*)$", line)
        if not m:
            continue
        flags, section, name = m.groups()
        name = name.removeprefix(".hidden ")
        data, resets, used = current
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
    return objects


def main(argv):
    if len(argv) < 3:
        sys.exit(__doc__)
    failures = []
    test_reset_uses = set()
    for objects in [symbols(argv[1])]:
        for data, resets, used in objects.values():
            test_reset_uses |= used
    module_resets = set()
    for spec in argv[2:]:
        module, library = spec.split("=", 1)
        objects = symbols(library)
        with_state = {obj for obj, (data, _, _) in objects.items() if data}
        if not with_state:
            continue
        # Reset<Module>State, the module's name in any case.
        wanted = ("reset" + module + "state").lower()
        named = [r for _, resets, _ in objects.values() for r in resets if r.lower() == wanted]
        module_reset = named[0] if named else "Reset" + module + "State"
        module_resets.add(module_reset)
        # The resets the module reset reaches, following each object it
        # reaches to the resets that object calls.
        reached = set()
        frontier = {module_reset}
        while frontier:
            reached |= frontier
            found = set()
            for _, resets, used in objects.values():
                if resets & frontier:
                    found |= (used | resets)
            frontier = found - reached
        if not any(module_reset in resets for _, resets, _ in objects.values()):
            failures.append(f"{module}: no {module_reset}()")
        for obj in sorted(with_state):
            data, resets, _ = objects[obj]
            if not resets:
                failures.append(f"{module}: {obj} defines {', '.join(sorted(data))} but no Reset...State()")
            elif not resets & reached:
                failures.append(f"{module}: {module_reset} does not reach {', '.join(sorted(resets))} of {obj}")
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
