#!/usr/bin/env python3
"""citygen: the frames of the lists, the version file text and the replies."""
import json
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

TOP = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", "..", ".."))
SCRIPT = os.path.join(TOP, "tools", "citygen", "citygen.py")


def run(*args):
    subprocess.run([sys.executable, SCRIPT] + list(args), check=True)


class CitygenTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp()

    def tearDown(self):
        shutil.rmtree(self.dir)

    def read(self, name):
        with open(os.path.join(self.dir, name), "rb") as f:
            return f.read()

    def test_lists_carry_their_frames(self):
        spec = json.dumps({"dver": 7, "records": [{"id": 1, "open": 1}], "deadtime": 600, "ver": 3})
        expected = {
            "DVDirectory": {"fver": 4000, "dver": 7, "cities": [{"id": 1, "open": 1}]},
            "DVSDirectory": {"fver": 1, "dver": 7, "cities": [{"id": 1, "open": 1}]},
            "DVIndoor": {"fver": 1000, "dver": 7, "citys": [{"id": 1, "open": 1}]},
            "DVOperation": {"result": {"error": 0}, "content": {"fver": 4000, "dver": 7, "deadtime": 600,
                                                                 "citys": [{"id": 1, "open": 1}]}},
            "DVTravel": {"result": {"error": 0}, "content": {"fver": 1, "dver": 7, "v_travel_dat": 0,
                                                              "citys": [{"id": 1, "open": 1}]}},
            "DVHotMap": {"ver": 3, "cities": [{"id": 1, "open": 1}]},
        }
        for name, frame in expected.items():
            run("cfg", name, "--json", spec, "--out", self.dir, "--svc")
            self.assertEqual(frame, json.loads(self.read(name + ".cfg_svc")), name)

    def test_version_text_is_compact_ordered_and_escaped(self):
        values = {"h": 3, "bardataver": -1, "assets": [{"path": 'mode_1/a"b\\c\x01.sty', "version": 2}]}
        run("version", "--json", json.dumps(values), "--out", self.dir)
        text = self.read("DVVersion.cfg").decode()
        self.assertTrue(text.startswith('{"d":0,"fv":4000,"gd":0,'))
        self.assertIn('"h":3,"bardataver":4294967295,', text)
        self.assertTrue(text.endswith('"assets":[{"path":"mode_1/a\\"b\\\\c\\u0001.sty","version":2}]}'))
        self.assertEqual(values["assets"][0]["path"], json.loads(text)["assets"][0]["path"])
        self.assertNotIn(" ", text)

    def test_replies_wrap_content_or_bar(self):
        out = os.path.join(self.dir, "r")
        run("reply", "bar", "--json", '{"version":"12"}', "--out", out, "--error", "1")
        self.assertEqual({"result": {"error": 1}, "bar": {"version": "12"}}, json.loads(self.read("r")))
        run("reply", "map", "--json", '{"v_cdx":1,"name":"Bühl"}', "--out", out)
        self.assertIn("Bühl".encode("utf-8"), self.read("r"))


if __name__ == "__main__":
    unittest.main()
