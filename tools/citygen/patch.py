"""patch: a patch file ("*") that turns one offline package (".dat") into another.

Patch (little-endian): "*", the MD5 of the body as 32 lower-case hex digits
(the body is everything after offset 33; above 999999 bytes three 200000-byte
pieces at body offsets 0, R // 2 and R - 200000), then the body: the new
package's first 32 bytes, uint32 H, its H-byte package header, its info
section and N layer heads in plain form, then records.

Record: uint32 Z, uint32 S, body (zlib of S bytes in Z bytes, or S raw bytes
when Z is 0). Body: uint32 file offset of the old range, uint32 n, kind,
then
  kind 8  (patch): 3 zero bytes, old size, new size, control, difference and
          extra stream lengths (uint32 each), the three streams: one control
          triple (x = common length, y = the rest of the new bytes, z = 0,
          32-bit sign-and-magnitude), the byte differences over x, the extra
          bytes;
  kind 9  (new units): L (24 bits), L bytes of units as stored but in clear;
  kind 11 (copy the old range): 3 zero bytes.

Records in order: the index record (kind 8 over the spatial index, its last
4 bytes left as stored, the rest deciphered), the data records in the new
file's unit order (unchanged runs kind 11, changed runs kind 8 over the plain
units: head deciphered, payload inflated; new runs kind 9), then, when the
new package has a name set, the name record (kind 8 over the inflated name
sets). Removed units at the end join the record before them, so the last
data record reads the old file up to its name set and writes output.

Both packages must be format 4000 packages as citygen dat writes them (info
section at data offset 0, units back to back after the spatial index, the
name set right after them, the info entry's stored size spanning info,
heads, index and units); units and the name set deflated at zlib's default
level.
"""
import difflib
import hashlib
import os
import struct
import sys
import zlib

import dat

TOP = os.path.abspath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
sys.path.insert(0, os.path.join(TOP, "tools", "dataservice"))
import dataservice  # noqa: E402

WHOLE_DIGEST = 999999
PIECE = 200000
MAX_UNITS_RECORD = (1 << 24) - 1
KIND_PATCH, KIND_UNITS, KIND_COPY = 8, 9, 11


class PatchError(Exception):
    pass


def u32(data, at):
    return struct.unpack_from("<I", data, at)[0]


def read_varint(data, at):
    value, shift = 0, 0
    while True:
        if at >= len(data):
            raise PatchError("truncated package header")
        b = data[at]
        at += 1
        value |= (b & 0x7F) << shift
        shift += 7
        if not b & 0x80:
            return value, at


def header_entries(header):
    """The sub-data entries of a package header: dicts of type, offset, length, unpacked."""
    entries, at = [], 0
    while at < len(header):
        tag, at = read_varint(header, at)
        if tag != (1 << 3 | 2):
            raise PatchError("unexpected field in package header")
        size, at = read_varint(header, at)
        body, at = header[at:at + size], at + size
        entry, pos = {"type": 0, "offset": 0, "length": 0, "unpacked": 0}, 0
        names = {1: "type", 2: "offset", 3: "length", 4: "unpacked"}
        while pos < len(body):
            key, pos = read_varint(body, pos)
            value, pos = read_varint(body, pos)
            if key >> 3 in names:
                entry[names[key >> 3]] = value
        entries.append(entry)
    return entries


def last(entries, kind):
    found = [e for e in entries if e["type"] == kind]
    return found[-1] if found else None


def unit_head(unit_key, stored):
    head = bytes(a ^ b for a, b in zip(stored[:16], dataservice.head_pad(unit_key))) if unit_key else stored[:16]
    return head


class Package:
    def __init__(self, data, unit_key, block_key):
        self.data = data
        self.unit_key = unit_key
        if len(data) < 36:
            raise PatchError("package too short")
        h = u32(data, 32)
        self.header = data[36:36 + h]
        self.start = 36 + h
        entries = header_entries(self.header)
        info = last(entries, 0)
        if info is None or info["offset"] != 0:
            raise PatchError("the info section must lie at data offset 0")
        self.info_entry = info
        self.names = last(entries, 1)
        self.info = dat.block_routine(block_key, self.slice(0, 256))
        self.layers = u32(self.info, 80)
        self.heads = dat.block_routine(block_key, self.slice(256, 64 * self.layers))
        self.space_offset = 256 + 64 * self.layers
        self.space_length = u32(self.info, 156)
        if self.space_length < 4:
            raise PatchError("spatial index shorter than 4 bytes")
        stored = self.slice(self.space_offset, self.space_length)
        self.space = dat.block_routine(block_key, stored[:-4]) + stored[-4:]
        self.units_start = self.space_offset + self.space_length
        self.units_end = info["length"]
        if self.units_end < self.units_start:
            raise PatchError("the info entry's stored size does not reach the units")
        self.units = []
        at = self.units_start
        while at < self.units_end:
            if self.units_end - at < 16:
                raise PatchError("unit head cut at data offset %d" % at)
            head = unit_head(unit_key, self.slice(at, 16))
            u, p = u32(head, 8), u32(head, 12)
            size = 16 + (p or u)
            if at + size > self.units_end:
                raise PatchError("unit at data offset %d runs past the units" % at)
            self.units.append((at, size))
            at += size

    def slice(self, offset, length):
        at = self.start + offset
        if at + length > len(self.data):
            raise PatchError("range beyond the package")
        return self.data[at:at + length]

    def stored_unit(self, i):
        offset, size = self.units[i]
        return self.slice(offset, size)

    def plain_units(self, i1, i2):
        """Units i1..i2 in plain form: head deciphered, payload inflated."""
        out = bytearray()
        for i in range(i1, i2):
            unit = dataservice.encipher(self.unit_key, self.stored_unit(i))
            u, p = u32(unit, 8), u32(unit, 12)
            payload = zlib.decompress(unit[16:]) if p else unit[16:16 + u]
            if len(payload) != u:
                raise PatchError("unit %d does not unpack to its size" % i)
            out += unit[:16] + payload
        return bytes(out)

    def clear_units(self, j1, j2):
        """Units j1..j2 as stored but in clear (kind 9)."""
        return b"".join(dataservice.encipher(self.unit_key, self.stored_unit(j)) for j in range(j1, j2))

    def file_range(self, i1, i2):
        """(file offset, length) of units i1..i2."""
        if i1 == i2:
            return 0, 0
        first = self.units[i1][0]
        end = self.units[i2 - 1][0] + self.units[i2 - 1][1]
        return self.start + first, end - first

    def names_plain(self):
        stored = self.slice(self.names["offset"], self.names["length"])
        return stored, zlib.decompress(stored)


def number(value):
    """A 32-bit sign-and-magnitude control number."""
    return struct.pack("<I", (abs(value) & 0x7FFFFFFF) | (0x80000000 if value < 0 else 0))


def streams(old, new):
    if not new:
        return b"", b"", b""
    x = min(len(old), len(new))
    control = number(x) + number(len(new) - x) + number(0)
    diff = bytes((b - a) & 0xFF for a, b in zip(old[:x], new[:x]))
    return control, diff, new[x:]


def patch_body(offset, n, old, new):
    control, diff, extra = streams(old, new)
    return (struct.pack("<IIB", offset, n, KIND_PATCH) + b"\0\0\0" +
            struct.pack("<5I", len(old), len(new), len(control), len(diff), len(extra)) + control + diff + extra)


def frame(body):
    packed = zlib.compress(body)
    if len(packed) < len(body):
        return struct.pack("<II", len(packed), len(body)) + packed
    return struct.pack("<II", 0, len(body)) + body


def data_records(old, new):
    """(kind, i1, i2, j1, j2) in new-file order."""
    matcher = difflib.SequenceMatcher(None, [old.stored_unit(i) for i in range(len(old.units))],
                                      [new.stored_unit(j) for j in range(len(new.units))], autojunk=False)
    ops = []
    for tag, i1, i2, j1, j2 in matcher.get_opcodes():
        kind = {"equal": KIND_COPY, "insert": KIND_UNITS}.get(tag, KIND_PATCH)
        ops.append([kind, i1, i2, j1, j2])
    # Records that write nothing at the end join the one before them.
    while len(ops) > 1 and ops[-1][3] == ops[-1][4]:
        removed = ops.pop()
        ops[-1] = [KIND_PATCH, ops[-1][1], removed[2], ops[-1][3], ops[-1][4]]
    if ops and ops[-1][3] == ops[-1][4]:
        raise PatchError("the new package has no units")
    return ops


def check_deflate(new):
    """The merge deflates again with zlib's default level: the new package must agree."""
    for j in range(len(new.units)):
        unit = dataservice.encipher(new.unit_key, new.stored_unit(j))
        if u32(unit, 12):
            if zlib.compress(zlib.decompress(unit[16:])) != unit[16:]:
                raise PatchError("unit %d is not deflated at zlib's default level" % j)
    if new.names is not None and new.names["length"] > 0:
        stored, plain = new.names_plain()
        if zlib.compress(plain) != stored or len(stored) >= len(plain):
            raise PatchError("the name set is not deflated at zlib's default level into fewer bytes")


def body_digest(body):
    r = len(body)
    part = body if r <= WHOLE_DIGEST else body[:PIECE] + body[r // 2:r // 2 + PIECE] + body[r - PIECE:]
    return hashlib.md5(part).hexdigest().encode("ascii")


def make(old_data, new_data, unit_key=b"", block_key=b"", body_length=None):
    """The patch; body_length pads the body with zero bytes after the records."""
    old = Package(old_data, unit_key, block_key)
    new = Package(new_data, unit_key, block_key)
    if len(new.header) > 4096 or new.layers > 12:
        raise PatchError("new header or layer count beyond the merge's limits")
    check_deflate(new)
    has_names = new.names is not None and new.names["length"] >= 1
    if has_names:
        if old.names is None or old.names["length"] < 1:
            raise PatchError("the old package has no name set to patch")
        if old.names["offset"] != old.units_end:
            raise PatchError("the old name set does not follow the old units")
    if new.units_end != (new.names["offset"] if has_names else len(new.data) - new.start):
        raise PatchError("the new package holds more than info, heads, index, units and name set")

    body = bytearray(new_data[:32] + struct.pack("<I", len(new.header)) + new.header + new.info + new.heads)
    space_at = old.start + old.space_offset
    body += frame(patch_body(space_at, old.space_length, old.space, new.space))

    if has_names and not (old.units and new.units):
        # The old name set is read where the last old range ended.
        raise PatchError("a name set needs units in both packages")
    ops = data_records(old, new) if new.units else []
    for kind, i1, i2, j1, j2 in ops:
        offset, n = old.file_range(i1, i2)
        if kind == KIND_COPY:
            body += frame(struct.pack("<IIB", offset, n, KIND_COPY) + b"\0\0\0")
        elif kind == KIND_PATCH:
            body += frame(patch_body(offset, n, old.plain_units(i1, i2), new.plain_units(j1, j2)))
        else:
            j = j1
            while j < j2:
                units, k = b"", j
                while k < j2 and len(units) + new.units[k][1] <= MAX_UNITS_RECORD:
                    units += dataservice.encipher(new.unit_key, new.stored_unit(k))
                    k += 1
                if k == j:
                    raise PatchError("unit too long for one record")
                body += frame(struct.pack("<IIB", 0, 0, KIND_UNITS) + len(units).to_bytes(3, "little") + units)
                j = k
    if ops and ops[-1][2] != len(old.units) and has_names:
        raise PatchError("the last data record does not end at the old name set")

    if has_names:
        old_stored, old_plain = old.names_plain()
        _, new_plain = new.names_plain()
        body += frame(patch_body(old.start + old.names["offset"], len(old_stored), old_plain, new_plain))
    if body_length is not None:
        if body_length < len(body):
            raise PatchError("the records take %d bytes" % len(body))
        body += bytes(body_length - len(body))
    body = bytes(body)
    return b"*" + body_digest(body) + body
