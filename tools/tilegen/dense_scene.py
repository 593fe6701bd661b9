#!/usr/bin/env python3
"""dense_scene: a scene of one dense level-19 tile, roads and areas, for units.py.

    dense_scene.py --out SCENE.json [--seed N] [--roads 2000] [--areas 500]

Roads: random walks of 10 points in sets of road classes 1-15 (the democity
pack's); areas: star-shaped rings of 20 points in sets of area kinds 1-8, so
no ring crosses itself. Coordinates are the tile's own units (0-512).
"""
import argparse
import json
import math
import random
import sys

# The synthetic city's first tile (grid.py's level-19 bound order).
BOUND = [2099200, 563712, 2099712, 563200]
SIZE = 512


def clamp(v):
    return max(0, min(SIZE, int(round(v))))


def road(rng):
    x, y = rng.uniform(0, SIZE), rng.uniform(0, SIZE)
    pts = []
    for _ in range(10):
        pts.append([clamp(x), clamp(y)])
        x += rng.uniform(-20, 20)
        y += rng.uniform(-20, 20)
    return pts


def area(rng):
    cx, cy, r = rng.uniform(20, SIZE - 20), rng.uniform(20, SIZE - 20), rng.uniform(6, 18)
    angles = sorted(rng.uniform(0, 2 * math.pi) for _ in range(20))
    ring = []
    for a in angles:
        d = r * rng.uniform(0.6, 1.0)
        p = [clamp(cx + d * math.cos(a)), clamp(cy + d * math.sin(a))]
        if not ring or p != ring[-1]:
            ring.append(p)
    return ring


def main(argv):
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("--out", required=True)
    p.add_argument("--seed", type=int, default=22)
    p.add_argument("--roads", type=int, default=2000)
    p.add_argument("--areas", type=int, default=500)
    opts = p.parse_args(argv)
    if opts.roads < 0 or opts.areas < 0 or opts.roads > 100000 or opts.areas > 100000:
        p.error("--roads and --areas take 0 to 100000")
    rng = random.Random(opts.seed)
    # A set's feature id is the style class: road classes 1-15, area kinds 1-8.
    road_sets = {cls: [] for cls in range(1, 16)}
    for _ in range(opts.roads):
        road_sets[rng.randint(1, 15)].append({"kind": "road_line", "points": road(rng), "fields": {"style_id": 255}})
    area_sets = {kind: [] for kind in range(1, 9)}
    for _ in range(opts.areas):
        ring = area(rng)
        if len(ring) >= 3:
            area_sets[rng.randint(1, 8)].append({"kind": "surface", "points": ring, "fields": {"style_id": 255}})
    tile = {"bound": BOUND, "layers": [
        {"type": 7, "precision": 100,
         "sets": [{"feature_id": k, "objects": objs} for k, objs in area_sets.items() if objs]},
        {"type": 4, "precision": 100,
         "sets": [{"feature_id": k, "objects": objs} for k, objs in road_sets.items() if objs]},
    ]}
    with open(opts.out, "w", encoding="utf-8") as f:
        json.dump({"level": 19, "tiles": [tile]}, f)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
