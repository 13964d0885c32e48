#!/usr/bin/env python3
"""Checks that the subsystems under src/ are layered one way.

The subsystems are ordered from the bottom up (LAYERS below, as docs/architecture.md states it). Each is
a folder src/<name>/ holding the library vaskel_<name> and perhaps libraries of its own
subfolders (vaskel_smc_checkers in src/smc/checkers/, ...). The check reads every
CMakeLists.txt under src/ for the libraries, test programs and programs and the libraries
each names (its DEPENDS and TEST_DEPENDS and its target_link_libraries), and every source
file for its quoted includes "<folder>/...". It fails when

  - code of a library includes a header of a higher subsystem;
  - a file includes a header of another subsystem that its target does not name (a
    library's file: the library; a test's file: the library or its test program; a
    program's main file: the program);
  - a library names a library of a higher subsystem (but for the link cycles of LINK_CYCLES);
  - a library names a library of another subsystem whose headers it never includes.

Within a subsystem, its libraries include each other freely. Test code is every *_test.cpp
and every header that only the subsystem's own test code includes; it obeys the order too. A program is above
every library it links, so only the naming applies to it.

Usage: check_layers.py [SOURCE_DIR]   (default: the repository holding this script)
Exit status 0 when the layers hold, 1 with one line per fault otherwise.
"""

import os
import re
import sys

LAYERS = ["base", "dbm", "cdd", "tirna", "model", "vm", "compiler", "pipeline", "storage",
          "verifier", "simulator", "smc", "games", "learning", "check", "server"]
RANK = {name: rank for rank, name in enumerate(LAYERS)}

# Libraries that name a library above them for linking only, with the reason; each is a cycle
# still to be broken. The run-time model's System::prepare analyses the processes with the
# byte-code machine's read and write sets (model/expressions/read_write_sets.h declares
# makeReadWriteSets, vm defines it); no header of vm is included below it.
LINK_CYCLES = {("vaskel_model", "vaskel_vm")}

SOURCE_SUFFIXES = (".h", ".hpp", ".cpp", ".c", ".y", ".l")
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.MULTILINE)
COMMAND = re.compile(r"\b([A-Za-z_][A-Za-z0-9_]*)\s*\(")
KEYWORDS = {"PUBLIC", "PRIVATE", "INTERFACE", "STATIC", "SHARED", "MODULE", "OBJECT"}


class Target:
    def __init__(self, name, kind, folder, cmake_dir):
        self.name = name
        self.kind = kind            # "library", "tests" or "program"
        self.folder = folder        # the folder (relative to src/) whose files are its own
        self.cmake_dir = cmake_dir  # the folder (relative to src/) of its CMakeLists.txt
        self.names = set()          # the libraries it names
        self.files = set()          # the sources it lists by name (relative to src/)


def subsystem_of(path):
    """The subsystem of a path relative to src/ (its first component), or None."""
    head = path.split("/", 1)[0]
    return head if head in RANK else None


def commands(text):
    """The commands of a CMake file as (name, [arguments]); comments dropped."""
    text = re.sub(r"#[^\n]*", "", text)
    position = 0
    while True:
        match = COMMAND.search(text, position)
        if match is None:
            return
        depth, end = 1, match.end()
        while end < len(text) and depth > 0:
            depth += {"(": 1, ")": -1}.get(text[end], 0)
            end += 1
        yield match.group(1), text[match.end():end - 1].split()
        position = end


def arguments_after(arguments, keyword, keywords):
    """The values of a keyword argument of vaskel_subsystem."""
    values, taking = [], False
    for argument in arguments:
        if argument in keywords:
            taking = argument == keyword
        elif taking:
            values.append(argument)
    return values


def read_targets(src):
    found = []
    for directory, _, files in sorted(os.walk(src)):
        if "CMakeLists.txt" in files:
            cmake_dir = os.path.relpath(directory, src).replace(os.sep, "/")
            with open(os.path.join(directory, "CMakeLists.txt"), encoding="utf-8") as stream:
                found += [(cmake_dir, command, arguments) for command, arguments in commands(stream.read())]
    targets = {}
    # First the targets, then what they name: a library may be linked before it is declared.
    for cmake_dir, command, arguments in found:
        if command == "vaskel_subsystem" and arguments:
            folder = arguments[0]
            name = "vaskel_" + folder.replace("/", "_")
            keywords = {"DEPENDS", "SOURCES", "TEST_DEPENDS", "TEST_SOURCES"}
            library = targets.setdefault(name, Target(name, "library", folder, cmake_dir))
            library.names.update(arguments_after(arguments, "DEPENDS", keywords))
            tests = targets.setdefault(name + "_tests", Target(name + "_tests", "tests", folder, cmake_dir))
            tests.names.update(arguments_after(arguments, "TEST_DEPENDS", keywords))
            tests.names.add(name)
        elif command in ("add_library", "add_executable") and arguments:
            name = arguments[0]
            sources = [cmake_dir + "/" + a for a in arguments[1:] if a not in KEYWORDS and "$" not in a]
            if command == "add_executable":
                kind = "tests" if name.endswith("_tests") else "program"
            else:
                kind = "library"
            folder = os.path.dirname(sources[0]) if sources else cmake_dir
            target = targets.setdefault(name, Target(name, kind, folder, cmake_dir))
            target.files.update(sources)
    for cmake_dir, command, arguments in found:
        if command == "target_link_libraries" and arguments and arguments[0] in targets:
            targets[arguments[0]].names.update(a for a in arguments[1:] if a not in KEYWORDS)
    # A test program links its library and therefore everything the library names.
    for target in targets.values():
        if target.kind == "tests":
            library = targets.get(target.name[:-len("_tests")])
            if library is not None:
                target.names |= library.names
    return targets


def read_includes(src):
    """Every source file (relative to src/) with the project headers it includes."""
    includes = {}
    for directory, _, files in os.walk(src):
        for file in files:
            if file.endswith(SOURCE_SUFFIXES):
                path = os.path.join(directory, file)
                with open(path, encoding="utf-8", errors="replace") as stream:
                    found = INCLUDE.findall(stream.read())
                includes[os.path.relpath(path, src).replace(os.sep, "/")] = [
                    include for include in found if subsystem_of(include) is not None]
    return includes


def test_code(includes):
    """The test files and the headers that only test code of their own subsystem includes."""
    tests = {path for path in includes if path.endswith("_test.cpp")}
    includers = {}
    for path, found in includes.items():
        for include in found:
            includers.setdefault(include, set()).add(path)
    changed = True
    while changed:
        changed = False
        for header, by in includers.items():
            own = subsystem_of(header)
            if header not in tests and header in includes and by <= tests and \
                    all(subsystem_of(path) == own for path in by):
                tests.add(header)
                changed = True
    return tests


def owner_of(path, targets, tests):
    """The target whose code the file is: the one that lists it or the source beside the
    header, else the library of the innermost folder holding it (its test program for test
    code)."""
    stem = os.path.splitext(path)[0]
    for target in sorted(targets.values(), key=lambda t: t.name):
        if path in target.files or any(os.path.splitext(f)[0] == stem for f in target.files):
            return target
    libraries = [t for t in targets.values()
                 if t.kind == "library" and not t.files and (path + "/").startswith(t.folder + "/")]
    if not libraries:
        return None
    library = max(libraries, key=lambda t: len(t.folder))
    if path in tests:
        return targets.get(library.name + "_tests", library)
    return library


def library_subsystems(names, targets):
    """The subsystems of the project's libraries among the names."""
    found = {}
    for name in names:
        target = targets.get(name)
        if target is not None and target.kind == "library":
            subsystem = subsystem_of(target.folder)
            if subsystem is not None:
                found.setdefault(subsystem, set()).add(name)
    return found


def check(src):
    targets = read_targets(src)
    includes = read_includes(src)
    tests = test_code(includes)
    faults = []
    included = {}
    unnamed = {}
    for path in sorted(includes):
        owner = owner_of(path, targets, tests)
        own = subsystem_of(path)
        if owner is None or own is None:
            continue
        named = library_subsystems(owner.names, targets)
        for include in includes[path]:
            other = subsystem_of(include)
            if other == own:
                continue
            included.setdefault(owner.name, set()).add(other)
            if owner.kind != "program" and RANK[other] > RANK[own]:
                faults.append(f"{path}: includes {include}, but {other} is above {own}")
            elif other not in named:
                unnamed.setdefault((owner.name, other), path)
    for (name, other), path in sorted(unnamed.items()):
        faults.append(f"{name}: includes {other} (as {path} does) but names no library of it")
    for target in sorted(targets.values(), key=lambda t: t.name):
        own = subsystem_of(target.folder)
        if target.kind != "library" or own is None:
            continue
        for other, names in sorted(library_subsystems(target.names, targets).items()):
            if other == own:
                continue
            if {(target.name, name) for name in names} <= LINK_CYCLES:
                continue
            if RANK[other] > RANK[own]:
                faults.append(f"{target.name}: names {', '.join(sorted(names))} of {other}, which is above {own}")
            elif other not in included.get(target.name, set()):
                faults.append(f"{target.name}: names {', '.join(sorted(names))} but includes nothing of {other}")
    return faults


def main(arguments):
    root = arguments[1] if len(arguments) > 1 else os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
    src = os.path.join(root, "src")
    if not os.path.isdir(src):
        print(f"check_layers: no src/ folder in {root}", file=sys.stderr)
        return 2
    faults = check(src)
    for fault in faults:
        print(fault)
    if faults:
        print(f"check_layers: {len(faults)} fault(s); the order from the bottom up is: {', '.join(LAYERS)}")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
