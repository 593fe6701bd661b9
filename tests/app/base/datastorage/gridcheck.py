#!/usr/bin/env python3
"""Checks a grid file cache pair (index file, data file) against every rule of
their layout, reading them with struct and zlib.crc32 alone.

    gridcheck.py INDEX DATA [--entries E] [--journal JOURNAL]
    gridcheck.py --serve

--serve checks one pair per line of stdin ("INDEX<tab>DATA<tab>JOURNAL<tab>E",
JOURNAL empty for none, E 0 for any) and answers each with the summary, the
broken rules as "FAIL: ..." lines, "status 0" or "status 1", then "end".

Prints a summary on stdout:

    index 20 2 E NEWEST OLDEST
    data 16 2 BLOCKS FIRST_FREE
    entry KEY LENGTH BLOCKS        one line per record, newest first
    free COUNT
    journal KIND                   with --journal: empty, redo or clean

and exits 0 when every rule holds; otherwise prints each broken rule on
stderr (after the summary lines it could make) and exits 1.

Rules: the index is 20 + 80 E bytes with header (20, 2, E, newest, oldest);
all E entries form one list from the newest to the oldest with links agreeing
both ways; keys end within 32 units, are unique, and an empty key means first
block -1 and length 0; empty entries gather at the old end. The data header
is (16, 2, count, first free). A record of N bytes has exactly (N + 2107) //
2036 blocks: the first kind 0, state 0, payload offset 84, with the record
header's length and key equal to the entry's; the others kind 1, state 0,
offset 12; the last one's next is -1; its checksum (CRC-32 of the record
below 128 bytes, else of three 32-byte windows) matches, and so does the
16-bit fold of the whole record's CRC-32 in the reserved bytes: always when
bit 7 of the first block's kind byte (the whole-check flag, set only there)
is set, else when they are not 0. The free chain holds kind 1, state 1 blocks and ends at -1. Every block
below the count is in exactly one record or on the free chain.

A clean-stop journal must describe the pair: its block count, first free
block, the CRC-32 of the index file and the next block of every block.
"""
import struct
import sys
import zlib

BLOCK = 2048


class Checker:
    def __init__(self):
        self.errors = []
        self.lines = []

    def fail(self, text):
        self.errors.append(text)

    def out(self, text):
        self.lines.append(text)


def key_of(units):
    """(text, ok) of a 32-unit key field."""
    if 0 not in units:
        return None, False
    n = units.index(0)
    return ''.join(chr(u) for u in units[:n]), True


def checksum(data):
    n = len(data)
    if n < 128:
        return zlib.crc32(data) & 0xFFFFFFFF
    crc = zlib.crc32(data[:32])
    mid = (n - 32) // 2
    crc = zlib.crc32(data[mid:mid + 32], crc)
    return zlib.crc32(data[n - 32:], crc) & 0xFFFFFFFF


def fold(data):
    crc = zlib.crc32(data) & 0xFFFFFFFF
    f = (crc ^ (crc >> 16)) & 0xFFFF
    return f or 0xFFFF


def block_header(data, b):
    at = 16 + BLOCK * b
    if at + 12 > len(data):
        return None
    kind, state, reserved, nxt, offset = struct.unpack_from('<BBHii', data, at)
    return kind, state, reserved, nxt, offset


def check(index, data, entries=None, journal=None):
    c = Checker()
    if len(index) < 20:
        c.fail('index shorter than its header')
        return c
    hsize, version, count, newest, oldest = struct.unpack_from('<5i', index, 0)
    c.out('index %d %d %d %d %d' % (hsize, version, count, newest, oldest))
    if hsize != 20 or version != 2:
        c.fail('index header size/version %d/%d' % (hsize, version))
    if entries is not None and count != entries:
        c.fail('entry count %d, expected %d' % (count, entries))
    if count < 1 or len(index) != 20 + 80 * count:
        c.fail('index length %d for %d entries' % (len(index), count))
        return c
    nodes = []
    for i in range(count):
        newer, older, first, length = struct.unpack_from('<4i', index, 20 + 80 * i)
        units = list(struct.unpack_from('<32H', index, 36 + 80 * i))
        nodes.append((newer, older, first, length, units))
    if not (0 <= newest < count and 0 <= oldest < count):
        c.fail('newest/oldest out of range')
        return c

    # The list.
    order, seen, prev, at = [], set(), -1, newest
    while at != -1 and len(order) < count:
        if not 0 <= at < count or at in seen:
            c.fail('list leaves the entries or loops at %d' % at)
            return c
        if nodes[at][0] != prev:
            c.fail('entry %d: newer link %d, expected %d' % (at, nodes[at][0], prev))
        seen.add(at)
        order.append(at)
        prev, at = at, nodes[at][1]
    if at != -1 or len(order) != count or order[-1] != oldest:
        c.fail('list does not hold every entry once from newest to oldest')
        return c

    # The data file.
    if len(data) < 16:
        c.fail('data shorter than its header')
        return c
    dsize, dversion, blocks, first_free = struct.unpack_from('<4i', data, 0)
    c.out('data %d %d %d %d' % (dsize, dversion, blocks, first_free))
    if dsize != 16 or dversion != 2 or blocks < 0:
        c.fail('data header %d/%d/%d' % (dsize, dversion, blocks))
        return c
    owner = {}
    nexts = {}

    def claim(b, who):
        if b in owner:
            c.fail('block %d in %s and in %s' % (b, owner[b], who))
        owner[b] = who

    keys, empty_seen = set(), False
    for e in order:
        newer, older, first, length, units = nodes[e]
        key, ok = key_of(units)
        if not ok:
            c.fail('entry %d: key without terminator' % e)
            continue
        if key == '':
            if first != -1 or length != 0:
                c.fail('entry %d: empty key with block %d length %d' % (e, first, length))
            empty_seen = True
            continue
        if empty_seen:
            c.fail('entry %d: record older than an empty entry' % e)
        if key in keys:
            c.fail('key %r twice' % key)
        keys.add(key)
        if length < 1:
            c.fail('entry %d: length %d' % (e, length))
            continue
        need = (length + 2107) // 2036
        c.out('entry %s %d %d' % (key, length, need))
        payload, b, good = bytearray(), first, True
        stored_sum = stored_fold = None
        whole_check = False
        for i in range(need):
            if not 0 <= b < blocks:
                c.fail('record %r: block %d out of range' % (key, b))
                good = False
                break
            claim(b, 'record %r' % key)
            h = block_header(data, b)
            if h is None:
                c.fail('record %r: block %d past the end of the file' % (key, b))
                good = False
                break
            kind, state, reserved, nxt, offset = h
            if i == 0:
                whole_check = bool(kind & 0x80)
                kind &= 0x7F
            want = (0, 84) if i == 0 else (1, 12)
            if (kind, offset) != want or state != 0:
                c.fail('record %r: block %d kind/state/offset %d/%d/%d' % (key, b, kind, state, offset))
                good = False
            at = 16 + BLOCK * b
            if i == 0:
                rlen, stored_sum = struct.unpack_from('<iI', data, at + 12)
                rkey, _ = key_of(list(struct.unpack_from('<32H', data, at + 20)))
                stored_fold = reserved
                if rlen != length or rkey != key:
                    c.fail('record %r: header says %r, %d bytes' % (key, rkey, rlen))
                    good = False
            part = min(length - len(payload), BLOCK - offset if offset in (12, 84) else 0)
            chunk = data[at + offset:at + offset + part] if offset in (12, 84) else b''
            if len(chunk) != part:
                c.fail('record %r: block %d cut short' % (key, b))
                good = False
            payload += chunk
            nexts[b] = nxt
            if i + 1 == need and nxt != -1:
                c.fail('record %r: last block %d continues to %d' % (key, b, nxt))
            b = nxt
        if good and len(payload) == length:
            if checksum(bytes(payload)) != stored_sum:
                c.fail('record %r: checksum' % key)
            if (whole_check or stored_fold) and fold(bytes(payload)) != stored_fold:
                c.fail('record %r: whole-record fold' % key)

    # The free chain.
    free, b, walked = 0, first_free, set()
    while b != -1:
        if not 0 <= b < blocks:
            c.fail('free chain leaves the file at %d' % b)
            break
        if b in walked:
            c.fail('free chain loops at %d' % b)
            break
        walked.add(b)
        claim(b, 'free chain')
        h = block_header(data, b)
        if h is None:
            # A free block past the end of the file: never written yet.
            c.fail('free block %d past the end of the file' % b)
            break
        kind, state, _, nxt, _ = h
        if kind != 1 or state != 1:
            c.fail('free block %d kind/state %d/%d' % (b, kind, state))
        nexts[b] = nxt
        free += 1
        b = nxt
    c.out('free %d' % free)
    for b in range(blocks):
        if b not in owner:
            c.fail('block %d neither free nor in a record' % b)

    if journal is not None:
        check_journal(c, journal, index, count, blocks, first_free, nexts)
    return c


def check_journal(c, journal, index, count, blocks, first_free, nexts):
    kind = 'empty'
    if len(journal) >= 24:
        magic, k, e, maxb, n, crc = struct.unpack_from('<6I', journal, 0)
        body = journal[24:24 + n]
        if (magic == 0x4C4E4A47 and k in (1, 2) and len(body) == n and
                zlib.crc32(body, zlib.crc32(journal[4:20])) & 0xFFFFFFFF == crc):
            kind = 'redo' if k == 1 else 'clean'
            if e != count:
                c.fail('journal for %d entries' % e)
            if k == 2:
                jb, jfree, jcrc = struct.unpack_from('<iiI', body, 0)
                if (jb, jfree) != (blocks, first_free) or jcrc != zlib.crc32(index) & 0xFFFFFFFF:
                    c.fail('clean journal does not match the pair')
                elif n != 12 + 4 * blocks:
                    c.fail('clean journal length %d' % n)
                else:
                    got = struct.unpack_from('<%di' % blocks, body, 12)
                    for b in range(blocks):
                        if nexts.get(b) != got[b]:
                            c.fail('clean journal: block %d next %d, chains say %s' % (b, got[b], nexts.get(b)))
                            break
    c.out('journal %s' % kind)


def read(path):
    try:
        with open(path, 'rb') as f:
            return f.read()
    except FileNotFoundError:
        return b''


def serve():
    for line in sys.stdin:
        parts = line.rstrip('\n').split('\t')
        if len(parts) != 4:
            print('FAIL: bad request\nstatus 2\nend', flush=True)
            continue
        index, data, journal, entries = parts
        c = check(read(index), read(data), int(entries) or None, read(journal) if journal else None)
        out = c.lines + ['FAIL: ' + e for e in c.errors]
        out.append('status %d' % (1 if c.errors else 0))
        out.append('end')
        print('\n'.join(out), flush=True)
    return 0


def main(argv):
    if argv[1:] == ['--serve']:
        return serve()
    args, entries, journal = [], None, None
    i = 1
    while i < len(argv):
        if argv[i] == '--entries':
            entries = int(argv[i + 1])
            i += 2
        elif argv[i] == '--journal':
            journal = argv[i + 1]
            i += 2
        else:
            args.append(argv[i])
            i += 1
    if len(args) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    c = check(read(args[0]), read(args[1]), entries, read(journal) if journal is not None else None)
    for line in c.lines:
        print(line)
    for e in c.errors:
        print('FAIL: ' + e, file=sys.stderr)
    return 1 if c.errors else 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
