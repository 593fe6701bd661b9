#!/usr/bin/env python3
"""domgen: synthetic satellite-image tiles and their block replies.

    domgen.py tile --kind png|jpeg --color R,G,B [--size W,H] [--alpha A] --out FILE
    domgen.py reply --tiles FILE,FILE,... --out FILE [--heat VERSION,VALID]
    domgen.py scene --dir DIR --level L --rect LEFT,TOP,RIGHT,BOTTOM [--seed S]
    domgen.py heat --dir DIR --level L --rect LEFT,TOP,RIGHT,BOTTOM [--type T]

tile: one picture of a single colour (PNG: 8-bit RGB, or RGBA with --alpha, deflated
with python's zlib; JPEG: cjpeg of a PPM at quality 95). A colour may also be a
checker "R,G,B/R,G,B" of 32-pixel squares (the second colour on odd squares).
reply: a satellite block reply (int32 nFlagSize = 8 + 8n, int32 n, n entries of
int32 offset from nFlagSize and int32 length, then the units); a FILE of "-" is
an empty unit (offset 0, length 0). With --heat the head is the heat-map one
(nFlagSize, version, validity, n, directory at 16).
scene: every grid tile of the rectangle at the level (grid.py's satellite table) as
DIR/<level>_<column>_<row>.png or .jpg (the level as requested, at most 19), coloured
from its column and row (odd tiles JPEG), and
DIR/manifest.json listing them; the colours follow the tile's position so a
picture shows the grid.
heat: every heat-map grid tile of the rectangle at the level as
DIR/heat_<T>_<L>_<column>_<row>.png (RGBA, L capped at 17, as the service names them):
three warm spots around the rectangle's centre on a transparent ground, and DIR/heat.json.
All integers little-endian.
"""
import argparse
import json
import os
import struct
import subprocess
import sys
import tempfile
import zlib

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tilegen"))
import grid  # noqa: E402


def colours(text):
    parts = text.split("/")
    out = [tuple(int(v) for v in p.split(",")) for p in parts]
    return out if len(out) == 2 else out * 2


def pixel(cols, x, y):
    return cols[((x // 32) + (y // 32)) % 2]


def png_bytes(width, height, cols, alpha=None):
    channels = 4 if alpha is not None else 3
    rows = bytearray()
    for y in range(height):
        rows.append(0)
        for x in range(width):
            rows.extend(pixel(cols, x, y))
            if alpha is not None:
                rows.append(alpha)

    def chunk(tag, data):
        body = tag + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    head = struct.pack(">IIBBBBB", width, height, 8, 6 if channels == 4 else 2, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", head) + chunk(b"IDAT", zlib.compress(bytes(rows), 9)) + chunk(
        b"IEND", b"")


def jpeg_bytes(width, height, cols):
    ppm = bytearray(b"P6 %d %d 255\n" % (width, height))
    for y in range(height):
        for x in range(width):
            ppm.extend(pixel(cols, x, y))
    with tempfile.NamedTemporaryFile(suffix=".ppm") as f:
        f.write(bytes(ppm))
        f.flush()
        return subprocess.run(["cjpeg", "-quality", "95", f.name], check=True, capture_output=True).stdout


def reply(units, heat=None):
    n = len(units)
    dir_at = 16 if heat else 8
    flag = dir_at + 8 * n
    head = struct.pack("<i", flag)
    head += struct.pack("<iii", heat[0], heat[1], n) if heat else struct.pack("<i", n)
    body = b""
    for u in units:
        head += struct.pack("<ii", len(body) if u else 0, len(u))
        body += u
    return head + body


def scene_colour(col, row):
    return ((col * 53) % 200 + 40, (row * 97) % 200 + 40, ((col + row) * 31) % 200 + 40)


def main():
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    sub = p.add_subparsers(dest="cmd", required=True)
    t = sub.add_parser("tile")
    t.add_argument("--kind", choices=("png", "jpeg"), required=True)
    t.add_argument("--color", required=True)
    t.add_argument("--size", default="256,256")
    t.add_argument("--alpha", type=int)
    t.add_argument("--out", required=True)
    r = sub.add_parser("reply")
    r.add_argument("--tiles", required=True)
    r.add_argument("--out", required=True)
    r.add_argument("--heat")
    s = sub.add_parser("scene")
    s.add_argument("--dir", required=True)
    s.add_argument("--level", type=int, required=True)
    s.add_argument("--rect", required=True)
    h = sub.add_parser("heat")
    h.add_argument("--dir", required=True)
    h.add_argument("--level", type=int, required=True)
    h.add_argument("--rect", required=True)
    h.add_argument("--type", type=int, default=2)
    a = p.parse_args()
    if a.cmd == "heat":
        return heat_scene(a.dir, a.level, [int(v) for v in a.rect.split(",")], a.type)
    if a.cmd == "tile":
        w, h = (int(v) for v in a.size.split(","))
        cols = colours(a.color)
        data = png_bytes(w, h, cols, a.alpha) if a.kind == "png" else jpeg_bytes(w, h, cols)
        with open(a.out, "wb") as f:
            f.write(data)
    elif a.cmd == "reply":
        units = []
        for name in a.tiles.split(","):
            if name == "-":
                units.append(b"")
            else:
                with open(name, "rb") as f:
                    units.append(f.read())
        heat = tuple(int(v) for v in a.heat.split(",")) if a.heat else None
        with open(a.out, "wb") as f:
            f.write(reply(units, heat))
    else:
        rect = [int(v) for v in a.rect.split(",")]
        os.makedirs(a.dir, exist_ok=True)
        tiles = {}
        for i in dom_query(a.level, rect):
            # Named as the service is asked: the request level is capped at 19.
            key = "%d_%d_%d" % (min(i["key"], 19), i["col"], i["row"])
            cols = [scene_colour(i["col"], i["row"])] * 2
            if (i["col"] + i["row"]) % 2:
                name = key + ".jpg"
                data = jpeg_bytes(256, 256, cols)
            else:
                name = key + ".png"
                data = png_bytes(256, 256, cols)
            with open(os.path.join(a.dir, name), "wb") as f:
                f.write(data)
            tiles[key] = {"file": name, "color": list(cols[0]), "bound": i["bound"]}
        with open(os.path.join(a.dir, "manifest.json"), "w") as f:
            json.dump({"level": a.level, "tiles": tiles}, f, indent=1, sort_keys=True)
    return 0


# Heat colours from cool to hot: (share, r, g, b, alpha).
HEAT_RAMP = ((0.0, 0, 0, 255, 0), (0.25, 0, 160, 255, 70), (0.5, 0, 220, 60, 110), (0.75, 255, 220, 0, 140),
             (1.0, 230, 20, 0, 170))


def heat_colour(v):
    v = max(0.0, min(1.0, v))
    for (a, *ca), (b, *cb) in zip(HEAT_RAMP, HEAT_RAMP[1:]):
        if v <= b:
            t = (v - a) / (b - a)
            return bytes(int(round(x + (y - x) * t)) for x, y in zip(ca, cb))
    return bytes(HEAT_RAMP[-1][1:])


def rgba_png(width, height, rows):
    def chunk(tag, data):
        body = tag + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    head = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    raw = b"".join(b"\x00" + r for r in rows)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", head) + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")


def heat_scene(directory, level, rect, kind):
    """Every heat-map grid tile of rect at level as heat_<kind>_<L>_<col>_<row>.png (L the request level,
    capped at 17): three warm spots around the rectangle's centre, as the service would colour
    them, transparent where it is cold."""
    import math
    l, t, r, b = rect
    cx, cy, span = (l + r) / 2, (b + t) / 2, max(r - l, t - b)
    spots = ((cx - span * 0.15, cy + span * 0.05, span * 0.09), (cx + span * 0.12, cy + span * 0.15, span * 0.07),
             (cx + span * 0.05, cy - span * 0.18, span * 0.06))
    os.makedirs(directory, exist_ok=True)
    names = []
    for i in grid.hem_query(level, rect):
        bl, bt, br, bb = i["bound"]
        side = br - bl
        rows = []
        # Sampled every 4 pixels: the heat is smooth.
        for y in range(0, 256, 4):
            my = bt - (y + 2) * side / 256
            row = bytearray()
            for x in range(0, 256, 4):
                mx = bl + (x + 2) * side / 256
                v = sum(math.exp(-((mx - sx) ** 2 + (my - sy) ** 2) / (2 * s * s)) for sx, sy, s in spots)
                row += heat_colour(v) * 4
            rows.extend([bytes(row)] * 4)
        name = "heat_%d_%d_%d_%d.png" % (kind, min(level, 17), i["col"], i["row"])
        with open(os.path.join(directory, name), "wb") as f:
            f.write(rgba_png(256, 256, rows))
        names.append(name)
    with open(os.path.join(directory, "heat.json"), "w") as f:
        json.dump({"level": level, "type": kind, "tiles": sorted(names)}, f, indent=1)
    return 0


def dom_query(level, rect, offset=0):
    return grid.dom_query(level, rect, offset)


if __name__ == "__main__":
    sys.exit(main())
