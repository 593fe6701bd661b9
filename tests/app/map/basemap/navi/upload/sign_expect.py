#!/usr/bin/env python3
"""Expected signed texts and signs of the log-upload form, written apart from
the engine: each value URL-encoded (every byte but A-Z a-z 0-9 - _ . ~ as
%XX), sign = MD5 of the text as 32 lower-case hex digits.

  sign_expect.py > sign_expected.txt
Each output line: cuid TAB sv TAB subType TAB type TAB text TAB sign.
"""
import hashlib
import urllib.parse

CASES = [
    ("abc", "10", "x", "99"),
    ("A1:b/c d~", "10.2-beta", "", "127"),
    ("\u00e9t\u00e9|9", "3.0", "style", "5"),
]


def text_of(cuid, sv, sub, typ):
    e = lambda v: urllib.parse.quote(v, safe="")
    return "cuid=%s&os=%s&sid=%s&subType=%s&sv=%s&type=%s" % (e(cuid), e("0"), e("4"), e(sub), e(sv), e(typ))


for cuid, sv, sub, typ in CASES:
    t = text_of(cuid, sv, sub, typ)
    print("\t".join([cuid, sv, sub, typ, t, hashlib.md5(t.encode("utf-8")).hexdigest()]))
