#!/usr/bin/env python3
"""Reference of the trip-record scrambler of doubles.

Usage: scrambler_ref.py COUNT SEED
Prints COUNT lines "<bits of x> <bits of the scrambled x>" (16 hex digits
each) for random 64-bit patterns x (NaNs, infinities and subnormals
included), after a few fixed ones. The table is written out here on its own:
it is part of the record file format, so a changed table in the engine fails.
"""
import random
import struct
import sys

ENCYBYTE = [0x7, 0xC, 0x2, 0xF, 0x9, 0x0, 0xB, 0x4, 0xE, 0x1, 0x6, 0xA, 0x3, 0xD, 0x5, 0x8]


# Each byte's two nibbles through the table, as a whole-byte map.
BYTE_MAP = bytes((ENCYBYTE[b >> 4] << 4) | ENCYBYTE[b & 0xF] for b in range(256))


def scramble(x):
    return struct.unpack('<d', struct.pack('<d', x).translate(BYTE_MAP))[0]


def bits(x):
    return struct.unpack('<Q', struct.pack('<d', x))[0]


def main():
    count, seed = int(sys.argv[1]), int(sys.argv[2])
    rng = random.Random(seed)
    fixed = [0.0, -0.0, 1.0, 1234.5, float('inf'), -float('inf'), 5e-324, 1.7976931348623157e308]
    patterns = [bits(x) for x in fixed]
    patterns += [rng.getrandbits(64) for _ in range(count - len(patterns))]
    lines = []
    for p in patterns:
        x = struct.unpack('<d', struct.pack('<Q', p))[0]
        lines.append('%016x %016x' % (p, bits(scramble(x))))
    sys.stdout.write('\n'.join(lines) + '\n')


if __name__ == '__main__':
    main()
