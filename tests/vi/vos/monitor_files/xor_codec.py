#!/usr/bin/env python3
"""XOR codec of monitor files, written apart from the engine.

Byte k of a file is XORed with the key cycle at position k % 24, where the
cycle is the 23-character key followed by a zero byte.

  xor_codec.py KEY IN OUT      decode (or encode) IN from position 0 into OUT
  xor_codec.py --fixture DIR   rewrite the checked-in fixtures in DIR
"""
import sys

FIXTURE_KEY = "Zx81Qw7Er2Ty6Ui5Op4As3D"


def xor(data: bytes, key: str, start: int = 0) -> bytes:
    cycle = key.encode("ascii") + b"\0"
    assert len(cycle) == 24
    return bytes(b ^ cycle[(start + i) % 24] for i, b in enumerate(data))


def fixture_block() -> bytes:
    lines = [b"[I][1700000000.5][140211][Engine][tile 12 loaded]\n",
             b"[1700000000.17][Net][0|U|312|200|]\n"]
    return b"".join(lines) * 3


def main(argv):
    if len(argv) == 3 and argv[1] == "--fixture":
        d = argv[2]
        with open(d + "/block.txt", "wb") as f:
            f.write(fixture_block())
        with open(d + "/block.enc", "wb") as f:
            f.write(xor(fixture_block(), FIXTURE_KEY))
        return 0
    if len(argv) != 4:
        print(__doc__, file=sys.stderr)
        return 2
    with open(argv[2], "rb") as f:
        data = f.read()
    with open(argv[3], "wb") as f:
        f.write(xor(data, argv[1]))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
