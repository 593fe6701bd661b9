"""tools/walkplan: the plan generator's tags, frames and long routes, and the
python coordinate converters."""
import math
import os
import struct
import subprocess
import sys
import tempfile
import unittest

TOP = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..")
sys.path.insert(0, os.path.join(TOP, "tools", "walkplan"))
sys.path.insert(0, os.path.join(TOP, "tests", "app", "walk", "guidance", "util"))
import geomath_ref  # noqa: E402
import make_walkplan  # noqa: E402
import walkcoord  # noqa: E402


def decode_raw(data):
    run = subprocess.run(["protoc", "--decode_raw"], input=data, stdout=subprocess.PIPE, check=True)
    return run.stdout.decode("utf-8", "replace")


def block(text, tag):
    """The inside of the first top-level `tag {` block of decode_raw text,
    dedented to the top level."""
    lines = text.splitlines()
    start = lines.index("%d {" % tag)
    end = lines.index("}", start)
    return "\n".join(line[2:] for line in lines[start + 1:end]) + "\n"


class GeneratorTest(unittest.TestCase):
    def test_names_floors_and_poi_names_carry_both_tags(self):
        desc = {
            "option": {"start": {"name": "S", "uid": "u", "pos": [1, 2]}, "end": [{"name_alt": "only2"}]},
            "indoor": [{"routes": [{"legs": [{"steps": [{"floor": "F1", "pois": [{"name": "P", "type": 1}]}]}]}]}],
        }
        text = decode_raw(make_walkplan.encode(desc))
        option = block(text, 3)
        start = block(option, 4)
        self.assertIn('1: "S"', start)
        self.assertIn('2: "S"', start)
        self.assertIn('3: "u"', start)
        end = block(option, 5)
        self.assertIn('2: "only2"', end)
        self.assertNotIn('1: "only2"', end)
        step = block(block(block(block(text, 5), 2), 3), 5)
        self.assertIn('7: "F1"', step)
        self.assertIn('5: "F1"', step)
        poi = block(step, 9)
        self.assertIn('4: "P"', poi)
        self.assertIn('1: "P"', poi)

    def test_shape_values_are_packed_zigzag_deltas(self):
        desc = {"routes": [{"legs": [{"steps": [{"shape": make_walkplan.shape([(100, 200), (200, 150)])}]}]}]}
        data = make_walkplan.encode(desc)
        # Five zeros then 100, 200, 100, -50 as zigzag varints.
        self.assertIn(bytes([0, 0, 0, 0, 0, 0xC8, 0x01, 0x90, 0x03, 0xC8, 0x01, 0x63]), data)

    def test_frame_holds_an_explicit_result_then_the_plan(self):
        plan = make_walkplan.encode({"option": {"spath_type": 1}})
        with tempfile.TemporaryDirectory() as tmp:
            desc = os.path.join(tmp, "d.json")
            with open(desc, "w") as f:
                f.write('{"option": {"spath_type": 1}}')
            out = os.path.join(tmp, "framed.bin")
            subprocess.run([sys.executable, os.path.join(TOP, "tools", "walkplan", "make_walkplan.py"), out, desc,
                            "--frame"], check=True)
            with open(out, "rb") as f:
                data = f.read()
        head_len = struct.unpack(">i", data[:4])[0]
        head = decode_raw(data[4:4 + head_len])
        payload = data[4 + head_len:]
        self.assertIn('3: "Result"', head)
        self.assertIn('3: "WalkPlan"', head)
        self.assertTrue(payload.startswith(bytes([0x08, 0x01, 0x10, 0x00])))
        self.assertEqual(payload[4:], plan)

    def test_serpentine_runs_the_asked_length_in_the_asked_steps(self):
        desc = make_walkplan.serpentine(6, 200)
        steps = desc["routes"][0]["legs"][0]["steps"]
        self.assertEqual(len(steps), 200)
        total = 0.0
        for st in steps:
            v, pts, x, y = st["shape"], [], 0, 0
            for i in range(5, len(v), 2):
                x, y = x + v[i], y + v[i + 1]
                pts.append((x / 100000.0, y / 100000.0))
            self.assertEqual(st["links"][-1]["end"], len(pts) - 1)
            total += sum(geomath_ref.earth(pts[i], pts[i + 1]) for i in range(len(pts) - 1))
        self.assertLess(abs(total - 6000.0), 6000.0 * 0.05)
        # Declared lengths add up to the route's, also when a step or a link
        # is no whole number of metres (33.3 m steps of 11.1 m links).
        for km, n in [(6, 200), (2, 60)]:
            steps = make_walkplan.serpentine(km, n)["routes"][0]["legs"][0]["steps"]
            self.assertEqual(sum(st["length"] for st in steps), km * 1000)
            self.assertEqual(sum(l["length"] for st in steps for l in st["links"]), km * 1000)
        # Five rows 250 m apart (matching needs rows far wider than GPS noise).
        north = (y - 4373000) * 1.112
        self.assertAlmostEqual(north, 1000.0, delta=5.0)


class WalkCoordTest(unittest.TestCase):
    def test_mercator_round_trips(self):
        for lon, lat in [(7.42, 43.73), (116.4, 39.9), (-0.1, 51.5)]:
            x, y = walkcoord.coordtrans("gcj02ll", "zq09mc", lon, lat)
            back = walkcoord.coordtrans("zq09mc", "gcj02ll", x, y)
            self.assertLess(abs(back[0] - lon), 1e-9)
            self.assertLess(abs(back[1] - lat), 1e-9)

    def test_offset_applies_only_inside_the_national_box(self):
        self.assertEqual(walkcoord.coordtrans("wgs84ll", "gcj02ll", 7.42, 43.73), (7.42, 43.73))
        moved = walkcoord.coordtrans("wgs84ll", "gcj02ll", 116.4, 39.9)
        self.assertGreater(math.hypot(moved[0] - 116.4, moved[1] - 39.9), 1e-4)
        self.assertIsNone(walkcoord.coordtrans("zq09mc", "gcj02ll", float("nan"), 0.0))


if __name__ == "__main__":
    unittest.main()
