#!/usr/bin/env python3
"""grid: the map tiles covering a rectangle at a display level, as JSON.

    grid.py --level L --rect LEFT,TOP,RIGHT,BOTTOM [--coarser N] [--skip-own-group]
            [--margins L,T,R,B] [--key-flag K] [--format 2000|4000] [--point X,Y]
    grid.py --batch          one JSON case per stdin line, one result per stdout line

A case is {"level", "rect": [l, t, r, b], "coarser", "skip", "margins": [l, t, r, b],
"key_flag", "format" (2000, 4000, "traffic", "bar", or "dom" and "hem" for the square grids of the
satellite images and heat maps), "point": [x, y]} (all but level and rect optional). A case
with "grid": {"world": [l, t, r, b], "counts": [x1, y1, x2, y2, x3, y3, x4, y4],
"group", "first", "data", "req"} cuts that world instead of a table's row
(coarser, skip and format are not read).
A result is {"result", "aligned": [l, t, r, b] or null, "ids": [{"group", "first",
"data", "req", "view", "blocks": [b1, b2, b3, b4], "bound": [l, t, r, b], "rid",
"cid"}], "distances": [...]}, printed compactly with the keys in that order;
"distances" are the Manhattan distances of the tile centres from the point,
ascending (present when a point is given). With "format": "bar" (the info-bar
grid) an id has "bar", the block key (reference level unlimited), instead of
"rid" and "cid". A square-grid case lists ids {"grid", "min", "data", "key", "req", "col",
"row", "bound"} ("coarser" is the level offset; "aligned" is null).

Map units, y northward; world +-2^25. Integer division and remainder
truncate towards zero. At most 500 ids, southern rows first, west to east.
"""
import argparse
import json
import sys

TABLE_4000 = [
    (18, 22, 19, (256, 256, 8, 8, 8, 8, 8, 8)),
    (16, 17, 17, (64, 64, 8, 8, 8, 8, 8, 8)),
    (14, 15, 15, (32, 32, 8, 8, 8, 8, 8, 8)),
    (11, 13, 12, (2, 2, 8, 8, 8, 8, 8, 8)),
    (10, 10, 10, (2, 2, 8, 8, 8, 8, 8, 8)),
    (8, 9, 9, (2, 2, 2, 2, 8, 8, 8, 8)),
    (6, 7, 7, (2, 2, 1, 1, 4, 4, 8, 8)),
    (4, 5, 5, (2, 2, 1, 1, 1, 1, 8, 8)),
    (3, 3, 3, (2, 2, 1, 1, 1, 1, 4, 4)),
]
TABLE_2000 = [
    (16, 22, 18, (128, 128, 8, 8, 8, 8, 8, 8)),
    (13, 15, 14, (16, 16, 8, 8, 8, 8, 8, 8)),
    (11, 12, 12, (2, 2, 8, 8, 8, 8, 8, 8)),
    (10, 10, 10, (2, 2, 8, 8, 8, 8, 8, 8)),
    (8, 9, 9, (2, 2, 2, 2, 8, 8, 8, 8)),
    (6, 7, 7, (2, 2, 1, 1, 4, 4, 8, 8)),
    (4, 5, 5, (2, 2, 1, 1, 1, 1, 8, 8)),
    (3, 3, 3, (2, 2, 1, 1, 1, 1, 4, 4)),
]
# The traffic grid ("format": "traffic"): ids also carry "its", the traffic
# cache key (data level, at most 20, and the blocks).
TABLE_TRAFFIC = TABLE_4000[:3] + [
    (12, 13, 12, (2, 2, 8, 8, 8, 8, 8, 8)),
    (10, 11, 10, (2, 2, 8, 8, 8, 8, 8, 8)),
] + TABLE_4000[5:]
# The info-bar grid ("format": "bar").
TABLE_BAR = TABLE_2000
# The satellite-image ("format": "dom") and heat-map ("format": "hem") grids:
# (minimum level, maximum level, data level, tile side) per row.
TABLE_DOM = [(19, 20, 19, 128)] + [(lv, lv, lv, 1 << (26 - lv)) for lv in range(18, 2, -1)]
TABLE_HEM = [(17, 21, 17, 512)] + [(lv, lv, lv, 1 << (26 - lv)) for lv in range(16, 2, -1)]
HALF = 1 << 25
WORLD = (-HALF, HALF, HALF, -HALF)
MAX_IDS = 500
INT_MIN, INT_MAX = -(1 << 31), (1 << 31) - 1


def tdiv(a, b):
    q = abs(a) // abs(b)
    return q if (a >= 0) == (b >= 0) else -q


def trem(a, b):
    return a - b * tdiv(a, b)


def key(form_values, zero_fill=True):
    text = "".join(fmt % v for fmt, v in form_values)
    return text.replace(" ", "0") if zero_fill else text


def unusable(r):
    return r[2] <= r[0] or r[1] <= r[3]


def get_ids(level, rect, group, first, data, req, world, counts, margins, key_flag):
    """Returns (ids, aligned); ids empty when nothing is produced."""
    x1, y1, x2, y2, x3, y3, x4, y4 = counts
    l, t, r, b = rect
    wl, wt, wr, wb = world
    if unusable(rect) or unusable(world):
        return [], None
    if wr < l or r < wl or wt < b or t < wb or min(counts) <= 0:
        return [], None
    w1, h1 = tdiv(wr - wl, x1), tdiv(wt - wb, y1)
    w2, h2 = tdiv(w1, x2), tdiv(h1, y2)
    w3, h3 = tdiv(w2, x3), tdiv(h2, y3)
    w4, h4 = tdiv(w3, x4), tdiv(h3, y4)
    if w4 <= 0 or h4 <= 0:
        return [], None
    cl, cr, cb, ct = max(l, wl), min(r, wr), max(b, wb), min(t, wt)
    x0 = cl - trem(cl - wl, w4)
    y0 = cb - trem(cb - wb, h4)
    aligned = [x0, ct - trem(ct - wt, h4), cr - trem(cr - wr, w4), y0]
    ml, mt, mr, mb = margins
    xs, xe = x0 - ml * w4, cr + mr * w4
    ys, ye = y0 - mb * h4, ct + mt * h4
    ids = []
    y = ys
    while y < ye:
        if INT_MIN <= y and y + h4 <= INT_MAX:
            dy = y - wb
            rows = (tdiv(dy, h1), tdiv(trem(dy, h1), h2), tdiv(trem(dy, h2), h3), tdiv(trem(dy, h3), h4))
            x = xs
            while x < xe:
                if INT_MIN <= x and x + w4 <= INT_MAX:
                    dx = x - wl
                    blocks = [
                        tdiv(dx, w1) + rows[0] * x1,
                        tdiv(trem(dx, w1), w2) + rows[1] * x2,
                        tdiv(trem(dx, w2), w3) + rows[2] * x3,
                        tdiv(trem(dx, w3), w4) + rows[3] * x4,
                    ]
                    ids.append({
                        "group": group, "first": first, "data": data, "req": req, "view": level,
                        "blocks": blocks, "bound": [x, y + h4, x + w4, y],
                        "rid": key([("%1d", 1), ("%2d", min(req, 20))] +
                                   list(zip(("%4d", "%2d", "%2d", "%2d"), blocks))),
                        "cid": key([("%1d", 1), ("%2d", group)] +
                                   list(zip(("%4d", "%2d", "%2d", "%2d"), blocks)) +
                                   [("%1d", 1 if key_flag else 0)]),
                    })
                    if len(ids) >= MAX_IDS:
                        return ids, aligned
                x += w4
        y += h4
    return ids, aligned


def query(level, rect, coarser=0, skip=0, margins=(0, 0, 0, 0), key_flag=0, fmt=4000):
    """Returns (ids, aligned) as the engine's query does."""
    if unusable(rect):
        return [], None
    table = {2000: TABLE_2000, "traffic": TABLE_TRAFFIC, "bar": TABLE_BAR}.get(fmt, TABLE_4000)
    row = next((i for i, g in enumerate(table) if g[0] <= level <= g[1]), None)
    if row is None:
        return [], None
    if coarser == 0 and skip and level == table[row][0]:
        return [], None
    row += coarser
    if row >= len(table):
        return [], None
    first, last, data, counts = table[row]
    req = level if coarser == 0 or fmt == "traffic" else last
    ids, aligned = get_ids(level, rect, row, first, data, req, WORLD, counts, margins, key_flag)
    if fmt == "traffic":
        for i in ids:
            i["its"] = key([("%1d", 1), ("%2d", min(data, 20))] + list(zip(("%4d", "%2d", "%2d", "%2d"), i["blocks"])))
    if fmt == "bar":
        for i in ids:
            del i["rid"], i["cid"]
            i["bar"] = key([("%1d", 1), ("%2d", data)] + list(zip(("%4d", "%2d", "%2d", "%2d"), i["blocks"])))
    return ids, aligned


def square_grid(level, rect, offset=0, table=None):
    """The satellite or heat-map tiles covering rect: dicts of grid row, row
    minimum level, data level, key level, asked level, column, row and bound;
    at most 500, south to north, west to east."""
    table = TABLE_DOM if table is None else table
    if unusable(rect):
        return []
    found = next((i for i, g in enumerate(table) if g[0] <= level <= g[1]), None)
    if found is None:
        return []
    used = (found + offset) & 0xFFFF
    if used >= len(table):
        return []
    lo, hi, data, side = table[used]
    key = hi if offset else level
    l, t, r, b = rect
    wl, wt, wr, wb = WORLD
    if l > wr or r < wl or b > wt or t < wb:
        return []
    x0, x1, y0, y1 = max(l, wl), min(r, wr), max(b, wb), min(t, wt)
    out = []
    y = y0 - ((y0 - wb) % side)
    while y < y1:
        x = x0 - ((x0 - wl) % side)
        while x < x1:
            if len(out) >= MAX_IDS:
                return out
            out.append({"grid": used, "min": lo, "data": data, "key": key, "req": level, "col": tdiv(x, side),
                        "row": tdiv(y, side), "bound": [x, y + side, x + side, y]})
            x += side
        y += side
    return out


def dom_query(level, rect, offset=0):
    return square_grid(level, rect, offset, TABLE_DOM)


def hem_query(level, rect, offset=0):
    return square_grid(level, rect, offset, TABLE_HEM)


def distance(point, bound):
    l, t, r, b = bound
    cx, cy = l + ((r - l) >> 1), b + ((t - b) >> 1)
    return abs(point[0] - cx) + abs(point[1] - cy)


def run_case(case):
    margins = tuple(case.get("margins", (0, 0, 0, 0)))
    grid = case.get("grid")
    if grid is not None:
        ids, aligned = get_ids(case["level"], case["rect"], grid["group"], grid["first"], grid["data"],
                               grid["req"], grid["world"], grid["counts"], margins, case.get("key_flag", 0))
    elif case.get("format") in ("dom", "hem"):
        table = TABLE_DOM if case["format"] == "dom" else TABLE_HEM
        ids, aligned = square_grid(case["level"], case["rect"], case.get("coarser", 0), table), None
    else:
        ids, aligned = query(case["level"], case["rect"], case.get("coarser", 0), case.get("skip", 0), margins,
                             case.get("key_flag", 0), case.get("format", 4000))
    out = {"result": 1 if ids else 0, "aligned": aligned, "ids": ids}
    if "point" in case:
        out["distances"] = sorted(distance(case["point"], i["bound"]) for i in ids)
    return out


def ints(text, n):
    values = [int(v) for v in text.split(",")]
    if len(values) != n:
        raise argparse.ArgumentTypeError("expected %d integers" % n)
    return values


def main():
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("--batch", action="store_true")
    p.add_argument("--level", type=int)
    p.add_argument("--rect", type=lambda s: ints(s, 4))
    p.add_argument("--coarser", type=int, default=0)
    p.add_argument("--skip-own-group", action="store_true")
    p.add_argument("--margins", type=lambda s: ints(s, 4), default=[0, 0, 0, 0])
    p.add_argument("--key-flag", type=int, default=0)
    p.add_argument("--format", type=int, default=4000)
    p.add_argument("--point", type=lambda s: ints(s, 2))
    a = p.parse_args()
    if a.batch:
        for line in sys.stdin:
            if line.strip():
                print(json.dumps(run_case(json.loads(line)), separators=(",", ":")))
        return 0
    if a.level is None or a.rect is None:
        p.error("--level and --rect are required without --batch")
    if any(m < 0 or m > 255 for m in a.margins):
        p.error("margins are 0 to 255")
    case = {"level": a.level, "rect": a.rect, "coarser": a.coarser, "skip": int(a.skip_own_group),
            "margins": a.margins, "key_flag": a.key_flag, "format": a.format}
    if a.point:
        case["point"] = a.point
    print(json.dumps(run_case(case), separators=(",", ":")))
    return 0


if __name__ == "__main__":
    sys.exit(main())
