#!/usr/bin/env python3
"""Cut points of a jam segment as single-precision arithmetic gives them.

Lengths are 1 / fast inverse square root of the float32 squared length (one
Newton step), interpolation is float32 and truncated toward zero. Prints the
head and tail cut points (absolute x100 world units) of the jam suites' trim
cases; the suite's table holds these values.
"""
import struct

CX, CY = 100000000, 50000000  # the view centre x 100


def f32(v):
    return struct.unpack('f', struct.pack('f', v))[0]


def inv_sqrt(v):
    v = f32(v)
    i = struct.unpack('I', struct.pack('f', v))[0]
    i = (0x5f3759df - (i >> 1)) & 0xffffffff
    y = struct.unpack('f', struct.pack('I', i))[0]
    t = f32(f32(f32(0.5 * v) * y) * y)
    return f32(y * f32(1.5 - t))


def length(a, b):
    sq = f32(float(b[0] - a[0]) ** 2 + float(b[1] - a[1]) ** 2)
    return f32(1.0 / inv_sqrt(sq)) if sq > 0 else 0.0


def lerp(a, b, f):
    return tuple(int(f32(f32(a[k]) + f32(f * f32(float(b[k] - a[k]))))) for k in range(3))


def cut(p, q, r):
    n = length(p, q)
    return lerp(p, q, f32(r / n)) if n > 0 else p


def main():
    shape = [(CX - 10000, CY - 7500, 0), (CX + 2000, CY + 1500, 0), (CX + 14000, CY + 10500, 0)]
    for trim in (3000.0, 6000.0):
        head = cut(shape[0], shape[1], trim)
        tail = cut(shape[2], shape[1], trim)
        print(int(trim), head, tail)


if __name__ == '__main__':
    main()
