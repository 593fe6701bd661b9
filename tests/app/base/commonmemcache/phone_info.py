#!/usr/bin/env python3
"""Reads what the parameter cache wrote, with python's own decoders.

phone_info.py qsl FILE
    FILE holds one query string (UTF-8). Prints its pairs as parse_qsl
    decodes them, one "key\\tvalue" line each.
phone_info.py summary FILE
    FILE holds the summary, then the raw mb, os, sv and cuid values and the
    location ("x,y" or empty), one per line (UTF-8). Undoes the character
    swaps, checks the ten digest characters against hashlib's MD5 of the
    Base64-decoded bytes, checks those bytes against the text built here
    with quote(), and prints the text. Exit status 1 on any mismatch.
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
        text = f.read()
    for key, value in urllib.parse.parse_qsl(text, keep_blank_values=True, strict_parsing=False):
        print("%s\t%s" % (key, value))


def summary(path):
    with open(path, encoding="utf-8") as f:
        lines = f.read().split("\n")
    scrambled, mb, os_, sv, cuid, loc = lines[:6]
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


if __name__ == "__main__":
    {"qsl": qsl, "summary": summary}[sys.argv[1]](sys.argv[2])
