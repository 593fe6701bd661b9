#!/usr/bin/env python3
"""Checks tools/walkgraph on the Monaco extract and a walk the planning
service plans on its graph.

Usage: monaco_walk.py GRAPH.json PLAN_DESCRIPTION_OUT.json
Fails (exit 1) with a message when a check does not hold; writes the plan's
description (the service's own) for the engine-side test.
"""
import json
import os
import sys

TOP = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..")
sys.path.insert(0, os.path.join(TOP, "tools", "walkservice"))
sys.path.insert(0, os.path.join(TOP, "tools", "walkplan"))
import walkcoord  # noqa: E402
import walkservice  # noqa: E402

WALKABLE = {"footway", "path", "steps", "pedestrian", "living_street", "residential", "service", "unclassified",
            "tertiary", "tertiary_link", "secondary", "secondary_link", "primary", "primary_link", "track",
            "cycleway", "corridor"}
START, END = "Stade Louis II", "Parking du Casino"


def check(cond, what):
    if not cond:
        sys.stderr.write("failed: %s\n" % what)
        sys.exit(1)


def main(argv):
    with open(argv[1], encoding="utf-8") as f:
        data = json.load(f)
    check("OpenStreetMap" in data["attribution"], "attribution")
    check(len(data["ways"]) > 1000, "ways exported")
    check(all(w["class"] in WALKABLE and len(w["nodes"]) >= 2 for w in data["ways"]), "walkable ways only")
    names = {w["name"] for w in data["ways"]} | {walkservice.UNNAMED}
    graph = walkservice.Graph(data)
    a, b = graph.place(START), graph.place(END)
    check(walkservice.earth(a, b) >= 1000, "places 1 km apart")
    desc = walkservice.plan_between(graph, [a, b], [START, END])
    leg = desc["routes"][0]["legs"][0]
    prev = None
    total = 0
    for st in leg["steps"]:
        check(st["road_name"] in names, "step named as an exported way: %s" % st["road_name"])
        v, x, y, pts = st["shape"], 0, 0, []
        for i in range(5, len(v), 2):
            x, y = x + v[i], y + v[i + 1]
            pts.append((x, y))
        check(prev is None or pts[0] == prev, "steps continue each other")
        prev = pts[-1]
        total += sum(ln["length"] for ln in st["links"])
    check(leg["length"] == total, "leg length is the sum of its links")
    first = leg["steps"][0]["shape"]
    start = walkcoord.coordtrans("zq09mc", "gcj02ll", first[5], first[6])
    end = walkcoord.coordtrans("zq09mc", "gcj02ll", *prev)
    check(walkservice.earth(start, a) <= 30 and walkservice.earth(end, b) <= 30, "ends within 30 m of the places")
    with open(argv[2], "w", encoding="utf-8") as f:
        json.dump({"length": total, "steps": len(leg["steps"])}, f)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
