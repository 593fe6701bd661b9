#!/usr/bin/env python3
"""trafficgen: traffic block replies, unit records and units from a JSON scene.

    trafficgen.py unit  --text FILE.txtpb --out UNIT.bin       one traffic block unit
    trafficgen.py record --text FILE.txtpb [--zlib] [--stamp S] --out RECORD.bin
    trafficgen.py reply --scene SCENE.json --out REPLY.bin

A unit is a pb.vevedu.vectortraffic.BlockUnitMessage encoded from protobuf
text format with protoc --encode. A record is a 16-byte head (uint32 time
stamp, reserved 0, unpacked length, packed length or 0 for raw) and the
payload (zlib stream or the raw unit). A scene is
{"layout": 2 (two parts a unit) or 1, "tiles": [{"state": PART, "shape": PART}]}
where PART is a length code (-1 empty tile, 0 or -2 unchanged) or
{"text": "<txtpb>" or "file": "<path>", "zlib": bool, "stamp": n}; absent: 0.
Reply: int32 unit count, int32 layout flag (0 for layout 1), the int32 part
lengths, then the parts. All little-endian.
"""
import argparse
import json
import os
import struct
import subprocess
import sys
import zlib

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
PROTO_DIR = os.path.join(ROOT, "src", "app", "map", "protocol", "proto")
MESSAGE = "pb.vevedu.vectortraffic.BlockUnitMessage"


def encode(text):
    out = subprocess.run(["protoc", "--proto_path=" + PROTO_DIR, "--encode=" + MESSAGE, "vectortraffic.proto"],
                         input=text.encode(), stdout=subprocess.PIPE, check=True)
    return out.stdout


def record(unit, packed=False, stamp=0):
    if packed:
        body = zlib.compress(unit)
        return struct.pack("<IIII", stamp, 0, len(unit), len(body)) + body
    return struct.pack("<IIII", stamp, 0, len(unit), 0) + unit


def part_bytes(part):
    if part is None:
        return 0, b""
    if isinstance(part, int):
        return part, b""
    text = part.get("text")
    if text is None:
        with open(part["file"]) as f:
            text = f.read()
    data = record(encode(text), part.get("zlib", False), part.get("stamp", 0))
    return len(data), data


def reply(scene):
    two = scene.get("layout", 2) != 1
    tiles = scene["tiles"]
    directory, bodies = b"", b""
    for t in tiles:
        lengths = [part_bytes(t.get("state"))] + ([part_bytes(t.get("shape"))] if two else [])
        for n, data in lengths:
            directory += struct.pack("<i", n)
            bodies += data
    return struct.pack("<ii", len(tiles), 1 if two else 0) + directory + bodies


def main():
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("what", choices=["unit", "record", "reply"])
    p.add_argument("--text")
    p.add_argument("--scene")
    p.add_argument("--zlib", action="store_true")
    p.add_argument("--stamp", type=int, default=0)
    p.add_argument("--out", required=True)
    a = p.parse_args()
    if a.what == "reply":
        with open(a.scene) as f:
            data = reply(json.load(f))
    else:
        with open(a.text) as f:
            unit = encode(f.read())
        data = unit if a.what == "unit" else record(unit, a.zlib, a.stamp)
    with open(a.out, "wb") as f:
        f.write(data)
    return 0


if __name__ == "__main__":
    sys.exit(main())
