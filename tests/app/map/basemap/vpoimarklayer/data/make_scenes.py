#!/usr/bin/env python3
"""Writes the tilegen scenes of the POI placement suite into OUT_DIR.

   make_scenes.py OUT_DIR

places.json   one tile of labels: a named icon POI, an area label, a label
              without name or icon, a GIF POI, a nine-grid POI, a no-mask POI,
              an Arabic (complex) name right of its icon, a POI with a tag and an extra icon
intervened.json  intervention records first, then the ordinary labels they
              stand for (uids 2001 deleted, 3001 changed, 4001 added)
dense.json    200 icon POIs on a 20 x 10 grid, 40 map units apart
frame.json    an added intervened POI and a point label of rank 100 at one spot
late.json     ordinary labels first, then intervention records of lower rank
              (uid 2101 deleted, 3101 changed)
wrap.json     two POIs at world x -10018515 and -10018514
view.json     2,000 icon POIs on a 50 x 40 grid, 20 map units apart (benchmark)
"""
import json
import os
import sys


def poi(at, name, style, uid, rank=100, **fields):
    f = {"style_id": style, "uid": uid, "rank": rank}
    f.update(fields)
    return {"kind": "poi", "at": at, "name": name, "fields": f}


def scene(bound, objects):
    """One set per style id (a label's style is its set's feature id), in
    the order the styles first appear."""
    sets = {}
    for o in objects:
        sets.setdefault(o["fields"]["style_id"], []).append(o)
    return {"level": 18, "bound": bound,
            "layers": [{"type": 3, "precision": 100,
                        "sets": [{"feature_id": k, "objects": v} for k, v in sets.items()]}]}


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    b = [0, 8192, 8192, 0]
    scenes = {
        "places": scene(b, [
            poi([1000, 1000], "Museum", 10, 1001, 500),
            poi([1200, 1000], "Park", 10, 1002, 400, aoi_value18=14, aoi_value17=16, aoi_alpha=255),
            poi([1400, 1000], "", 99, 1003, 300),
            poi([1600, 1000], "Zoo", 77, 1004, 200),
            poi([1800, 1000], "Hall", 30, 1005, 150, alt_text_pos=2),
            poi([2000, 1000], "Gate", 10, 1006, 120, collision=1),
            poi([2200, 1000], "\u0645\u062a\u062d\u0641", 10, 1007, 110, text_pos=1),
            poi([2400, 1000], "Tagged", 10, 1008, 100,
                scene=[{"scene_type": 0, "rank": 300,
                        "label": {"style_id": 40, "text": "Open", "second_style": 50, "second_kind": 1}}]),
        ]),
        "intervened": scene(b, [
            poi([3000, 3000], "Bakery", 10, 2001, 100, value24=3),
            poi([3100, 3000], "Changed", 10, 3001, 900, value24=2),
            poi([3200, 3000], "Added", 10, 4001, 800, value24=1),
            poi([3300, 3000], "Forced", 10, 5001, 10, value24=1, value27=1),
            poi([3000, 3000], "Bakery", 10, 2001, 100),
            poi([3400, 3000], "Cafe", 10, 3001, 100),
            poi([3500, 3000], "Shop", 10, 4001, 100),
        ]),
        "dense": scene(b, [poi([100 + 40 * (i % 20), 100 + 40 * (i // 20)], "P%d" % i, 10, 6000 + i, 1000 - i)
                           for i in range(200)]),
        "view": scene(b, [poi([20 * (i % 50), 20 * (i // 50)], "V%d" % i, 10, 9000 + i, (i * 7919) % 5000)
                          for i in range(2000)]),
        "frame": scene(b, [
            poi([3000, 3000], "Added", 10, 8001, 100, value24=1),
            poi([3000, 3000], "Spot", 10, 8002, 100),
        ]),
        "late": scene(b, [
            poi([3000, 3000], "Bakery", 10, 2101, 100),
            poi([3100, 3000], "Cafe", 10, 3101, 100),
            poi([3000, 3000], "Bakery", 10, 2101, 10, value24=3),
            poi([3200, 3000], "Changed", 10, 3101, 10, value24=2),
        ]),
        "wrap": scene([-10018600, 8192, -10010408, 0], [
            poi([85, 1000], "West", 10, 7001, 100),
            poi([86, 1000], "Edge", 10, 7002, 100),
        ]),
    }
    for name, s in scenes.items():
        with open(os.path.join(out, name + ".json"), "w") as f:
            json.dump(s, f, indent=1)


if __name__ == "__main__":
    main()
