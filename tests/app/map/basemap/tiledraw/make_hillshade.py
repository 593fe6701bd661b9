#!/usr/bin/env python3
"""Writes a 256 x 256 RGB PNG (colour type 2): the left half (255, 40, 40),
whose red makes the hill-shade shader leave it out, the right half
(60, 60, 60), which darkens the map. Usage: make_hillshade.py OUT."""
import struct
import sys
import zlib


def chunk(tag, data):
    return struct.pack(">I", len(data)) + tag + data + struct.pack(">I", zlib.crc32(tag + data) & 0xFFFFFFFF)


def main():
    size = 256
    row = bytes([0]) + bytes([255, 40, 40]) * (size // 2) + bytes([60, 60, 60]) * (size // 2)
    png = (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 2, 0, 0, 0)) +
           chunk(b"IDAT", zlib.compress(row * size)) + chunk(b"IEND", b""))
    with open(sys.argv[1], "wb") as f:
        f.write(png)


if __name__ == "__main__":
    main()
