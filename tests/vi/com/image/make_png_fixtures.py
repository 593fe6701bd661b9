#!/usr/bin/env python3
"""Writes the PNG fixtures of the image tests (stdlib only: zlib, struct).

usage: make_png_fixtures.py OUTDIR
"""
import os
import struct
import sys
import zlib


def chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)


def png(width, height, depth, color_type, rows, extra=b"", interlace=0):
    """rows: list of bytes objects, each one packed row without filter byte.
    With interlace=1, rows is a function (pass_rows) producing the passes."""
    ihdr = struct.pack(">IIBBBBB", width, height, depth, color_type, 0, 0, interlace)
    if interlace:
        raw = rows
    else:
        raw = b"".join(b"\x00" + r for r in rows)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", ihdr) + extra +
            chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def pack_bits(values, depth):
    out = bytearray()
    acc = 0
    n = 0
    for v in values:
        acc = (acc << depth) | v
        n += depth
        if n == 8:
            out.append(acc)
            acc = 0
            n = 0
    if n:
        out.append(acc << (8 - n))
    return bytes(out)


ADAM7 = [(0, 0, 8, 8), (4, 0, 8, 8), (0, 4, 4, 8), (2, 0, 4, 4), (0, 2, 2, 4), (1, 0, 2, 2), (0, 1, 1, 2)]


def adam7_rgb(width, height, pixel):
    raw = bytearray()
    for x0, y0, dx, dy in ADAM7:
        xs = list(range(x0, width, dx))
        ys = list(range(y0, height, dy))
        if not xs or not ys:
            continue
        for y in ys:
            raw.append(0)
            for x in xs:
                raw += bytes(pixel(x, y))
    return bytes(raw)


def adam7_pixel(x, y):
    return (x * 20, y * 20, x + y)


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    palette = bytes([255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255])
    pal_rows = [pack_bits([0, 1, 2, 3], 2), pack_bits([3, 2, 1, 0], 2)]
    files = {
        # 2-bit palette, 4 x 2, with and without transparency
        "palette_trns.png": png(4, 2, 2, 3, pal_rows, chunk(b"PLTE", palette) + chunk(b"tRNS", bytes([255, 128, 0]))),
        "palette.png": png(4, 2, 2, 3, pal_rows, chunk(b"PLTE", palette)),
        # 16-bit RGBA, 2 x 1
        "rgba16.png": png(2, 1, 16, 6, [struct.pack(">8H", 0x1234, 0xABCD, 0xFF00, 0x8080, 0, 0xFFFF, 0, 0xFFFF)]),
        # 1-bit grey, 8 x 2
        "gray1.png": png(8, 2, 1, 0, [bytes([0b10110000]), bytes([0b01001111])]),
        # one half-transparent RGBA pixel
        "rgba_half.png": png(1, 1, 8, 6, [bytes([200, 100, 50, 128])]),
        # grey + alpha, 2 x 1
        "gray_alpha.png": png(2, 1, 8, 4, [bytes([200, 128, 255, 255])]),
        # Adam7-interlaced RGB, 9 x 9, pixel (x, y) = (20x, 20y, x + y)
        "rgb_adam7.png": png(9, 9, 8, 2, adam7_rgb(9, 9, adam7_pixel), interlace=1),
    }
    for name, data in files.items():
        with open(os.path.join(out, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
