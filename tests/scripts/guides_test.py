#!/usr/bin/env python3
"""The guides under docs/ stay short and name every folder of src/ and tests/support."""
import os
import re
import unittest

TOP = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
GUIDES = ("map.md", "walk.md", "base.md", "tests.md")


def read(rel):
    with open(os.path.join(TOP, rel), encoding="utf-8") as f:
        return f.read()


def folders(top):
    out = []
    for dirpath, dirnames, _ in os.walk(os.path.join(TOP, top)):
        dirnames[:] = sorted(d for d in dirnames if not d.startswith(".") and d != "__pycache__")
        out.extend(os.path.relpath(os.path.join(dirpath, d), TOP) for d in dirnames)
    return out


class Guides(unittest.TestCase):
    def test_each_guide_is_one_screen_of_at_most_120_lines(self):
        for g in GUIDES:
            with self.subTest(g):
                self.assertLess(len(read("docs/" + g).splitlines()), 120)

    def test_every_folder_of_src_and_tests_support_is_named_in_a_guide(self):
        text = "\n".join(read("docs/" + g) for g in GUIDES)
        for folder in folders("src") + folders("tests/support"):
            with self.subTest(folder):
                # The folder's path, not a longer one it begins.
                named = re.search(re.escape(folder) + r"(?![\w/-])", text) is not None
                self.assertTrue(named, "%s is named in no guide" % folder)

    def test_the_readme_is_short_and_links_every_guide(self):
        readme = read("README.md")
        self.assertLess(len(readme.splitlines()), 250)
        for g in GUIDES:
            self.assertIn("docs/" + g, readme)


if __name__ == "__main__":
    unittest.main()
