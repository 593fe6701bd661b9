#!/usr/bin/env python3
# Writes the binary model fixtures into a directory: python3 make_models.py OUT
# Layout: header (64), node count, nodes (164 each), mesh count, meshes,
# animation count, animations; little-endian, no padding; names 50 bytes.
import os
import struct
import sys


def name(text):
    data = text.encode() if isinstance(text, str) else text
    return data.ljust(50, b"\0")[:50]


def vertex(pos, normal=(0.0, 0.0, 1.0), uv=(0.0, 0.0), weights=()):
    out = struct.pack("<8fi", *pos, *normal, *uv, len(weights))
    for w in weights:
        out += struct.pack("<if", *w)
    return out


def mesh(vertices, indices, mesh_name="mesh", textures=0, extras=0):
    out = name(mesh_name) + struct.pack("<i", len(vertices)) + b"".join(vertices)
    out += struct.pack("<i", len(indices)) + b"".join(struct.pack("<i", i) for i in indices)
    out += struct.pack("<i", textures) + b"\x11" * (60 * textures)
    out += struct.pack("<i", extras) + b"\x22" * (180 * extras)
    return out


def node(first, second):
    return name(first) + name(second) + struct.pack("<16f", *range(16))


def animation(anim_name, channels):
    out = name(anim_name) + struct.pack("<2d", 1.5, 24.0) + struct.pack("<I", len(channels))
    for ch_name, k1, kq, k2 in channels:
        out += name(ch_name)
        out += struct.pack("<I", len(k1)) + b"".join(struct.pack("<d3f", t, *v) for t, v in k1)
        out += struct.pack("<I", len(kq)) + b"".join(struct.pack("<d4f", t, *q) for t, q in kq)
        out += struct.pack("<I", len(k2)) + b"".join(struct.pack("<d3f", t, *v) for t, v in k2)
    return out


def model(nodes=(), meshes=(), animations=(), mesh_count=None, header=b"H" * 64):
    out = header + struct.pack("<i", len(nodes)) + b"".join(nodes)
    out += struct.pack("<i", len(meshes) if mesh_count is None else mesh_count) + b"".join(meshes)
    out += struct.pack("<I", len(animations)) + b"".join(animations)
    return out


TRIANGLE = [vertex((0, 0, 0), uv=(0, 0)), vertex((1, 0, 0), uv=(1, 0)), vertex((0, 1, 0), uv=(0, 1))]

FIXTURES = {
    # One indexed triangle, a node and an animation with every key list.
    "triangle.bin": model(
        nodes=[node("root", "car")],
        meshes=[mesh(TRIANGLE, [0, 1, 2], textures=1, extras=1)],
        animations=[animation("drive", [("wheel", [(0.0, (1, 2, 3))], [(0.5, (0, 0, 0, 1))],
                                         [(1.0, (4, 5, 6)), (2.0, (7, 8, 9))])])]),
    # The first vertex carries two weights (52 bytes); the others follow at once.
    "weights.bin": model(meshes=[mesh([vertex((0, 0, 0), weights=[(1, 0.5), (2, 0.5)]),
                                       vertex((2, 0, 0)), vertex((0, 2, 0))], [0, 1, 2])]),
    # A node name of "abc" and 47 NULs; a second name of 50 letters, no NUL.
    "names.bin": model(nodes=[node(b"abc" + b"\0" * 47, b"x" * 50)], meshes=[mesh(TRIANGLE, [0, 1, 2])]),
    # An index of 65537 in a mesh of three vertices.
    "index65537.bin": model(meshes=[mesh(TRIANGLE, [0, 1, 65537])]),
    "negative_index.bin": model(meshes=[mesh(TRIANGLE, [0, -1, 2])]),
    # Header, no node, no mesh.
    "zeros72.bin": b"\0" * 72,
    # 100 bytes declaring 2^31 - 1 meshes.
    "huge_count.bin": (b"\0" * 64 + struct.pack("<ii", 0, 2**31 - 1)).ljust(100, b"\0"),
    # Two meshes, unindexed second one.
    "two_meshes.bin": model(meshes=[mesh(TRIANGLE, [0, 1, 2]),
                                    mesh([vertex((5, 5, 0)), vertex((6, 5, 0)), vertex((5, 6, 0))], [])]),
    # 65,537 vertices in one mesh.
    "too_many_vertices.bin": model(meshes=[mesh([vertex((0, 0, 0))] * 65537, [])]),
    # 9,000 vertices (some with weights) over more than one 256 KB read.
    "big_weights.bin": model(meshes=[mesh([vertex((i, -i, i % 5), uv=(i % 2, 0),
                                                  weights=[(j, 0.25) for j in range(i % 3 if i % 7 == 0 else 0)])
                                           for i in range(9000)], list(range(8999, -1, -1)))]),
}
# Cut in the middle of the second vertex of the triangle's mesh.
_full = model(meshes=[mesh(TRIANGLE, [0, 1, 2])])
FIXTURES["cut_mid_vertex.bin"] = _full[:64 + 4 + 4 + 50 + 4 + 36 + 18]
FIXTURES["cut_header.bin"] = _full[:30]
# The last vertex declares 5 weights; the file ends 16 bytes into them.
_weights = model(meshes=[mesh(TRIANGLE[:2] + [vertex((0, 1, 0), weights=[(1, 0.5)] * 5)], [0, 1, 2])])
_at = 64 + 4 + 4 + 50 + 4 + 36 * 3
FIXTURES["cut_mid_weights.bin"] = _weights[:_at + 16]


def main(out):
    os.makedirs(out, exist_ok=True)
    for file_name, data in FIXTURES.items():
        with open(os.path.join(out, file_name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else ".")
