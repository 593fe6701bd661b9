#!/usr/bin/env python3
"""tilegen: writes tile units as protobuf text for `protoc --encode`.

    tilegen.py --scene SCENE.json --out PREFIX [--protoc protoc] [--proto-dir DIR]
    tilegen.py --seed N [--layers L] [--objects M] [--level D] --out PREFIX
    tilegen.py --seed N --every-kind [--objects M] [--indoor-floors K] --out PREFIX
    tilegen.py --seed N --road-grid G [--roads R] --out PREFIX

writes PREFIX.txtpb, a pb.vevedu.vectordata.BlockUnitMessage in text format,
and PREFIX.manifest.json, what a reader of the encoded unit must find (counts
per layer and set, feature ids, precisions, object kinds, names, decoded
points, indoor buildings and floors). It never writes binary itself: an indoor
floor's unit (field 3, bytes) is encoded by protoc first and embedded as an
escaped string.

Scene (JSON, map units relative to the tile origin, the bound's left/bottom):
  {"level": 16, "bound": [left, top, right, bottom],
   "layers": [{"type": 7, "precision": 100, "sets": [
       {"feature_id": 11, "scene_type": 1, "objects": [
           {"kind": "surface", "points": [[0, 0], [512, 0], [0, 512]], "packed": false,
            "fields": {"style_id": 3}},
           {"kind": "poi", "at": [100, 200], "name": "Station", "fields": {"rank": 5}}]}]}],
   "indoor_buildings": [{"id": "B-1", "default_floor": "F1",
       "floor_names": ["B1", "F1"], "floor_numbers": [-1, 0],
       "outlines": [[[1, 2], [1.5, 2]], {"values": [7]}], "exterior": [[[0, 0], [3, 0]]],
       "centre": [123456, 3], "styles": {"exterior": 5, "border": 6, "exterior2": 7},
       "floors": [{"name": "F1", "number": 0, "layers": [...]}]}]}

Object "fields" are written as they stand: a list of numbers fills a repeated
field, an object a sub-message, a list of objects one sub-message per entry.
A scene with "tiles" (each {"bound": ..., "layers": ..., "indoor_buildings": ...}) writes
PREFIX_<i>.txtpb per tile and one manifest whose "tiles" list each tile's
layers, objects with points also in map units ("map_points").

Coding (the readers' conventions): coordinate values carry the sign in bit 0
(e(n) = |n| << 1, | 1 when negative), as running sums. Lines and areas are
tile-relative in tile-scale units (one unit = 2^(18 - level) map units); POIs
are map units from the tile origin scaled by 100 / precision; packed values
are 1 to 4 little-endian bytes each with 2-bit width codes, first code in the
top bits of a byte. Indoor outlines are local units times 100. Names are
inline (online units carry no name set).

"fields" may hold sub-messages (objects) and repeated sub-messages (lists of
objects); "byte_fields" gives bytes fields of the member as hex text; "packed_points" gives the points of a packed-only member
(isolation_line) in tile-scale units.
"""
import argparse
import json
import random
import subprocess
import sys

# Geo object members whose field 2 is the plain point list.
POINT_KINDS = {"surface", "surface3d", "road_line", "single_texture_line", "tunnel", "road_gradient"}
# Packed values and width codes: (values field, codes field) per kind.
PACKED_FIELDS = {
    "surface": ("index_bytes", "point_data"),
    "surface3d": ("index_bytes", "point_data"),
    "road_line": ("index_bytes", "point_data"),
    "single_texture_line": ("index_bytes", "point_data"),
    "tunnel": ("index_bytes", "point_data"),
}
# Members whose points come only packed ("packed_points"): (values, codes).
PACKED_ONLY_FIELDS = {"isolation_line": ("index_bytes", "point_data")}
# Every member of a geo object, by its field name.
KINDS = ["image", "surface", "surface3d", "road_line", "poi", "road_label", "guide_line", "road_arrow",
         "single_texture_line", "road_gradient", "bridge_pier", "building3d", "tunnel", "billboard",
         "route_animation", "texture_layer", "isolation_line", "ugc_poi"]


def sign_bit0(n):
    return (abs(n) << 1) | (1 if n < 0 else 0)


def unsign_bit0(v):
    return -(v >> 1) if v & 1 else v >> 1


def escape(data):
    """Bytes as a text-format string literal (octal escapes)."""
    return '"' + "".join("\\%03o" % b for b in data) + '"'


def quote(text):
    return escape(text.encode("utf-8"))


def pack_values(values):
    """Values as 1-4 little-endian bytes each, with MSB-first 2-bit codes."""
    data, codes = bytearray(), bytearray((len(values) + 3) // 4)
    for i, v in enumerate(values):
        width = 1 if v < 1 << 8 else 2 if v < 1 << 16 else 3 if v < 1 << 24 else 4
        data += v.to_bytes(width, "little")
        codes[i // 4] |= (width - 1) << (6 - 2 * (i % 4))
    return bytes(data), bytes(codes)


def scalar(value):
    if isinstance(value, bool):
        return "true" if value else "false"
    if isinstance(value, str):
        return quote(value)
    if isinstance(value, bytes):
        return escape(value)
    if isinstance(value, list):
        return "[" + ", ".join(scalar(v) for v in value) + "]"
    return str(value)


class Text:
    """Protobuf text format writer."""

    def __init__(self):
        self.lines = []
        self.depth = 0

    def field(self, name, value):
        self.lines.append("  " * self.depth + "%s: %s" % (name, value))

    def open(self, name):
        self.lines.append("  " * self.depth + name + " {")
        self.depth += 1

    def close(self):
        self.depth -= 1
        self.lines.append("  " * self.depth + "}")

    def fields(self, values):
        for k, v in values.items():
            if isinstance(v, dict):
                self.open(k)
                self.fields(v)
                self.close()
            elif isinstance(v, list) and v and all(isinstance(e, dict) for e in v):
                for e in v:  # a repeated sub-message: one block per entry
                    self.open(k)
                    self.fields(e)
                    self.close()
            else:
                self.field(k, scalar(v))

    def str(self):
        return "\n".join(self.lines) + "\n"


def tile_unit(level):
    if level > 18:
        return 2.0 ** (18 - level)  # below one map unit past level 18
    return 1 << max(0, 18 - level)


def write_object(t, obj, level, precision):
    kind = obj["kind"]
    if kind not in KINDS:
        raise SystemExit("tilegen: unknown object kind %r" % kind)
    out = {"kind": kind}
    t.open("object")
    t.open(kind)
    if "points" in obj:
        if kind not in POINT_KINDS:
            raise SystemExit("tilegen: %s takes no points" % kind)
        unit = tile_unit(level)
        pts = [(int(round(x / unit)), int(round(y / unit))) for x, y in obj["points"]]
        values, px, py = [], 0, 0
        for x, y in pts:
            values += [sign_bit0(x - px), sign_bit0(y - py)]
            px, py = x, y
        if obj.get("packed"):
            if kind not in PACKED_FIELDS:
                raise SystemExit("tilegen: %s has no packed form" % kind)
            data, codes = pack_values(values)
            t.field(PACKED_FIELDS[kind][0], escape(data))
            t.field(PACKED_FIELDS[kind][1], escape(codes))
            out["packed"] = True
        else:
            t.field("points", scalar(values))
        out["values"] = values
        out["points"] = [list(p) for p in pts]
    if "at" in obj:
        if kind not in ("poi", "ugc_poi"):
            raise SystemExit("tilegen: %s takes no position" % kind)
        p = precision or 1
        x, y = (int(v * 100 // p) for v in obj["at"])
        t.field("x", x)
        t.field("y", y)
        out["at"] = [x, y]
    if "packed_points" in obj:
        if kind not in PACKED_ONLY_FIELDS:
            raise SystemExit("tilegen: %s takes no packed_points" % kind)
        unit = tile_unit(level)
        pts = [(int(round(x / unit)), int(round(y / unit))) for x, y in obj["packed_points"]]
        values, px, py = [], 0, 0
        for x, y in pts:
            values += [sign_bit0(x - px), sign_bit0(y - py)]
            px, py = x, y
        data, codes = pack_values(values)
        t.field(PACKED_ONLY_FIELDS[kind][0], escape(data))
        t.field(PACKED_ONLY_FIELDS[kind][1], escape(codes))
        out["packed"] = True
        out["values"] = values
        out["points"] = [list(p) for p in pts]
    if "name" in obj:
        t.field("name", quote(obj["name"]))
        out["name"] = obj["name"]
    t.fields(obj.get("fields", {}))
    for k, v in obj.get("byte_fields", {}).items():
        t.field(k, escape(bytes.fromhex(v)))
    t.close()
    for k, v in obj.get("object_fields", {}).items():
        t.field(k, scalar(v))
    t.close()
    return out


def write_layers(t, layers, level):
    manifest = []
    for layer in layers:
        t.open("geo_layer")
        m = {"type": layer["type"], "precision": layer.get("precision", 0), "sets": []}
        t.field("type", layer["type"])
        if "precision" in layer:
            t.field("precision", layer["precision"])
        for k in ("draw_order", "border", "draw_flag"):
            if k in layer:
                t.field(k, layer[k])
        for s in layer.get("sets", []):
            t.open("object_set")
            ms = {"feature_id": s.get("feature_id", 0), "scene_type": s.get("scene_type", 0), "objects": []}
            if "feature_id" in s:
                t.field("feature_id", s["feature_id"])
            if "scene_type" in s:
                t.field("scene_type", s["scene_type"])
            for obj in s.get("objects", []):
                ms["objects"].append(write_object(t, obj, level, layer.get("precision", 0)))
            t.close()
            m["sets"].append(ms)
        t.close()
        manifest.append(m)
    return manifest


def encode(args, text):
    """Binary of a block unit, from protoc (never made here)."""
    proc = subprocess.run([args.protoc, "--encode=pb.vevedu.vectordata.BlockUnitMessage", "-I", args.proto_dir,
                           "vectordata.proto"], input=text.encode("utf-8"), stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, check=False)
    if proc.returncode != 0:
        raise SystemExit("tilegen: protoc failed: " + proc.stderr.decode("utf-8", "replace"))
    return proc.stdout


def outline_values(points):
    """Coded values of an outline: local points, or {"values": [...]} as they
    stand (with "fields", other fields of the surface)."""
    if isinstance(points, dict):
        return list(points["values"])
    values, px, py = [], 0, 0
    for x, y in points:
        ix, iy = int(round(x * 100)), int(round(y * 100))
        values += [sign_bit0(ix - px), sign_bit0(iy - py)]
        px, py = ix, iy
    return values


def outline_points(values, divisor, x0, y0):
    out, x, y = [], x0, y0
    for k in range(len(values) // 2):
        x += unsign_bit0(values[2 * k]) / divisor
        y += unsign_bit0(values[2 * k + 1]) / divisor
        out.append([x, y])
    return out


def write_building(t, b, level, origin, args):
    m = {"id": b.get("id", ""), "default_floor": b.get("default_floor", ""), "floors": []}
    t.open("indoor_building")
    for f in b.get("floors", []):
        ft = Text()
        layers = write_layers(ft, f.get("layers", []), level)
        data = encode(args, ft.str())
        t.open("floor")
        t.field("name", quote(f["name"]))
        t.field("value2", f.get("number", 0))
        t.field("data", escape(data))
        t.close()
        m["floors"].append({"name": f["name"], "number": f.get("number", 0), "bytes": len(data), "layers": layers})
    t.open("des")
    if "id" in b:
        t.field("text1", quote(b["id"]))
    if "default_floor" in b:
        t.field("text2", quote(b["default_floor"]))
    m["outlines"], m["map_outlines"] = [], []
    for pts in b.get("outlines", []):
        values = outline_values(pts)
        t.open("outline")
        t.field("points", scalar(values))
        t.fields(pts.get("fields", {}) if isinstance(pts, dict) else {})
        t.close()
        m["outlines"].append(outline_points(values, 100.0, 0.0, 0.0))
        m["map_outlines"].append(outline_points(values, 200.0, origin[0], origin[1]) if len(values) > 1 else [])
    for name in b.get("floor_names", []):
        t.field("floor_name", quote(name))
    styles = b.get("styles", {})
    if "exterior" in styles:
        t.field("value11", styles["exterior"])
    if "text12" in b:
        t.field("text12", quote(b["text12"]))
    if "centre" in b:
        t.open("point")
        t.field("x", int(round(b["centre"][0] * 100)))
        t.field("y", int(round(b["centre"][1] * 100)))
        t.close()
    if "border" in styles:
        t.field("value14", styles["border"])
    if "exterior2" in styles:
        t.field("value15", styles["exterior2"])
    m["exterior"], m["map_exterior"] = [], []
    for pts in b.get("exterior", []):
        values = outline_values(pts)
        t.open("outline2")
        t.field("points", scalar(values))
        t.fields(pts.get("fields", {}) if isinstance(pts, dict) else {})
        t.close()
        m["exterior"].append(outline_points(values, 100.0, 0.0, 0.0))
        if values:  # a surface without points adds no map-unit outline
            m["map_exterior"].append(outline_points(values, 200.0, origin[0], origin[1]) if len(values) > 1 else [])
    if b.get("floor_numbers"):
        t.field("values17", scalar(b["floor_numbers"]))
    t.close()
    t.close()
    m["floor_names"] = b.get("floor_names", [])
    m["floor_numbers"] = b.get("floor_numbers", [])
    return m


def random_scene(seed, layers, objects, level):
    """A dense tile: layers of areas, roads and POIs with random geometry."""
    rng = random.Random(seed)
    unit = tile_unit(level)
    span = 1024 * unit
    kinds = [(7, "surface"), (4, "road_line"), (3, "poi"), (8, "surface3d")]
    scene = {"level": level, "layers": []}
    for i in range(layers):
        ltype, kind = kinds[i % len(kinds)]
        precision = rng.choice([0, 25, 100])
        layer = {"type": ltype, "sets": []}
        if precision:
            layer["precision"] = precision
        left = objects
        fid = 100 * (i + 1)
        while left > 0:
            n = min(left, rng.randint(1, 64))
            left -= n
            fid += 1
            s = {"feature_id": fid, "scene_type": rng.randint(0, 3), "objects": []}
            for _ in range(n):
                if kind == "poi":
                    s["objects"].append({"kind": kind, "at": [rng.randint(0, span), rng.randint(0, span)],
                                         "name": "P%d" % rng.randint(0, 99999),
                                         "fields": {"style_id": rng.randint(1, 500)}})
                else:
                    pts = [[rng.randint(-span // 8, span + span // 8), rng.randint(-span // 8, span + span // 8)]
                           for _ in range(rng.randint(2, 12))]
                    obj = {"kind": kind, "points": pts, "fields": {"style_id": rng.randint(1, 500)}}
                    if kind == "road_line" and rng.random() < 0.3:
                        obj["packed"] = True
                    s["objects"].append(obj)
            layer["sets"].append(s)
        scene["layers"].append(layer)
    return scene


# Layer types of the every-kind tile: (layer type, object kind, with points).
EVERY_KIND = [(3, "poi", False), (4, "road_line", True), (5, "road_label", False), (7, "surface", True),
              (8, "surface3d", True), (9, "image", False), (12, "road_line", True), (13, "road_label", False),
              (15, "surface", True), (16, "road_line", True), (17, "guide_line", False),
              (18, "road_arrow", False), (19, "single_texture_line", True), (20, "road_gradient", True),
              (23, "surface", True), (24, "bridge_pier", False), (25, "building3d", False),
              (26, "tunnel", True), (27, "billboard", False), (28, "route_animation", False),
              (29, "texture_layer", False), (30, "isolation_line", False)]


def tiny_png(grey):
    """A 1x1 greyscale PNG file."""
    import struct
    import zlib

    def chunk(tag, data):
        return struct.pack(">I", len(data)) + tag + data + struct.pack(">I", zlib.crc32(tag + data))
    png = (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", 1, 1, 8, 0, 0, 0, 0)) +
           chunk(b"IDAT", zlib.compress(bytes([0, grey]))) + chunk(b"IEND", b""))
    return png


def kind_fields(rng, kind, span):
    """Plain fields of an object without points."""
    style = rng.randint(1, 500)
    if kind == "road_label":
        return {"style": style, "name": "Road %d" % rng.randint(0, 999)}
    if kind == "image":
        return {"image": tiny_png(rng.randint(0, 255))}
    if kind == "guide_line":
        return {"point": {"x": rng.randint(0, span), "y": rng.randint(0, span)}, "angle": rng.randint(0, 72000)}
    if kind == "road_arrow":
        return {"road_layer": 1}
    if kind == "bridge_pier":
        return {"value1": rng.randint(0, 2000), "style_id": style}
    if kind == "building3d":
        return {"style_id": style, "uid": (1 << 32) + rng.randint(0, 9999),
                "vertex_values": [12345, 200, 0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30],
                "vertices": [0, 0, 200, 0, 0, 200, 0, 0, 200, 0, 0, 200, 0, 0, 200, 0, 0, 201],
                "submesh": [{"value1": 0, "value2": 10}, {"value1": 4, "value2": 6}]}
    if kind == "billboard":
        return {"value1": rng.randint(0, span), "value2": rng.randint(0, span), "style_id": style}
    if kind == "route_animation":
        return {"x": rng.randint(0, span), "y": rng.randint(0, span), "style_id": style}
    if kind == "texture_layer":
        return {"style_id": style, "data_length": 4, "data": "TEX%d" % rng.randint(0, 9)}
    if kind == "isolation_line":
        return {"style_id": style, "value3": rng.randint(0, 100), "heights": [rng.randint(0, 4000)]}
    if kind == "road_gradient":
        return {"style_id": style, "gradient": [rng.randint(0, 999) for _ in range(4)],
                "values": [rng.randint(0, 99), rng.randint(0, 99)]}
    return {"style_id": style}


def every_kind_scene(seed, objects, level, floors):
    """A dense tile with a layer of every type the map reader takes, objects
    spread evenly over them, and one indoor building of `floors` floors."""
    rng = random.Random(seed)
    span = 1024 * tile_unit(level)
    scene = {"level": level, "bound": [0, span, span, 0], "layers": []}
    per_layer = max(1, objects // len(EVERY_KIND))
    for i, (ltype, kind, with_points) in enumerate(EVERY_KIND):
        layer = {"type": ltype, "precision": rng.choice([0, 25, 100]), "draw_order": i, "sets": []}
        left, fid = per_layer, 100 * (i + 1)
        while left > 0:
            n = min(left, rng.randint(1, 64))
            left -= n
            fid += 1
            s = {"feature_id": fid, "scene_type": rng.randint(0, 3), "objects": []}
            for _ in range(n):
                if kind == "poi":
                    obj = {"kind": kind, "at": [rng.randint(0, span), rng.randint(0, span)],
                           "name": "P%d" % rng.randint(0, 99999), "fields": {"style_id": rng.randint(1, 500)}}
                elif with_points:
                    pts = [[rng.randint(-span // 8, span + span // 8), rng.randint(-span // 8, span + span // 8)]
                           for _ in range(rng.randint(3, 12))]
                    obj = {"kind": kind, "points": pts, "fields": kind_fields(rng, kind, span)}
                    if kind in PACKED_FIELDS and rng.random() < 0.3:
                        obj["packed"] = True
                else:
                    obj = {"kind": kind, "fields": kind_fields(rng, kind, span)}
                    if kind in PACKED_ONLY_FIELDS:
                        obj["packed_points"] = [[rng.randint(0, span), rng.randint(0, span)]
                                                for _ in range(rng.randint(3, 8))]
                s["objects"].append(obj)
            layer["sets"].append(s)
        scene["layers"].append(layer)
    if floors > 0:
        scene["indoor_buildings"] = [{
            "id": "D-%d" % seed, "default_floor": "F1",
            "floor_names": ["F%d" % (k + 1) for k in range(floors)], "floor_numbers": list(range(floors)),
            "outlines": [[[0, 0], [10, 0], [10, 10]]],
            "floors": [{"name": "F%d" % (k + 1), "number": k, "layers": [
                {"type": 7, "precision": 100, "sets": [{"feature_id": 900 + k, "objects": [
                    {"kind": "surface", "points": [[0, 0], [64, 0], [64, 64]]}]}]},
                {"type": 4, "sets": [{"feature_id": 950 + k, "objects": [
                    {"kind": "road_line", "points": [[0, 0], [32, 32], [64, 0]]}]}]}]} for k in range(floors)]}]
    return scene


def add_map_points(layers, level, origin):
    """Map-unit points (tile origin plus unit times the point) of every
    object with points, beside its tile-unit points."""
    unit = tile_unit(level)
    for layer in layers:
        for s in layer["sets"]:
            for o in s["objects"]:
                if "points" in o:
                    o["map_points"] = [[origin[0] + unit * x, origin[1] + unit * y] for x, y in o["points"]]


def write_tiles(args, scene):
    """A scene of several tiles: PREFIX_<i>.txtpb each, one manifest."""
    level = scene.get("level", args.level)
    manifest = {"level": level, "tiles": [], "roads": scene.get("roads", [])}
    for i, tile in enumerate(scene["tiles"]):
        bound = tile["bound"]
        t = Text()
        t.lines.append("# Made by tools/tilegen/tilegen.py; do not edit.")
        layers = write_layers(t, tile.get("layers", []), level)
        origin = (float(bound[0]), float(bound[3]))
        add_map_points(layers, level, origin)
        buildings = tile.get("indoor_buildings", [])
        if buildings and not args.proto_dir:
            sys.stderr.write("tilegen: indoor floors need --proto-dir\n")
            return 1
        written = [write_building(t, b, level, origin, args) for b in buildings]
        with open("%s_%d.txtpb" % (args.out, i), "w", encoding="utf-8") as f:
            f.write(t.str())
        manifest["tiles"].append({"bound": bound, "layers": layers, "indoor_buildings": written})
    with open(args.out + ".manifest.json", "w", encoding="utf-8") as f:
        json.dump(manifest, f, indent=1, sort_keys=True)
        f.write("\n")
    return 0


def road_grid_scene(n, roads, seed):
    """n x n neighbouring tiles of level 19 (512 map units, 1024 tile units)
    crossed by roads: each road runs right and up through the tiles, one
    piece per tile, and every piece ends on the point where the next one
    starts. Each piece is a road line (layer 0) named by a road label
    (layer 1) in position mode with one position. The manifest's "roads"
    hold each road's whole line in map units, joints once."""
    rng = random.Random(seed)
    size, span = 512, 1024
    x0, y0 = 512 * 4000, 512 * 1000
    tiles = [{"bound": [x0 + size * i, y0 + size * (j + 1), x0 + size * (i + 1), y0 + size * j],
              "lines": [], "labels": []} for j in range(n) for i in range(n)]
    out = []
    for r in range(roads):
        name = "Road %d" % r
        style = 1 + r % 3
        rank = rng.randint(0, 50)
        i, j = rng.randrange(n), rng.randrange(n)
        at = (0, rng.randrange(1, span))  # on the tile's left edge
        line = []
        while True:
            tile = tiles[j * n + i]
            pts = [at] + [(rng.randrange(1, span), rng.randrange(1, span)) for _ in range(rng.randint(1, 3))]
            moves = [m for m in ("right", "up") if (i + 1 < n if m == "right" else j + 1 < n)]
            move = rng.choice(moves) if moves and rng.random() < 0.8 else None
            if move == "right":
                pts.append((span, rng.randrange(1, span)))
            elif move == "up":
                pts.append((rng.randrange(1, span), span))
            left, bottom = tile["bound"][0], tile["bound"][3]
            mp = [[left + 0.5 * x, bottom + 0.5 * y] for x, y in pts]
            line += mp if not line else mp[1:]
            k = len(tile["lines"])
            tile["lines"].append({"kind": "road_line", "points": [[0.5 * x, 0.5 * y] for x, y in pts],
                                  "fields": {"style_id": 255}})
            tile["labels"].append((style, {"kind": "road_label", "name": name, "fields": {
                "style": rank, "road_layer": 0, "road_index": [{"set_index": 0, "object_index": k}],
                "position": [{"value1": 1, "value2": 255}], "position_mode": 2}}))
            if move is None:
                break
            if move == "right":
                i, at = i + 1, (0, pts[-1][1])
            else:
                j, at = j + 1, (pts[-1][0], 0)
        out.append({"name": name, "style": style, "rank": rank, "points": line})
    scene = {"level": 19, "tiles": [], "roads": out}
    for tile in tiles:
        labels = []
        for style in sorted({s for s, _ in tile["labels"]}):
            objs = [o for s, o in tile["labels"] if s == style]
            rng.shuffle(objs)
            labels.append({"feature_id": style, "objects": objs})
        scene["tiles"].append({"bound": tile["bound"], "layers": [
            {"type": 4, "precision": 100, "sets": [{"feature_id": 21, "objects": tile["lines"]}]},
            {"type": 5, "sets": labels}]})
    return scene


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--scene", help="JSON scene")
    ap.add_argument("--seed", type=int, help="make a dense random tile from this seed")
    ap.add_argument("--layers", type=int, default=4)
    ap.add_argument("--objects", type=int, default=200, help="objects per layer (random tiles)")
    ap.add_argument("--level", type=int, default=16)
    ap.add_argument("--out", required=True, help="output prefix")
    ap.add_argument("--protoc", default="protoc")
    ap.add_argument("--proto-dir", default=None, help="folder of vectordata.proto (indoor floors)")
    ap.add_argument("--every-kind", action="store_true", help="random tile with a layer of every type")
    ap.add_argument("--indoor-floors", type=int, default=0, help="floors of the every-kind tile's building")
    ap.add_argument("--road-grid", type=int, default=0, help="N x N tiles crossed by named roads (with --seed)")
    ap.add_argument("--roads", type=int, default=20, help="roads of --road-grid")
    args = ap.parse_args()
    if (args.scene is None) == (args.seed is None):
        ap.error("give exactly one of --scene and --seed")
    if args.scene:
        with open(args.scene, encoding="utf-8") as f:
            scene = json.load(f)
    elif args.every_kind:
        scene = every_kind_scene(args.seed, args.objects, args.level, args.indoor_floors)
    elif args.road_grid:
        scene = road_grid_scene(args.road_grid, args.roads, args.seed)
    else:
        scene = random_scene(args.seed, args.layers, args.objects, args.level)
    if "tiles" in scene:
        return write_tiles(args, scene)
    level = scene.get("level", args.level)
    bound = scene.get("bound", [0, 0, 0, 0])
    origin = (float(bound[0]), float(bound[3]))

    t = Text()
    t.lines.append("# Made by tools/tilegen/tilegen.py; do not edit.")
    manifest = {"level": level, "bound": bound, "layers": write_layers(t, scene.get("layers", []), level),
                "indoor_buildings": []}
    buildings = scene.get("indoor_buildings", [])
    if buildings and not args.proto_dir:
        ap.error("indoor floors need --proto-dir")
    for b in buildings:
        manifest["indoor_buildings"].append(write_building(t, b, level, origin, args))
    with open(args.out + ".txtpb", "w", encoding="utf-8") as f:
        f.write(t.str())
    with open(args.out + ".manifest.json", "w", encoding="utf-8") as f:
        json.dump(manifest, f, indent=1, sort_keys=True)
        f.write("\n")
    return 0


if __name__ == "__main__":
    sys.exit(main())
