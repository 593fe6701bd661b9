"""Writes a walk graph for tools/walkservice/walkservice.py: from "Start"
20 m north on Rue Courte, 480 m east on Rue Longue, then 50 m north on Rue
Haute to "End", one single-segment way each. Lengths are exact on the
service's sphere, so the plan's route-info items end at 20, 500 and 550 m.

Usage: item_pano_graph.py OUT.json
"""
import json
import math
import sys

EARTH_R = 6371008.8  # the service's radius
LON0, LAT0 = 7.4200, 43.7300


def north(p, metres):
    return (p[0], p[1] + math.degrees(metres / EARTH_R))


def east(p, metres):
    # Along the parallel: haversine gives 2R asin(cos(lat) sin(dlon / 2)).
    dlon = 2 * math.asin(math.sin(metres / (2 * EARTH_R)) / math.cos(math.radians(p[1])))
    return (p[0] + math.degrees(dlon), p[1])


def graph():
    a = (LON0, LAT0)
    b = north(a, 20)
    c = east(b, 480)
    d = north(c, 50)
    ways = [(301, "Rue Courte", a, b), (302, "Rue Longue", b, c), (303, "Rue Haute", c, d)]
    return {
        "attribution": "test",
        "ways": [{"id": i, "name": n, "class": "residential", "nodes": [list(p), list(q)]} for i, n, p, q in ways],
        "places": [{"name": "Start", "kind": "amenity", "lon": a[0], "lat": a[1]},
                   {"name": "End", "kind": "shop", "lon": d[0], "lat": d[1]}],
    }


if __name__ == "__main__":
    with open(sys.argv[1], "w", encoding="utf-8") as f:
        json.dump(graph(), f, indent=1)
