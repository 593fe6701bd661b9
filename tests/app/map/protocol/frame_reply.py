#!/usr/bin/env python3
"""Builds a framed server reply: a 4-byte big-endian head length, the reply
head (nano.RepHead: field 1 the payload's MD5 in lower-case hex, field 3 one
part descriptor per part) and the payload section.

Usage: frame_reply.py OUT [--no-digest] NAME=FILE ...
The parts are laid out in argument order; NAME may be empty ("=FILE").
"""
import hashlib
import struct
import sys


def varint(v):
    out = bytearray()
    while True:
        b = v & 0x7F
        v >>= 7
        if v:
            out.append(b | 0x80)
        else:
            out.append(b)
            return bytes(out)


def field_len(tag, data):
    return varint((tag << 3) | 2) + varint(len(data)) + data


def field_varint(tag, value):
    return varint(tag << 3) + varint(value)


def main(argv):
    if len(argv) < 2:
        sys.stderr.write(__doc__)
        return 2
    out_path = argv[1]
    digest = True
    parts = []
    for arg in argv[2:]:
        if arg == "--no-digest":
            digest = False
            continue
        name, _, path = arg.partition("=")
        with open(path, "rb") as f:
            parts.append((name, f.read()))
    payload = bytearray()
    head = bytearray()
    descriptors = bytearray()
    for name, data in parts:
        d = field_varint(1, len(payload)) + field_varint(2, len(data))
        d += field_len(3, name.encode())
        descriptors += field_len(3, d)
        payload += data
    if digest:
        head += field_len(1, hashlib.md5(bytes(payload)).hexdigest().encode())
    head += descriptors
    with open(out_path, "wb") as f:
        f.write(struct.pack(">i", len(head)) + bytes(head) + bytes(payload))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
