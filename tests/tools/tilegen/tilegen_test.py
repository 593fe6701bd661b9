#!/usr/bin/env python3
"""tilegen: its coding helpers, and its units encoded by protoc and read back
with protoc --decode_raw against the manifest."""
import codecs
import json
import os
import re
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
TOP = os.path.normpath(os.path.join(HERE, "..", "..", ".."))
TILEGEN = os.path.join(TOP, "tools", "tilegen", "tilegen.py")
PROTO_DIR = os.path.join(TOP, "src", "app", "map", "protocol", "proto")
SCENE = os.path.join(TOP, "tests", "app", "map", "basemap", "vectordata", "data", "four_layers.json")

sys.path.insert(0, os.path.dirname(TILEGEN))
import tilegen  # noqa: E402


def decode_raw(data):
    """protoc --decode_raw output as a tree: {field: [value or subtree, ...]}."""
    out = subprocess.run(["protoc", "--decode_raw"], input=data, stdout=subprocess.PIPE, check=True).stdout
    root, stack = {}, []
    node = root
    for line in out.decode("utf-8", "replace").splitlines():
        line = line.strip()
        if line.endswith("{"):
            child = {}
            node.setdefault(int(line[:-1].strip()), []).append(child)
            stack.append(node)
            node = child
        elif line == "}":
            node = stack.pop()
        elif line:
            key, value = line.split(":", 1)
            node.setdefault(int(key), []).append(value.strip())
    return root


def signed(text):
    """A varint printed by --decode_raw (unsigned 64-bit) as int32/int64."""
    v = int(text)
    return v - (1 << 64) if v >= 1 << 63 else v


def packed(text):
    """The varints of a packed field that --decode_raw printed as a string."""
    data = codecs.escape_decode(text[1:-1].encode("ascii"))[0]
    values, v, shift = [], 0, 0
    for b in data:
        v |= (b & 0x7F) << shift
        shift += 7
        if not b & 0x80:
            values.append(signed(str(v)))
            v, shift = 0, 0
    return values


def generate(tmp, *args):
    prefix = os.path.join(tmp, "unit")
    subprocess.run([sys.executable, TILEGEN, *args, "--out", prefix, "--proto-dir", PROTO_DIR], check=True)
    with open(prefix + ".txtpb", "rb") as f:
        text = f.read()
    with open(prefix + ".manifest.json", encoding="utf-8") as f:
        manifest = json.load(f)
    data = subprocess.run(["protoc", "--encode=pb.vevedu.vectordata.BlockUnitMessage", "-I", PROTO_DIR,
                           "vectordata.proto"], input=text, stdout=subprocess.PIPE, check=True).stdout
    return text, data, manifest


class Coding(unittest.TestCase):
    def test_sign_in_bit_zero_round_trips(self):
        for n, coded in [(0, 0), (1, 2), (-1, 3), (512, 1024), (-70000, 140001)]:
            self.assertEqual(tilegen.sign_bit0(n), coded)
            self.assertEqual(tilegen.unsign_bit0(coded), n)

    def test_packed_values_take_their_width_and_msb_first_codes(self):
        data, codes = tilegen.pack_values([5, 300, 70000, 1 << 24, 7])
        self.assertEqual(data, bytes([5, 44, 1, 112, 17, 1, 0, 0, 0, 1, 7]))
        # widths 1, 2, 3, 4 -> codes 00 01 10 11; then 1 -> 00 in the top bits
        self.assertEqual(codes, bytes([0b00011011, 0b00000000]))

    def test_tile_units_follow_the_level(self):
        self.assertEqual(tilegen.tile_unit(18), 1)
        self.assertEqual(tilegen.tile_unit(16), 4)
        self.assertEqual(tilegen.tile_unit(10), 256)
        self.assertEqual(tilegen.tile_unit(19), 0.5)
        self.assertEqual(tilegen.tile_unit(20), 0.25)


class EncodedUnits(unittest.TestCase):
    def test_scene_unit_matches_its_manifest_through_decode_raw(self):
        with tempfile.TemporaryDirectory() as tmp:
            _, data, manifest = generate(tmp, "--scene", SCENE)
        raw = decode_raw(data)
        layers = raw[1]
        self.assertEqual(len(layers), len(manifest["layers"]))
        for layer, ml in zip(layers, manifest["layers"]):
            self.assertEqual(int(layer[1][0]), ml["type"])
            if ml["precision"]:
                self.assertEqual(int(layer[7][0]), ml["precision"])
            else:
                self.assertNotIn(7, layer)
            self.assertEqual(len(layer.get(2, [])), len(ml["sets"]))
            for s, ms in zip(layer.get(2, []), ml["sets"]):
                self.assertEqual(int(s[1][0]), ms["feature_id"])
                self.assertEqual(len(s.get(2, [])), len(ms["objects"]))
                for obj, mo in zip(s.get(2, []), ms["objects"]):
                    if "at" in mo:  # a POI member (5, or 21 for a user POI)
                        poi = obj[5 if mo["kind"] == "poi" else 21][0]
                        self.assertEqual([int(poi[1][0]), int(poi[2][0])], mo["at"])
        # Indoor buildings: each floor's data parses as a unit with the
        # manifest's layers (an empty floor has no data).
        buildings = raw[2]
        self.assertEqual(len(buildings), len(manifest["indoor_buildings"]))
        for b, mb in zip(buildings, manifest["indoor_buildings"]):
            self.assertEqual(len(b[1]), len(mb["floors"]))
            for floor, mf in zip(b[1], mb["floors"]):
                self.assertEqual(signed(floor[2][0]), mf["number"])
                data = floor[3][0]
                if mf["bytes"] == 0:
                    self.assertEqual(data, '""')
                else:
                    self.assertIsInstance(data, dict)
                    self.assertEqual(len(data.get(1, [])), len(mf["layers"]))
        des = buildings[0][2][0]
        self.assertEqual(des[13][0][1], ["12345678"])
        self.assertEqual(des[13][0][2], ["300"])
        self.assertEqual(packed(des[17][0]), [-1, 0, 1])
        self.assertEqual(packed(des[3][0][2][0]), [200, 400, 100, 0])

    def test_seeded_units_are_reproducible_and_dense(self):
        with tempfile.TemporaryDirectory() as tmp:
            text1, data, manifest = generate(tmp, "--seed", "11", "--layers", "3", "--objects", "150")
            text2, _, _ = generate(tmp, "--seed", "11", "--layers", "3", "--objects", "150")
            text3, _, _ = generate(tmp, "--seed", "12", "--layers", "3", "--objects", "150")
        self.assertEqual(text1, text2)
        self.assertNotEqual(text1, text3)
        raw = decode_raw(data)
        self.assertEqual(len(raw[1]), 3)
        for layer, ml in zip(raw[1], manifest["layers"]):
            count = sum(len(s.get(2, [])) for s in layer.get(2, []))
            self.assertEqual(count, 150)
            self.assertEqual(count, sum(len(s["objects"]) for s in ml["sets"]))

    def test_every_kind_unit_has_each_layer_type_and_a_building(self):
        with tempfile.TemporaryDirectory() as tmp:
            _, data, manifest = generate(tmp, "--seed", "3", "--every-kind", "--objects", "220",
                                         "--indoor-floors", "2")
        raw = decode_raw(data)
        types = [int(layer[1][0]) for layer in raw[1]]
        self.assertEqual(types, [t for t, _, _ in tilegen.EVERY_KIND])
        for layer, ml in zip(raw[1], manifest["layers"]):
            self.assertEqual(sum(len(s.get(2, [])) for s in layer.get(2, [])), 10)
            kinds = {o["kind"] for s in ml["sets"] for o in s["objects"]}
            self.assertEqual(len(kinds), 1)
        building = manifest["indoor_buildings"][0]
        self.assertEqual([f["name"] for f in building["floors"]], ["F1", "F2"])
        self.assertEqual(len(raw[2][0][1]), 2)

    def test_text_output_is_never_binary(self):
        with tempfile.TemporaryDirectory() as tmp:
            text, _, _ = generate(tmp, "--scene", SCENE)
        self.assertTrue(all(32 <= b < 127 or b in (9, 10) for b in text))
        self.assertTrue(re.search(rb'data: "(\\\d{3})+"', text))

    def test_bad_scenes_are_refused(self):
        with tempfile.TemporaryDirectory() as tmp:
            for scene in ({"layers": [{"type": 7, "sets": [{"objects": [{"kind": "nonsense"}]}]}]},
                          {"layers": [{"type": 3, "sets": [{"objects": [{"kind": "poi", "points": [[0, 0]]}]}]}]}):
                path = os.path.join(tmp, "bad.json")
                with open(path, "w", encoding="utf-8") as f:
                    json.dump(scene, f)
                proc = subprocess.run([sys.executable, TILEGEN, "--scene", path, "--out", os.path.join(tmp, "x")],
                                      stderr=subprocess.PIPE, check=False)
                self.assertNotEqual(proc.returncode, 0)
                self.assertIn(b"tilegen:", proc.stderr)

    def test_a_list_of_objects_writes_one_sub_message_each(self):
        scene = {"level": 18, "layers": [{"type": 25, "sets": [{"objects": [{"kind": "building3d", "fields": {
            "vertex_values": [2, 4, 6], "submesh": [{"value1": 0, "value2": 4}, {"value1": 2}],
            "texture": [{"data_length": 2, "data": "ab"}]}}]}]}]}
        with tempfile.TemporaryDirectory() as tmp:
            path = os.path.join(tmp, "scene.json")
            with open(path, "w", encoding="utf-8") as f:
                json.dump(scene, f)
            _, data, _ = generate(tmp, "--scene", path)
        building = decode_raw(data)[1][0][2][0][2][0][15][0]
        self.assertEqual([m.get(1) for m in building[5]], [["0"], ["2"]])
        self.assertEqual(building[5][0][2], ["4"])
        self.assertEqual(len(building[8]), 1)
        self.assertEqual(building[8][0][4], ['"ab"'])


class RoadScenes(unittest.TestCase):
    def test_grid_pieces_join_into_the_manifest_roads(self):
        with tempfile.TemporaryDirectory() as tmp:
            prefix = os.path.join(tmp, "grid")
            subprocess.run([sys.executable, TILEGEN, "--seed", "3", "--road-grid", "3", "--roads", "12",
                            "--out", prefix], check=True)
            with open(prefix + ".manifest.json", encoding="utf-8") as f:
                manifest = json.load(f)
            self.assertEqual(len(manifest["tiles"]), 9)
            pieces, points = [], set()
            for i, tile in enumerate(manifest["tiles"]):
                with open("%s_%d.txtpb" % (prefix, i), "rb") as f:
                    data = subprocess.run(["protoc", "--encode=pb.vevedu.vectordata.BlockUnitMessage", "-I",
                                           PROTO_DIR, "vectordata.proto"], input=f.read(), stdout=subprocess.PIPE,
                                          check=True).stdout
                raw = decode_raw(data) if data else {}
                lines = tile["layers"][0]["sets"][0]["objects"]
                labels = sum(len(s["objects"]) for s in tile["layers"][1]["sets"])
                self.assertEqual(labels, len(lines))
                self.assertEqual(len(raw.get(1, [])), 2 if data else 0)
                left, top, right, bottom = tile["bound"]
                self.assertEqual((right - left, top - bottom), (512, 512))
                for o in lines:
                    pieces.append(o["map_points"])
                    points.update(tuple(p) for p in o["map_points"])
            roads = manifest["roads"]
            self.assertEqual(sum(len(r["points"]) for r in roads), sum(len(p) for p in pieces) - len(pieces) +
                             len(roads))
            for r in roads:
                self.assertTrue(all(tuple(p) in points for p in r["points"]))
                self.assertTrue(all(a != b for a, b in zip(r["points"], r["points"][1:])))


class SceneUnitsTest(unittest.TestCase):
    """units.py: the city scene's tiles as a unit directory keyed as the grid keys them."""

    def test_each_tile_becomes_the_unit_of_its_grid_key_and_a_skipped_tile_none(self):
        scene = os.path.join(TOP, "tests", "data", "basemap", "city_scene.json")
        with tempfile.TemporaryDirectory() as out:
            printed = json.loads(subprocess.run(
                [sys.executable, os.path.join(TOP, "tools", "tilegen", "units.py"), "--scene", scene, "--out", out,
                 "--skip-tile", "3"], check=True, stdout=subprocess.PIPE).stdout)
            manifest = json.load(open(os.path.join(out, "manifest.json")))
            sys.path.insert(0, os.path.dirname(TILEGEN))
            import grid  # noqa: E402
            self.assertEqual(len(printed["tiles"]), 4)
            for i, t in enumerate(printed["tiles"]):
                ids, _ = grid.query(printed["level"], t["bound"])
                self.assertIn(t["cid"], [x["cid"] for x in ids if x["bound"] == t["bound"]])
                path = os.path.join(out, t["cid"] + ".pb")
                self.assertEqual(os.path.exists(path), i != 3, i)
                self.assertEqual(t["cid"] in manifest["units"], i != 3, i)
                if i != 3:
                    self.assertEqual(os.path.getsize(path), t["bytes"])
            self.assertEqual(manifest["bbox"], printed["bbox"])
            self.assertEqual(manifest["format"], 4000)


if __name__ == "__main__":
    unittest.main()
