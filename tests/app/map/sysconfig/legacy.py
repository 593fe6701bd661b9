#!/usr/bin/env python3
"""Writes settings files of earlier application versions for the settings
store tests, with struct and json alone.

    python3 legacy.py android OUT [--size N] [--magic M] [--int OFFSET=VALUE]... [--hex OFFSET=HEX]...
    python3 legacy.py json OUT TEXT

android: the record file, little-endian: a 64-byte header whose int32 at
offset 8 is M (default 1010), then the 252-byte record (zero bytes); each
--int puts an int32 and each --hex the given bytes at a FILE offset; --size
cuts or zero-pads the file to N bytes (default 316).
json: TEXT must be a JSON object; it is written as json.dumps writes it.
"""
import json
import struct
import sys


def android(out, args):
    size, magic, ints, raw = 316, 1010, [], []
    i = 0
    while i < len(args):
        opt, val = args[i], args[i + 1]
        i += 2
        if opt == "--size":
            size = int(val)
        elif opt == "--magic":
            magic = int(val)
        elif opt == "--int":
            off, v = val.split("=")
            ints.append((int(off), int(v)))
        elif opt == "--hex":
            off, v = val.split("=")
            raw.append((int(off), bytes.fromhex(v)))
        else:
            sys.exit("unknown option " + opt)
    data = bytearray(316)
    struct.pack_into("<i", data, 8, magic)
    for off, v in ints:
        struct.pack_into("<i", data, off, v)
    for off, b in raw:
        data[off:off + len(b)] = b
    data = data[:size] + bytes(max(0, size - len(data)))
    with open(out, "wb") as f:
        f.write(data)


def main():
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    kind, out = sys.argv[1], sys.argv[2]
    if kind == "android":
        android(out, sys.argv[3:])
    elif kind == "json":
        doc = json.loads(sys.argv[3])
        if not isinstance(doc, dict):
            sys.exit("not an object")
        with open(out, "w", encoding="utf-8") as f:
            f.write(json.dumps(doc))
    else:
        sys.exit(__doc__)


main()
