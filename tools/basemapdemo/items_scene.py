#!/usr/bin/env python3
"""Writes basemapdemo's item scene over Monaco into OUT: three pin PNGs, a
3-frame GIF (written by giflib's gifbuild) and the scene file items_monaco.txt
(three masking pins, the middle one overlapping the first, and the GIF)."""
import os
import struct
import subprocess
import sys
import zlib


def png(path, w, h, pixel):
    rows = b"".join(b"\0" + b"".join(bytes(pixel(x, y)) for x in range(w)) for y in range(h))
    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF)
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 6, 0, 0, 0)) +
                chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))


def pin(colour):
    # A disc of radius 14 over a point at the bottom centre, white-rimmed.
    def pixel(x, y):
        cx, cy = 15.5, 14.5
        d2 = (x - cx) ** 2 + (y - cy) ** 2
        inside = d2 <= 14 ** 2 or (y > cy and abs(x - cx) <= (39 - y) * 0.55)
        if not inside:
            return (0, 0, 0, 0)
        if d2 <= 5 ** 2:
            return (255, 255, 255, 255)
        return colour + (255,)
    return pixel


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    for name, colour in (("red", (220, 30, 30)), ("green", (30, 160, 60)), ("blue", (40, 80, 220))):
        png(os.path.join(out, "pin_%s.png" % name), 32, 40, pin(colour))
    text = ["screen width 16", "screen height 16", "screen background 0", "screen map",
            "rgb 255 160 0 is O", "rgb 120 0 160 is P", "rgb 0 160 160 is T", "end", ""]
    for c in "OPT":
        text += ["graphics control", "disposal mode 1", "delay 10", "end", "", "image", "image left 0",
                 "image top 0", "image bits 16 by 16"] + [c * 16] * 16 + [""]
    with open(os.path.join(out, "spin.gif.txt"), "w") as f:
        f.write("\n".join(text) + "\n")
    with open(os.path.join(out, "spin.gif"), "wb") as f:
        subprocess.run(["gifbuild", os.path.join(out, "spin.gif.txt")], stdout=f, check=True)
    with open(os.path.join(out, "items_monaco.txt"), "w") as f:
        f.write("# NAME DX DY AX AY MASK IMAGE [GIFSCALE]\n"
                "first -40 0 0.5 1 1 pin_red.png\n"
                "hidden -20 0 0.5 1 1 pin_green.png\n"
                "third 10 0 0.5 1 1 pin_blue.png\n"
                "gif 0 90 0.5 1 0 spin.gif 3\n")


if __name__ == "__main__":
    main()
