#!/usr/bin/env python3
"""Entity blocks of the older raw binary tile format for older_read_test.cpp.

Regenerate (from this folder): python3 make_older_blocks.py .

Block: N (B) | N layer heads (<hb: set count, type) | one directory entry per
set (<II: style, area offset from the block start) | areas.
Area: K (<H) | K record lengths (<H) | records.
"""
import os
import struct
import sys


def name16(text):
    return text.encode("utf-16-le")


def point(mask, x, y):
    return struct.pack("<Bii", mask, x, y)


def poi(mask, x, y, uid_low, uid_high, rank, nibbles, name):
    return point(mask, x, y) + struct.pack("<IIHB", uid_low, uid_high, rank, nibbles) + name16(name)


def flat(mask, pts):
    return struct.pack("<B", mask) + b"".join(struct.pack("<hh", x, y) for x, y in pts)


def raised(height, mask, pts):
    return struct.pack("<H", height) + flat(mask, pts)


def arc(mask, pts):
    return flat(mask, pts)


def arc3d(mask, pts):
    return struct.pack("<B", mask) + b"".join(struct.pack("<hhh", x, y, z) for x, y, z in pts)


def area(records):
    return struct.pack("<H", len(records)) + b"".join(struct.pack("<H", len(r)) for r in records) + b"".join(records)


def block(layers):
    """layers: [(type, [(style, area bytes)])]; returns the block and the
    offset of every area in order."""
    sets = [s for _, ss in layers for s in ss]
    head = struct.pack("<B", len(layers)) + b"".join(struct.pack("<hb", len(ss), t) for t, ss in layers)
    at = len(head) + 8 * len(sets)
    directory = b""
    offsets = []
    for style, a in sets:
        directory += struct.pack("<II", style, at)
        offsets.append(at)
        at += len(a)
    return head + directory + b"".join(a for _, a in sets), offsets


def two_layers(region_type=7, extra_byte=False):
    r1 = flat(0x80, [(1, 2), (3, 4)])
    r2 = flat(0x40, [(0, 0), (10, 0), (10, 10), (0, 0)])
    if extra_byte:
        r1 += b"\0"
    pois = [
        poi(0xFF, 1000, -2000, 11, 12, 300, 0x9A, "Alpha"),
        poi(0xFF, 5, 6, 21, 22, 5, 0x00, "Skipped"),
        poi(0x7F, -7, 8, 31, 32, 7, 0xCB, "Gamma"),
    ]
    return block([
        (region_type, [(70, area([r1])), (71, area([r2]))]),
        (3, [(30, area(pois))]),
    ])[0]


def road_labels():
    # Pieces are records of the arc layers; labels name them by offset.
    arcs = [arc(0xFF, [(0, 0), (100, 0)]), arc(0xFF, [(100, 0), (100, 50), (150, 80)])]
    arcs3 = [arc3d(0xFF, [(0, 0, 5), (20, 20, 6)])]
    arc_area = area(arcs)
    arc3_area = area(arcs3)

    def label(mask, rank, pieces, name):
        return struct.pack("<BHb", mask, rank, len(pieces)) + name16(name) + b"".join(
            struct.pack("<IH", at, n) for at, n in pieces)

    # First pass with placeholder offsets to learn where areas land.
    def build(arc_at, arc3_at):
        a0 = arc_at + 2 + 2 * len(arcs)
        a1 = a0 + len(arcs[0])
        b0 = arc3_at + 2 + 2 * len(arcs3)
        lab = area([label(0xF0, 9, [(a0, len(arcs[0])), (a1, len(arcs[1]))], "Main Street")])
        lab3 = area([label(0x0F, 4, [(b0, len(arcs3[0]))], "Bridge")])
        return block([(4, [(40, arc_area)]), (5, [(50, lab)]), (12, [(120, arc3_area)]), (13, [(130, lab3)])])

    data, offs = build(0, 0)
    data, offs2 = build(offs[0], offs[2])
    assert offs == offs2
    return data


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else "."
    files = {
        "two_layers.bin": two_layers(),
        "type6.bin": two_layers(region_type=6),
        "short_record.bin": block([(7, [(70, area([flat(0x80, [(1, 2), (3, 4)]) + b"\0"]))])])[0],
        "empty_area.bin": block([(7, [(70, area([]))])])[0],
        "empty_area_3.bin": block([(7, [(70, area([]) + b"\0")])])[0],
        "road_labels.bin": road_labels(),
        "raised.bin": block([(8, [(80, area([raised(12, 0xFF, [(0, 0), (5, 0), (5, 5)])]))])])[0],
        "one_zero.bin": b"\0",
    }
    for name, data in files.items():
        with open(os.path.join(out, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
