#!/usr/bin/env python3
"""make_units: a unit directory of tilegen tiles for the data service.

    make_units.py OUTDIR --level L --rect LEFT,TOP,RIGHT,BOTTOM [--seeds N] [--missing K]
                  [--format 4000|2000] [--objects M] [--indoor FLOORS]

Takes the tiles grid.py gives for the view; the tiles but the last K get a unit
(tilegen seed i % N, encoded by protoc), stamp 100 + i. Writes manifest.json and
<key>.pb (with --indoor, the first tile's unit is a tilegen every-kind tile
whose indoor building has FLOORS floors); prints {"rids": [...], "keys": [...], "stamps": [... or null]}.
"""
import argparse
import json
import os
import subprocess
import sys
import tempfile

TOP = os.path.abspath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "..", "..", ".."))
sys.path.insert(0, os.path.join(TOP, "tools", "tilegen"))
import grid  # noqa: E402


def encoded_tile(seed, objects, level, work):
    prefix = os.path.join(work, "seed%d" % seed)
    subprocess.run([sys.executable, os.path.join(TOP, "tools", "tilegen", "tilegen.py"), "--seed", str(seed),
                    "--layers", "2", "--objects", str(objects), "--level", str(level), "--out", prefix],
                   check=True, stdout=subprocess.DEVNULL)
    proto = os.path.join(TOP, "src", "app", "map", "protocol", "proto")
    with open(prefix + ".txtpb", "rb") as f:
        return subprocess.run(["protoc", "--encode=pb.vevedu.vectordata.BlockUnitMessage", "-I", proto,
                               "vectordata.proto"], stdin=f, check=True, stdout=subprocess.PIPE).stdout


def indoor_tile(floors, objects, level, work):
    prefix = os.path.join(work, "indoor")
    proto = os.path.join(TOP, "src", "app", "map", "protocol", "proto")
    subprocess.run([sys.executable, os.path.join(TOP, "tools", "tilegen", "tilegen.py"), "--seed", "0", "--every-kind",
                    "--objects", str(objects), "--level", str(level), "--indoor-floors", str(floors),
                    "--proto-dir", proto, "--out", prefix], check=True, stdout=subprocess.DEVNULL)
    with open(prefix + ".txtpb", "rb") as f:
        return subprocess.run(["protoc", "--encode=pb.vevedu.vectordata.BlockUnitMessage", "-I", proto,
                               "vectordata.proto"], stdin=f, check=True, stdout=subprocess.PIPE).stdout


def main():
    p = argparse.ArgumentParser()
    p.add_argument("out")
    p.add_argument("--level", type=int, required=True)
    p.add_argument("--rect", required=True)
    p.add_argument("--seeds", type=int, default=2)
    p.add_argument("--missing", type=int, default=0)
    p.add_argument("--format", type=int, default=4000)
    p.add_argument("--objects", type=int, default=20)
    p.add_argument("--indoor", type=int, default=0)
    a = p.parse_args()
    rect = [int(v) for v in a.rect.split(",")]
    ids, _ = grid.query(a.level, rect, fmt=a.format)
    os.makedirs(a.out, exist_ok=True)
    with tempfile.TemporaryDirectory() as work:
        tiles = [encoded_tile(s, a.objects, a.level, work) for s in range(a.seeds)]
        indoor = indoor_tile(a.indoor, 4, a.level, work) if a.indoor > 0 else None
    units, stamps = {}, []
    for i, tile in enumerate(ids):
        if i >= len(ids) - a.missing:
            stamps.append(None)
            continue
        units[tile["cid"]] = 100 + i
        stamps.append(100 + i)
        with open(os.path.join(a.out, tile["cid"] + ".pb"), "wb") as f:
            f.write(indoor if indoor is not None and i == 0 else tiles[i % len(tiles)])
    with open(os.path.join(a.out, "manifest.json"), "w") as f:
        json.dump({"format": a.format, "units": units, "attribution": "test tiles"}, f)
    print(json.dumps({"rids": [t["rid"] for t in ids], "keys": [t["cid"] for t in ids], "stamps": stamps}))
    return 0


if __name__ == "__main__":
    sys.exit(main())
