#!/usr/bin/env python3
"""trafficgen: traffic block replies, unit records and units from a JSON scene.

    trafficgen.py unit  --text FILE.txtpb --out UNIT.bin       one traffic block unit
    trafficgen.py record --text FILE.txtpb [--zlib] [--stamp S] --out RECORD.bin
    trafficgen.py reply --scene SCENE.json --out REPLY.bin
    trafficgen.py city --scene CITY.json --out 131.dat [--blocks-out BLOCKS.json]
    trafficgen.py block --scene BLOCK.json --out BLOCK.bin

A unit is a pb.vevedu.vectortraffic.BlockUnitMessage encoded from protobuf
text format with protoc --encode. A record is a 16-byte head (uint32 time
stamp, reserved 0, unpacked length, packed length or 0 for raw) and the
payload (zlib stream or the raw unit). A scene is
{"layout": 2 (two parts a unit) or 1, "tiles": [{"state": PART, "shape": PART}]}
where PART is a length code (-1 empty tile, 0 or -2 unchanged) or
{"text": "<txtpb>" or "file": "<path>", "zlib": bool, "stamp": n}; absent: 0.
Reply: int32 unit count, int32 layout flag (0 for layout 1), the int32 part
lengths, then the parts. All little-endian.

City: an offline city traffic file: a 152-byte header (name, format "fv"
15, geo version "gv", level count, first level, block count, the city's
rectangle, MD5 of the data part as 32 hex characters: of all of it up to
614,400 bytes, else of three 204,800-byte samples at 0, n / 3 and n -
204,800 of the n data bytes), the level index ("levels": [{"x0", "y0",
"cols", "rows"}], 12 bytes each; positions 4 x first slot + 256), the block
index (int32 offsets from byte 152, -1 absent) and the blocks ("blocks":
{"L_x_y": size}, bytes from a generator seeded by the key, in slot order).
"size" pads the last block to that file length; "md5" replaces the digest
text. --blocks-out writes {"L_x_y": [offset, size]}.

Block: the engine's own traffic block: 48-byte header ("words" W0 W6 W10,
"bits" 2 or 4, "bound" [l, b, r, t], "layout" 2, "precision", "refresh",
"format" 15), "cities" [[code, stamp]], the state section (per element:
uint16 arc count, packed values from the high bits down) and the shape
section (per element: groups {"style", "arcs": [[[x, y], ...]]}, each arc
in the packed point encoding). "states_count" replaces an element's
state count, "cut_states" drops that many bytes of the last state part,
"extra_states" appends that many empty state parts.
"""
import argparse
import hashlib
import json
import os
import random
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


HEADER = 152
SAMPLE = 204800
WHOLE = HEADER + 3 * SAMPLE


def city_digest(data):
    """MD5 text of a city file's data part (data = the bytes after the header)."""
    n = len(data)
    if HEADER + n > WHOLE:
        part = data[:SAMPLE] + data[n // 3:n // 3 + SAMPLE] + data[n - SAMPLE:]
    else:
        part = data
    return hashlib.md5(part).hexdigest()


def block_size(level):
    return 8192 if level >= 16 else 16384


def city(spec):
    levels = spec["levels"]
    first = spec.get("first_level", 14)
    positions, count = [], 0
    for lv in levels:
        positions.append(256 + 4 * count)
        count += lv["cols"] * lv["rows"]
    sizes, keys = [0] * count, [None] * count
    for key, size in spec.get("blocks", {}).items():
        level, x, y = (int(v) for v in key.split("_"))
        k = level - first
        lv = levels[k]
        slot = (positions[k] - positions[0]) // 4 + (x - lv["x0"]) * lv["rows"] + (y - lv["y0"])
        sizes[slot], keys[slot] = size, key
    index = b"".join(struct.pack("<HHHHi", lv["x0"], lv["y0"], lv["cols"], lv["rows"], positions[k])
                     for k, lv in enumerate(levels))
    at = len(index) + 4 * count
    present = [i for i in range(count) if sizes[i] > 0]
    if spec.get("size") and present:
        sizes[present[-1]] += spec["size"] - (HEADER + at + sum(sizes))
    offsets, body, placed = [], [], {}
    for i in range(count):
        if sizes[i] > 0:
            offsets.append(at)
            body.append(random.Random(keys[i]).randbytes(sizes[i]))
            placed[keys[i]] = [at, sizes[i]]
            at += sizes[i]
        else:
            offsets.append(-1)
    data = index + struct.pack("<%di" % count, *offsets) + b"".join(body)
    digest = spec.get("md5", city_digest(data)).encode()
    lv = levels[0]
    side = block_size(first)
    rect = spec.get("rect", [lv["x0"] * side, lv["y0"] * side, (lv["x0"] + lv["cols"]) * side,
                             (lv["y0"] + lv["rows"]) * side])
    name = spec.get("name", "city").encode()[:32].ljust(32, b"\0")
    header = (b"\0" * 32 + name + struct.pack("<hhhhh", spec.get("fv", 15), spec.get("gv", 1), len(levels), first,
                                              count) + struct.pack("<iiii", *rect) + b"\0" * 30 + digest[:32])
    assert len(header) == HEADER
    return header + data, placed


def packed_arc(points):
    """The packed point encoding: no heights, count, width codes, values (deltas with the sign in bit 0)."""
    values = [points[0][0], points[0][1]]
    for (px, py), (x, y) in zip(points, points[1:]):
        for d in (x - px, y - py):
            values.append((abs(d) << 1) | (1 if d < 0 else 0))
    widths = [max(1, (v.bit_length() + 7) // 8) for v in values]
    codes = bytearray(((len(values) - 1) >> 2) + 1)
    for i, w in enumerate(widths):
        codes[i >> 2] |= (w - 1) << ((i & 3) * 2)
    return (struct.pack("<BH", 0, len(points)) + bytes(codes) +
            b"".join(v.to_bytes(w, "little") for v, w in zip(values, widths)))


def section(parts):
    starts, at = [], 2 + 4 * len(parts)
    for p in parts:
        starts.append(at)
        at += len(p)
    return struct.pack("<H%dI" % len(parts), len(parts), *starts) + b"".join(parts)


def shape_part(element):
    groups = []
    for g in element["groups"]:
        arcs = [packed_arc(a) for a in g["arcs"]]
        groups.append(struct.pack("<ih", g["style"], len(arcs)) + b"".join(struct.pack("<h", len(a)) for a in arcs) +
                      b"".join(arcs))
    starts, at = [], 4 + 4 * len(groups)
    for g in groups:
        starts.append(at)
        at += len(g)
    return struct.pack("<i%di" % len(groups), len(groups), *starts) + b"".join(groups)


def state_part(element, bits):
    states = element.get("states", [])
    packed = bytearray((len(states) * bits + 7) // 8)
    for k, v in enumerate(states):
        at = k * bits
        if at % 8 + bits <= 8:  # widths other than 2 and 4 only fill the bytes
            packed[at // 8] |= (v & ((1 << bits) - 1)) << (8 - bits - at % 8)
    return struct.pack("<H", element.get("states_count", len(states))) + bytes(packed)


def block(spec):
    bits = spec.get("bits", 2)
    elements = spec["elements"]
    states = [state_part(e, bits) for e in elements]
    if spec.get("cut_states"):
        states[-1] = states[-1][:-spec["cut_states"]]
    states += [struct.pack("<H", 0)] * spec.get("extra_states", 0)
    state = section(states)
    shape = section([shape_part(e) for e in elements])
    cities = spec.get("cities", [])
    w0, w6, w10 = spec.get("words", [0, 0, 0])
    head = (struct.pack("<IHII", w0, bits, w6, w10) + struct.pack("<iiii", *spec.get("bound", [0, 0, 1000, 1000])) +
            struct.pack("<BBIIhHI", spec.get("layout", 2), spec.get("precision", 0), len(state), len(shape),
                        spec.get("refresh", 60), len(cities), spec.get("format", 15)))
    assert len(head) == 48
    entries = b"".join(struct.pack("<hI", c, t) + b"\0" * 8 for c, t in cities)
    return head + entries + state + shape


def main():
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("what", choices=["unit", "record", "reply", "city", "block"])
    p.add_argument("--blocks-out")
    p.add_argument("--text")
    p.add_argument("--scene")
    p.add_argument("--zlib", action="store_true")
    p.add_argument("--stamp", type=int, default=0)
    p.add_argument("--out", required=True)
    a = p.parse_args()
    if a.what in ("reply", "city", "block"):
        with open(a.scene) as f:
            scene = json.load(f)
        if a.what == "city":
            data, placed = city(scene)
            if a.blocks_out:
                with open(a.blocks_out, "w") as f:
                    json.dump(placed, f)
        else:
            data = reply(scene) if a.what == "reply" else block(scene)
    else:
        with open(a.text) as f:
            unit = encode(f.read())
        data = unit if a.what == "unit" else record(unit, a.zlib, a.stamp)
    with open(a.out, "wb") as f:
        f.write(data)
    return 0


if __name__ == "__main__":
    sys.exit(main())
