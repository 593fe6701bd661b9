#!/usr/bin/env python3
"""Product code computes the same in every build: no cross-thread barrier
calls or processor counters, and a sanitizer condition only marks memory
for the sanitizer (it turns no cache, pool or kept block on or off). No
file of the walking engine grows past 1,500 lines."""
import os
import re
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
TOP = os.path.normpath(os.path.join(HERE, "..", ".."))
SRC = os.path.join(TOP, "src")

SANITIZER = re.compile(r"__SANITIZE_(ADDRESS|THREAD)__|(address|thread)_sanitizer")
CONDITION = re.compile(r"^\s*#\s*(if|ifdef|ifndef|elif|else|endif)\b(.*)")
DEFINE = re.compile(r"^\s*#\s*define\s+(\w+)")
SWITCHED = re.compile(r"cache|keep|kept|pool|spare", re.I)


def sources():
    for root, _, files in os.walk(SRC):
        for name in files:
            if name.endswith((".cpp", ".h", ".cc", ".hpp")):
                path = os.path.join(root, name)
                with open(path, encoding="utf-8", errors="replace") as f:
                    yield os.path.relpath(path, TOP), f.read()


def switched_lines(text):
    """Code lines under a sanitizer condition (or a macro one defines) that
    name a cache, a pool or kept blocks."""
    names, stack, found = set(), [], []
    for number, line in enumerate(text.splitlines(), 1):
        m = CONDITION.match(line)
        if m:
            word, rest = m.groups()
            if word in ("if", "ifdef", "ifndef"):
                stack.append(bool(SANITIZER.search(rest)) or any(re.search(r"\b%s\b" % n, rest) for n in names))
            elif word == "endif" and stack:
                stack.pop()
            continue
        if not any(stack):
            continue
        d = DEFINE.match(line)
        if d:
            names.add(d.group(1))
        if SWITCHED.search(line.split("//")[0]):
            found.append("%d: %s" % (number, line.strip()))
    return found


class PlainForms(unittest.TestCase):
    def test_no_barrier_calls_or_cycle_counters(self):
        found = [(p, w) for p, text in sources() for w in ("membarrier", "rdtsc") if w in text]
        self.assertEqual([], found)

    def test_sanitizer_conditions_switch_no_cache(self):
        found = {p: lines for p, text in sources() for lines in [switched_lines(text)] if lines}
        self.assertEqual({}, found)

    def test_walking_engine_files_stay_short(self):
        walk = os.path.join("src", "app", "walk")
        long = [(p, text.count("\n")) for p, text in sources() if p.startswith(walk) and text.count("\n") > 1500]
        self.assertEqual([], long)

    def test_the_check_sees_a_switched_cache(self):
        text = "#if defined(__SANITIZE_ADDRESS__)\n#define FAST_CACHE 0\n#endif\n#if FAST_CACHE\nKeep(p);\n#endif\n"
        self.assertEqual(["2: #define FAST_CACHE 0", "5: Keep(p);"], switched_lines(text))
        poison = "#if defined(__SANITIZE_ADDRESS__)\n#define POISON(p, n) ASAN_POISON_MEMORY_REGION(p, n)\n#endif\n"
        self.assertEqual([], switched_lines(poison))


if __name__ == "__main__":
    unittest.main()
