#!/usr/bin/env python3
"""Reference of the walking engine's geometry, written from its rules.

Single-precision steps are rounded through struct. Prints one case per
line: a kind, the inputs and the expected results, numbers as float.hex.

Usage: geomath_ref.py COUNT SEED
"""
import math
import random
import struct
import sys

SCALE = 100000.0


def f32(x):
    return struct.unpack('<f', struct.pack('<f', x))[0]


def fast_sqrt(v):
    v = f32(v)
    i = struct.unpack('<i', struct.pack('<f', v))[0]
    h = i >> 1
    s = struct.unpack('<f', struct.pack('<I', (h + 0x1FBCF800) & 0xFFFFFFFF))[0]
    r = struct.unpack('<f', struct.pack('<I', (0x5F3759DF - h) & 0xFFFFFFFF))[0]
    return f32(0.5 * f32(s + f32(v * r)))


def earth(a, b):
    k = 0.01745329251994329
    la, pa, lb, pb = f32(a[0] * k), f32(a[1] * k), f32(b[0] * k), f32(b[1] * k)
    cpa, cpb = math.cos(pa), math.cos(pb)
    dx = cpa * math.sin(la) - cpb * math.sin(lb)
    dy = cpa * math.cos(la) - cpb * math.cos(lb)
    dz = math.sin(pa) - math.sin(pb)
    chord = f32(math.sqrt(dx * dx + dy * dy + dz * dz))
    return math.asin(f32(chord * 0.5)) * 12742001.5798544


def sphere(a, b):
    dx = a[0] * SCALE - b[0] * SCALE
    dy = a[1] * SCALE - b[1] * SCALE
    m = f32((a[1] * SCALE + b[1] * SCALE) * 0.5 * 1.7453292519943294e-7)
    cx = math.cos(m) * dx
    return math.sqrt((dy * dy + cx * cx) * 1.1119104)


def restrict360(a):
    if not math.isfinite(a):
        return a
    if abs(a) > 3600.0:
        a = math.fmod(a, 360.0)
    while a < 0.0:
        a += 360.0
    while a > 360.0:
        a -= 360.0
    return a


def vector_angle(a, b):
    if a[0] == b[0] and a[1] == b[1]:
        return 0.0
    return restrict360(math.atan2(b[0] - a[0], b[1] - a[1]) * 180.0 / 3.1415926535897)


def angle_diff(a, b):
    d = max(a, b) - min(a, b)
    if d > 180.0:
        a2, b2 = restrict360(a + d), restrict360(b + d)
        d = max(a2, b2) - min(a2, b2)
    return d


def seg_dist(p, a, b):
    px, py = p[0] * SCALE, p[1] * SCALE
    ax, ay = a[0] * SCALE, a[1] * SCALE
    bx, by = b[0] * SCALE, b[1] * SCALE
    ux, uy = bx - ax, by - ay
    L = math.sqrt(ux * ux + uy * uy)
    o = math.sqrt((px - ax) * (px - ax) + (py - ay) * (py - ay))
    if abs(L) < 1e-9:
        return (0, a, 0.0) if abs(o) < 1e-9 else (-1, a, o)
    r = ((px - ax) * ux + (py - ay) * uy) / L
    if r <= 1e-9:
        return -1, a, o
    if r - L < -1e-9:
        fx = ax + ux * r / L
        fy = ay + uy * r / L
        return 0, (fx / SCALE, fy / SCALE), math.sqrt((px - fx) * (px - fx) + (py - fy) * (py - fy))
    return 1, b, math.sqrt((px - bx) * (px - bx) + (py - by) * (py - by))


def sgn(x):
    return 1 if x > 1e-9 else (-1 if x < -1e-9 else 0)


def seg_dist_pos(p, a, b):
    t1 = (b[0] - a[0]) * (p[0] - a[0]) + (b[1] - a[1]) * (p[1] - a[1])
    if sgn(t1) <= 0:
        foot, r = a, -1
    else:
        t2 = (a[0] - b[0]) * (p[0] - b[0]) + (a[1] - b[1]) * (p[1] - b[1])
        if sgn(t2) <= 0:
            foot, r = b, 1
        else:
            s = t1 + t2
            foot, r = ((b[0] * t1 + a[0] * t2) / s, (b[1] * t1 + a[1] * t2) / s), 0
    return r, foot, sphere(p, foot)


def polyline(p, pts):
    best, result, foot, mind = -1, 0, (0.0, 0.0), 4294967295.0
    for i in range(len(pts) - 1):
        r, f, d = seg_dist(p, pts[i], pts[i + 1])
        if d < mind:
            mind, foot, best, result = d, f, i, r
    total = 0.0
    for k in range(best):
        total += sphere(pts[k], pts[k + 1])
    fromv = sphere(pts[best], foot)
    return result, foot, mind, best, total + fromv, fromv


def by_length(nominal, pts, length):
    acc, last = 0.0, 0.0
    for i in range(len(pts) - 1):
        seg = earth(pts[i + 1], pts[i])
        if acc + seg > length:
            t = (length - acc) / seg if seg > 0.0 else 0.0
            a, b = pts[i], pts[i + 1]
            pos = (a[0] + (b[0] - a[0]) * t, a[1] + (b[1] - a[1]) * t)
            return 1, pos, i, acc, earth(pos, a)
        acc += seg
        last = seg
    return (1 if nominal > length else 0), pts[-1], len(pts) - 1, acc, last


def h(x):
    return float(x).hex()


def main():
    count, seed = int(sys.argv[1]), int(sys.argv[2])
    rnd = random.Random(seed)
    out = []

    def city_point():
        # Around a city, with spans from metres to tens of kilometres.
        return (116.3 + rnd.uniform(-0.3, 0.3), 39.9 + rnd.uniform(-0.3, 0.3))

    def near(p, span):
        return (p[0] + rnd.uniform(-span, span), p[1] + rnd.uniform(-span, span))

    for _ in range(count):
        span = 10 ** rnd.uniform(-5, -1)
        a = (rnd.uniform(-180, 180), rnd.uniform(-85, 85)) if rnd.random() < 0.2 else city_point()
        b = near(a, span)
        p = near(a, span)
        out.append('earth %s %s %s %s %s' % (h(a[0]), h(a[1]), h(b[0]), h(b[1]), h(earth(a, b))))
        out.append('sphere %s %s %s %s %s' % (h(a[0]), h(a[1]), h(b[0]), h(b[1]), h(sphere(a, b))))
        out.append('vangle %s %s %s %s %s' % (h(a[0]), h(a[1]), h(b[0]), h(b[1]), h(vector_angle(a, b))))
        x, y = rnd.uniform(-720, 720), rnd.uniform(0, 360)
        out.append('adiff %s %s %s' % (h(x), h(y), h(angle_diff(x, y))))
        v = f32(10 ** rnd.uniform(-3, 9))
        out.append('fsqrt %s %s' % (h(v), h(fast_sqrt(v))))
        r, f, d = seg_dist(p, a, b)
        out.append('seg %s %d %s %s %s' % (' '.join(h(c) for c in p + a + b), r, h(f[0]), h(f[1]), h(d)))
        r, f, d = seg_dist_pos(p, a, b)
        out.append('segpos %s %d %s %s %s' % (' '.join(h(c) for c in p + a + b), r, h(f[0]), h(f[1]), h(d)))
        n = rnd.randint(2, 8)
        pts = [a]
        for _k in range(n - 1):
            pts.append(near(pts[-1], span))
        res, f, mind, seg, along, fromv = polyline(p, pts)
        flat = ' '.join(h(c) for q in pts for c in q)
        out.append('poly %s %s %d %s %d %s %s %s %d %s %s' % (
            h(p[0]), h(p[1]), n, flat, res, h(f[0]), h(f[1]), h(mind), seg, h(along), h(fromv)))
        total = sum(earth(pts[i + 1], pts[i]) for i in range(n - 1))
        length = rnd.uniform(0, total * 1.2)
        nominal = total + rnd.choice([-1.0, 0.0, 1.0])
        res, pos, seg, before, within = by_length(nominal, pts, length)
        out.append('bylen %s %d %s %s %d %s %s %d %s %s' % (
            h(nominal), n, flat, h(length), res, h(pos[0]), h(pos[1]), seg, h(before), h(within)))
    sys.stdout.write('\n'.join(out) + '\n')


if __name__ == '__main__':
    main()
