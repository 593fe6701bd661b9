#!/usr/bin/env python3
"""Reference triangles of textured two-segment lines, worked out from the
formulas of the line vertex builder on their own (no engine code).

Usage: linegeom_ref.py TURN_DEG WIDTH JOIN CAP

The line runs (0, 0) -> (10, 0), then 10 units on, turned TURN_DEG degrees
counter-clockwise. Prints, per segment call, "call I N TEXV" and then N lines
"x y u v" (vertex and texture pair, floats printed with repr).
"""
import math
import struct
import sys

TOL = 9.999999974752427e-7
HALF_PI = 1.5707963705062866
PI = 3.1415927410125732
TWO_PI = 6.2831854820251465
STEP = 0.017453293005625408
HALF_STEP = 0.01745329238474369


def f32(x):
    return struct.unpack("f", struct.pack("f", x))[0]


def length(a, b):
    return math.sqrt((a[0] - b[0]) ** 2 + (a[1] - b[1]) ** 2)


def length_sq(a, b):
    dx, dy = a[0] - b[0], a[1] - b[1]
    return dx * dx + dy * dy


def cross(o, a, b):
    return (a[0] - o[0]) * (b[1] - o[1]) - (a[1] - o[1]) * (b[0] - o[0])


def mid(a, b):
    return ((a[0] + b[0]) * 0.5, (a[1] + b[1]) * 0.5)


def seg_dist(p, a, b):
    abx, aby = b[0] - a[0], b[1] - a[1]
    t = (p[0] - a[0]) * abx + (p[1] - a[1]) * aby
    if t <= 0:
        return length(p, a)
    sq = abx * abx + aby * aby
    if t >= sq:
        return length(p, b)
    k = t / sq
    return length(p, (a[0] + k * abx, a[1] + k * aby))


def quadrant(a):
    if HALF_PI < a <= PI:
        return 2
    if -PI <= a <= -HALF_PI:
        return 3
    if -HALF_PI < a <= 0:
        return 4
    return 1


class Seg:
    def __init__(self, s, e, w):
        h = w * 0.5
        dx, dy = e[0] - s[0], e[1] - s[1]
        ln = math.sqrt(dx * dx + dy * dy)
        if not ln >= TOL:
            ln = TOL
        nx, ny = -dy * h / ln, dx * h / ln
        self.c = [(s[0] - nx, s[1] - ny), (s[0] + nx, s[1] + ny),
                  (e[0] - nx, e[1] - ny), (e[0] + nx, e[1] + ny)]
        self.disc = ln < h
        self.width, self.start, self.end, self.length, self.half = h + h, s, e, ln, h


def inside(seg, p, b, c):
    if seg.disc:
        return length(p, c) - length(b, c) <= TOL
    q = seg.c
    return (cross(q[0], q[2], p) * cross(q[3], q[1], p) >= -TOL and
            cross(q[2], q[3], p) * cross(q[1], q[0], p) >= -TOL)


def crossing(a, b, c, d):
    k1 = a[1] * b[0] - a[0] * b[1]
    k2 = d[0] * c[1] - c[0] * d[1]
    den = (b[0] - a[0]) * (c[1] - d[1]) - (d[0] - c[0]) * (a[1] - b[1])
    return (((b[0] - a[0]) * k2 - (d[0] - c[0]) * k1) / den,
            (k1 * (c[1] - d[1]) - k2 * (a[1] - b[1])) / den)


def within(a, b, c, d, p):
    return all(v <= TOL for v in ((p[0] - a[0]) * (p[0] - b[0]), (p[0] - c[0]) * (p[0] - d[0]),
                                  (p[1] - a[1]) * (p[1] - b[1]), (p[1] - c[1]) * (p[1] - d[1])))


def arc(radius, a1, a2, c):
    if {quadrant(a1), quadrant(a2)} == {1, 4}:
        a1, a2 = a1 + TWO_PI, a2 + TWO_PI
    if a1 <= 0:
        a1 += TWO_PI
    if a2 <= 0:
        a2 += TWO_PI
    out, t, end = [], min(a1, a2) - STEP, max(a1, a2) + STEP
    while t < end:
        out.append((c[0] + radius * math.cos(t), c[1] + radius * math.sin(t)))
        t += STEP
    return out


def half_circle(seg, c, at_start):
    dx, dy = seg.end[0] - seg.start[0], seg.end[1] - seg.start[1]
    if not at_start:
        dx, dy = -dx, -dy
    if abs(dx) < TOL:
        th = math.atan(dy / TOL) + HALF_PI
    elif dx > 0:
        th = math.atan(dy / dx) + HALF_PI
    else:
        th = math.atan(dy / dx) - HALF_PI
    out, f = [], th
    while f <= th + PI:
        out.append((c[0] + seg.half * math.cos(f), c[1] + seg.half * math.sin(f)))
        f += HALF_STEP
    return out


class Out:
    def __init__(self):
        self.rows = []

    def tri(self, *vs):
        for p, u, v in vs:
            self.rows.append((p[0], p[1], f32(u), f32(v)))

    def fan(self, pts, centre, p, row, minus, tex_unit):
        vs = []
        for a in pts:
            t = seg_dist(a, centre, p) / tex_unit
            vs.append(f32(row[1] - t if minus else row[1] + t))
        for i in range(len(pts) - 1):
            self.tri((pts[i], row[0], vs[i]), (pts[i + 1], row[0], vs[i + 1]),
                     (centre, row[4], row[5]))


def joint_half(out, p, join, q, kind, radius, r, row, tex_unit, at_start):
    row = [f32(x) for x in row]
    if kind == 2:
        pts = arc(radius, math.atan2(p[1] - q[1], p[0] - q[0]),
                  math.atan2(join["mid"][1] - q[1], join["mid"][0] - q[0]), q)
        out.fan(pts, q, p, row, at_start, tex_unit)
        return
    miter = kind == 1 and 4 * radius * radius >= length_sq(q, r)
    x = r if miter else join["mid"]
    if not at_start:
        join["tex"] = (length(r, p) if miter else seg_dist(join["mid"], q, p)) / tex_unit
        vx = row[1] + join["tex"]
    else:
        vx = row[1] - join["tex"]
    out.tri((p, row[0], row[1]), (x, row[2], vx), (q, row[4], row[5]))


def cap(out, corner, seg, at_start, v, tex_unit):
    c = seg.start if at_start else seg.end
    row = [f32(x) for x in (0, v, 1, v, 0.5, v)]
    out.fan(half_circle(seg, c, at_start), c, corner, row, at_start, tex_unit)


def end_of(seg, join, at_end):
    """Outer corner, crossing, moved corner, u outside, cut and cut length."""
    x = seg.end if at_end else seg.start
    if at_end:
        inner = join["cornerA"]
        outer = seg.c[3] if inner == 2 else seg.c[2]
        u_out = 1.0 if inner == 2 else 0.0
    else:
        inner = join["cornerB"]
        outer = seg.c[1] if inner == 0 else seg.c[0]
        u_out = 1.0 if inner == 0 else 0.0
    j = join["cross"]
    cut = join["valid"] and 4 * seg.width * seg.width >= length_sq(j, x)
    e = dict(x=x, inner=inner, outer=outer, u_out=u_out, u_in=1 - u_out, j=j, cut=cut, d=0.0)
    if cut:
        ci = seg.c[inner]
        e["o"] = (outer[0] + (j[0] - ci[0]), outer[1] + (j[1] - ci[1]))
        e["d"] = length(x, mid(e["o"], j))
    return e


def prepare(a, b):
    o_a = 3 if inside(b, a.c[2], a.c[3], b.end) else 2
    o_b = 1 if inside(a, b.c[0], b.c[1], a.start) else 0
    ea = (a.c[1], a.c[3]) if o_a == 2 else (a.c[0], a.c[2])
    eb = (b.c[1], b.c[3]) if o_b == 0 else (b.c[0], b.c[2])
    j = crossing(ea[0], ea[1], eb[0], eb[1])
    ok = all(math.isfinite(v) for v in j) and within(ea[0], ea[1], eb[0], eb[1], j)
    return dict(mid=mid(a.c[o_a], b.c[o_b]), cross=j, cornerA=5 - o_a, cornerB=1 - o_b,
                valid=ok, tex=0.0)


def body(out, seg, s, e, vA, vB):
    a0, a1, b0, b1 = seg.c
    if s and s["cut"]:
        a0, a1 = (s["j"], s["o"]) if s["inner"] == 0 else (s["o"], s["j"])
    if e and e["cut"]:
        b0, b1 = (e["j"], e["o"]) if e["inner"] == 2 else (e["o"], e["j"])
    out.tri((a1, 1, vA), (a0, 0, vA), (b0, 0, vB))
    out.tri((a1, 1, vA), (b0, 0, vB), (b1, 1, vB))


def main():
    turn, w, kind, capped = float(sys.argv[1]), float(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
    w = f32(w)
    t = math.radians(turn)
    p0, p1 = (0.0, 0.0), (10.0, 0.0)
    p2 = (p1[0] + 10 * math.cos(t), p1[1] + 10 * math.sin(t))
    a, b = Seg(p0, p1, w), Seg(p1, p2, w)
    join = prepare(a, b)

    # First segment: body, end fan, end joint, start cap.
    out = Out()
    e = end_of(a, join, True)
    vS, vA = 0.0, 0.0
    vB = vA + (a.length - e["d"]) / w
    vE = vB + e["d"] / w
    body(out, a, None, e, vA, vB)
    if e["cut"]:
        out.tri((e["j"], e["u_in"], vB), (e["o"], e["u_out"], vB), (e["x"], 0.5, vE))
        out.tri((e["outer"], e["u_out"], vE), (e["o"], e["u_out"], vB), (e["x"], 0.5, vE))
    r = (2 * e["x"][0] - e["j"][0], 2 * e["x"][1] - e["j"][1]) if kind == 1 else (0.0, 0.0)
    joint_half(out, e["outer"], join, e["x"], kind, a.half, r,
               (e["u_out"], vE, e["u_out"], vB, 0.5, vE), w, False)
    if capped:
        cap(out, a.c[0], a, True, 0.0, w)
    tex_v = vE
    print("call 0 %d %r" % (len(out.rows), tex_v))
    for row in out.rows:
        print("%r %r %r %r" % row)

    # Last segment: start fan, body, start joint, end cap.
    out = Out()
    s = end_of(b, join, False)
    vS = tex_v
    vA = vS + s["d"] / w
    vB = vA + (b.length - s["d"]) / w
    if s["cut"]:
        out.tri((s["x"], 0.5, vS), (s["o"], s["u_out"], vA), (s["j"], s["u_in"], vA))
        out.tri((s["x"], 0.5, vS), (s["o"], s["u_out"], vA), (s["outer"], s["u_out"], vS))
    body(out, b, s, None, vA, vB)
    r = (2 * s["x"][0] - s["j"][0], 2 * s["x"][1] - s["j"][1]) if kind == 1 else (0.0, 0.0)
    joint_half(out, s["outer"], join, s["x"], kind, b.half, r,
               (s["u_out"], vS, s["u_out"], vA, 0.5, vS), w, True)
    tex_v += (b.length - s["d"]) / w + s["d"] / w
    if capped:
        cap(out, b.c[2], b, False, tex_v, w)
    print("call 1 %d %r" % (len(out.rows), tex_v))
    for row in out.rows:
        print("%r %r %r %r" % row)


if __name__ == "__main__":
    main()
