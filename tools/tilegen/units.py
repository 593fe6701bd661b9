#!/usr/bin/env python3
"""units: a tilegen scene with "tiles" as a unit directory for the local data service.

    units.py --scene SCENE.json --out DIR [--protoc protoc] [--skip-tile I]...

Runs tilegen on the scene, encodes each tile's unit with protoc and writes
DIR/<key>.pb (key: the tile id's store key at the scene's level, from grid.py)
and DIR/manifest.json ({"format": 4000, "units": {key: stamp}, "attribution",
"bbox"}). --skip-tile leaves tile I (scene order) without a unit. Prints
{"level", "bbox", "tiles": [{"cid", "bound", "bytes"}]} as JSON.
"""
import argparse
import json
import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import grid  # noqa: E402

PROTO = os.path.join(HERE, "..", "..", "src", "app", "map", "protocol", "proto")


def main(argv):
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("--scene", required=True)
    p.add_argument("--out", required=True)
    p.add_argument("--protoc", default="protoc")
    p.add_argument("--skip-tile", type=int, action="append", default=[])
    opts = p.parse_args(argv)
    with open(opts.scene, encoding="utf-8") as f:
        scene = json.load(f)
    level, tiles = scene["level"], scene["tiles"]
    os.makedirs(opts.out, exist_ok=True)
    units, listed = {}, []
    bbox = [min(t["bound"][0] for t in tiles), max(t["bound"][1] for t in tiles),
            max(t["bound"][2] for t in tiles), min(t["bound"][3] for t in tiles)]
    with tempfile.TemporaryDirectory() as work:
        plain = os.path.join(work, "scene.json")
        with open(plain, "w", encoding="utf-8") as f:
            json.dump({"level": level, "tiles": tiles}, f)
        subprocess.run([sys.executable, os.path.join(HERE, "tilegen.py"), "--scene", plain, "--out",
                        os.path.join(work, "t"), "--protoc", opts.protoc, "--proto-dir", PROTO], check=True,
                       stdout=subprocess.DEVNULL)
        for i, t in enumerate(tiles):
            ids, _ = grid.query(level, t["bound"])
            match = [x for x in ids if x["bound"] == t["bound"]]
            if len(match) != 1:
                sys.stderr.write("units: tile %d is not one tile of level %d\n" % (i, level))
                return 1
            cid = match[0]["cid"]
            with open(os.path.join(work, "t_%d.txtpb" % i), "rb") as f:
                data = subprocess.run([opts.protoc, "--encode=pb.vevedu.vectordata.BlockUnitMessage", "-I", PROTO,
                                       "vectordata.proto"], stdin=f, check=True, stdout=subprocess.PIPE).stdout
            entry = {"cid": cid, "bound": t["bound"], "bytes": 0}
            if i not in opts.skip_tile:
                with open(os.path.join(opts.out, cid + ".pb"), "wb") as f:
                    f.write(data)
                units[cid] = 100 + i
                entry["bytes"] = len(data)
            listed.append(entry)
    with open(os.path.join(opts.out, "manifest.json"), "w", encoding="utf-8") as f:
        json.dump({"format": 4000, "units": units, "attribution": "generated tiles", "bbox": bbox}, f)
    print(json.dumps({"level": level, "bbox": bbox, "tiles": listed}))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
