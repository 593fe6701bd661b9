#!/usr/bin/env python3
"""Writes a noisy walking trace along a route.

  make_trace.py SHAPE.csv OUT.csv [--sigma M] [--seed N] [--detour AT,OUT,SECS]

SHAPE.csv holds the route's shape points, lon,lat per line (GCJ-02), as
`replay_trace PLAN --shape` prints them. The walker moves at 1.4 m/s, one
fix a second; each fix gets Gaussian noise of sigma metres on both axes, a
course off by up to 20 degrees and, for one fix in ten, an unknown course
(-1). A detour leaves the route AT metres along it, goes OUT metres to the
side and comes back over SECS seconds while the walker stands still along
the route. OUT.csv: t,lon,lat,course,speed,true_dist (metres along the route).
"""
import argparse
import math
import random
import sys

SPEED = 1.4
M_PER_DEG_LAT = 110574.0


def m_per_deg_lon(lat):
    return 111320.0 * math.cos(math.radians(lat))


def read_shape(name):
    pts = []
    with open(name) as f:
        for line in f:
            line = line.strip()
            if not line:
                continue
            lon, lat = (float(v) for v in line.split(',')[:2])
            if not (math.isfinite(lon) and math.isfinite(lat)):
                raise ValueError('bad point: ' + line)
            pts.append((lon, lat))
    if len(pts) < 2:
        raise ValueError('a route needs two points')
    return pts


def walk(pts, sigma, seed, detour):
    rng = random.Random(seed)
    lat0 = pts[0][1]
    kx, ky = m_per_deg_lon(lat0), M_PER_DEG_LAT
    xy = [((p[0] - pts[0][0]) * kx, (p[1] - pts[0][1]) * ky) for p in pts]
    seg = [math.hypot(b[0] - a[0], b[1] - a[1]) for a, b in zip(xy, xy[1:])]
    total = sum(seg)

    def at(d):
        for i, length in enumerate(seg):
            if d <= length or i == len(seg) - 1:
                t = min(d / length, 1.0) if length > 0 else 0.0
                a, b = xy[i], xy[i + 1]
                heading = math.degrees(math.atan2(b[0] - a[0], b[1] - a[1])) % 360.0
                return a[0] + t * (b[0] - a[0]), a[1] + t * (b[1] - a[1]), heading
            d -= length
        raise AssertionError

    rows = []
    d, t, detour_t = 0.0, 0, 0
    while d <= total:
        x, y, heading = at(d)
        off = 0.0
        if detour and d >= detour[0] and detour_t < detour[2]:
            half = detour[2] / 2.0
            off = detour[1] * (detour_t / half if detour_t < half else (detour[2] - detour_t) / half)
            detour_t += 1
        else:
            d += SPEED
        side = math.radians(heading + 90.0)
        x += off * math.sin(side) + rng.gauss(0.0, sigma)
        y += off * math.cos(side) + rng.gauss(0.0, sigma)
        course = -1.0 if rng.random() < 0.1 else (heading + rng.uniform(-20.0, 20.0)) % 360.0
        rows.append((t, pts[0][0] + x / kx, pts[0][1] + y / ky, course, SPEED, min(d, total)))
        t += 1
    return rows


def main(argv):
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument('shape')
    ap.add_argument('out')
    ap.add_argument('--sigma', type=float, default=8.0)
    ap.add_argument('--seed', type=int, default=1)
    ap.add_argument('--detour', default='')
    a = ap.parse_args(argv)
    detour = None
    if a.detour:
        at_m, out_m, secs = (float(v) for v in a.detour.split(','))
        if at_m < 0 or secs < 2 or secs > 3600:
            ap.error('--detour AT,OUT,SECS: AT >= 0, 2 <= SECS <= 3600')
        detour = (at_m, out_m, int(secs))
    if not (0.0 <= a.sigma <= 1000.0):
        ap.error('--sigma must lie in [0, 1000]')
    try:
        rows = walk(read_shape(a.shape), a.sigma, a.seed, detour)
    except (OSError, ValueError) as e:
        print('make_trace: %s' % e, file=sys.stderr)
        return 1
    with open(a.out, 'w') as f:
        f.write('t,lon,lat,course,speed,true_dist\n')
        for r in rows:
            f.write('%d,%.8f,%.8f,%.1f,%.2f,%.1f\n' % r)
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv[1:]))
