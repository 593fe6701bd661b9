#!/usr/bin/env python3
"""citygen patch: packages the merge could not rebuild are refused with a reason."""
import json
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

TOP = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", "..", ".."))
SCRIPT = os.path.join(TOP, "tools", "citygen", "citygen.py")
NAMES = ["Rue Grimaldi", "Place d'Armes", "Avenue de la Costa", "Boulevard des Moulins"] * 2


class PatchTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp()
        self.files = {}
        for u in range(4):
            path = os.path.join(self.dir, "u%d.pb" % u)
            with open(path, "wb") as f:
                f.write(("unit %d " % u).encode("ascii") * 80)
            self.files["0,0,0,0,%d" % u] = path

    def tearDown(self):
        shutil.rmtree(self.dir)

    def package(self, name, **extra):
        spec = {"city": 1, "index_bound": [0, 0, 4096, 4096], "min_level": 11, "max_level": 17,
                "layers": [{"data_level": 15, "span": 7, "dims": [1, 1, 1, 1, 1, 1, 2, 2]}],
                "units": {"cell_stamps": True, "files": self.files}}
        spec.update(extra)
        path = os.path.join(self.dir, name)
        subprocess.run([sys.executable, SCRIPT, "dat", "--json", json.dumps(spec), "--out", path], check=True)
        return path

    def patch(self, old, new):
        out = os.path.join(self.dir, "city.patch")
        done = subprocess.run([sys.executable, SCRIPT, "patch", "--old", old, "--new", new, "--out", out],
                              capture_output=True, text=True)
        return done.returncode, done.stderr, os.path.exists(out)

    def test_refusals_name_their_reason(self):
        with_names = self.package("names.dat", names=NAMES)
        cases = [
            ("old without names", self.package("bare.dat"), with_names, "no name set"),
            ("a decoy between units and names", with_names, self.package("decoy.dat", names=NAMES, info_entries=2),
             "more than info"),
            ("names that do not shrink", self.package("short.dat", names=["A"]),
             self.package("short2.dat", names=["B"]), "fewer bytes"),
        ]
        for name, old, new, reason in cases:
            code, err, written = self.patch(old, new)
            self.assertEqual(1, code, name)
            self.assertIn(reason, err, name)
            self.assertFalse(written, name)


if __name__ == "__main__":
    unittest.main()
