#!/usr/bin/env python3
"""make_view_area: a unit directory of 6 x 9 neighbouring level-19 tiles for the data service.

    make_view_area.py OUTDIR

Tiles of 512 map units from (2048000, 512000), column by column east, row by
row north. Every tile has area layers (type 7; type 8 with a many-point zigzag
and a shape seen at level 19 only) and a POI layer (type 3, ranked names). Tiles
(0,0) and (1,0) hold the road pair of the vectordata suite (road "Exact"
runs across their common edge); rows 3 to 8 hold tilegen's --road-grid of
6 x 6 tiles. Tile (3,1) also holds indoor building "B-27" of two floors, each
with an area and ranked POIs; tile (5,2) has no unit. Writes manifest.json and <key>.pb (protoc
--encode of the tilegen text) and prints
{"tiles": [{"col", "row", "cid", "rid", "bound", "kind"}...]} in grid order.
"""
import json
import os
import random
import subprocess
import sys
import tempfile

TOP = os.path.abspath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "..", "..", ".."))
sys.path.insert(0, os.path.join(TOP, "tools", "tilegen"))
import grid  # noqa: E402
import tilegen  # noqa: E402

X0, Y0, SIZE, COLS, ROWS = 2048000, 512000, 512, 6, 9
INDOOR, NODATA = (3, 1), (5, 2)
PROTO = os.path.join(TOP, "src", "app", "map", "protocol", "proto")
TILEGEN = os.path.join(TOP, "tools", "tilegen", "tilegen.py")
PAIR = os.path.join(TOP, "tests", "app", "map", "basemap", "vectordata", "data", "road_pair.json")


def area_layers(rng):
    """Type 7 (never thinned) and type 8 (thinned: a many-point zigzag
    simplified below the data level, a shape of level 19 only)."""
    zigzag = [[8 + 12 * k, 100 + (40 if k % 2 else 0) + rng.randint(0, 3)] for k in range(40)]
    zigzag += [[488, 400], [8, 400]]
    return [{"type": 7, "precision": 100, "sets": [{"feature_id": 31, "objects": [
                {"kind": "surface", "points": [[300, 420], [480, 420], [480, 500], [300, 500]],
                 "fields": {"style_id": 255}}]}]},
            {"type": 8, "precision": 100, "sets": [
                {"feature_id": 32, "objects": [{"kind": "surface3d", "points": zigzag, "fields": {"style_id": 255}}]},
                {"feature_id": 33, "objects": [
                    {"kind": "surface3d", "points": [[20, 20], [200, 20], [200, 90]], "fields": {"style_id": 64}},
                    {"kind": "surface3d", "points": [[20, 420], [200, 420], [200, 490]],
                     "fields": {"style_id": 255}}]}]}]


def poi_layer(rng, col, row):
    objs = []
    for k in range(4):
        objs.append({"kind": "poi", "at": [rng.randint(10, 500), rng.randint(10, 500)],
                     "name": "P%d_%d_%d" % (col, row, k),
                     "fields": {"style_id": 64 if k == 3 else 255, "rank": rng.randint(0, 99)}})
    return {"type": 3, "precision": 100, "sets": [{"feature_id": 41, "objects": objs[:2]},
                                                  {"feature_id": 42, "objects": objs[2:]}]}


def building(rng):
    """Building "B-27" with floors F1 (default) and F2: an area and three
    ranked POIs in two sets on each."""
    floors = []
    for k, name in enumerate(["F1", "F2"]):
        pois = [{"kind": "poi", "at": [rng.randint(10, 500), rng.randint(10, 500)], "name": "%s-%d" % (name, i),
                 "fields": {"style_id": 255, "rank": rng.randint(0, 99)}} for i in range(3)]
        floors.append({"name": name, "number": k, "layers": [
            {"type": 7, "precision": 100, "sets": [{"feature_id": 900 + k, "objects": [
                {"kind": "surface", "points": [[0, 0], [64, 0], [64, 64]], "fields": {"style_id": 255}}]}]},
            {"type": 3, "precision": 100, "sets": [{"feature_id": 41, "objects": pois[:1]},
                                                   {"feature_id": 42, "objects": pois[1:]}]}]})
    return {"id": "B-27", "default_floor": "F1", "floor_names": ["F1", "F2"], "floor_numbers": [0, 1],
            "outlines": [[[0, 0], [10, 0], [10, 10]]], "floors": floors}


def encode(txtpb):
    with open(txtpb, "rb") as f:
        return subprocess.run(["protoc", "--encode=pb.vevedu.vectordata.BlockUnitMessage", "-I", PROTO,
                               "vectordata.proto"], stdin=f, check=True, stdout=subprocess.PIPE).stdout


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    rng = random.Random(27)
    with open(PAIR, encoding="utf-8") as f:
        pair = json.load(f)["tiles"]
    roads = tilegen.road_grid_scene(COLS, 12, 5)["tiles"]
    tiles = {}
    for row in range(ROWS):
        for col in range(COLS):
            bound = [X0 + SIZE * col, Y0 + SIZE * (row + 1), X0 + SIZE * (col + 1), Y0 + SIZE * row]
            # Road layers first: their labels name the road layer by index 0.
            layers, kind = [], "plain"
            if row == 0 and col < 2:
                layers, kind = json.loads(json.dumps(pair[col]["layers"])), "pair"
                for label_set in layers[1]["sets"]:  # labels with positions, as the road grid's
                    for o in label_set["objects"]:
                        o["fields"].update({"position": [{"value1": 1, "value2": 255}], "position_mode": 2})
            elif row >= 3:
                layers, kind = list(roads[(row - 3) * COLS + col]["layers"]), "roads"
            layers += area_layers(rng) + [poi_layer(rng, col, row)]
            tiles[(col, row)] = {"bound": bound, "layers": layers, "kind": kind}
    tiles[INDOOR]["kind"] = "indoor"
    tiles[NODATA]["kind"] = "nodata"

    rect = [X0, Y0 + SIZE * ROWS, X0 + SIZE * COLS, Y0]
    ids, _ = grid.query(19, rect)
    assert len(ids) == COLS * ROWS
    units, listed = {}, []
    with tempfile.TemporaryDirectory() as work:
        order = sorted(tiles)
        scene = {"level": 19, "tiles": [{"bound": tiles[k]["bound"], "layers": tiles[k]["layers"]} for k in order]}
        with open(os.path.join(work, "area.json"), "w") as f:
            json.dump(scene, f)
        subprocess.run([sys.executable, TILEGEN, "--scene", os.path.join(work, "area.json"), "--out",
                        os.path.join(work, "area")], check=True, stdout=subprocess.DEVNULL)
        indoor = dict(tiles[INDOOR], level=19, indoor_buildings=[building(rng)])
        indoor.pop("kind")
        with open(os.path.join(work, "indoor.json"), "w") as f:
            json.dump(indoor, f)
        subprocess.run([sys.executable, TILEGEN, "--scene", os.path.join(work, "indoor.json"), "--proto-dir", PROTO,
                        "--out", os.path.join(work, "indoor")], check=True, stdout=subprocess.DEVNULL)
        encoded = {k: encode(os.path.join(work, "area_%d.txtpb" % i)) for i, k in enumerate(order)}
        encoded[INDOOR] = encode(os.path.join(work, "indoor.txtpb"))
    for i, t in enumerate(ids):
        col, row = (t["bound"][0] - X0) // SIZE, (t["bound"][3] - Y0) // SIZE
        listed.append({"col": col, "row": row, "cid": t["cid"], "rid": t["rid"], "bound": t["bound"],
                       "kind": tiles[(col, row)]["kind"]})
        if (col, row) == NODATA:
            continue
        units[t["cid"]] = 100 + i
        with open(os.path.join(out, t["cid"] + ".pb"), "wb") as f:
            f.write(encoded[(col, row)])
    with open(os.path.join(out, "manifest.json"), "w") as f:
        json.dump({"format": 4000, "units": units, "attribution": "test tiles"}, f)
    print(json.dumps({"tiles": listed}))
    return 0


if __name__ == "__main__":
    sys.exit(main())
