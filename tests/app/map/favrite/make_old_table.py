#!/usr/bin/env python3
"""Writes a favourites table of the old layout (no id column): 50 rows, two of
key "k", one value that is no bundle text."""
import sqlite3
import sys

db = sqlite3.connect(sys.argv[1])
db.execute("CREATE TABLE favpoi (key varchar(64), value blob)")
for i in range(50):
    key = "k" if i in (3, 17) else "p%02d" % i
    if i == 9:
        value = bytes([0xFF, 0x00, 0x7B, 0x01, 0x02])
    else:
        value = ('{"title":"place %d","x":%d}' % (i, i)).encode("utf-16-le")
    db.execute("INSERT INTO favpoi (key, value) VALUES (?, ?)", (key, value))
db.commit()
db.close()
