#!/usr/bin/env python3
"""make_area: a small area of map tiles for the data demo, made with tilegen.

    make_area.py OUTDIR [--check GOLDEN | --write-golden GOLDEN]

N x N neighbouring level-19 tiles of 512 map units from (2048000, 512000)
crossed by tilegen's named roads (--road-grid), each with a layer of ranked
POIs; the last tile has no unit. Writes OUTDIR/manifest.json and <key>.pb
(protoc --encode of the tilegen text) for the local data service and prints
{"level", "rect", "tiles": [{"cid", "rid", "bytes", "sha256"}...], "roads"}.
With --check the printed summary must equal GOLDEN (exit 1 otherwise).
"""
import argparse
import hashlib
import json
import os
import random
import subprocess
import sys
import tempfile

TOP = os.path.abspath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
sys.path.insert(0, os.path.join(TOP, "tools", "tilegen"))
import grid  # noqa: E402
import tilegen  # noqa: E402

X0, Y0, SIZE, N, LEVEL = 2048000, 512000, 512, 3, 19
PROTO = os.path.join(TOP, "src", "app", "map", "protocol", "proto")
TILEGEN = os.path.join(TOP, "tools", "tilegen", "tilegen.py")


def poi_layer(rng, index):
    objs = [{"kind": "poi", "at": [rng.randint(10, 500), rng.randint(10, 500)], "name": "Place %d.%d" % (index, k),
             "fields": {"style_id": 255, "rank": rng.randint(0, 99)}} for k in range(3)]
    return {"type": 3, "precision": 100, "sets": [{"feature_id": 41, "objects": objs}]}


def encode(txtpb):
    with open(txtpb, "rb") as f:
        return subprocess.run(["protoc", "--encode=pb.vevedu.vectordata.BlockUnitMessage", "-I", PROTO,
                               "vectordata.proto"], stdin=f, check=True, stdout=subprocess.PIPE).stdout


def make(out):
    os.makedirs(out, exist_ok=True)
    rng = random.Random(28)
    scene = tilegen.road_grid_scene(N, 6, 28)
    tiles = scene["tiles"]
    for i, t in enumerate(tiles):
        t["layers"] = list(t["layers"]) + [poi_layer(rng, i)]
    rect = [X0, Y0 + SIZE * N, X0 + SIZE * N, Y0]
    ids, _ = grid.query(LEVEL, rect)
    assert len(ids) == N * N
    with tempfile.TemporaryDirectory() as work:
        with open(os.path.join(work, "area.json"), "w") as f:
            json.dump({"level": LEVEL, "tiles": [{"bound": t["bound"], "layers": t["layers"]} for t in tiles]}, f)
        subprocess.run([sys.executable, TILEGEN, "--scene", os.path.join(work, "area.json"), "--out",
                        os.path.join(work, "area")], check=True, stdout=subprocess.DEVNULL)
        encoded = {tuple(t["bound"]): encode(os.path.join(work, "area_%d.txtpb" % i)) for i, t in enumerate(tiles)}
    units, listed = {}, []
    for i, t in enumerate(ids):
        listed_tile = {"cid": t["cid"], "rid": t["rid"]}
        if i + 1 < len(ids):
            data = encoded[tuple(t["bound"])]
            units[t["cid"]] = 100 + i
            with open(os.path.join(out, t["cid"] + ".pb"), "wb") as f:
                f.write(data)
            listed_tile.update({"bytes": len(data), "sha256": hashlib.sha256(data).hexdigest()})
        listed.append(listed_tile)
    with open(os.path.join(out, "manifest.json"), "w") as f:
        json.dump({"format": 4000, "units": units, "attribution": "generated tiles"}, f)
    roads = sorted({r["name"] for r in scene["roads"]})
    return {"level": LEVEL, "rect": rect, "tiles": listed, "roads": roads}


def main(argv):
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("out")
    p.add_argument("--check")
    p.add_argument("--write-golden")
    opts = p.parse_args(argv)
    summary = make(opts.out)
    text = json.dumps(summary, indent=1, sort_keys=True) + "\n"
    if opts.write_golden:
        with open(opts.write_golden, "w") as f:
            f.write(text)
    if opts.check:
        with open(opts.check) as f:
            golden = f.read()
        if golden != text:
            sys.stderr.write("make_area: the area differs from %s\n%s" % (opts.check, text))
            return 1
    print(json.dumps(summary))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
