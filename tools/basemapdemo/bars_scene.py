#!/usr/bin/env python3
"""Writes basemapdemo's info-bar scene into OUT from the named buildings that
`osmtiles --bars` lists: OUT/BarReply.bin (bargen.py), the reply the local data
service answers for the info-bar blocks (`dataservice.py --bars OUT`), and
OUT/scene.json {"centre": [x, y], "uid", "name"}, a point inside the first
(largest) building, where the demo looks.

    bars_scene.py BARS.json OUT

Each building becomes one bar record: uid 1001 up in the list's order,
priority 100 down, levels 16 to 19, the border style 90 (the democity pack's
red info-bar border), its name as the bar content and the search text, its
outline as the surface; it is listed in every block of the bar grid its
outline's box meets at level 17.
"""
import json
import os
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
TOP = os.path.join(HERE, "..", "..")
sys.path.insert(0, os.path.join(TOP, "tools", "tilegen"))
import grid  # noqa: E402

BORDER_STYLE = 90


def inside(p, ring):
    """Crossing count: True when p lies inside ring."""
    x, y = p
    odd = False
    for (x1, y1), (x2, y2) in zip(ring, ring[1:] + ring[:1]):
        if (y1 <= y) != (y2 <= y) and x1 + (y - y1) * (x2 - x1) / (y2 - y1) > x:
            odd = not odd
    return odd


def inner_point(ring):
    """The centre of the ring's box when inside, else the inside point of a 20 x 20 raster
    nearest to it."""
    xs, ys = [p[0] for p in ring], [p[1] for p in ring]
    cx, cy = (min(xs) + max(xs)) / 2, (min(ys) + max(ys)) / 2
    if inside((cx, cy), ring):
        return [round(cx), round(cy)]
    cells = [(min(xs) + (max(xs) - min(xs)) * (i + 0.5) / 20, min(ys) + (max(ys) - min(ys)) * (j + 0.5) / 20)
             for i in range(20) for j in range(20)]
    best = min((c for c in cells if inside(c, ring)), key=lambda c: (c[0] - cx) ** 2 + (c[1] - cy) ** 2)
    return [round(best[0]), round(best[1])]


def main(argv):
    if len(argv) != 3:
        print(__doc__, file=sys.stderr)
        return 2
    with open(argv[1], encoding="utf-8") as f:
        buildings = json.load(f)["buildings"]
    if not buildings:
        print("bars_scene: no named building in %s" % argv[1], file=sys.stderr)
        return 1
    out = argv[2]
    os.makedirs(out, exist_ok=True)
    blocks, pois = {}, []
    for i, b in enumerate(buildings):
        uid = str(1001 + i)
        ring = [list(p) for p in b["outline"]]
        xs, ys = [p[0] for p in ring], [p[1] for p in ring]
        for block in grid.query(17, [min(xs), max(ys), max(xs), min(ys)], fmt="bar")[0]:
            blocks.setdefault(block["bar"], []).append(uid)
        pois.append({"uid": uid, "surfaces": [ring + ring[:1]], "priority": 100 - i, "max": 19, "min": 16,
                     "focus": BORDER_STYLE, "barinfo": b["name"].encode("utf-8").hex(), "search": b["name"]})
    spec = {"version": "0", "blocks": [{"key": k, "uids": u} for k, u in sorted(blocks.items())], "pois": pois}
    spec_path = os.path.join(out, "bars_spec.json")
    with open(spec_path, "w", encoding="utf-8") as f:
        json.dump(spec, f, ensure_ascii=False)
    subprocess.run([sys.executable, os.path.join(TOP, "tools", "dataservice", "bargen.py"),
                    os.path.join(out, "BarReply.bin"), "--json-file", spec_path], check=True)
    first = buildings[0]
    scene = {"centre": inner_point([list(p) for p in first["outline"]]), "uid": "1001", "name": first["name"]}
    with open(os.path.join(out, "scene.json"), "w", encoding="utf-8") as f:
        json.dump(scene, f, ensure_ascii=False)
    print("bars_scene: %d bars in %d blocks; the view looks at %s" % (len(pois), len(blocks), first["name"]))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
