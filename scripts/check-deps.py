#!/usr/bin/env python3
"""Holds every #include of the tree to the module table of CMakeLists.txt.

Reads the vi_module(...) lines (one per module), gives every file under a
module's folders to that module (the deepest folder wins), resolves each
#include against the including file's folder and the modules' include roots,
and fails when a file includes a header of a module that its module does not
use (a header: only the modules it uses publicly), when a file belongs to no
module, when a header path is found under two roots, or when the table names
an unknown module or has a cycle. The folders must show the modules: a
module whose folder lies inside another module's folder says why, in a
comment on its line or the line above; no source sits directly in a folder
that only holds modules (FOLDERS_ONLY); and the base services include nothing
of the map (BASE_NOT_MAP).

tests/, bench/, tools/ and fuzz/ may include every module.

Usage: check-deps.py [--root DIR] [--graph]
  --graph  prints the module graph: the uses of each module as the table
           declares them, with the ones no include needs in brackets.
Exit status 0 when the tree follows the table, 1 otherwise.
"""
import argparse
import os
import re
import sys

USER_DIRS = ("tests", "bench", "tools", "fuzz")
SOURCE_EXTS = (".h", ".hpp", ".c", ".cc", ".cpp", ".inc")
LINE_RE = re.compile(r"^\s*vi_module\((.*)\)\s*(#.*)?$")
INCLUDE_RE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')
KEYWORDS = ("DIRS", "INCLUDE", "USES", "PRIVATE")
# Folders that hold only module folders.
FOLDERS_ONLY = ("src/app/map/basemap",)
# (folder, folder): no file under the first includes a header under the second.
BASE_NOT_MAP = (("src/app/base", "src/app/map"),)


class Module:
    def __init__(self, name, line):
        self.name = name
        self.line = line
        self.dirs = []
        self.include = []
        self.uses = []  # public and private together
        self.private = []  # only the module's sources may include these
        self.tests_only = False
        self.reason = ""  # the comment on its line or the line above


def read_table(root, errors):
    path = os.path.join(root, "CMakeLists.txt")
    modules = {}
    order = []
    with open(path, encoding="utf-8") as f:
        previous = ""
        for number, text in enumerate(f, 1):
            m = LINE_RE.match(text)
            above, previous = previous, text.strip()
            if not m:
                continue
            words = m.group(1).split()
            if not words:
                continue
            mod = Module(words[0], number)
            mod.reason = (m.group(2) or "").lstrip("# ").strip() or (above.lstrip("# ").strip() if above.startswith("#") else "")
            key = None
            for w in words[1:]:
                if w in KEYWORDS:
                    key = w
                elif w == "TESTS_ONLY":
                    mod.tests_only = True
                elif key == "DIRS":
                    mod.dirs.append(w.strip("/"))
                elif key == "INCLUDE":
                    mod.include.append(w.strip("/"))
                elif key in ("USES", "PRIVATE"):
                    mod.uses.append(w)
                    if key == "PRIVATE":
                        mod.private.append(w)
                else:
                    errors.append("CMakeLists.txt:%d: vi_module(%s): unexpected word %s" % (number, mod.name, w))
            if not mod.include:
                mod.include = ["src"]
            if mod.name in modules:
                errors.append("CMakeLists.txt:%d: module %s is declared twice" % (number, mod.name))
            modules[mod.name] = mod
            order.append(mod.name)
    if not modules:
        errors.append("CMakeLists.txt: no vi_module lines")
    return modules, order


def check_graph(modules, order, errors):
    for name in order:
        mod = modules[name]
        for u in mod.uses:
            if u not in modules:
                errors.append("CMakeLists.txt:%d: module %s uses %s, which no vi_module line declares"
                              % (mod.line, name, u))
            elif modules[u].tests_only and not mod.tests_only:
                errors.append("CMakeLists.txt:%d: module %s uses %s, which only tests, benchmarks and tools may use"
                              % (mod.line, name, u))
    # Depth-first search for a cycle, reported as a path.
    state = {}
    stack = []

    def visit(n):
        state[n] = 1
        stack.append(n)
        for u in modules[n].uses:
            if u not in modules:
                continue
            if state.get(u) == 1:
                cycle = stack[stack.index(u):] + [u]
                errors.append("CMakeLists.txt:%d: the module graph has a cycle: %s"
                              % (modules[u].line, " -> ".join(cycle)))
                return True
            if u not in state and visit(u):
                return True
        stack.pop()
        state[n] = 2
        return False

    for name in order:
        if name not in state and visit(name):
            break


def check_folders(root, modules, order, errors):
    """Folders that show the modules: nesting explained, module-only folders."""
    for name in order:
        mod = modules[name]
        for d in mod.dirs:
            for other in order:
                if other == name:
                    continue
                if any(d.startswith(o + "/") for o in modules[other].dirs) and not mod.reason:
                    errors.append("CMakeLists.txt:%d: module %s sits in %s, inside the folder of module %s: "
                                  "say why in a comment on its line or the line above" % (mod.line, name, d, other))
    for folder in FOLDERS_ONLY:
        base = os.path.join(root, folder)
        if not os.path.isdir(base):
            continue
        for fn in sorted(os.listdir(base)):
            if fn.endswith(SOURCE_EXTS) and os.path.isfile(os.path.join(base, fn)):
                errors.append("%s/%s: this folder holds only module folders: move the file into one" % (folder, fn))


def owner_table(modules):
    """(folder, module) pairs, deepest folder first."""
    pairs = [(d, m.name) for m in modules.values() for d in m.dirs]
    pairs.sort(key=lambda p: -len(p[0]))
    return pairs


def owner_of(rel, owners):
    for d, name in owners:
        if rel == d or rel.startswith(d + "/"):
            return name
    return None


def resolve(root, rel_file, quote, target, roots):
    """Paths (relative to root) the include can name; empty for outside headers."""
    if quote == '"':
        here = os.path.normpath(os.path.join(os.path.dirname(rel_file), target))
        if os.path.isfile(os.path.join(root, here)):
            return [here]
    found = []
    for r in roots:
        cand = os.path.normpath(os.path.join(r, target))
        if os.path.isfile(os.path.join(root, cand)):
            found.append(cand)
    if not found and target.endswith(".pb.h"):
        # Generated in the build tree, mirroring its schema's folder.
        found.append(os.path.normpath(os.path.join("src", target)))
    return found


def scan(root, modules, errors, used_edges):
    owners = owner_table(modules)
    roots = []
    for name in modules:
        for r in modules[name].include:
            if r not in roots:
                roots.append(r)
    top_dirs = sorted({d.split("/")[0] for m in modules.values() for d in m.dirs} | set(USER_DIRS))
    for top in top_dirs:
        base = os.path.join(root, top)
        if not os.path.isdir(base):
            continue
        for dirpath, dirnames, filenames in os.walk(base):
            dirnames[:] = sorted(d for d in dirnames if not d.startswith(".") and d != "__pycache__")
            for fn in sorted(filenames):
                if not fn.endswith(SOURCE_EXTS):
                    continue
                rel = os.path.relpath(os.path.join(dirpath, fn), root)
                user = top in USER_DIRS
                mod = None if user else owner_of(rel, owners)
                if not user and mod is None:
                    errors.append("%s: belongs to no module: add its folder to a vi_module line of CMakeLists.txt"
                                  % rel)
                    continue
                check_file(root, rel, mod, modules, owners, roots, errors, used_edges)


def check_file(root, rel, mod, modules, owners, roots, errors, used_edges):
    try:
        with open(os.path.join(root, rel), encoding="utf-8", errors="replace") as f:
            lines = f.readlines()
    except OSError as e:
        errors.append("%s: cannot read: %s" % (rel, e))
        return
    for number, text in enumerate(lines, 1):
        m = INCLUDE_RE.match(text)
        if not m:
            continue
        quote, target = m.group(1), m.group(2)
        found = resolve(root, rel, quote, target, roots)
        if len(found) > 1:
            errors.append("%s:%d: %s is found under two include roots (%s): rename one"
                          % (rel, number, target, ", ".join(found)))
            continue
        if not found or mod is None:
            continue
        for inner, outer in BASE_NOT_MAP:
            if rel.startswith(inner + "/") and found[0].startswith(outer + "/"):
                errors.append("%s:%d: includes %s: the base services include nothing under %s" % (rel, number, target, outer))
        other = owner_of(found[0], owners)
        if other is None or other == mod:
            continue
        used_edges.add((mod, other))
        if other not in modules[mod].uses:
            allowed = ", ".join(modules[mod].uses) or "no other module"
            errors.append("%s:%d: includes %s of module %s, but module %s may use only %s "
                          "(rule: vi_module(%s) at CMakeLists.txt:%d)"
                          % (rel, number, target, other, mod, allowed, mod, modules[mod].line))
        elif other in modules[mod].private and rel.endswith((".h", ".hpp", ".inc")):
            errors.append("%s:%d: includes %s of module %s, which module %s uses privately: only its sources "
                          "may include it (rule: vi_module(%s) at CMakeLists.txt:%d)"
                          % (rel, number, target, other, mod, mod, modules[mod].line))


def print_graph(modules, order, used_edges):
    print("module graph (uses; [unused] = declared, no include needs it yet):")
    for name in order:
        mod = modules[name]
        parts = []
        for u in mod.uses:
            parts.append(u if (name, u) in used_edges else "[%s]" % u)
        tag = " (tests only)" if mod.tests_only else ""
        print("  %-14s -> %s%s" % (name, " ".join(parts) or "-", tag))


def main(argv):
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--root", default=os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
    ap.add_argument("--graph", action="store_true")
    args = ap.parse_args(argv)
    root = os.path.abspath(args.root)
    errors = []
    modules, order = read_table(root, errors)
    check_graph(modules, order, errors)
    check_folders(root, modules, order, errors)
    used_edges = set()
    if not errors:
        scan(root, modules, errors, used_edges)
    if args.graph:
        print_graph(modules, order, used_edges)
    for e in errors:
        print("check-deps: " + e, file=sys.stderr)
    if errors:
        print("check-deps: %d include rule(s) broken" % len(errors), file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
