"""Reference for snapping a point onto a route: generates requests and prints
each with the expected answer.

Usage: snap_ref.py COUNT SEED
Each line: path_type has_max max_dist ptx pty nsteps (n v1 .. vn)* '|' ret idx ox oy
(floats as float.hex).
"""
import math
import random
import sys

UNBOUNDED = 0xFFFFFFFF


def hundredths(v):
    return math.trunc(v * 100.0)


def points_of(path, plain):
    n = len(path)
    pts = []
    if plain:
        if n > 3:
            for k in range(0, n - 1, 2):
                pts.append((hundredths(path[k]), hundredths(path[k + 1])))
    elif n - 5 > 3:
        x = y = 0.0
        for k in range(5, n - 1, 2):
            x += path[k]
            y += path[k + 1]
            pts.append((hundredths(x), hundredths(y)))
    return pts


def snap(pt, plain, max_dist, steps):
    """(ret, idx, (ox, oy)); None when the nearest point is ambiguous."""
    q = (hundredths(pt[0]), hundredths(pt[1]))
    points, segments = [], []
    for path in steps:
        pts = points_of(path, plain)
        for i, p in enumerate(pts):
            if i > 0:
                segments.append((pts[i - 1], p))
            points.append(p)
    if not points:
        return 1, -1, pt
    bound = UNBOUNDED if max_dist is None else min(max_dist * 100, UNBOUNDED)
    dists = [math.isqrt((p[0] - q[0]) ** 2 + (p[1] - q[1]) ** 2) for p in points]
    d = min(dists)
    nearest = {p for p, x in zip(points, dists) if x == d}
    if d >= bound and bound != UNBOUNDED:
        n, d = q, bound
    else:
        if len(nearest) > 1:
            return None
        n = nearest.pop()
    out = (n[0] / 100.0, n[1] / 100.0)
    idx = -1
    if 1 <= d <= 1000000:
        best = float(d)
        qx, qy = float(q[0]), float(q[1])
        for i, (a, b) in enumerate(segments):
            if a == b:
                continue
            ax, ay, bx, by = float(a[0]), float(a[1]), float(b[0]), float(b[1])
            dx, dy = bx - ax, by - ay
            t = ((qx - ax) * dx + (qy - ay) * dy) / (dx * dx + dy * dy)
            fx, fy = ax + t * dx, ay + t * dy
            if not (min(ax, bx) <= fx <= max(ax, bx) and min(ay, by) <= fy <= max(ay, by)):
                continue
            dist = math.sqrt((fx - qx) * (fx - qx) + (fy - qy) * (fy - qy))
            if dist > best:
                continue
            best = dist
            out = (fx / 100.0, fy / 100.0)
            idx = i
    if idx < 0:
        for i, (a, b) in enumerate(segments):
            if a == n or (i == len(segments) - 1 and b == n):
                idx = i
                break
    return 1, idx, out


def make_case(rng):
    plain = rng.random() < 0.5
    steps = []
    verts = []
    x, y = rng.uniform(12.0e6, 13.0e6), rng.uniform(4.0e6, 5.0e6)
    for _ in range(rng.randint(1, 3)):
        count = rng.randint(2, 10)
        pts = []
        for _ in range(count):
            pts.append((x, y))
            x += rng.uniform(-3000.0, 3000.0)
            y += rng.uniform(-3000.0, 3000.0)
        x, y = pts[-1]  # the next step starts where this one ended
        if plain:
            path = [v for p in pts for v in p]
            verts += pts
        else:
            path = [rng.uniform(-10, 10) for _ in range(5)] + [pts[0][0], pts[0][1]]
            sx, sy = pts[0]
            verts.append((sx, sy))
            for p, prev in zip(pts[1:], pts):
                dx, dy = p[0] - prev[0], p[1] - prev[1]
                path += [dx, dy]
                sx += dx
                sy += dy
                verts.append((sx, sy))
        steps.append(path)
    if rng.random() < 0.2:
        pt = rng.choice(verts)
    else:
        base = rng.choice(verts)
        spread = rng.choice([5.0, 200.0, 4000.0, 20000.0])
        pt = (base[0] + rng.uniform(-spread, spread), base[1] + rng.uniform(-spread, spread))
    max_dist = rng.choice([None, None, 0, 5, 50, 500, 5000, 50000])
    return (0 if not plain else 1), max_dist, pt, steps


def main():
    count, seed = int(sys.argv[1]), int(sys.argv[2])
    rng = random.Random(seed)
    made = 0
    while made < count:
        path_type, max_dist, pt, steps = make_case(rng)
        answer = snap(pt, path_type != 0, max_dist, steps)
        if answer is None:
            continue
        ret, idx, out = answer
        fields = [str(path_type), "0" if max_dist is None else "1", str(max_dist or 0), pt[0].hex(), pt[1].hex(),
                  str(len(steps))]
        for path in steps:
            fields.append(str(len(path)))
            fields += [v.hex() for v in path]
        fields += ["|", str(ret), str(idx), float(out[0]).hex(), float(out[1]).hex()]
        print(" ".join(fields))
        made += 1


if __name__ == "__main__":
    main()
