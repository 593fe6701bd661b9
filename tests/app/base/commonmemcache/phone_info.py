#!/usr/bin/env python3
"""Reads what the parameter cache wrote, with python's own decoders.

phone_info.py qsl FILE
    FILE holds query strings, one a line (UTF-8). Prints the pairs of each
    as parse_qsl decodes them, one "key\\tvalue" line each, and "--" after
    each query.
phone_info.py summary FILE
    FILE holds records of six lines (UTF-8): the summary, the raw mb, os, sv
    and cuid values and the location ("x,y" or empty). For each, undoes the
    character swaps, checks the ten digest characters against hashlib's MD5
    of the Base64-decoded bytes, checks those bytes against the text built
    here with quote(), and prints the text. Exit status 1 on any mismatch.
"""
import base64
import hashlib
import sys
import urllib.parse


def swap(text):
    out = []
    for ch in text:
        if ch.isdigit() and ch.isascii():
            out.append(str((int(ch) + 5) % 10))
        elif ch.isascii() and ch.isalpha():
            out.append(ch.swapcase())
        else:
            out.append(ch)
    return "".join(out)


def qsl(path):
    with open(path, encoding="utf-8") as f:
        queries = f.read().split("\n")[:-1]
    for text in queries:
        for key, value in urllib.parse.parse_qsl(text, keep_blank_values=True):
            print("%s\t%s" % (key, value))
        print("--")


def check_summary(scrambled, mb, os_, sv, cuid, loc):
    plain = swap(scrambled)
    b64, digest = plain[:-10], plain[-10:]
    raw = base64.b64decode(b64, validate=True)
    if hashlib.md5(raw).hexdigest()[10:20] != digest:
        sys.exit("digest characters %r do not match" % digest)
    q = lambda s: urllib.parse.quote(s, safe="")
    want = "mb:%s|os:%s|sv:%s|cuid:%s" % (q(mb), q(os_), q(sv), q(cuid))
    if loc:
        x, y = loc.split(",")
        want += "|loc=" + q("(%d,%d)" % (int(x), int(y)))
    text = raw.decode("utf-8")
    if text != want:
        sys.exit("summary %r, expected %r" % (text, want))
    print(text)


def summary(path):
    with open(path, encoding="utf-8") as f:
        lines = f.read().split("\n")[:-1]
    for at in range(0, len(lines), 6):
        check_summary(*lines[at:at + 6])


if __name__ == "__main__":
    {"qsl": qsl, "summary": summary}[sys.argv[1]](sys.argv[2])
