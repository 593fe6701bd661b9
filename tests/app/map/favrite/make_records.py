#!/usr/bin/env python3
"""Writes old favourite records as raw images into a folder: place.bin (a
place), path.bin (a current-layout route with two pass points) and
pathold.bin (an oldest-layout route carrying a text)."""
import os
import struct
import sys


def text(s, units):
    b = s.encode("utf-16-le")[: 2 * units]
    return b + b"\0" * (2 * units - len(b))


def node(name, city, x, y, uid, kind):
    return text(name, 100) + struct.pack("<idd", city, x, y) + text(uid, 32) + struct.pack("<i", kind)


def tail(name, path_type, flag):
    return (text(name, 22) + struct.pack("<7i", path_type, 2, 131, 5, 9, 1, 3) + b"\x11" * 68 +
            struct.pack("<ii", 77, flag))


out = sys.argv[1]
place = (struct.pack("<i", 42) + text("Cafe", 22) + struct.pack("<dd", 12.5, 3.25) + text("corner", 52) +
         struct.pack("<ii", 6, 131) + text("uid-1", 32) + struct.pack("<iiii", 2, 7, 1, 3) +
         struct.pack("<ii", 0, 0))
assert len(place) == 264
head = struct.pack("<i", 8) + node("Home", 131, 100.9, -20.9, "s", 1) + node("Work", 131, 300.0, 40.0, "e", 2)
passes = struct.pack("<dd", 12.5, 3.0) + text("p1", 20) + struct.pack("<dd", 1.0, 2.0) + text("p2", 20)
pass_list = struct.pack("<i", 2) + passes + b"\0" * (56 * 8)
path = head + pass_list + tail("Commute", 1, 0)
assert len(path) == 1292
old = head + tail("Old way", 3, 1) + b"old text\0"
assert len(old) == 728 + 9
for name, data in (("place.bin", place), ("path.bin", path), ("pathold.bin", old)):
    with open(os.path.join(out, name), "wb") as f:
        f.write(data)
