#!/usr/bin/env python3
"""dataservice: a local data service of map block units, on 127.0.0.1 only.

    dataservice.py --units DIR [--port P] [--key KEY] [--chunk BYTES --pause-ms MS]
                   [--notice FORMAT] [--max-entries K] [--cut-after BYTES]
                   [--no-ranges] [--tls-cert PEM --tls-key PEM] [--log FILE]
                   [--corrupt-zlib KEY]... [--oversize-head KEY]... [--icons DIR] [--dom DIR] [--bars DIR]
                   [--traffic DIR]
    dataservice.py --units DIR --write-reply FILE --ids RID,RID,... [--versions V,V,...] [--key KEY]

A unit directory holds manifest.json ({"format": 4000 or 2000, "units": {key: stamp},
optional "attribution"}) and a raw BlockUnitMessage <key>.pb per tile, key = the tile's
store key (GetMapCID, key flag 0). The service answers
GET .../grid_vc/?qt=vUnit&c=RID,...&v=VER,...&scene_type=..&fv=.. (any path ending in
"grid_vc/", so both domains' paths): every request key (GetMapRID) maps through the
level table of grid.py to its store key. The reply is int32 n, n entries (int32 length,
int32 0), then the units: a 16-byte head (stamp, format, unpacked size, packed size;
zlib when smaller), the head and the body enciphered with --key; -1 for a tile without a
unit, -2 when the version asked for equals the unit's stamp. --corrupt-zlib spoils the
packed body of a store key's unit, --oversize-head declares it 0x7FFFFFFF bytes unpacked.
The bodies of the last 8 id and version lists are kept, so the ranges of a reply come from one body.
The port is printed first, then one JSON line per request goes to the log (stderr by
default): path, status, bytes sent and, for a reply, the ids ("c") and versions ("v")
asked for, and the mark set when the request came in ("mark", when one is set). The
options chunk, pause_ms, cut_after, no_ranges, notice, max_entries, corrupt_zlib and
oversize_head (store keys joined with ",") and mark are also switches, as is hold_ms (a unit
reply waits that long before it starts; no_ranges=1 answers a range with the whole body and
200, no_ranges=2 refuses it with 400), set at run time with GET /ctl?name=value&... (empty:
off; /ctl?reset=1 first restores the command line's); a request keeps the switches it came in
with. With --dom DIR, GET .../starpic/?type=rawsate[H]&qt=getgrids&l=L&c=COL_ROW,... answers a
satellite block reply (domgen.py's layout) of DIR/<L>_<COL>_<ROW>.png or .jpg in the order asked, an
empty unit for a tile without a file (GET .../heatmap/client?qt=heatmap&l=L&type=T&c=...: the heat-map
reply of DIR/heat_<T>_<L>_<COL>_<ROW>.png, version and validity from the switches heat_version and
heat_valid, 1 and 3600 by default), an
empty unit for a tile without a file; the switches dom_units (announce only the first K units) and
dom_flag (write that nFlagSize) make short and hostile replies; chunk, pause_ms and ranges apply.
With --icons, GET /icons/<name> answers the file DIR/<name> (206 for a range unless
--no-ranges, 400 with --no-ranges=2; 404 with an HTML page when there is no such file).
With --bars DIR, GET .../phpui2/?qt=bar&action=getBarinfo&... answers DIR/BarReply.bin whole
(bargen.py writes it) when "&sign=" carries the HMAC-SHA256 of the query before it under --key
(403 otherwise), as the package mode's bar route does. With --traffic DIR, GET .../grid_ext/?qt=vtra&c=<keys>
answers the traffic blocks of DIR/vtra as the package mode's traffic route does, whole, without its switches.

    dataservice.py --packages DIR [--port P] [--log FILE]

serves offline city data from DIR: GET /<id>.dat.<b>-<t>?qt=vCity&c=<id>&... answers DIR/<id>.dat
(206 and Content-Range for a "Range: bytes=N-[M]"); qt=vFile&c=cityidx, c=hotcity and qt=vOSList
answer DIR/DVDirectory.cfg, DVHotcity.cfg and DVSDirectory.cfg. Switches, set at run time with
GET /ctl?name=value&... (/ctl?reset=1 clears them): ErrorCode, DataVersion, FormatVersion (reply
headers of the packages), error_bytes (a package reply is an error text of that many bytes),
status (404 or 204 instead of a package), chunk and pause_ms (send in pieces with a pause),
cut_after (close the connection at that offset of the file; requests from there get 503),
change (every package request serves other bytes, with a "CheckCode" header naming them).
Offline city traffic: GET ...?qt=otra&c=<id> answers DIR/otra/<id>.dat (trafficgen.py city) with
"CheckCode" = the file's MD5 hex and ranges as above; the switches status (also 500: an error
page), cut_after, no_ranges (1: a range is answered whole with 200) and shift (a 206 that starts
that many bytes after the asked offset) apply. One JSON line per request: start and end time,
method, path, query, Range, the request's CheckCode, status, bytes.
Traffic blocks: GET .../grid_ext/?qt=vtra&c=<keys> and ?qt=pvtra&idv=<keys> answer one unit a
key (the records DIR/vtra/<key>.state.bin and .shape.bin of a key that has them, as osmtiles
--traffic writes them, else DIR/vtra/state.bin and shape.bin) with its "CheckCode"; switches its_answer,
its_code (1 wrong, 2 absent, 3 upper case), its_hold, its_bad, chunk, pause_ms, cut_after. Traffic
events: GET ...?qt=etra&c=<city> answers DIR/etra/<city>.json. Smart-level tables: GET .../smart_level/?x=X&y=Y&version=V
answers DIR/smart_level/X_<X / grid>Y_<Y / grid>.bin (tools/smartlevelgen writes them) when V is the version of
DIR/smart_level/tables.json ({"grid", "version"}), 404 otherwise.
GET .../phpui2/?action=check&rp_format=pb&qt=vVer&c=<ids>&... (a city's latest-version query)
answers a framed protocol reply: a "Result" part (type 1, error: the switch version_error, else
0) and an "OfflineVersion" part whose map text lists one "extend" entry per asked city that
DIR/DVOfflineVersion.json names under "cities" or that has a DIR/<id>.dat (version 1, both sizes
the file's length). DVOfflineVersion.json may also give "v_date", "v_cdx", "v_hot" (null: left
out) and "search" (the search text's "content"); every part is encoded with protoc --encode.

The data update routes, on the same service: qt=version (a path ending in "vecdata/") answers
DIR/DVAssetVersion.json, qt=vVer on a path ending in "indoorinside/" DIR/DVIDRVersion.json, qt=bar
DIR/DVBarVersion.json; qt=vSty&c=mode_<n>/<name>.sty answers DIR/vSty/<c> (a style container, whole
or a patch: the test writes which), qt=vRes&c=mode_<n>/<name>.rs DIR/vRes/<c> ("RS" pack or "RD"
patch), qt=vFile&c=idrstyle and c=rsc DIR/idrstyle.sty and DIR/rsc.rs, GET /universal/<name>
DIR/universal/<name>. GET .../?qt=bar&action=getBarinfo&... (the info-bar blocks) answers
DIR/BarReply.bin (tools/dataservice/bargen.py writes it) when "&sign=" carries the HMAC-SHA256
of the query before it under --key (403 otherwise); GET .../is/?qt=indoor_support&bid=...
answers DIR/IndoorSupport.json. Every one answers a "Range: bytes=N-[M]" with 206; "change" and "cut_after"
apply to the packs as to the city packages. POST .../phpui2/?action=check&rp_format=pb&qt=vVer
takes the ids from the form field "c" (urlencoded) and answers as the GET; its log line carries the body
("body", latin-1). DVOfflineVersion.json may also give "v_gcdx", "v_gdat", "v_online",
"v_guoke_road", "smart_level_param" and "smart_level_ver".

A search route, on the same service: GET or POST of a path ending in "/s" answers by the
switch search: 0 (default) a framed reply, a "Result" part (type: the switch search_type, default
1; error: search_error) and a "Search" part (the bytes "payload:" and the query); 1 the JSON
{"result": {"error": 0}, "query": ...}; 2 a 302 to https://search.invalid/next; 3 a 404.
search_hold_ms makes the answer wait that long (a line with status 0 is logged on arrival, the
answer's just before it).

    dataservice.py --write-version FILE --json SPEC [--packages DIR] [--ids ID,...]

writes that reply for the ids (SPEC as DVOfflineVersion.json, "error" for the Result).
"""
import argparse
import hashlib
import hmac
import subprocess
import http.server
import json
import os
import re
import socketserver
import ssl
import struct
import sys
import threading
import time
import urllib.parse
import zlib

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tilegen"))
import grid  # noqa: E402

MAX_IDS = 500
HEAD = 16
RID = re.compile(r"^1(\d\d)(\d{4,})(\d\d)(\d\d)(\d\d)$")


def head_pad(key):
    return hashlib.sha256(key).digest()[:HEAD]


def unit_stream(key, length):
    """The unit routine's stream: SHA-256(key | n), n = 0, 1, ... little-endian."""
    out = bytearray()
    n = 0
    while len(out) < length:
        out += hashlib.sha256(key + struct.pack("<I", n)).digest()
        n += 1
    return bytes(out[:length])


def encipher(key, unit):
    if not key:
        return unit
    pad = head_pad(key)
    data = bytearray(unit)
    for i in range(min(HEAD, len(data))):
        data[i] ^= pad[i]
    stream = unit_stream(key, max(0, len(data) - HEAD))
    for j in range(HEAD, len(data)):
        data[j] ^= stream[j - HEAD]
    return bytes(data)


def store_key(rid, fmt):
    """The store key (key flag 0) of a request key, or None."""
    m = RID.match(rid)
    if not m:
        return None
    level = int(m.group(1))
    table = grid.TABLE_2000 if fmt == 2000 else grid.TABLE_4000
    group = next((i for i, row in enumerate(table) if row[0] <= level <= min(row[1], 20)), None)
    if group is None:
        return None
    blocks = [int(m.group(i)) for i in range(2, 6)]
    return grid.key([("%1d", 1), ("%2d", group)] + list(zip(("%4d", "%2d", "%2d", "%2d"), blocks)) + [("%1d", 0)])


class Units:
    def __init__(self, directory):
        with open(os.path.join(directory, "manifest.json"), encoding="utf-8") as f:
            manifest = json.load(f)
        self.dir = directory
        self.format = int(manifest.get("format", 4000))
        if self.format not in (2000, 4000):
            raise ValueError("manifest format must be 2000 or 4000")
        self.stamps = {str(k): int(v) for k, v in manifest.get("units", {}).items()}
        self.attribution = manifest.get("attribution")

    def unit(self, key):
        """(stamp, head + body) of a tile, or None."""
        if key is None or key not in self.stamps or not re.match(r"^\d+$", key):
            return None
        path = os.path.join(self.dir, key + ".pb")
        try:
            with open(path, "rb") as f:
                body = f.read()
        except OSError:
            return None
        packed = zlib.compress(body)
        stamp = self.stamps[key]
        if body and len(packed) < len(body):
            return stamp, struct.pack("<IIII", stamp & 0xFFFFFFFF, self.format, len(body), len(packed)) + packed
        return stamp, struct.pack("<IIII", stamp & 0xFFFFFFFF, self.format, len(body), 0) + body

    def reply(self, rids, versions, key=b"", max_entries=None, corrupt=(), oversize=()):
        entries = []
        data = []
        for i, rid in enumerate(rids):
            skey = store_key(rid, self.format)
            got = self.unit(skey)
            if got is None:
                entries.append(-1)
                continue
            stamp, unit = got
            if i < len(versions) and versions[i] == str(stamp):
                entries.append(-2)
                continue
            if skey in corrupt:
                unit = unit[:HEAD] + bytes(b ^ 0x5A for b in unit[HEAD:])
            if skey in oversize:
                unit = unit[:8] + struct.pack("<I", 0x7FFFFFFF) + unit[12:]
            unit = encipher(key, unit)
            entries.append(len(unit))
            data.append(unit)
        if max_entries is not None and max_entries < len(entries):
            kept = entries[:max_entries]
            data = data[:sum(1 for e in kept if e > 0)]
            entries = kept
        out = struct.pack("<i", len(entries))
        for e in entries:
            out += struct.pack("<ii", e, 0)
        return out + b"".join(data)


def notice(fmt):
    return struct.pack("<ii", -3, fmt)


def _count(text):
    return int(text) if text else 0


def _limit(text):
    return int(text) if text else None


def _keys(text):
    return [k for k in text.split(",") if k]


# The run-time switches of the unit service and how their values read.
UNIT_SWITCHES = {"chunk": _count, "pause_ms": _count, "hold_ms": _count, "cut_after": _limit, "no_ranges": _count,
                 "notice": _count,
                 "max_entries": _limit, "corrupt_zlib": _keys, "oversize_head": _keys, "mark": lambda t: t[:64],
                 "dom_units": _limit, "dom_flag": _limit, "heat_version": _count, "heat_valid": _count}


def signed_query(query, key):
    """True when query ends in "&sign=" and the HMAC-SHA256 under key of the text before it."""
    signed, _, sign = query.rpartition("&sign=")
    mac = hmac.new(key, signed.encode("utf-8"), hashlib.sha256).hexdigest()
    return bool(signed) and hmac.compare_digest(sign, mac)


def traffic_parts(folder, key):
    """The state and shape records of a traffic tile key: folder/<key>.state.bin and .shape.bin when the
    key has either (osmtiles --traffic), else folder/state.bin and shape.bin; b"" for a missing one."""
    names = ("state.bin", "shape.bin")
    if TRAFFIC_KEY.match(key) and any(os.path.isfile(os.path.join(folder, key + "." + n)) for n in names):
        names = tuple(key + "." + n for n in names)
    parts = []
    for name in names:
        try:
            with open(os.path.join(folder, name), "rb") as f:
                parts.append(f.read())
        except OSError:
            parts.append(b"")
    return parts


def traffic_reply(folder, keys, answer=0, bad=0):
    """The traffic block reply of keys: count, layout 1, two part lengths a tile (-1: none), the parts.
    answer: at most this many tiles; bad 1: a count of 1001, 2: the last part runs past the end."""
    tiles = [traffic_parts(folder, k) for k in (keys[:answer] if answer else keys)]
    directory = [len(p) if p else -1 for parts in tiles for p in parts]
    if bad == 2 and directory:
        directory[-1] += 1000
    return (struct.pack("<ii", 1001 if bad == 1 else len(tiles), 1) + struct.pack("<%di" % len(directory), *directory) +
            b"".join(p for parts in tiles for p in parts))


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    # Head and body go out as they are written: with Nagle a body shorter than
    # a segment waits for the client's delayed ack of the head (about 40 ms).
    disable_nagle_algorithm = True

    def log_message(self, *args):
        pass

    def log_request_line(self, status, sent, extra=None):
        line = {"t": round(time.time(), 3), "path": urllib.parse.urlsplit(self.path).path, "status": status,
                "bytes": sent}
        if extra:
            line.update(extra)
        if getattr(self, "mark", ""):
            line["mark"] = self.mark
        with self.server.log_lock:
            self.server.log.write(json.dumps(line, separators=(",", ":")) + "\n")
            self.server.log.flush()

    def fail(self, status, reason):
        body = reason.encode()
        # Logged before the answer: a client that has it finds the line.
        self.log_request_line(status, len(body), {"error": reason})
        self.send_response(status)
        self.send_header("Content-Type", "text/plain")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def control(self, query):
        with self.server.log_lock:
            if "reset" in query:
                self.server.switches = dict(self.server.defaults)
            for k, v in query.items():
                if k in UNIT_SWITCHES:
                    self.server.switches[k] = UNIT_SWITCHES[k](v[0])
        body = b"ok"
        self.send_response(200)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def refused_range(self, rng, sw, extra):
        """no_ranges=2: a ranged request is refused with 400 (True when it was)."""
        if not rng or sw["no_ranges"] != 2:
            return False
        self.log_request_line(400, 0, extra)
        self.send_response(400)
        self.send_header("Content-Length", "0")
        self.end_headers()
        return True

    def traffic_blocks(self, query):
        """--traffic: the traffic block reply of the keys asked for, whole, with its "CheckCode"."""
        keys = [k for k in query.get("c", [""])[0].split(",") if k]
        if not keys or len(keys) > MAX_IDS:
            return self.fail(400, "bad key list")
        data = traffic_reply(os.path.join(self.server.opts.traffic, "vtra"), keys)
        self.log_request_line(200, len(data), {"traffic": keys})
        self.send_response(200)
        self.send_header("Content-Type", "application/octet-stream")
        self.send_header("CheckCode", hashlib.md5(data).hexdigest())
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)

    def bar_blocks(self, url):
        """--bars: DIR/BarReply.bin for a signed request."""
        if not signed_query(url.query, self.server.key):
            return self.fail(403, "bad sign")
        try:
            with open(os.path.join(self.server.opts.bars, "BarReply.bin"), "rb") as f:
                data = f.read()
        except OSError:
            return self.fail(404, "no bar reply")
        self.log_request_line(200, len(data), {"bar": 1})
        self.send_response(200)
        self.send_header("Content-Type", "application/octet-stream")
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)

    def icon(self, name, sw):
        opts = self.server.opts
        path = os.path.join(opts.icons, os.path.basename(name))
        try:
            with open(path, "rb") as f:
                data = f.read()
        except OSError:
            body = b"<html><body><h1>404 Not Found</h1></body></html>"
            self.log_request_line(404, len(body))
            self.send_response(404)
            self.send_header("Content-Type", "text/html")
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)
            return
        status, start, end = 200, 0, len(data)
        rng = self.headers.get("Range")
        if self.refused_range(rng, sw, {"range": rng}):
            return
        if rng and not sw["no_ranges"]:
            m = re.match(r"^bytes=(\d+)-(\d*)$", rng.strip())
            if m and int(m.group(1)) < len(data):
                start = int(m.group(1))
                end = min(len(data), int(m.group(2)) + 1) if m.group(2) else len(data)
                status = 206
        part = data[start:end]
        kind = "image/png" if name.endswith(".png") else "image/jpeg" if name.endswith(".jpg") else "text/html"
        self.log_request_line(status, len(part), {"range": rng or ""})
        self.send_response(status)
        self.send_header("Content-Type", kind)
        self.send_header("Content-Length", str(len(part)))
        if status == 206:
            self.send_header("Content-Range", "bytes %d-%d/%d" % (start, end - 1, len(data)))
        self.end_headers()
        self.wfile.write(part)

    def do_GET(self):
        opts = self.server.opts
        url = urllib.parse.urlsplit(self.path)
        query = urllib.parse.parse_qs(url.query, keep_blank_values=True)
        if url.path == "/ctl":
            return self.control(query)
        with self.server.log_lock:
            sw = dict(self.server.switches)
        self.mark = sw["mark"]
        if opts.icons and url.path.startswith("/icons/"):
            return self.icon(url.path[len("/icons/"):], sw)
        if opts.bars and query.get("qt", [""])[0] == "bar" and query.get("action", [""])[0] == "getBarinfo":
            return self.bar_blocks(url)
        if opts.traffic and query.get("qt", [""])[0] == "vtra" and url.path.endswith("grid_ext/"):
            return self.traffic_blocks(query)
        if opts.dom and url.path.endswith("starpic/") and query.get("qt", [""])[0] == "getgrids":
            keys = [k for k in query.get("c", [""])[0].split(",") if k]
            level = query.get("l", [""])[0]
            if not keys or len(keys) > MAX_IDS or not re.match(r"^\d{1,2}$", level) or \
                    not all(re.match(r"^-?\d{1,9}_-?\d{1,9}$", k) for k in keys):
                return self.fail(400, "bad grid list")
            body = dom_reply(opts.dom, int(level), keys, sw)
            extra = {"ids": len(keys), "c": keys, "l": int(level)}
        elif opts.dom and url.path.endswith("heatmap/client") and query.get("qt", [""])[0] == "heatmap":
            keys = [k for k in query.get("c", [""])[0].split(",") if k]
            level = query.get("l", [""])[0]
            kind = query.get("type", [""])[0]
            if not keys or len(keys) > MAX_IDS or not re.match(r"^\d{1,2}$", level) or \
                    not re.match(r"^\d{1,4}$", kind) or not all(re.match(r"^-?\d{1,9}_-?\d{1,9}$", k) for k in keys):
                return self.fail(400, "bad heat-map list")
            body = dom_reply(opts.dom, int(level), keys, sw, prefix="heat_%s_" % kind,
                             heat=(sw["heat_version"], sw["heat_valid"]))
            extra = {"ids": len(keys), "c": keys, "l": int(level), "query": url.query}
        else:
            if not url.path.endswith("grid_vc/") or query.get("qt", [""])[0] != "vUnit":
                return self.fail(404, "unknown request")
            rids = [r for r in query.get("c", [""])[0].split(",") if r]
            versions = query.get("v", [""])[0].split(",")
            if not rids or len(rids) > MAX_IDS:
                return self.fail(400, "bad id list")
            if sw["notice"]:
                body = notice(sw["notice"])
            else:
                body = self.server.reply(rids, versions, sw)
            extra = {"ids": len(rids), "c": rids, "v": versions}
        status, start, end = 200, 0, len(body)
        rng = self.headers.get("Range")
        if self.refused_range(rng, sw, extra):
            return
        if rng and not sw["no_ranges"]:
            m = re.match(r"^bytes=(\d+)-(\d*)$", rng.strip())
            if not m or int(m.group(1)) >= len(body):
                self.log_request_line(416, 0, {"ids": extra["ids"]})
                self.send_response(416)
                self.send_header("Content-Range", "bytes */%d" % len(body))
                self.send_header("Content-Length", "0")
                self.end_headers()
                return
            start = int(m.group(1))
            end = min(len(body), int(m.group(2)) + 1) if m.group(2) else len(body)
            status = 206
        cut_after = sw["cut_after"]
        if cut_after is not None and start > 0 and start >= cut_after:
            return self.fail(503, "cut")
        part = body[start:end]
        if sw["hold_ms"]:
            time.sleep(sw["hold_ms"] / 1000.0)
        self.send_response(status)
        self.send_header("Content-Type", "application/octet-stream")
        self.send_header("Content-Length", str(len(part)))
        if status == 206:
            self.send_header("Content-Range", "bytes %d-%d/%d" % (start, end - 1, len(body)))
        self.end_headers()
        sent = 0
        # The cut is an offset in the whole body: a later range gets nothing past it.
        limit = max(0, cut_after - start) if cut_after is not None else len(part)
        step = sw["chunk"] or len(part) or 1
        try:
            while sent < min(limit, len(part)):
                n = min(step, min(limit, len(part)) - sent)
                self.wfile.write(part[sent:sent + n])
                self.wfile.flush()
                sent += n
                if sw["chunk"] and sw["pause_ms"]:
                    time.sleep(sw["pause_ms"] / 1000.0)
        except (BrokenPipeError, ConnectionResetError):
            pass
        cut = sent < len(part)
        self.log_request_line(status, sent, dict(extra, range=[start, end], cut=cut))
        if cut:
            self.close_connection = True
            try:
                self.connection.shutdown(2)
            except OSError:
                pass


def dom_reply(directory, level, keys, sw, prefix="", heat=None):
    """The satellite block reply of the tiles keys at level (capped at 19 by the engine); with heat
    (version, validity) the heat-map reply of the files prefix<L>_<COL>_<ROW>."""
    units = []
    for k in keys:
        data = b""
        for ext in (".png", ".jpg"):
            path = os.path.join(directory, "%s%d_%s%s" % (prefix, level, k, ext))
            if os.path.exists(path):
                with open(path, "rb") as f:
                    data = f.read()
                break
        units.append(data)
    if sw.get("dom_units") is not None:
        units = units[:max(0, sw["dom_units"])]
    dir_at = 16 if heat else 8
    head = struct.pack("<i", dir_at + 8 * len(units))
    head += struct.pack("<iii", heat[0], heat[1], len(units)) if heat else struct.pack("<i", len(units))
    body = b""
    for u in units:
        head += struct.pack("<ii", len(body) if u else 0, len(u))
        body += u
    if sw.get("dom_flag") is not None:
        head = struct.pack("<i", sw["dom_flag"]) + head[4:]
    return head + body


PROTO_DIR = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "src", "app", "map", "protocol",
                         "proto")


def protoc_encode(message, schema, text):
    run = subprocess.run(["protoc", "--encode=" + message, "-I", PROTO_DIR, schema], input=text.encode("utf-8"),
                         stdout=subprocess.PIPE, stderr=subprocess.PIPE, check=False)
    if run.returncode != 0:
        raise RuntimeError("protoc --encode failed: %s" % run.stderr.decode("utf-8", "replace"))
    return run.stdout


def text_string(data):
    """A protobuf text-format string literal of bytes."""
    out = []
    for b in data:
        if b in (0x22, 0x5C):
            out.append("\\" + chr(b))
        elif 0x20 <= b < 0x7F:
            out.append(chr(b))
        else:
            out.append("\\%03o" % b)
    return '"' + "".join(out) + '"'


def city_entry(packages, city, spec):
    """The "extend" entry of a city, or None."""
    entry = (spec.get("cities") or {}).get(str(city))
    if entry is None:
        path = os.path.join(packages or "", "%d.dat" % city)
        if not packages or not os.path.isfile(path):
            return None
        size = os.path.getsize(path)
        entry = {"ver": 1, "dstsize": size, "size": size}
    out = {"cityid": city, "ver": 1, "dstsize": 0, "size": 0, "hasdiff": 0, "ctrl": 0, "force": 0, "note": 0,
           "subnote": 0}
    out.update(entry)
    return out


RESULTS = {}


def result_message(error, kind=1):
    """The Result part, encoded once per error value and type."""
    if (error, kind) not in RESULTS:
        RESULTS[error, kind] = protoc_encode("nano.Result", "rephead.proto", "type: %d\nerror: %d\n" % (kind, error))
    return RESULTS[error, kind]


def framed(parts):
    """A framed reply of (name, bytes) parts: the head's length, the head, the payload."""
    payload = b"".join(data for _, data in parts)
    head = "md5: %s\n" % text_string(hashlib.md5(payload).hexdigest().encode())
    at = 0
    for name, data in parts:
        head += "message_head { offset: %d length: %d name: %s }\n" % (at, len(data), text_string(name.encode()))
        at += len(data)
    head_bytes = protoc_encode("nano.RepHead", "rephead.proto", head)
    return struct.pack(">i", len(head_bytes)) + head_bytes + payload


def version_reply(packages, cities, spec, error=0):
    """A framed reply: a Result part and an OfflineVersion part."""
    content = {"v_dat": int(spec.get("v_dat", 1)), "v_cdx": int(spec.get("v_cdx", 1)),
               "v_date": int(spec.get("v_date", 20261215))}
    for key in ("v_gcdx", "v_gdat", "v_online", "v_guoke_road", "smart_level_param", "smart_level_ver"):
        if spec.get(key) is not None:
            content[key] = int(spec[key])
    hot = spec.get("v_hot", 1)
    if hot is not None:
        content["v_hot"] = int(hot)
    content["extend"] = [e for e in (city_entry(packages, c, spec) for c in cities) if e]
    text = json.dumps({"result": {"error": 0}, "content": content}, separators=(",", ":")).encode()
    fields = "map_version: %s\n" % text_string(text)
    if spec.get("search") is not None:
        search = json.dumps({"result": {"error": 0}, "content": spec["search"]}, separators=(",", ":")).encode()
        fields += "search_version: %s\n" % text_string(search)
    version = protoc_encode("OfflineVersion", "offlineversion.proto", fields)
    return framed([("Result", result_message(int(error))), ("OfflineVersion", version)])


def version_spec(packages):
    try:
        with open(os.path.join(packages, "DVOfflineVersion.json"), encoding="utf-8") as f:
            return json.load(f)
    except (OSError, ValueError):
        return {}


def city_ids(text):
    return [int(c) for c in text.split(",") if re.match(r"^\d{1,9}$", c)][:MAX_IDS]


PACKAGE = re.compile(r"^/(\d{1,9})\.dat\.(\d{1,9})-(\d{1,9})$")
LISTS = {("vFile", "cityidx"): "DVDirectory.cfg", ("vFile", "hotcity"): "DVHotcity.cfg", ("vOSList", ""): "DVSDirectory.cfg"}
# Update routes: (qt, the path's ending) -> file of DIR.
UPDATES = {("version", "vecdata/"): "DVAssetVersion.json", ("vVer", "indoorinside/"): "DVIDRVersion.json",
           ("bar", "/"): "DVBarVersion.json"}
INDOOR_FILES = {"idrstyle": "idrstyle.sty", "rsc": "rsc.rs"}
ASSET = re.compile(r"^mode_\d{1,4}/[A-Za-z0-9_-]{1,64}\.(sty|rs)$")
UNIVERSAL = re.compile(r"^/universal/([A-Za-z0-9_-]{1,64}\.rs)$")
MAX_POST = 1 << 20
SWITCHES = ("ErrorCode", "DataVersion", "FormatVersion", "error_bytes", "status", "chunk", "pause_ms", "cut_after",
            "change", "version_error", "no_ranges", "shift", "search", "search_type", "search_error",
            "search_hold_ms", "its_code", "its_answer", "its_hold", "its_bad")
OTRA_ID = re.compile(r"^[0-9]{1,9}$")
TRAFFIC_KEY = re.compile(r"^[0-9]{1,24}$")


class PackageHandler(http.server.BaseHTTPRequestHandler):
    """The offline city data routes (--packages)."""
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def log_line(self, status, sent):
        url = urllib.parse.urlsplit(self.path)
        line = {"start": round(getattr(self, "t0", time.time()), 3), "t": round(time.time(), 3),
                "method": self.command, "path": url.path, "query": url.query,
                "Range": self.headers.get("Range") or "", "status": status, "bytes": sent}
        if self.headers.get("CheckCode") is not None:
            line["CheckCode"] = self.headers.get("CheckCode")
        if getattr(self, "post_body", None) is not None:
            line["body"] = self.post_body
        with self.server.log_lock:
            self.server.log.write(json.dumps(line, separators=(",", ":")) + "\n")
            self.server.log.flush()

    def answer(self, status, body=b"", headers=()):
        # Logged before the answer: a client that has it finds the line.
        self.log_line(status, len(body))
        self.send_response(status)
        for k, v in headers:
            self.send_header(k, v)
        if status != 204:
            self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        if body:
            self.wfile.write(body)

    def do_GET(self):
        self.t0 = time.time()
        url = urllib.parse.urlsplit(self.path)
        query = urllib.parse.parse_qs(url.query)
        if url.path == "/ctl":
            with self.server.log_lock:
                if "reset" in query:
                    self.server.switches = {}
                for k in SWITCHES:
                    if k in query:
                        self.server.switches[k] = int(query[k][0])
            return self.answer(200, b"ok")
        if url.path.endswith("/s"):
            return self.search(url)
        qt = query.get("qt", [""])[0]
        c = query.get("c", [""])[0]
        name = LISTS.get((qt, c if qt == "vFile" else ""))
        if name:
            try:
                with open(os.path.join(self.server.packages, name), "rb") as f:
                    body = f.read()
            except OSError:
                return self.answer(404, b"no list")
            return self.send_bytes(body, [("Content-Type", "application/octet-stream")], {})
        if url.path.endswith("phpui2/") and qt == "vVer" and query.get("action", [""])[0] == "check":
            with self.server.log_lock:
                error = self.server.switches.get("version_error", 0)
            body = version_reply(self.server.packages, city_ids(c), version_spec(self.server.packages), error)
            return self.answer(200, body, [("Content-Type", "application/octet-stream")])
        if qt == "bar" and query.get("action", [""])[0] == "getBarinfo":
            return self.bar_reply(url)
        if qt == "indoor_support" and url.path.endswith("/is/"):
            return self.file_reply("IndoorSupport.json", "application/json")
        update = self.update_file(url, query, qt, c)
        if update is not None:
            try:
                with open(os.path.join(self.server.packages, update), "rb") as f:
                    data = f.read()
            except OSError:
                return self.answer(404, b"no such file")
            with self.server.log_lock:
                sw = dict(self.server.switches)
                self.server.generation += 1
                generation = self.server.generation
            headers = [("Content-Type", "application/octet-stream")]
            if sw.get("change") and update.endswith(".rs"):
                key = generation & 0xFF or 1
                data = bytes(b ^ key for b in data)
                headers.append(("CheckCode", str(generation)))
            return self.send_bytes(data, headers, sw if update.endswith(".rs") else {})
        if url.path.endswith("smart_level/"):
            return self.smart_level(query)
        if qt == "otra":
            return self.offline_traffic(c)
        if qt in ("vtra", "pvtra"):
            return self.traffic_blocks(query, qt)
        if qt == "etra":
            return self.traffic_events(c)
        m = PACKAGE.match(url.path)
        if not m or qt != "vCity":
            return self.answer(404, b"unknown request")
        with self.server.log_lock:
            sw = dict(self.server.switches)
            self.server.generation += 1
            generation = self.server.generation
        if sw.get("status") in (404, 204):
            return self.answer(sw["status"], b"" if sw["status"] == 204 else b"no such version")
        headers = [("Content-Type", "application/octet-stream")]
        for k in ("ErrorCode", "DataVersion", "FormatVersion"):
            if k in sw:
                headers.append((k, str(sw[k])))
        if sw.get("error_bytes"):
            body = (b"error " * 64)[:max(1, min(255, sw["error_bytes"]))]
            return self.answer(206, body, headers + [("Content-Range", "bytes 0-%d/%d" % (len(body) - 1, len(body)))])
        try:
            with open(os.path.join(self.server.packages, m.group(1) + ".dat"), "rb") as f:
                data = f.read()
        except OSError:
            return self.answer(404, b"no package")
        if sw.get("change"):
            key = generation & 0xFF or 1
            data = bytes(b ^ key for b in data)
            headers.append(("CheckCode", str(generation)))
        return self.send_bytes(data, headers, sw)

    def offline_traffic(self, c):
        """An offline city traffic file, whole or ranged, with its digest as "CheckCode"."""
        with self.server.log_lock:
            sw = dict(self.server.switches)
        if sw.get("status") in (404, 500):
            return self.answer(sw["status"], b"<html>error %d</html>" % sw["status"])
        if not OTRA_ID.match(c):
            return self.answer(404, b"no such city")
        try:
            with open(os.path.join(self.server.packages, "otra", c + ".dat"), "rb") as f:
                data = f.read()
        except OSError:
            return self.answer(404, b"no such city")
        headers = [("Content-Type", "application/octet-stream"), ("CheckCode", hashlib.md5(data).hexdigest())]
        if sw.get("no_ranges") and self.headers.get("Range"):
            return self.answer(200, data, headers)
        return self.send_bytes(data, headers, sw)
    def bar_reply(self, url):
        """DIR/BarReply.bin for a request signed with the service's key (403 otherwise)."""
        if not signed_query(url.query, self.server.key):
            return self.answer(403, b"bad sign")
        return self.file_reply("BarReply.bin", "application/octet-stream")

    def file_reply(self, name, kind):
        try:
            with open(os.path.join(self.server.packages, name), "rb") as f:
                body = f.read()
        except OSError:
            return self.answer(404, b"no such file")
        with self.server.log_lock:
            sw = dict(self.server.switches)
        return self.send_bytes(body, [("Content-Type", kind)], sw)

    def update_file(self, url, query, qt, c):
        """The file of DIR an update route answers, or None."""
        for (q, ending), name in UPDATES.items():
            if qt == q and url.path.endswith(ending):
                return name
        if qt in ("vSty", "vRes") and ASSET.match(c) and c.endswith(".sty" if qt == "vSty" else ".rs"):
            return os.path.join(qt, c)
        if qt == "vFile" and url.path.endswith("indoorinside/") and c in INDOOR_FILES:
            return INDOOR_FILES[c]
        m = UNIVERSAL.match(url.path)
        if m:
            return os.path.join("universal", m.group(1))
        return None

    def do_POST(self):
        self.t0 = time.time()
        url = urllib.parse.urlsplit(self.path)
        query = urllib.parse.parse_qs(url.query)
        try:
            length = int(self.headers.get("Content-Length") or 0)
        except ValueError:
            length = -1
        if length < 0 or length > MAX_POST:
            self.close_connection = True
            return self.answer(413, b"too large")
        body = self.rfile.read(length)
        self.post_body = body.decode("latin-1")
        if url.path.endswith("/s"):
            return self.search(url)
        if not (url.path.endswith("phpui2/") and query.get("qt", [""])[0] == "vVer"
                and query.get("action", [""])[0] == "check"):
            return self.answer(404, b"unknown request")
        ids = urllib.parse.parse_qs(self.post_body).get("c", [""])[0]
        with self.server.log_lock:
            error = self.server.switches.get("version_error", 0)
        reply = version_reply(self.server.packages, city_ids(ids), version_spec(self.server.packages), error)
        return self.answer(200, reply, [("Content-Type", "application/octet-stream")])

    def search(self, url):
        """The search route's answer, as the search switches say."""
        with self.server.log_lock:
            sw = dict(self.server.switches)
        kind = sw.get("search", 0)
        if sw.get("search_hold_ms"):
            self.log_line(0, 0)  # held: logged on arrival too (status 0)
            time.sleep(min(sw["search_hold_ms"], 60000) / 1000.0)
        if kind == 2:
            body, status, headers = b"", 302, [("Location", "https://search.invalid/next")]
        elif kind == 3:
            body, status, headers = b"no such search", 404, []
        elif kind == 1:
            body = json.dumps({"result": {"error": 0}, "query": url.query}, separators=(",", ":")).encode()
            status, headers = 200, [("Content-Type", "application/json")]
        else:
            result = result_message(sw.get("search_error", 0), sw.get("search_type", 1))
            body = framed([("Result", result), ("Search", b"payload:" + url.query.encode())])
            status, headers = 200, [("Content-Type", "application/octet-stream")]
        return self.answer(status, body, headers)
    def traffic_blocks(self, query, qt):
        """A traffic block reply of one unit (traffic_parts of DIR/vtra) per key asked for.
        Switches: its_answer (at most this many units), its_code (CheckCode: 0 right, 1 wrong, 2 absent,
        3 upper case), its_hold (1: wait until set to 0; the arrival is logged with status 0), its_bad
        (1: a unit count of 1001, 2: the last part runs past the end), chunk,
        pause_ms, cut_after."""
        keys = query.get("c", [""])[0].split(",") if qt == "vtra" else query.get("idv", [""])[0].split("|")
        keys = [k for k in keys if k]
        with self.server.log_lock:
            sw = dict(self.server.switches)
        if sw.get("its_hold"):
            self.log_line(0, 0)
            while True:
                with self.server.log_lock:
                    if not self.server.switches.get("its_hold"):
                        break
                time.sleep(0.01)
        body = traffic_reply(os.path.join(self.server.packages, "vtra"), keys, sw.get("its_answer", 0),
                             sw.get("its_bad", 0))
        digest = hashlib.md5(body).hexdigest()
        code = sw.get("its_code", 0)
        headers = [("Content-Type", "application/octet-stream")]
        if code == 1:
            headers.append(("CheckCode", hashlib.md5(body + b"x").hexdigest()))
        elif code == 3:
            headers.append(("CheckCode", digest.upper()))
        elif code != 2:
            headers.append(("CheckCode", digest))
        return self.send_bytes(body, headers, sw)

    def smart_level(self, query):
        """The smart-level table of the cell of (x, y): DIR/smart_level/X_<x / grid>Y_<y / grid>.bin (unsigned
        32-bit quotients) when "version" is the one of DIR/smart_level/tables.json ({"grid", "version"}); 404
        otherwise. The switch status (404 or 500) answers that instead."""
        with self.server.log_lock:
            sw = dict(self.server.switches)
        if sw.get("status") in (404, 500):
            return self.answer(sw["status"], b"<html>error %d</html>" % sw["status"])
        folder = os.path.join(self.server.packages, "smart_level")
        try:
            with open(os.path.join(folder, "tables.json")) as f:
                spec = json.load(f)
            grid, version = int(spec["grid"]), int(spec["version"])
            x, y, asked = (int(query[k][0]) for k in ("x", "y", "version"))
        except (OSError, ValueError, KeyError, TypeError):
            return self.answer(404, b"no such table")
        if grid <= 0 or asked != version:
            return self.answer(404, b"no such table")
        name = "X_%dY_%d.bin" % ((x & 0xFFFFFFFF) // grid, (y & 0xFFFFFFFF) // grid)
        try:
            with open(os.path.join(folder, name), "rb") as f:
                body = f.read()
        except OSError:
            return self.answer(404, b"no such table")
        return self.answer(200, body, [("Content-Type", "application/octet-stream")])

    def traffic_events(self, city):
        """The events reply of the city (DIR/etra/<city>.json)."""
        if not OTRA_ID.match(city or ""):
            return self.answer(404, b"no city")
        try:
            with open(os.path.join(self.server.packages, "etra", city + ".json"), "rb") as f:
                body = f.read()
        except OSError:
            return self.answer(404, b"no events")
        return self.answer(200, body, [("Content-Type", "application/json")])

    def send_bytes(self, data, headers, sw):
        """data whole (200) or the asked range (206), in pieces with the chunk switches."""
        start, end, status = 0, len(data), 200
        rng = self.headers.get("Range")
        if rng:
            r = re.match(r"^bytes=(\d+)-(\d*)$", rng.strip())
            if not r or int(r.group(1)) >= len(data):
                return self.answer(416, b"", [("Content-Range", "bytes */%d" % len(data))])
            start = int(r.group(1)) + sw.get("shift", 0)
            end = min(len(data), int(r.group(2)) + 1) if r.group(2) else len(data)
            status = 206
            headers.append(("Content-Range", "bytes %d-%d/%d" % (start, end - 1, len(data))))
        cut = sw.get("cut_after")
        if cut is not None and start >= cut:
            return self.answer(503, b"cut")
        self.send_response(status)
        for k, v in headers:
            self.send_header(k, v)
        self.send_header("Content-Length", str(end - start))
        self.end_headers()
        limit = end if cut is None else min(end, cut)
        step = sw.get("chunk") or (end - start) or 1
        # Sent whole: logged before, so a client that has it finds the line;
        # sent in pieces: logged after, with what went out.
        whole = cut is None and not sw.get("chunk")
        if whole:
            self.log_line(status, end - start)
        sent = 0
        try:
            while start + sent < limit:
                n = min(step, limit - start - sent)
                self.wfile.write(data[start + sent:start + sent + n])
                self.wfile.flush()
                sent += n
                if sw.get("chunk") and sw.get("pause_ms"):
                    time.sleep(sw["pause_ms"] / 1000.0)
        except (BrokenPipeError, ConnectionResetError):
            pass
        if not whole:
            self.log_line(status, sent)
        if start + sent < end:
            self.close_connection = True
            try:
                self.connection.shutdown(2)
            except OSError:
                pass


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    allow_reuse_address = True
    CACHED = 8

    def reply(self, rids, versions, sw):
        """The body for ids and versions; the last few are kept, so the ranges of one reply are made once
        (whatever else the query holds, such as the client's time)."""
        made = (tuple(rids), tuple(versions), sw["max_entries"], tuple(sw["corrupt_zlib"]), tuple(sw["oversize_head"]))
        with self.log_lock:
            for q, body in self.cache:
                if q == made:
                    return body
        body = self.units.reply(rids, versions, self.key, sw["max_entries"], sw["corrupt_zlib"], sw["oversize_head"])
        with self.log_lock:
            self.cache = ([(made, body)] + self.cache)[:self.CACHED]
        return body


def main(argv):
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("--units")
    p.add_argument("--packages", help="serve offline city data from this directory")
    p.add_argument("--port", type=int, default=0)
    p.add_argument("--key", default="")
    p.add_argument("--chunk", type=int, default=0, help="send the body in pieces of this many bytes")
    p.add_argument("--pause-ms", type=int, default=0)
    p.add_argument("--notice", type=int, default=0, help="answer every request with a format notice")
    p.add_argument("--max-entries", type=int, default=None, help="list at most this many entries")
    p.add_argument("--cut-after", type=int, default=None,
                   help="close the connection at this offset of the body; ranges from there get 503")
    p.add_argument("--no-ranges", nargs="?", type=int, const=1, default=0,
                   help="1: answer a range with the whole body; 2: refuse it with 400")
    p.add_argument("--corrupt-zlib", action="append", default=[], help="spoil this store key's packed body")
    p.add_argument("--oversize-head", action="append", default=[], help="declare this store key's unit huge")
    p.add_argument("--icons", help="serve the files of this directory under /icons/")
    p.add_argument("--dom", help="serve the satellite tiles of this directory (domgen.py scene)")
    p.add_argument("--traffic", help="serve the traffic blocks of this directory (osmtiles --traffic)")
    p.add_argument("--bars", help="serve the info-bar reply of this directory (bargen.py's BarReply.bin)")
    p.add_argument("--tls-cert")
    p.add_argument("--tls-key")
    p.add_argument("--log")
    p.add_argument("--write-reply")
    p.add_argument("--write-version")
    p.add_argument("--json", default="{}")
    p.add_argument("--ids", default="")
    p.add_argument("--versions", default="")
    opts = p.parse_args(argv)
    if opts.write_version:
        spec = json.loads(opts.json)
        body = version_reply(opts.packages, city_ids(opts.ids), spec, int(spec.get("error", 0)))
        with open(opts.write_version, "wb") as f:
            f.write(body)
        return 0
    if opts.packages:
        return serve_packages(opts)
    if not opts.units:
        p.error("--units or --packages is needed")
    try:
        units = Units(opts.units)
    except (OSError, ValueError) as e:
        print("dataservice: %s: %s" % (opts.units, e), file=sys.stderr)
        return 1
    key = opts.key.encode("utf-8")
    if opts.write_reply:
        rids = [r for r in opts.ids.split(",") if r]
        if not rids or len(rids) > MAX_IDS:
            print("dataservice: --ids needs 1 to %d request keys" % MAX_IDS, file=sys.stderr)
            return 1
        body = notice(opts.notice) if opts.notice else units.reply(rids, opts.versions.split(","), key,
                                                                    opts.max_entries, opts.corrupt_zlib,
                                                                    opts.oversize_head)
        with open(opts.write_reply, "wb") as f:
            f.write(body)
        return 0
    server = Server(("127.0.0.1", opts.port), Handler)
    server.opts, server.units, server.key, server.cache = opts, units, key, []
    server.defaults = {"chunk": opts.chunk, "pause_ms": opts.pause_ms, "hold_ms": 0, "cut_after": opts.cut_after,
                       "no_ranges": int(opts.no_ranges), "notice": opts.notice, "max_entries": opts.max_entries,
                       "corrupt_zlib": list(opts.corrupt_zlib), "oversize_head": list(opts.oversize_head), "mark": "",
                       "dom_units": None, "dom_flag": None, "heat_version": 1, "heat_valid": 3600}
    server.switches = dict(server.defaults)
    server.log = open(opts.log, "a", encoding="utf-8") if opts.log else sys.stderr
    server.log_lock = threading.Lock()
    if opts.tls_cert:
        ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        ctx.load_cert_chain(opts.tls_cert, opts.tls_key)
        server.socket = ctx.wrap_socket(server.socket, server_side=True)
    print(server.server_address[1], flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass
    return 0


def serve_packages(opts):
    server = Server(("127.0.0.1", opts.port), PackageHandler)
    server.packages, server.switches, server.generation = opts.packages, {}, 0
    server.key = opts.key.encode("utf-8")
    server.log = open(opts.log, "a", encoding="utf-8") if opts.log else sys.stderr
    server.log_lock = threading.Lock()
    print(server.server_address[1], flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
