#!/usr/bin/env python3
"""Reference of the app tile grid and the app tile store, for the apptile suite.

  tilegrid.py ids VIEWS       one line per view "level left top right bottom":
                              "<count> <keys of the kept ids, sorted>|<kept ids
                              as key,col,row sorted>" (ids only when the view
                              has at most 500 tiles; ties at the cut are free)
  tilegrid.py rgb565 IN W H OUT   RGBA bytes (W x H) to little-endian RGB565
                              (colours premultiplied by alpha first)
  tilegrid.py storename TEMPLATE  "sdktile" + MD5 of the template's UTF-16LE units
"""
import hashlib
import sys

WORLD_MIN, WORLD_MAX = -33554432, 33554432
MAP_WEST, MAP_EAST, MAP_WIDTH = -20037028, 20037320, 40074348
MAX_IDS = 500


def split(l, t, r, b):
    if l < MAP_WEST:
        return [(MAP_WEST, t, r, b), (l + MAP_WIDTH, t, MAP_EAST, b)]
    if r > MAP_EAST:
        return [(l, t, MAP_EAST, b), (MAP_WEST, t, r - MAP_WIDTH, b)]
    return [(l, t, r, b)]


def walk(level, l, t, r, b):
    """The grid walk of one piece: rows from the south, columns from the west."""
    if r <= l or t <= b or level < 3 or level > 22:
        return None
    size = 1 << (26 - level)
    cl, cr = max(l, WORLD_MIN), min(r, WORLD_MAX)
    cb, ct = max(b, WORLD_MIN), min(t, WORLD_MAX)
    if cl >= cr or cb >= ct:
        return None
    x0 = cl - (cl - WORLD_MIN) % size
    y0 = cb - (cb - WORLD_MIN) % size
    out = []
    y = y0
    while y < ct and len(out) < MAX_IDS:
        x = x0
        while x < cr and len(out) < MAX_IDS:
            out.append((x // size, y // size, x, y + size, x + size, y))
            x += size
        y += size
    return out or None


def view_ids(level, l, t, r, b):
    if r <= l or t <= b:
        return None
    ids = []
    for piece in split(l, t, r, b):
        got = walk(level, *piece)
        if got is None:
            return None
        ids += got
    cx, cy = l + ((r - l) >> 1), b + ((t - b) >> 1)

    def key(i):
        _, _, left, top, right, bottom = i
        return abs(left + ((right - left) >> 1) - cx) + abs(bottom + ((top - bottom) >> 1) - cy)

    keyed = sorted((key(i), i[0], i[1]) for i in ids)
    return len(ids), keyed[:MAX_IDS]


def cmd_ids(path):
    for line in open(path):
        parts = line.split()
        if len(parts) != 5:
            continue
        got = view_ids(*map(int, parts))
        if got is None:
            print("none")
            continue
        total, kept = got
        keys = ",".join(str(k) for k, _, _ in kept)
        listed = " ".join("%d,%d,%d" % k for k in kept) if total <= MAX_IDS else ""
        print("%d %s|%s" % (min(total, MAX_IDS), keys, listed))


def cmd_rgb565(src, w, h, dst):
    data = open(src, "rb").read()
    w, h = int(w), int(h)
    out = bytearray()
    for p in range(w * h):
        r, g, b, a = data[4 * p:4 * p + 4]
        r, g, b = [(c * a + 127) // 255 for c in (r, g, b)]
        v = ((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3)
        out += bytes((v & 0xFF, v >> 8))
    open(dst, "wb").write(bytes(out))


def cmd_storename(template):
    print("sdktile" + hashlib.md5(template.encode("utf-16-le")).hexdigest())


def main(argv):
    if len(argv) >= 3 and argv[1] == "ids":
        cmd_ids(argv[2])
    elif len(argv) == 6 and argv[1] == "rgb565":
        cmd_rgb565(*argv[2:])
    elif len(argv) == 3 and argv[1] == "storename":
        cmd_storename(argv[2])
    else:
        sys.stderr.write(__doc__)
        return 2
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
