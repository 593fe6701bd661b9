#!/usr/bin/env python3
"""Finds test code that two folders of one test program define under the same name.

The folders under tests/ are linked into one program per area; a class or
inline function that two folders each define at namespace scope with the same
name is one definition to the linker, which keeps either copy silently (a
non-inline one fails the link instead). This lists the weak symbols that the
object files of two or more folders of a program define at different places,
at least one in a test file (not tests/support, not the engine). Put such
code in an anonymous namespace or give it a folder's name. (A shared header
whose inline code reads a macro each folder defines differently is the same
fault and cannot be seen here: such code must be static.)

  python3 scripts/check-test-odr.py <build dir> [program regex]
"""
import collections
import os
import re
import subprocess
import sys


def folder_objects(build, pattern):
    """Maps each test program to {folder object library: [object files]} from ninja's link commands."""
    out = subprocess.run(["ninja", "-C", build, "-t", "targets", "all"], capture_output=True, text=True,
                         check=True).stdout
    programs = sorted({line.split(":")[0] for line in out.splitlines() if re.match(r"^tests_[A-Za-z0-9_]+:", line)})
    programs = [p for p in programs if re.search(pattern, p)]
    result = {}
    for program in programs:
        cmds = subprocess.run(["ninja", "-C", build, "-t", "commands", program], capture_output=True,
                              text=True, check=True).stdout.splitlines()
        link = next((c for c in reversed(cmds) if " -o " + program + " " in c or c.endswith("-o " + program)), "")
        groups = collections.defaultdict(list)
        for word in link.split():
            m = re.match(r"^CMakeFiles/(test_[A-Za-z0-9_]+)\.dir/(.+\.o)$", word)
            if m:
                groups[m.group(1)].append(os.path.join(build, word))
        result[program] = groups
    return result


def weak_symbols(obj, lines=False):
    """Weak (inline, template, vtable) symbols an object defines; with lines, the source line of each."""
    args = ["nm", "--defined-only"] + (["-l"] if lines else []) + [obj]
    out = subprocess.run(args, capture_output=True, text=True).stdout
    symbols = {}
    for line in out.splitlines():
        parts = line.split(None, 3)
        if len(parts) < 3 or parts[1] not in ("W", "V"):
            continue
        symbols[parts[2]] = parts[3] if len(parts) > 3 else ""
    return symbols


# Symbols of the standard library, GoogleTest and the sanitizers are shared by every folder.
SHARED_PREFIXES = ("_ZNSt", "_ZSt", "_ZNKSt", "_ZN7testing", "_ZNK7testing", "_ZTVN7testing", "_ZTIN7testing",
                   "_ZTSN7testing", "_ZN9__gnu_cxx", "_ZNK9__gnu_cxx", "__", "_ZTVSt", "_ZTISt", "_ZTSSt")


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else "build"
    pattern = sys.argv[2] if len(sys.argv) > 2 else "."
    top = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    problems = 0
    # Names the engine itself defines come from its headers, not from a test.
    engine = set()
    for archive in ("libtavmomap_static.a", "libvihost.a"):
        path = os.path.join(build, archive)
        if os.path.exists(path):
            engine.update(weak_symbols(path))
    for program, groups in folder_objects(build, pattern).items():
        # A quick pass finds names defined by two or more folders; only the
        # objects holding one are read again for source lines.
        folders_of = collections.defaultdict(set)
        objects_of = collections.defaultdict(set)
        for folder, objects in groups.items():
            for obj in objects:
                for symbol in weak_symbols(obj):
                    if not symbol.startswith(SHARED_PREFIXES) and symbol not in engine:
                        folders_of[symbol].add(folder)
                        objects_of[symbol].add(obj)
        candidates = {s for s, f in folders_of.items() if len(f) > 1}
        defined = collections.defaultdict(dict)  # symbol -> {folder: location}
        for obj in sorted({o for s in candidates for o in objects_of[s]}):
            folder = re.search(r"CMakeFiles/(test_[A-Za-z0-9_]+)\.dir/", obj).group(1)
            for symbol, where in weak_symbols(obj, lines=True).items():
                if symbol in candidates:
                    defined[symbol].setdefault(folder, where)
        for symbol, folders in sorted(defined.items()):
            if len(folders) < 2:
                continue
            local = []
            for folder, where in folders.items():
                # Paths are relative to the build tree when ccache's base directory is set.
                source = where.rsplit(":", 1)[0] if where else ""
                if source and not os.path.isabs(source):
                    source = os.path.normpath(os.path.join(os.path.abspath(build), source))
                path = os.path.relpath(source, top) if source else ""
                if path.startswith("tests/") and not path.startswith("tests/support/"):
                    local.append("%s (%s)" % (folder, where.replace(top + "/", "")))
            # One shared header's definition is the same code for every folder;
            # two different places are two definitions under one name.
            places = {where.split("/tests/", 1)[-1] for where in folders.values()}
            if local and len(places) > 1:
                problems += 1
                name = subprocess.run(["c++filt", symbol], capture_output=True, text=True).stdout.strip()
                print("%s: %s defined by %s" % (program, name, ", ".join(sorted(folders))))
                for entry in local:
                    print("    " + entry)
    if problems:
        print("check-test-odr: %d name(s) defined by several folders of one test program" % problems)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
