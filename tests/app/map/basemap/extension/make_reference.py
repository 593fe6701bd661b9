#!/usr/bin/env python3
"""Writes reference.json beside this script: the five-point curve smoothing
and the two accumulated-length rules of the extension lines, computed
independently of the engine.

  python3 make_reference.py
"""
import json
import math
import os

SMOOTH_IN = [[0, 0], [10, 3], [20, -2], [30, 5], [40, 1], [50, 8], [60, 0]]
RULE_A_IN = [[0, 0], [30, 40], [30, 100], [-20, 100]]
RULE_A_START = 5.0
RULE_B_IN = [[0, 0], [100, 0], [150, 10], [150, 200], [0, 300], [150, 310]]


def curve_smooth(p):
    m = len(p)
    if m <= 4:
        return [list(q) for q in p]

    def mix(w, start):
        return [sum(c * p[start + k][a] for k, c in enumerate(w)) / 35.0 for a in (0, 1)]

    out = [mix([31, 9, -3, -5, 3], 0), mix([9, 13, 12, 6, -5], 0)]
    for i in range(2, m - 2):
        out.append(mix([-3, 12, 17, 12, -3], i - 2))
    out.append(mix([-5, 6, 12, 13, 9], m - 5))
    out.append(mix([3, -5, -3, 9, 31], m - 5))
    return out


def rule_a(p, s):
    out = [s]
    for a, b in zip(p, p[1:]):
        out += [s, s]
        s += math.hypot(b[0] - a[0], b[1] - a[1])
        out += [s, s]
    return out


def heading(dx, dy, length):
    a = math.acos(max(-1.0, min(1.0, dx / length)))
    return 2 * math.pi - a if dy < 0 else a


def rule_b(p):
    out = [0.0] * 5
    h = math.dist(p[0], p[1])
    counter = 1
    for i in range(1, len(p) - 1):
        back = heading(p[i - 1][0] - p[i][0], p[i - 1][1] - p[i][1], math.dist(p[i - 1], p[i]))
        seg = math.dist(p[i], p[i + 1])
        fwd = heading(p[i + 1][0] - p[i][0], p[i + 1][1] - p[i][1], seg)
        d = back - fwd
        if math.pi / 2 <= d <= 3 * math.pi / 2 or -3 * math.pi / 2 <= d <= -math.pi / 2:
            out += [h + seg] * 2
            counter += 1
        else:
            out += [h] * 2 + [h + seg] * 2
            counter += 2
        h += seg
    out += [h] * (6 if counter % 2 else 4)
    return out


def main():
    ref = {
        "smooth_in": SMOOTH_IN,
        "smooth_out": curve_smooth(SMOOTH_IN),
        "rule_a_in": RULE_A_IN,
        "rule_a_start": RULE_A_START,
        "rule_a": rule_a(RULE_A_IN, RULE_A_START),
        "rule_b_in": RULE_B_IN,
        "rule_b": rule_b(RULE_B_IN),
    }
    path = os.path.join(os.path.dirname(os.path.abspath(__file__)), "reference.json")
    with open(path, "w") as f:
        json.dump(ref, f)
        f.write("\n")


if __name__ == "__main__":
    main()
