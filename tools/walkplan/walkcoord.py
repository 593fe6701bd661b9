#!/usr/bin/env python3
"""The base library's coordinate converters (vi/vos/VCoord.h) and the
walking engine's coordtrans chaining, in python.

Systems: "wgs84ll", "gcj02ll", "zq09ll" (the map's longitude/latitude) and
"zq09mc" (its Mercator metres). Points are (x, y) tuples.

Usage: walkcoord.py FROM TO X Y   prints the converted x and y (repr).
"""
import math
import sys

PI = 3.14159265358979323846
EARTH_RADIUS = 6378137.0
MAX_LAT = 85.05112878
KRASOVSKY_A = 6378245.0
KRASOVSKY_EE = 0.00669342162296594323


def _finite(p):
    return math.isfinite(p[0]) and math.isfinite(p[1])


def in_national_box(lon, lat):
    return 72.0 <= lon <= 137.9 and 0.8 <= lat <= 55.9


def _transform_lat(x, y):
    r = -100.0 + 2.0 * x + 3.0 * y + 0.2 * y * y + 0.1 * x * y + 0.2 * math.sqrt(abs(x))
    r += (20.0 * math.sin(6.0 * x * PI) + 20.0 * math.sin(2.0 * x * PI)) * 2.0 / 3.0
    r += (20.0 * math.sin(y * PI) + 40.0 * math.sin(y / 3.0 * PI)) * 2.0 / 3.0
    r += (160.0 * math.sin(y / 12.0 * PI) + 320.0 * math.sin(y * PI / 30.0)) * 2.0 / 3.0
    return r


def _transform_lon(x, y):
    r = 300.0 + x + 2.0 * y + 0.1 * x * x + 0.1 * x * y + 0.1 * math.sqrt(abs(x))
    r += (20.0 * math.sin(6.0 * x * PI) + 20.0 * math.sin(2.0 * x * PI)) * 2.0 / 3.0
    r += (20.0 * math.sin(x * PI) + 40.0 * math.sin(x / 3.0 * PI)) * 2.0 / 3.0
    r += (150.0 * math.sin(x / 12.0 * PI) + 300.0 * math.sin(x / 30.0 * PI)) * 2.0 / 3.0
    return r


def ll2mc(p):
    lat = max(-MAX_LAT, min(MAX_LAT, p[1]))
    rad = PI / 180.0
    return (EARTH_RADIUS * p[0] * rad, EARTH_RADIUS * math.log(math.tan(PI / 4.0 + lat * rad / 2.0)))


def mc2ll(p):
    deg = 180.0 / PI
    return (p[0] / EARTH_RADIUS * deg, (2.0 * math.atan(math.exp(p[1] / EARTH_RADIUS)) - PI / 2.0) * deg)


def _zq_offset(g):
    return (0.0065 + 0.00003 * math.sin(PI * g[1] / 30.0), 0.0060 + 0.00003 * math.cos(PI * g[0] / 30.0))


def gcj_to_zq(g):
    """None when the point is not finite."""
    if not _finite(g):
        return None
    d = _zq_offset(g)
    return (g[0] + d[0], g[1] + d[1])


def zq_to_gcj(z):
    if not _finite(z):
        return None
    g = (z[0] - 0.0065, z[1] - 0.0060)
    for _ in range(8):
        d = _zq_offset(g)
        nxt = (z[0] - d[0], z[1] - d[1])
        done = abs(nxt[0] - g[0]) < 1e-15 and abs(nxt[1] - g[1]) < 1e-15
        g = nxt
        if done:
            break
    return g


def wgs_to_gcj(w):
    if not _finite(w) or not in_national_box(w[0], w[1]):
        return None
    x, y = w[0] - 105.0, w[1] - 35.0
    dlat, dlon = _transform_lat(x, y), _transform_lon(x, y)
    rad_lat = w[1] / 180.0 * PI
    magic = 1 - KRASOVSKY_EE * math.sin(rad_lat) ** 2
    sqrt_magic = math.sqrt(magic)
    dlat = (dlat * 180.0) / ((KRASOVSKY_A * (1 - KRASOVSKY_EE)) / (magic * sqrt_magic) * PI)
    dlon = (dlon * 180.0) / (KRASOVSKY_A / sqrt_magic * math.cos(rad_lat) * PI)
    return (w[0] + dlon, w[1] + dlat)


def coordtrans(src, dst, x, y):
    """(x, y) from src into dst, as the engine chains the converters; None
    where the engine answers 0."""
    p = (float(x), float(y))
    if not _finite(p):
        return None
    if src == dst:
        return p
    chain = {
        ("zq09mc", "gcj02ll"): lambda q: zq_to_gcj(mc2ll(q)),
        ("zq09mc", "zq09ll"): mc2ll,
        ("gcj02ll", "zq09mc"): lambda q: ll2mc(gcj_to_zq(q)),
        ("wgs84ll", "gcj02ll"): lambda q: wgs_to_gcj(q) if in_national_box(q[0], q[1]) else q,
        ("wgs84ll", "zq09mc"): lambda q: ll2mc(gcj_to_zq(wgs_to_gcj(q) or q)),
        ("zq09ll", "gcj02ll"): zq_to_gcj,
        ("zq09ll", "zq09mc"): ll2mc,
    }
    f = chain.get((src, dst))
    if f is None:
        raise ValueError("unsupported pair %s -> %s" % (src, dst))
    return f(p)


def main(argv):
    if len(argv) != 5:
        sys.stderr.write(__doc__)
        return 2
    out = coordtrans(argv[1], argv[2], float(argv[3]), float(argv[4]))
    if out is None:
        print("none")
        return 1
    print(repr(out[0]), repr(out[1]))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
