#!/usr/bin/env python3
"""citygen: data configuration files and version replies for tests.

    citygen.py cfg NAME --json SPEC --out DIR [--svc]
        NAME one of DVDirectory, DVSDirectory, DVHotcity, DVOperation, DVTravel,
        DVIndoor, DVHotMap. SPEC is {"dver", "records": [...]} plus, where the
        list has them, "fver", "deadtime" (DVOperation), "v_travel_dat"
        (DVTravel), "ver" (DVHotMap), "error" (the "result" of DVOperation and
        DVTravel). Writes DIR/NAME.cfg (DIR/NAME.cfg_svc with --svc).
    citygen.py version --json VALUES --out DIR [--pkg]
        Writes DIR/DVVersion.cfg (DVVersion_pkg.cfg with --pkg) byte for byte
        as the engine saves it: absent values are 0, "fv" 4000, "assets" [].
    citygen.py wifilog --codes CODES --out DIR
        Writes DIR/DVWifilog.cfg byte for byte as the engine saves the wifi
        log of the comma-separated city codes (none: an empty log).
    citygen.py traffic --json RECORDS --out DIR
        Writes DIR/offlinetraffic.cfg byte for byte as the engine saves the
        offline traffic list: RECORDS is a JSON array of objects with "id",
        "name", "left", "top", "right", "bottom", "flag", "fv", "gv", "md5",
        in list order (absent values: 0, "fv" 11, empty strings).
    citygen.py reply KIND --json CONTENT --out FILE [--error N]
        KIND map, search, idr, asset ({"result":{"error":N},"content":CONTENT})
        or bar ({"result":{"error":N},"bar":CONTENT}); UTF-8.
    citygen.py dat --json SPEC --out FILE [--manifest FILE] [--payloads DIR]
                   [--unit-key KEY] [--block-key KEY]
        An offline city package (".dat"); see dat.py for SPEC, the layout and
        the manifest (the oracle of the reader's tests).
    citygen.py patch --old FILE --new FILE --out FILE [--unit-key KEY] [--block-key KEY]
                     [--body-length R]
        A patch ("*" file) that turns the old package into the new one; see
        patch.py for the layout and what both packages must be. R pads the
        body (the bytes after offset 33) with zeros to R bytes.
    citygen.py userdat --json RECORDS --out DIR
        Writes DIR/DVUserdat.cfg byte for byte as the engine saves it: RECORDS
        is a list of objects by file key; absent integers are 0 ("ld" and "sd"
        -1, "fm" 4000), absent strings empty, "lgdir" only when not empty.

SPEC, VALUES and CONTENT are JSON texts, or @path to read one from a file.
Files are written to a temporary name in the same directory and renamed.
"""
import argparse
import json
import os
import sys
import tempfile

import dat
import patch

# name -> (default fver, records key, wrapped in "content", extra keys)
LISTS = {
    "DVDirectory": (4000, "cities", False, ()),
    "DVSDirectory": (1, "cities", False, ()),
    "DVHotcity": (4000, "cities", False, ()),
    "DVOperation": (4000, "citys", True, ("deadtime",)),
    "DVTravel": (1, "citys", True, ("v_travel_dat",)),
    "DVIndoor": (1000, "citys", False, ()),
}

VERSION_KEYS = ["d", "fv", "gd", "v_online", "v_guoke_road", "note", "didr", "idrs",
                "idrresver", "idrcfgver", "c", "gc", "sc", "h", "bardataver",
                "universalRes", "smart_level_param", "smart_level_ver"]


USERDAT_LOCAL = ["li", "lcontrol", "lforce", "lnote", "lpatchs", "lspatchs", "ll", "lx", "ly", "lv", "lcurv",
                 "ls", "ldt", "lgv", "lgs", "lr", "lu", "ld", "lcurs", "lsv", "lss", "lscurs", "lsu",
                 "lguoke_road"]
USERDAT_SERVER = ["si", "scontrol", "sforce", "snote", "spatchs", "sspatchs", "sl", "sx", "sy", "sv", "ss",
                  "sdt", "sgv", "sgs", "sr", "su", "sd", "scurs", "ssv", "sss", "sscurs", "ssu",
                  "sguoke_road", "hasdiff"]


def userdat_record(record):
    def num(key):
        return "%d" % int(record.get(key, -1 if key in ("ld", "sd") else 0))

    def text(key):
        return '"%s"' % escape_path(record.get(key, ""))

    parts = ['"fm":%d' % int(record.get("fm", 4000)), '"sfm":%d' % int(record.get("sfm", 0))]
    parts += ['"%s":%s' % (k, text(k)) for k in ("ln", "lp", "lh")]
    if record.get("lgdir", ""):
        parts.append('"lgdir":%s' % text("lgdir"))
    parts += ['"%s":%s' % (k, num(k)) for k in USERDAT_LOCAL]
    parts += ['"%s":%s' % (k, text(k)) for k in ("sn", "sp", "sh")]
    parts += ['"%s":%s' % (k, num(k)) for k in USERDAT_SERVER + ["bl", "bt", "br", "bb"]]
    return "{" + ",".join(parts) + " }"


def userdat_text(records):
    if not records:
        return "[\r\n]"
    return "[\r\n" + ",\r\n".join(userdat_record(r) for r in records) + "\r\n]"


def compact(value):
    return json.dumps(value, ensure_ascii=False, separators=(",", ":"))


def load(text):
    if text.startswith("@"):
        with open(text[1:], encoding="utf-8") as f:
            return json.load(f)
    return json.loads(text)


def write(path, data):
    directory = os.path.dirname(os.path.abspath(path))
    fd, tmp = tempfile.mkstemp(dir=directory, prefix=".citygen-")
    try:
        with os.fdopen(fd, "wb") as f:
            f.write(data)
        os.replace(tmp, path)
    except BaseException:
        os.unlink(tmp)
        raise


def escape_path(path):
    """The engine's path text: '"', '\\' and control characters escaped."""
    out = []
    for ch in path:
        if ch in '"\\':
            out.append("\\" + ch)
        elif ord(ch) < 0x20:
            out.append("\\u%04x" % ord(ch))
        else:
            out.append(ch)
    return "".join(out)


def version_text(values):
    parts = []
    for key in VERSION_KEYS:
        default = 4000 if key == "fv" else 0
        value = int(values.get(key, default))
        if key == "bardataver":
            value &= 0xFFFFFFFF
        parts.append('"%s":%d,' % (key, value))
    assets = ",".join('{"path":"%s","version":%d}' % (escape_path(a["path"]), int(a["version"]))
                      for a in values.get("assets", []))
    return "{" + "".join(parts) + '"assets":[' + assets + "]}"


def list_text(name, spec):
    if name == "DVHotMap":
        return compact({"ver": spec.get("ver", 0), "cities": spec.get("records", [])})
    fver, key, wrapped, extras = LISTS[name]
    body = {"fver": spec.get("fver", fver), "dver": spec.get("dver", 0)}
    for extra in extras:
        body[extra] = spec.get(extra, 0)
    body[key] = spec.get("records", [])
    if wrapped:
        return compact({"result": {"error": spec.get("error", 0)}, "content": body})
    return compact(body)


def wifilog_bytes(codes):
    records = ['{"i":%d}' % c for c in codes]
    body = ",\r\n".join(records) + ("\r\n" if records else "")
    return ("[\r\n" + body + "]").encode("ascii") + b"\0"


TRAFFIC_NUMBERS = ["left", "top", "right", "bottom", "flag", "fv", "gv"]


def json_string(text):
    """A JSON string of text, non-ASCII kept as UTF-8."""
    return json.dumps(text, ensure_ascii=False)


def traffic_bytes(records):
    texts = []
    for r in records:
        fields = ['"id":%d' % int(r.get("id", 0)), '"name":' + json_string(r.get("name", ""))]
        for key in TRAFFIC_NUMBERS:
            fields.append('"%s":%d' % (key, int(r.get(key, 11 if key == "fv" else 0))))
        fields.append('"md5":' + json_string(r.get("md5", "")))
        texts.append("{" + ",".join(fields) + "}")
    body = ",\r\n".join(texts) + ("\r\n" if texts else "")
    return ("[\r\n" + body + "]").encode("utf-8") + b"\0"


def main(argv):
    parser = argparse.ArgumentParser(description="data configuration files and version replies")
    sub = parser.add_subparsers(dest="command", required=True)
    cfg = sub.add_parser("cfg")
    cfg.add_argument("name", choices=sorted(list(LISTS) + ["DVHotMap"]))
    cfg.add_argument("--json", required=True)
    cfg.add_argument("--out", required=True)
    cfg.add_argument("--svc", action="store_true")
    version = sub.add_parser("version")
    version.add_argument("--json", default="{}")
    version.add_argument("--out", required=True)
    version.add_argument("--pkg", action="store_true")
    wifilog = sub.add_parser("wifilog")
    wifilog.add_argument("--codes", default="")
    wifilog.add_argument("--out", required=True)
    traffic = sub.add_parser("traffic")
    traffic.add_argument("--json", default="[]")
    traffic.add_argument("--out", required=True)
    reply = sub.add_parser("reply")
    reply.add_argument("kind", choices=["map", "search", "idr", "asset", "bar"])
    reply.add_argument("--json", required=True)
    reply.add_argument("--out", required=True)
    reply.add_argument("--error", type=int, default=0)
    package = sub.add_parser("dat")
    package.add_argument("--json", required=True)
    package.add_argument("--out", required=True)
    package.add_argument("--manifest")
    package.add_argument("--payloads")
    package.add_argument("--unit-key", default="")
    package.add_argument("--block-key", default="")
    differ = sub.add_parser("patch")
    differ.add_argument("--old", required=True)
    differ.add_argument("--new", required=True)
    differ.add_argument("--out", required=True)
    differ.add_argument("--unit-key", default="")
    differ.add_argument("--block-key", default="")
    differ.add_argument("--body-length", type=int)
    userdat = sub.add_parser("userdat")
    userdat.add_argument("--json", required=True)
    userdat.add_argument("--out", required=True)
    args = parser.parse_args(argv)

    if args.command == "cfg":
        path = os.path.join(args.out, args.name + ".cfg" + ("_svc" if args.svc else ""))
        write(path, list_text(args.name, load(args.json)).encode("utf-8"))
    elif args.command == "dat":
        data, manifest = dat.build(load(args.json), args.unit_key.encode("utf-8"),
                                   args.block_key.encode("utf-8"), args.payloads)
        write(args.out, data)
        if args.manifest:
            write(args.manifest, (json.dumps(manifest, indent=1) + "\n").encode("utf-8"))
    elif args.command == "patch":
        with open(args.old, "rb") as f:
            old = f.read()
        with open(args.new, "rb") as f:
            new = f.read()
        try:
            data = patch.make(old, new, args.unit_key.encode("utf-8"), args.block_key.encode("utf-8"),
                              args.body_length)
        except patch.PatchError as e:
            print("citygen patch: %s" % e, file=sys.stderr)
            return 1
        write(args.out, data)
    elif args.command == "wifilog":
        codes = [int(c) for c in args.codes.split(",") if c]
        write(os.path.join(args.out, "DVWifilog.cfg"), wifilog_bytes(codes))
    elif args.command == "userdat":
        write(os.path.join(args.out, "DVUserdat.cfg"), userdat_text(load(args.json)).encode("utf-8"))
    elif args.command == "traffic":
        write(os.path.join(args.out, "offlinetraffic.cfg"), traffic_bytes(load(args.json)))
    elif args.command == "version":
        name = "DVVersion_pkg.cfg" if args.pkg else "DVVersion.cfg"
        write(os.path.join(args.out, name), version_text(load(args.json)).encode("utf-8"))
    else:
        key = "bar" if args.kind == "bar" else "content"
        write(args.out, compact({"result": {"error": args.error}, key: load(args.json)}).encode("utf-8"))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
