#!/usr/bin/env python3
"""Checks that programs can run on the GP2X: an ARM920T (ARMv4T, no FPU)
under Linux 2.4.25 with the old ARM ABI.

    syscalls.py scan PROGRAM...      the programs themselves
    syscalls.py strace LOG...        what they did under qemu-arm -strace

scan reads each program without running it:
  - one static ELF program for ARM, soft float, with no interpreter and no
    dynamic section; its build attributes say ARMv4T and no floating-point
    or SIMD unit;
  - its disassembly holds ARM-state code only, no instruction newer than
    ARMv4T, no coprocessor instruction, and system calls only in the old
    form, swi 0x900000+N, with N a call of Linux 2.4.25
    (linux_2_4_25_arm_syscalls.txt);
  - nothing in its code names the kernel's helper page, which 2.4 does not
    have: neither a literal or immediate of a helper's address nor the
    "mvn rX, #0xf000" that builds the page's top. (Data is not read: masks
    such as 0xffff0fff are common there.)

strace reads logs written by qemu-arm -strace (or QEMU_LOG=strace): every
system call in them must be one Linux 2.4.25 has.

Each failure is printed on a line of its own; the status is 1 if any.
"""

import argparse
import re
import subprocess
import sys
from pathlib import Path

HERE = Path(__file__).resolve().parent
# The entry points of the kernel's helper page (and its version word), which
# Linux 2.4 does not have: cmpxchg64, memory barrier, cmpxchg, get_tls.
HELPER_PAGE = (0xFFFF0F60, 0xFFFF0FA0, 0xFFFF0FC0, 0xFFFF0FE0, 0xFFFF0FFC)
OLD_ABI_BASE = 0x900000

# Mnemonics (without condition or size suffixes, as objdump prints them) of
# instructions ARMv4T does not have, and of every coprocessor instruction:
# the GP2X's user code has no coprocessor at all. (The long multiplies,
# smull, umull, smlal and umlal, are ARMv4T's; udf is the encoding every ARM
# core leaves undefined, the trap of __builtin_trap.)
NEWER_THAN_V4T = re.compile(
    r"^(clz|blx|bxj|ldrd|strd|pld|pldw|pli|bkpt|ldrex\w*|strex\w*|clrex|dmb|dsb|isb|sev|wfe|wfi|yield|"
    r"q(d?add|d?sub)\w*|smla[bt][bt]|smlaw[bt]|smlal[bt][bt]|smlald\w*|smlsl\w*|smul[bt][bt]|smulw[bt]|"
    r"smuad\w*|smusd\w*|smlad\w*|smlsd\w*|"
    r"smmul\w*|smmla\w*|smmls\w*|umaal|rev\w*|rbit|[su]xt\w*|pkh\w*|[su]sat\w*|sel|[su]h?add\w*|[su]h?sub\w*|"
    r"[su]q\w*|usad\w*|usada\w*|srs\w*|rfe\w*|cps\w*|setend|movw|movt|bfi|bfc|[su]bfx|mls|[su]div|"
    r"cbn?z|it\w*|tb[bh]|hvc|smc|eret)$")
COPROCESSOR = re.compile(r"^(cdp2?|ldc2?l?|stc2?l?|mcr2?|mrc2?|mcrr2?|mrrc2?|v\w+|f[a-z]+[sdx]|"
                         r"ldf\w*|stf\w*|lfm\w*|sfm\w*|w\w+|tm\w+|tb\w+|tex\w+|tins\w*|torc\w*|tandc\w*)$")
CONDITIONS = "(eq|ne|cs|hs|cc|lo|mi|pl|vs|vc|hi|ls|ge|lt|gt|le|al)?"


def tool(name):
    return f"arm-linux-gnueabi-{name}"


def syscall_table(socketcalls=False):
    """number -> name of 2.4.25's system calls, or of socketcall's calls."""
    table = {}
    for line in (HERE / "linux_2_4_25_arm_syscalls.txt").read_text().splitlines():
        line = line.split("#")[0].strip()
        if not line:
            continue
        number, name = line.split()
        if number.startswith("socketcall.") == socketcalls:
            table[int(number.split(".")[-1])] = name
    return table


def base_mnemonic(mnemonic):
    """The mnemonic without a condition code or the .w/.n width, as far as
    that tells two instructions apart."""
    m = mnemonic.split(".")[0]
    if NEWER_THAN_V4T.match(m) or COPROCESSOR.match(m):
        return m
    for base in ("svc", "swi", "mvn"):  # ("svc" itself ends like a condition)
        if re.match(base + CONDITIONS + "$", m):
            return base
    stripped = re.sub(CONDITIONS + "$", "", m)
    return stripped or m


def scan(program, faults, readelf, objdump):
    def fault(text):
        faults.append(f"{program}: {text}")

    header = subprocess.run([readelf, "-h", "-l", "-A", "-S", program], capture_output=True, text=True)
    if header.returncode != 0:
        fault("not an ELF program")
        return
    info = header.stdout
    if not re.search(r"Machine:\s+ARM$", info, re.M):
        fault("not an ARM program")
    if "soft-float ABI" not in info:
        fault("not built for the soft-float ABI")
    if "Requesting program interpreter" in info or re.search(r"^\s+INTERP\s", info, re.M):
        fault("asks for a program interpreter: not one static program")
    if re.search(r"^\s+DYNAMIC\s", info, re.M):
        fault("has a dynamic section: not one static program")
    arch = re.search(r"Tag_CPU_arch: (\S+)", info)
    if not arch or arch.group(1) not in ("v4", "v4T"):
        fault(f"built for {arch.group(1) if arch else 'no stated processor'}, not ARMv4T")
    for tag in ("Tag_FP_arch", "Tag_VFP_arch", "Tag_Advanced_SIMD_arch", "Tag_WMMX_arch", "Tag_MPextension_use"):
        if tag in info:
            fault(f"its attributes ask for a unit the processor lacks ({tag})")
    if re.search(r"Tag_ABI_VFP_args: VFP registers", info):
        fault("passes floating-point arguments in VFP registers")

    table = syscall_table()
    disassembly = subprocess.run([objdump, "-d", "-z", program], capture_output=True, text=True).stdout
    for line in disassembly.splitlines():
        m = re.match(r"^\s*([0-9a-f]+):\s+((?:[0-9a-f]{2,8}\s)+)\s*(\S+)\s*(.*)$", line)
        if not m:
            continue
        address, raw, mnemonic, operands = m.groups()
        if mnemonic in (".word", ".short", ".byte"):
            value = int(operands.split()[0], 0) if mnemonic == ".word" and operands else None
            if value in HELPER_PAGE:
                fault(f"{address}: the word {value:#x} names the kernel's helper page")
            continue
        if any(len(w) == 4 for w in raw.split()):
            fault(f"{address}: Thumb code ({mnemonic} {operands})")
            continue
        name = base_mnemonic(mnemonic)
        if NEWER_THAN_V4T.match(name):
            fault(f"{address}: {mnemonic} {operands}: not an ARMv4T instruction")
        elif COPROCESSOR.match(name):
            fault(f"{address}: {mnemonic} {operands}: a coprocessor instruction")
        elif name in ("svc", "swi"):
            number = int(operands.split()[0].lstrip("#"), 0) if operands else 0
            call = number - OLD_ABI_BASE
            if number < OLD_ABI_BASE:
                fault(f"{address}: {mnemonic} {operands}: a system call in the EABI form (number in r7)")
            elif call not in table:
                fault(f"{address}: {mnemonic} {operands}: system call {call}, which Linux 2.4.25 does not have")
        elif name == "mvn" and re.search(r"#61440\b|#0xf000\b", operands):
            fault(f"{address}: {mnemonic} {operands}: builds the address of the kernel's helper page")
        else:
            for literal in re.findall(r"#(-?(?:0x[0-9a-f]+|\d+))", operands):
                if (int(literal, 0) & 0xFFFFFFFF) in HELPER_PAGE:
                    fault(f"{address}: {mnemonic} {operands}: names the kernel's helper page")


# "PID name(args)": the indirect call prints the call it makes on the same
# line ("PID syscall(...)PID nanosleep(...) = 0"), so every one counts; a
# call of socketcall shows in capitals ("PID ACCEPT(...)"), or for some
# (shutdown) in small letters; Linux 2.4 has no call of its own by those
# names (and the scan holds the program to 2.4's numbers).
STRACE_CALL = re.compile(r"(?:^|\))(\d+) ([A-Za-z_][A-Za-z0-9_]*)\(")
STRACE_UNKNOWN = re.compile(r"(?:^|\))\d+ Unknown syscall (\d+)")


def check_strace(paths, faults):
    table = set(syscall_table().values())
    socketcalls = set(syscall_table(socketcalls=True).values())
    table |= {f"socketcall {name}" for name in socketcalls}
    seen = {}
    for path in paths:
        for line in Path(path).read_text(errors="replace").splitlines():
            for _, name in STRACE_CALL.findall(line):
                through_socketcall = name.isupper() or (name not in table and name in socketcalls)
                seen.setdefault(f"socketcall {name.lower()}" if through_socketcall else name, path)
            for number in STRACE_UNKNOWN.findall(line):
                seen.setdefault(f"unknown {number}", path)
    for name, path in sorted(seen.items()):
        if name not in table:
            faults.append(f"{path}: the system call {name}, which Linux 2.4.25 does not have")
    return sorted(seen)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--readelf", default=tool("readelf"))
    parser.add_argument("--objdump", default=tool("objdump"))
    parser.add_argument("what", choices=["scan", "strace"])
    parser.add_argument("paths", nargs="+")
    args = parser.parse_args()
    faults = []
    if args.what == "scan":
        for program in args.paths:
            scan(program, faults, args.readelf, args.objdump)
    else:
        calls = check_strace(args.paths, faults)
        print(f"system calls made: {' '.join(calls)}")
    for f in faults:
        print(f"FAIL: {f}")
    if faults:
        print(f"{len(faults)} fault(s)")
        return 1
    print(f"checked for Linux 2.4.25 on ARMv4T: {' '.join(args.paths) if len(args.paths) < 4 else f'{len(args.paths)} files'}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
