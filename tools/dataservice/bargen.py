#!/usr/bin/env python3
"""bargen: info-bar replies of the data service, from a JSON description.

    bargen.py OUT (--json SPEC | --json-file PATH) [--flip N] [--cut N] [--bar-bytes HEX]

SPEC: {"error": 0, "version": "7" (null: no version), "blocks": [{"key": "1188256000000",
"uids": ["u1"]}], "pois": [{"uid": "u1", "surfaces": [[[x, y], ...], ...], "priority": 5,
"max": 19, "min": 16, "barinfo": HEX, "search": "text", "focus": 2}]} (every member optional).
The Bar message is written in protobuf text form and encoded with protoc --encode, the
Result part (type 1, the error) likewise; both are framed by tests/app/map/protocol/
frame_reply.py (Result first). --flip N flips the payload byte at N (after the frame's head),
--cut N keeps the first N bytes, --bar-bytes replaces the encoded Bar with these bytes.
"""
import argparse
import json
import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import dataservice  # noqa: E402

FRAME = os.path.join(HERE, "..", "..", "tests", "app", "map", "protocol", "frame_reply.py")


def quoted(text):
    return dataservice.text_string(text.encode("utf-8"))


def bar_text(spec):
    out = []
    if spec.get("version") is not None:
        out.append("version: %s" % quoted(str(spec["version"])))
    for b in spec.get("blocks", []):
        fields = []
        if b.get("key") is not None:
            fields.append("key: %s" % quoted(b["key"]))
        fields += ["uid: %s" % quoted(u) for u in b.get("uids", [])]
        out.append("blockinfo { %s }" % " ".join(fields))
    for p in spec.get("pois", []):
        fields = []
        if p.get("uid") is not None:
            fields.append("uid: %s" % quoted(p["uid"]))
        for s in p.get("surfaces", []):
            points = " ".join("point { x: %r y: %r }" % (float(x), float(y)) for x, y in s)
            fields.append("surface { %s }" % points)
        for name, key in (("value3", "priority"), ("value4", "max"), ("value5", "min")):
            if p.get(key) is not None:
                fields.append("%s: %d" % (name, p[key]))
        if p.get("barinfo") is not None:
            fields.append("data: %s" % dataservice.text_string(bytes.fromhex(p["barinfo"])))
        if p.get("search") is not None:
            fields.append("text7: %s" % quoted(p["search"]))
        if p.get("focus") is not None:
            fields.append("value8: %d" % p["focus"])
        out.append("poiinfo { %s }" % " ".join(fields))
    return "\n".join(out) + "\n"


def reply(spec, bar_bytes=None):
    """The framed reply of spec."""
    bar = bar_bytes if bar_bytes is not None else dataservice.protoc_encode("Bar", "bar.proto", bar_text(spec))
    result = dataservice.protoc_encode("nano.Result", "rephead.proto", "type: 1\nerror: %d\n" % int(spec.get("error", 0)))
    with tempfile.TemporaryDirectory() as d:
        paths = []
        for name, data in (("Result", result), ("Bar", bar)):
            path = os.path.join(d, name)
            with open(path, "wb") as f:
                f.write(data)
            paths.append("%s=%s" % (name, path))
        out = os.path.join(d, "reply")
        subprocess.run([sys.executable, FRAME, out] + paths, check=True)
        with open(out, "rb") as f:
            return f.read()


def main(argv):
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("out")
    p.add_argument("--json", default="{}")
    p.add_argument("--json-file")
    p.add_argument("--flip", type=int)
    p.add_argument("--cut", type=int)
    p.add_argument("--bar-bytes")
    a = p.parse_args(argv)
    if a.json_file:
        with open(a.json_file, encoding="utf-8") as f:
            a.json = f.read()
    body = bytearray(reply(json.loads(a.json), bytes.fromhex(a.bar_bytes) if a.bar_bytes is not None else None))
    if a.flip is not None:
        head = int.from_bytes(body[:4], "big")
        body[4 + head + a.flip] ^= 0xFF
    if a.cut is not None:
        body = body[:a.cut]
    with open(a.out, "wb") as f:
        f.write(bytes(body))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
