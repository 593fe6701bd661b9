#!/usr/bin/env python3
"""Style downloads for the mission tests, as protobuf text of
pb.vevedu.vectorstyle.ContainerMessage (encoded later with protoc --encode).

Usage: make_style_containers.py OUT_DIR

Writes OUT_DIR/style_source.sty (the style a full download unpacks to) and:
  style_full.txtpb      full container: zlib body, size, MD5 of the style
  style_bad_md5.txtpb   the same with a wrong MD5 in field 3
  style_patch_empty.txtpb  patch flag set, no field 4
"""
import hashlib
import os
import sys
import zlib


def style_source():
    # A deterministic style text of a few kilobytes with some binary bytes.
    lines = []
    for i in range(200):
        lines.append("layer %03d color #%06x width %d\n" % (i, (i * 2654435761) & 0xFFFFFF, i % 7 + 1))
    return "".join(lines).encode("ascii") + bytes(range(256))


def text_bytes(data):
    return '"' + "".join("\\%03o" % b for b in data) + '"'


def container(patch, file_md5, data_md5, data, size):
    out = []
    if patch is not None:
        out.append("patch: %d" % patch)
    if file_md5 is not None:
        out.append("file_md5: %s" % text_bytes(file_md5.encode("ascii")))
    if data_md5 is not None:
        out.append("data_md5: %s" % text_bytes(data_md5.encode("ascii")))
    if data is not None:
        out.append("data: %s" % text_bytes(data))
    if size is not None:
        out.append("size: %d" % size)
    return "\n".join(out) + "\n"


def main():
    out_dir = sys.argv[1]
    os.makedirs(out_dir, exist_ok=True)
    src = style_source()
    with open(os.path.join(out_dir, "style_source.sty"), "wb") as f:
        f.write(src)
    packed = zlib.compress(src, 9)
    md5 = hashlib.md5(src).hexdigest()
    wrong = hashlib.md5(src + b"x").hexdigest()
    files = {
        "style_full": container(0, None, md5, packed, len(src)),
        "style_bad_md5": container(0, None, wrong, packed, len(src)),
        "style_patch_empty": container(1, md5, md5, None, len(src)),
    }
    for name, text in files.items():
        with open(os.path.join(out_dir, name + ".txtpb"), "w") as f:
            f.write(text)


if __name__ == "__main__":
    main()
