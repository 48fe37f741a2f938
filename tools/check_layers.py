#!/usr/bin/env python3
"""Holds the code to the dependency table of the build.

The table (written by CMake, one line per module: name, folder, static
library, the modules its headers use, the modules only its code uses, the
lists comma-separated) is the only record of who may use whom. This checks:

- every project #include of a module's code names the module itself or one
  it uses; a header may name only the module itself or one its headers use;
- every symbol a module's library leaves undefined is defined in the library
  itself, in a module it uses, or in no module at all (a system library);
- no code outside the platform's folder tests a backend macro (PRESS_PLATFORM_*):
  the backends differ behind the platform's functions only.

Exit status 0 when all holds, 1 with one line per fault otherwise.
"""

import argparse
import os
import re
import shutil
import subprocess
import sys
from dataclasses import dataclass, field
from pathlib import Path

SOURCE_SUFFIXES = {".c", ".cc", ".cpp", ".h", ".hpp"}
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"', re.MULTILINE)
BACKEND_TEST = re.compile(r"^\s*#\s*(?:if|ifdef|ifndef|elif|elifdef|elifndef)\b[^\n]*\bPRESS_PLATFORM_[^\n]*",
                          re.MULTILINE)
# nm's symbol types that leave a symbol to be found elsewhere; weak
# references (w, v) may stay unresolved and are not counted.
UNDEFINED_TYPES = {"U"}
NOT_DEFINITIONS = {"U", "w", "v"}


@dataclass
class Module:
    name: str
    folder: Path  # relative to the source tree
    library: Path
    public: set = field(default_factory=set)
    private: set = field(default_factory=set)


def read_table(path):
    modules = {}
    for number, line in enumerate(Path(path).read_text().splitlines(), 1):
        if not line.strip():
            continue
        cells = line.split("\t")
        if len(cells) != 5:
            raise SystemExit(f"{path}:{number}: expected 5 tab-separated cells, found {len(cells)}")
        name, folder, library, public, private = cells

        def names(cell):
            return {n.removeprefix("press_") for n in cell.split(",") if n}

        modules[name] = Module(name, Path(folder), Path(library), names(public), names(private))
    for m in modules.values():
        for used in sorted((m.public | m.private) - modules.keys()):
            raise SystemExit(f"{path}: {m.name} uses {used}, which is not in the table")
    return modules


def source_files(root):
    for dirpath, _, files in os.walk(root):
        for f in sorted(files):
            if Path(f).suffix in SOURCE_SUFFIXES:
                yield Path(dirpath) / f


def check_includes(source_dir, modules):
    faults = []
    by_prefix = {m.folder.name: m for m in modules.values()}
    for m in modules.values():
        for path in source_files(source_dir / m.folder):
            allowed = {m.name} | m.public
            if path.suffix not in {".h", ".hpp"}:
                allowed |= m.private
            text = path.read_text(errors="replace")
            for match in INCLUDE.finditer(text):
                prefix = match.group(1).split("/", 1)[0]
                target = by_prefix.get(prefix)
                if target is None or target.name in allowed:
                    continue
                line = text.count("\n", 0, match.start()) + 1
                user = f"{m.name}'s headers do" if target.name in m.private else f"{m.name} does"
                faults.append(f"{path.relative_to(source_dir)}:{line}: includes \"{match.group(1)}\", "
                              f"but {user} not use {target.name}")
    return faults


def check_backend_macros(source_dir, scanned, platform_folder):
    faults = []
    platform_root = (source_dir / platform_folder).resolve()
    for folder in scanned:
        for path in source_files(source_dir / folder):
            if path.resolve().is_relative_to(platform_root):
                continue
            text = path.read_text(errors="replace")
            for match in BACKEND_TEST.finditer(text):
                line = text.count("\n", 0, match.start()) + 1
                faults.append(f"{path.relative_to(source_dir)}:{line}: tests a backend macro outside "
                              f"{platform_folder}/: {match.group(0).strip()}")
    return faults


def symbols(nm, library):
    """(defined, undefined) external symbol names of a static library."""
    out = subprocess.run([nm, "-P", "-g", str(library)], check=True, capture_output=True, text=True).stdout
    defined, undefined = set(), set()
    for line in out.splitlines():
        cells = line.split()
        # Member headers ("lib.a[x.o]:") and blank lines carry no symbol.
        if len(cells) < 2 or line.endswith(":"):
            continue
        name, kind = cells[0], cells[1]
        if kind in UNDEFINED_TYPES:
            undefined.add(name)
        elif kind not in NOT_DEFINITIONS:
            defined.add(name)
    return defined, undefined


def demangled(names):
    tool = shutil.which("c++filt")
    if tool is None or not names:
        return dict(zip(names, names))
    out = subprocess.run([tool], input="\n".join(names), check=True, capture_output=True, text=True).stdout
    return dict(zip(names, out.splitlines()))


def check_symbols(nm, modules):
    table = {name: symbols(nm, m.library) for name, m in modules.items()}
    definers = {}
    for name, (defined, _) in table.items():
        for s in defined:
            definers.setdefault(s, set()).add(name)
    found = []
    for m in modules.values():
        reachable = {m.name} | m.public | m.private
        for s in sorted(table[m.name][1] - table[m.name][0]):
            where = definers.get(s, set())
            if where and not where & reachable:
                found.append((m.name, s, sorted(where)))
    names = demangled([s for _, s, _ in found])
    return [f"{modules[user].library.name}: needs {names[s]} from {', '.join(where)}, but {user} does not use it"
            for user, s, where in found]


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--table", required=True, help="the module table CMake writes")
    parser.add_argument("--source-dir", required=True, type=Path)
    parser.add_argument("--nm", help="nm for the libraries' target (CMAKE_NM); without it no symbols are checked")
    parser.add_argument("--platform-folder", default="0-platform",
                        help="the only folder whose code may test a backend macro")
    parser.add_argument("--also-scan", nargs="*", default=[],
                        help="folders outside the modules searched for backend macros (tests, benchmarks)")
    args = parser.parse_args(argv)

    modules = read_table(args.table)
    faults = check_includes(args.source_dir, modules)
    scanned = sorted({m.folder.parts[0] for m in modules.values()} | set(args.also_scan))
    faults += check_backend_macros(args.source_dir, scanned, args.platform_folder)
    if args.nm:
        faults += check_symbols(args.nm, modules)
    for fault in faults:
        print(fault)
    if faults:
        print(f"{len(faults)} dependency fault(s) against {args.table}")
        return 1
    print(f"{len(modules)} modules hold to {args.table}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
