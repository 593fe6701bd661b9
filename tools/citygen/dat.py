"""dat: offline city packages (".dat") for tests, written from the format's tables.

File: 32 hex digits of MD5 (the bytes after offset 32 when at most 1048576 of
them, else three 204800-byte pieces at F/32, F // 2 and F - 204800), uint32 L,
the L-byte package header (field 1: sub-data entries {1 type, 2 offset,
3 length, 4 unpacked}; type 0 info section, type 1 name set), then the data
area; every offset below is counted from its start.

Data area as written here: the 256-byte info section at 0, the N 64-byte layer
heads at 256, the spatial index (every layer's block-set table, then per block
set its table, per block its table and its parcel tables; 4 trailing bytes,
a CRC-32 of the tables), the units, a decoy info section (two info entries)
and the name set (zlib of an AllNameMessage).

Variant 4000 (the default) enciphers with the keys given: the info section,
the heads in one piece and the spatial index less its last 4 bytes with the
block routine (XOR with SHA-256(key | 0) | SHA-256(key | 1), counters as 4
little-endian bytes, by offset modulo 64); units with the service's unit-head
and unit routines. "variant": "plain" enciphers nothing.

SPEC (JSON):
  {"city": 289, "format": 4000, "version": 1, "signature": "TAVMO",
   "city_bound": [minx, miny, maxx, maxy], "index_bound": [...],
   "min_level": 11, "max_level": 17, "through_road": 0, "variant": 4000,
   "layers": [{"data_level": 15, "span": 7, "dims": [c0, r0, c1, r1, c2, r2, c3, r3]}],
   "absent": [[layer, bs], [layer, bs, b, p, u], ...],   cells (and their subtrees) left out
   "empty": [[layer, bs, b, p, u], ...],                 units stored as parcel entry 0
   "names": ["..."],                                     no key: no name set
   "info_entries": 1 or 2,
   "units": {"seeds": 2, "layers": 2, "objects": 10, "format": 4000, "raw": false,
             "cell_stamps": false,                       true: stamp and seed from the cell's crc32
             "files": {"layer,bs,b,p,u": path}}}         payload from a file instead of tilegen

Manifest: the layout offsets, the info values, per layer its head and table
offsets, and per unit its layer, four indices, rectangle, data offset (0 for
an empty unit), U, P, stored length, the offsets of the tables on its path and
its payload's file name (with --payloads).
"""
import hashlib
import json
import os
import struct
import subprocess
import sys
import tempfile
import zlib

TOP = os.path.abspath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
sys.path.insert(0, os.path.join(TOP, "tools", "dataservice"))
import dataservice  # noqa: E402

ABSENT = 0xFFFFFFFF
WHOLE_DIGEST = 1048576
PIECE = 204800


def varint(n):
    out = bytearray()
    while True:
        b = n & 0x7F
        n >>= 7
        if n:
            out.append(b | 0x80)
        else:
            out.append(b)
            return bytes(out)


def field_varint(tag, value):
    return varint(tag << 3) + varint(value & 0xFFFFFFFFFFFFFFFF)


def field_bytes(tag, data):
    return varint(tag << 3 | 2) + varint(len(data)) + data


def header_message(entries):
    """entries: list of dicts with type, offset, length and optional unpacked."""
    out = b""
    for e in entries:
        body = field_varint(1, e["type"]) + field_varint(2, e["offset"]) + field_varint(3, e["length"])
        if "unpacked" in e:
            body += field_varint(4, e["unpacked"])
        out += field_bytes(1, body)
    return out


def block_routine(key, data):
    if not key:
        return bytes(data)
    pad = hashlib.sha256(key + struct.pack("<I", 0)).digest() + hashlib.sha256(key + struct.pack("<I", 1)).digest()
    return bytes(b ^ pad[i % 64] for i, b in enumerate(data))


def digest(body):
    """The digest of a file whose bytes after offset 32 are body."""
    size = len(body) + 32
    if len(body) <= WHOLE_DIGEST:
        part = body
    else:
        part = body[:PIECE] + body[size // 2 - 32:size // 2 - 32 + PIECE] + body[size - PIECE - 32:]
    return hashlib.md5(part).hexdigest().encode("ascii")


def info_section(spec, layers, space_length, signature=None):
    sig = signature if signature is not None else spec.get("signature", "TAVMO").encode("utf-8")
    records = b"".join(struct.pack("<IHH", l["head_offset"], l["data_level"], l["span"]) for l in layers)
    out = struct.pack("<III", spec.get("city", 0), spec.get("format", 4000), spec.get("version", 0))
    out += sig[:32].ljust(32, b"\0")
    out += struct.pack("<8i", *(list(spec.get("city_bound", spec["index_bound"])) + list(spec["index_bound"])))
    out += struct.pack("<HHI", spec["min_level"], spec["max_level"], spec.get("layer_count", len(layers)))
    out += records[:72].ljust(72, b"\0")
    out += struct.pack("<II", space_length, spec.get("through_road", 0))
    return out.ljust(256, b"\0")


class Tiles:
    """Encoded tilegen units by (seed, level), made once each."""

    def __init__(self, opts):
        self.opts = opts
        self.cache = {}
        self.work = tempfile.mkdtemp(prefix="citygen-")

    def get(self, seed, level):
        if (seed, level) not in self.cache:
            prefix = os.path.join(self.work, "s%d_%d" % (seed, level))
            subprocess.run([sys.executable, os.path.join(TOP, "tools", "tilegen", "tilegen.py"), "--seed", str(seed),
                            "--layers", str(self.opts.get("layers", 2)), "--objects",
                            str(self.opts.get("objects", 10)), "--level", str(level), "--out", prefix],
                           check=True, stdout=subprocess.DEVNULL)
            proto = os.path.join(TOP, "src", "app", "map", "protocol", "proto")
            with open(prefix + ".txtpb", "rb") as f:
                self.cache[(seed, level)] = subprocess.run(
                    ["protoc", "--encode=pb.vevedu.vectordata.BlockUnitMessage", "-I", proto, "vectordata.proto"],
                    stdin=f, check=True, stdout=subprocess.PIPE).stdout
        return self.cache[(seed, level)]

    def close(self):
        for name in os.listdir(self.work):
            os.unlink(os.path.join(self.work, name))
        os.rmdir(self.work)


def split(index, cols):
    return index % cols, index // cols


def plan_layer(spec, li, layer):
    """The tables of one layer: a tree of {"entries": [...], "children": {...}}."""
    dims = layer["dims"]
    c = [256 if dims[0] == 0 else dims[0], 256 if dims[1] == 0 else dims[1]] + list(dims[2:])
    absent = {tuple(a[1:]) for a in spec.get("absent", []) if a[0] == li}
    empty = {tuple(e[1:]) for e in spec.get("empty", []) if e[0] == li}
    x0, y0, x1, y1 = spec["index_bound"]
    w, h = x1 - x0, y1 - y0
    sizes = []
    for level in range(4):
        w, h = w // c[2 * level], h // c[2 * level + 1]
        sizes.append((w, h))
    units = []

    def build(path, level):
        cols, rows = c[2 * level], c[2 * level + 1]
        node = {"cells": []}
        for index in range(cols * rows):
            p = path + (index,)
            if p in absent:
                node["cells"].append(None)
            elif level == 3:
                x, y = x0, y0
                for lv, i in enumerate(p):
                    col, row = split(i, c[2 * lv])
                    x += col * sizes[lv][0]
                    y += row * sizes[lv][1]
                unit = {"layer": li, "indices": list(p), "rect": [x, y, x + sizes[3][0], y + sizes[3][1]],
                        "empty": p in empty}
                units.append(unit)
                node["cells"].append(unit)
            else:
                node["cells"].append(build(p, level + 1))
        return node

    return c, build((), 0), units


def build(spec, unit_key=b"", block_key=b"", payloads=None):
    variant = str(spec.get("variant", 4000))
    sealed = variant == "4000"
    layers_spec = spec.get("layers", [])
    n = len(layers_spec)
    opts = spec.get("units", {})

    # Plan: grids, tables, units.
    layers = []
    for li, layer in enumerate(layers_spec):
        dims, tree, units = plan_layer(spec, li, layer)
        layers.append({"data_level": layer["data_level"], "span": layer["span"], "dims": dims,
                       "stored_dims": layer["dims"], "tree": tree, "units": units,
                       "head_offset": 256 + 64 * li, "head_word": layer.get("head_word", 0)})
    start = spec["min_level"]
    for layer in reversed(layers):
        layer["start_level"] = start
        start += layer["span"]

    # Table offsets in the spatial index.
    space_offset = 256 + 64 * n
    cursor = [space_offset]

    def alloc(size):
        at = cursor[0]
        cursor[0] += size
        return at

    def place(node):
        node["offset"] = alloc(4 * len(node["cells"]))

    for layer in layers:
        layer["table_offset"] = alloc(4 * len(layer["tree"]["cells"]))
        for bs in layer["tree"]["cells"]:
            if bs is None:
                continue
            place(bs)
            for b in bs["cells"]:
                if b is None:
                    continue
                place(b)
                for p in b["cells"]:
                    if p is not None:
                        place(p)
    space_length = cursor[0] - space_offset + 4

    # Units after the spatial index.
    tiles = Tiles(opts)
    files = opts.get("files", {})
    unit_format = opts.get("format", 4000)
    data_cursor = space_offset + space_length
    stored_units = []
    try:
        for layer in layers:
            for k, unit in enumerate(layer["units"]):
                if unit["empty"]:
                    unit.update({"offset": 0, "U": 0, "P": 0, "stored": 0})
                    continue
                key = ",".join(str(v) for v in [unit["layer"]] + unit["indices"])
                # cell_stamps: stamp and seed follow the cell, not the unit's rank.
                rank = zlib.crc32(key.encode("ascii")) if opts.get("cell_stamps") else k
                if key in files:
                    with open(files[key], "rb") as f:
                        payload = f.read()
                else:
                    payload = tiles.get(rank % opts.get("seeds", 2), layer["data_level"])
                packed = zlib.compress(payload)
                if opts.get("raw") or len(packed) >= len(payload):
                    body, p_size = payload, 0
                else:
                    body, p_size = packed, len(packed)
                stamp = rank & 0x7FFFFFFF if opts.get("cell_stamps") else 100 + len(stored_units)
                head = struct.pack("<IIII", stamp, unit_format, len(payload), p_size)
                unit.update({"offset": data_cursor, "U": len(payload), "P": p_size, "stored": len(body)})
                if payloads:
                    os.makedirs(payloads, exist_ok=True)
                    name = "unit_%s.pb" % key.replace(",", "_")
                    with open(os.path.join(payloads, name), "wb") as f:
                        f.write(payload)
                    unit["payload"] = name
                plain = head + body
                stored_units.append(dataservice.encipher(unit_key, plain) if sealed else plain)
                data_cursor += len(plain)
    finally:
        tiles.close()

    # Table bytes.
    space = bytearray(space_length)

    def put(offset, value):
        struct.pack_into("<I", space, offset - space_offset, value)

    for layer in layers:
        for i, bs in enumerate(layer["tree"]["cells"]):
            put(layer["table_offset"] + 4 * i, ABSENT if bs is None else bs["offset"])
            if bs is None:
                continue
            for j, b in enumerate(bs["cells"]):
                put(bs["offset"] + 4 * j, ABSENT if b is None else b["offset"])
                if b is None:
                    continue
                for m, p in enumerate(b["cells"]):
                    put(b["offset"] + 4 * m, ABSENT if p is None else p["offset"])
                    if p is None:
                        continue
                    for u, unit in enumerate(p["cells"]):
                        put(p["offset"] + 4 * u, ABSENT if unit is None else unit["offset"])
                        if unit is not None:
                            unit["tables"] = {"layer": layer["table_offset"], "blockset": bs["offset"],
                                              "block": b["offset"], "parcel": p["offset"]}
    struct.pack_into("<I", space, space_length - 4, zlib.crc32(bytes(space[:-4])))

    heads = b""
    for layer in layers:
        head = bytes(d & 0xFF for d in layer["stored_dims"])
        head += struct.pack("<III", layer["head_word"], len(layer["tree"]["cells"]), layer["table_offset"])
        heads += head.ljust(64, b"\0")
    info = info_section(spec, layers, space_length)

    # Tail: decoy info section, name set.
    data_end = data_cursor
    entries = []
    decoy_offset = None
    if spec.get("info_entries", 1) == 2:
        decoy_offset = data_end
        data_end += 256
        entries.append({"type": 0, "offset": decoy_offset, "length": 256})
    # The info entry's stored size spans the info section, the heads, the
    # spatial index and the units.
    entries.append({"type": 0, "offset": 0, "length": data_cursor})
    names = None
    if "names" in spec:
        message = b"".join(field_bytes(1, s.encode("utf-8")) for s in spec["names"])
        packed_names = zlib.compress(message)
        names = {"offset": data_end, "length": len(packed_names), "unpacked": len(message)}
        entries.append({"type": 1, "offset": data_end, "length": len(packed_names), "unpacked": len(message)})
        data_end += len(packed_names)

    if sealed:
        info_stored = block_routine(block_key, info)
        heads_stored = block_routine(block_key, heads)
        space_stored = block_routine(block_key, bytes(space[:-4])) + bytes(space[-4:])
    else:
        info_stored, heads_stored, space_stored = info, heads, bytes(space)
    data = bytearray(info_stored + heads_stored + space_stored + b"".join(stored_units))
    if decoy_offset is not None:
        decoy = info_section(spec, layers, space_length, signature=b"DECOY")
        data += block_routine(block_key, decoy) if sealed else decoy
    if names is not None:
        data += packed_names
    header = header_message(entries)
    body = bytearray(struct.pack("<I", len(header)) + header + bytes(data))
    out = digest(bytes(body)) + bytes(body)

    manifest = {
        "variant": 4000 if sealed else "plain",
        "file_length": len(out), "header_length": len(header), "data_start": 36 + len(header),
        "info_offset": 0, "decoy_info_offset": decoy_offset, "heads_offset": 256,
        "space_offset": space_offset, "space_length": space_length, "names": names,
        "entries": entries,
        "info": {"city": spec.get("city", 0), "format": spec.get("format", 4000), "version": spec.get("version", 0),
                 "city_bound": spec.get("city_bound", spec["index_bound"]), "index_bound": spec["index_bound"],
                 "min_level": spec["min_level"], "max_level": spec["max_level"], "layer_count": n,
                 "through_road": spec.get("through_road", 0)},
        "layers": [{"head_offset": l["head_offset"], "table_offset": l["table_offset"], "dims": l["dims"],
                    "data_level": l["data_level"], "span": l["span"], "start_level": l["start_level"],
                    "entries": len(l["tree"]["cells"])} for l in layers],
        "units": [u for l in layers for u in l["units"]],
    }
    return out, manifest

