#!/usr/bin/env python3
"""Writes walk plans for tests and benchmarks.

A plan is described in python: a dict whose keys are the field names of
walkplan_ref.proto (message walkref.Plan), lists for repeated fields, dicts
for messages, bytes for texts that must carry raw (even invalid UTF-8)
bytes. The description is turned into protobuf text and encoded with
`protoc --encode`.

Usage:
  make_walkplan.py OUT DESCRIPTION [--frame] [--protoc PROTOC]
  make_walkplan.py OUT --serpentine KM [--steps N] [--row M] [--frame] [--protoc PROTOC]

Names of places and policy points, indoor floors and indoor POI names are
written under both of their tags (1 and 2, 7 and 5, 4 and 1) unless the
description gives the second one itself.

DESCRIPTION is a .json file or a .py file that defines PLAN, or PLANS (a
dict of plans by name) with --plan NAME. --frame wraps
the plan in a framed reply (a 4-byte big-endian head length, the reply head
with the payload's MD5 and one descriptor per part, then the payloads): a
"Result" part (type 1, error 0 written explicitly) and a "WalkPlan" part.
--serpentine makes one route of one leg that runs back and forth in rows
of 1 km (--row: M metres; a row as long as the route makes it straight),
250 m apart, for KM kilometres, cut into N steps (default 2000) of three
links each.
"""
import argparse
import copy
import hashlib
import json
import math
import os
import struct
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
SCHEMA = "walkplan_ref.proto"
MESSAGE = "walkref.Plan"


def _escape(data):
    out = []
    for b in data:
        c = chr(b)
        if c == '"' or c == "\\":
            out.append("\\" + c)
        elif 0x20 <= b < 0x7F:
            out.append(c)
        else:
            out.append("\\%03o" % b)
    return '"' + "".join(out) + '"'


def _scalar(v):
    if isinstance(v, bool):
        return "true" if v else "false"
    if isinstance(v, bytes):
        return _escape(v)
    if isinstance(v, str):
        return _escape(v.encode("utf-8"))
    if isinstance(v, float):
        return repr(v)
    return str(int(v))


def to_text(desc, indent=""):
    """Protobuf text of a description dict."""
    lines = []
    for key, value in desc.items():
        values = value if isinstance(value, list) else [value]
        for v in values:
            if isinstance(v, dict):
                lines.append("%s%s {" % (indent, key))
                lines.append(to_text(v, indent + "  "))
                lines.append("%s}" % indent)
            else:
                lines.append("%s%s: %s" % (indent, key, _scalar(v)))
    return "\n".join(l for l in lines if l)


def _mirror(d, key, alt):
    if isinstance(d, dict) and key in d and alt not in d:
        d[alt] = d[key]


def mirror_tags(desc):
    """Writes a value under both tags where two schemas read it from
    different ones, unless the description gives the second tag itself."""
    option = desc.get("option", {})
    for place in [option.get("start")] + list(option.get("end", [])):
        _mirror(place, "name", "name_alt")
    for route in desc.get("routes", []):
        policy = route.get("policy", {})
        for point in [policy.get("start")] + list(policy.get("end", [])):
            _mirror(point, "name", "name_alt")
    for indoor in desc.get("indoor", []):
        for route in indoor.get("routes", []):
            for leg in route.get("legs", []):
                for st in leg.get("steps", []):
                    _mirror(st, "floor", "floor_alt")
                    for poi in st.get("pois", []):
                        _mirror(poi, "name", "name_alt")
    return desc


def encode(desc, protoc="protoc"):
    text = to_text(mirror_tags(copy.deepcopy(desc)))
    run = subprocess.run([protoc, "--encode=" + MESSAGE, "-I", HERE, SCHEMA], input=text.encode("utf-8"),
                         stdout=subprocess.PIPE, stderr=subprocess.PIPE, check=False)
    if run.returncode != 0:
        raise RuntimeError("protoc --encode failed: %s" % run.stderr.decode("utf-8", "replace"))
    return run.stdout


def _varint(v):
    out = bytearray()
    while True:
        b = v & 0x7F
        v >>= 7
        if v:
            out.append(b | 0x80)
        else:
            out.append(b)
            return bytes(out)


def _len_field(tag, data):
    return _varint((tag << 3) | 2) + _varint(len(data)) + data


def frame(parts):
    """A framed reply of (name, bytes) parts."""
    payload = bytearray()
    descriptors = bytearray()
    for name, data in parts:
        d = _varint(1 << 3) + _varint(len(payload)) + _varint(2 << 3) + _varint(len(data))
        d += _len_field(3, name.encode())
        descriptors += _len_field(3, d)
        payload += data
    head = _len_field(1, hashlib.md5(bytes(payload)).hexdigest().encode()) + bytes(descriptors)
    return struct.pack(">i", len(head)) + head + bytes(payload)


def result_message(kind=1, error=0):
    # Field 1 the type, field 2 (sint32) the error, written even when it is 0.
    return _varint(1 << 3) + _varint(kind) + _varint(2 << 3) + _varint(((error << 1) ^ (error >> 31)) & 0xFFFFFFFF)


def shape(points):
    """Shape values of absolute integer points: five header zeros, then deltas."""
    out = [0, 0, 0, 0, 0]
    px, py = 0, 0
    for x, y in points:
        out += [x - px, y - py]
        px, py = x, y
    return out


def serpentine(km, steps, row_m=1000.0, gap_m=250.0):
    """One route, one leg of the given steps, in GCJ-02 units of 0.00001 degree
    near Monaco (spath type 0): rows of row_m metres, gap_m metres apart,
    joined by short turns, walked for km kilometres in all."""
    total_m = km * 1000.0
    step_m = total_m / steps
    unit_x = 0.805  # metres per 0.00001 degree of longitude at 43.7 N
    unit_y = 1.112
    x0, y0 = 742000, 4373000

    def at(d):
        """Point d metres along the path (metres east and north of the start)."""
        period = row_m + gap_m
        row, off = divmod(d, period)
        row = int(row)
        north = row * gap_m
        east_end = 0.0 if row % 2 else row_m  # where this row's turn is
        if off <= row_m:
            east = off if row % 2 == 0 else row_m - off
            return east, north
        return east_end, north + (off - row_m)

    step_list = []
    for s in range(steps):
        # Seven points per step: three links of two segments each.
        pts = []
        for i in range(7):
            e, n = at(s * step_m + i * step_m / 6.0)
            pts.append((x0 + int(round(e / unit_x)), y0 + int(round(n / unit_y))))
        pos = pts[-1]
        # Lengths rounded from running sums, so that they add up to the route's.
        start_m = s * step_m
        links = []
        for t in range(3):
            a, b = round(start_m + t * step_m / 3), round(start_m + (t + 1) * step_m / 3)
            links.append({"id": "L%d_%d" % (s, t), "end": 2 * (t + 1), "length": max(1, int(b - a))})
        length = max(1, int(round(start_m + step_m) - round(start_m)))
        step_list.append({
            "shape": shape(pts), "road_name": "Boulevard %d" % (s // 50), "cross_index": 6,
            "turn_kind": 1 + s % 5, "walk_kind": 0, "step_attr": 0, "is_ring": 0, "width_class": s % 4,
            "length": length, "time": max(1, int(round(step_m / 1.2))), "links": links,
        })
    leg = {"start": [x0, y0], "end": list(pos), "uid": "leg", "end_name": "Monaco", "length": int(total_m),
           "time": int(total_m / 1.2), "dest_dir": 0, "dest_attr": 0, "steps": step_list}
    return {"routes": [{"legs": [leg], "route_id": "serpentine"}], "option": {"spath_type": 0}}


def load(path, name=None):
    if path.endswith(".json"):
        with open(path) as f:
            return json.load(f)
    scope = {"shape": shape, "__file__": path, "__name__": "walkplan_description"}
    with open(path) as f:
        exec(compile(f.read(), path, "exec"), scope)
    return scope["PLANS"][name] if name else scope["PLAN"]


def main(argv):
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("out")
    p.add_argument("description", nargs="?")
    p.add_argument("--plan")
    p.add_argument("--frame", action="store_true")
    p.add_argument("--serpentine", type=float)
    p.add_argument("--steps", type=int, default=2000)
    p.add_argument("--row", type=float, default=1000.0)
    p.add_argument("--protoc", default="protoc")
    a = p.parse_args(argv[1:])
    if a.serpentine is not None:
        if not (0 < a.serpentine <= 1000 and 0 < a.steps <= 100000 and 10 <= a.row <= 1e6):
            p.error("--serpentine KM in (0, 1000], --steps in [1, 100000], --row in [10, 1e6]")
        desc = serpentine(a.serpentine, a.steps, a.row)
    elif a.description:
        desc = load(a.description, a.plan)
    else:
        p.error("a description or --serpentine is needed")
    data = encode(desc, a.protoc)
    if a.frame:
        data = frame([("Result", result_message()), ("WalkPlan", data)])
    with open(a.out, "wb") as f:
        f.write(data)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
