#!/usr/bin/env python3
"""Expected values of the route-building suite, computed in python.

Usage: golden.py OUT_DIR
  construction.txt  link index, along-link offset and projected distance
                    (both truncated) of the two-leg plan's first site
  walkcoord.txt     one conversion per line: from to x y out_x out_y (hex floats)
"""
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
TOP = os.path.join(HERE, "..", "..", "..", "..", "..", "..", "..")
sys.path.insert(0, os.path.join(HERE, "data"))
sys.path.insert(0, os.path.join(TOP, "tests", "app", "walk", "guidance", "util"))
sys.path.insert(0, os.path.join(TOP, "tools", "walkplan"))
import geomath_ref  # noqa: E402
import plans  # noqa: E402
import walkcoord  # noqa: E402


def construction():
    st = plans.TWO_LEGS["routes"][0]["legs"][0]["steps"][0]
    values = st["shape"]
    pts, x, y = [], 0, 0
    for i in range(5, len(values) - 1, 2):
        x += values[i]
        y += values[i + 1]
        pts.append((x / 100000.0, y / 100000.0))
    site = (plans.CONSTRUCTION_SITE[0] / 100000.0, plans.CONSTRUCTION_SITE[1] / 100000.0)
    _, foot, dist, k, _, _ = geomath_ref.polyline(site, pts)
    starts, s = [], 0
    for ln in st["links"]:
        starts.append((s, ln["end"]))
        s = ln["end"]
    link = next(i for i, (a, b) in enumerate(starts) if a <= k < b)
    along = sum(geomath_ref.earth(pts[j], pts[j + 1]) for j in range(starts[link][0], k))
    along += geomath_ref.earth(pts[k], foot)
    return "%d %d %d\n" % (link, int(along), int(dist))


def coords():
    rows = []
    for lon, lat in [(7.42, 43.73), (116.39, 39.9), (0.01, 0.01), (-73.98, 40.75), (151.2, -33.86)]:
        mc = walkcoord.coordtrans("gcj02ll", "zq09mc", lon, lat)
        rows.append(("gcj02ll", "zq09mc", (lon, lat), mc))
        rows.append(("zq09mc", "gcj02ll", mc, walkcoord.coordtrans("zq09mc", "gcj02ll", *mc)))
        rows.append(("wgs84ll", "gcj02ll", (lon, lat), walkcoord.coordtrans("wgs84ll", "gcj02ll", lon, lat)))
    for x, y in [(828000, 5400000), (12958000, 4825000), (-100, 250)]:
        rows.append(("zq09mc", "gcj02ll", (x, y), walkcoord.coordtrans("zq09mc", "gcj02ll", x, y)))
    return "".join("%s %s %s %s %s %s\n" % (a, b, float(p[0]).hex(), float(p[1]).hex(), float(q[0]).hex(),
                                            float(q[1]).hex()) for a, b, p, q in rows)


def main(argv):
    if len(argv) != 2:
        sys.stderr.write(__doc__)
        return 2
    with open(os.path.join(argv[1], "construction.txt"), "w") as f:
        f.write(construction())
    with open(os.path.join(argv[1], "walkcoord.txt"), "w") as f:
        f.write(coords())
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
