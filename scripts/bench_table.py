#!/usr/bin/env python3
"""Prints one table from Google Benchmark JSON files (scripts/bench.sh).

Benchmarks pair by name: BM_<Path>_Ours/<args> and BM_<Path>_Peer/<args>
make one row "<Path>/<args>". The ratio is peer time / ours time (above 1 =
ours is faster). Times are medians of the repetitions (the single run when
there are no aggregates): wall time for benchmarks measured in real or
manual time (their names end in /real_time or /manual_time), CPU time
otherwise. Per-item columns come from items_per_second. A benchmark without
a partner is listed with "-" on the missing side. Rows come in file order,
then by name with numbers in numeric order.
"""
import json
import re
import sys

SIDE = re.compile(r"^(?P<path>[^/]*)_(?P<side>Ours|Peer)(?P<rest>(/.*)?)$")


def row_key(name):
    """(row name, side) of a benchmark name; side None when unpaired."""
    m = SIDE.match(name)
    if not m:
        name = name[3:] if name.startswith("BM_") else name
        return name, None
    path = m.group("path")
    path = path[3:] if path.startswith("BM_") else path
    return path + m.group("rest"), m.group("side")


def clock(name):
    return "real_time" if re.search(r"/(real|manual)_time(/|$)", name) else "cpu_time"


def natural(text):
    return [int(t) if t.isdigit() else t for t in re.split(r"(\d+)", text)]


def load(paths):
    """{run name: (file index, entry)} with the median entry of each benchmark."""
    runs = {}
    for index, path in enumerate(paths):
        with open(path) as f:
            text = f.read()
        if not text.strip():
            continue  # a program the filter left without benchmarks writes nothing
        data = json.loads(text)
        singles = {}
        for b in data.get("benchmarks", []):
            name = b.get("run_name", b["name"])
            if b.get("run_type") == "aggregate":
                if b.get("aggregate_name") == "median":
                    runs[name] = (index, b)
            else:
                singles.setdefault(name, b)
        for name, b in singles.items():
            runs.setdefault(name, (index, b))
    return runs


UNITS = {"ns": 1.0, "us": 1e3, "ms": 1e6, "s": 1e9}


def nanos(b, name):
    if b.get("error_occurred"):
        return None
    return b[clock(name)] * UNITS.get(b.get("time_unit", "ns"), 1.0)


def fmt_time(ns):
    if ns is None:
        return "error"
    for unit, scale in (("s", 1e9), ("ms", 1e6), ("us", 1e3)):
        if ns >= scale:
            return "%.3g %s" % (ns / scale, unit)
    return "%.3g ns" % ns


def per_item(b):
    if not b or b.get("error_occurred") or not b.get("items_per_second"):
        return "-"
    return fmt_time(1e9 / b["items_per_second"])


def main(paths):
    runs = load(paths)
    rows = {}
    order = {}
    for name, (index, b) in runs.items():
        key, side = row_key(name)
        rows.setdefault(key, {})[side or "Ours"] = (name, b)
        order[key] = (index, natural(key))
    rows = {k: rows[k] for k in sorted(rows, key=lambda k: order[k])}

    table = [("hot path", "ours", "peer", "ratio", "ours/item", "peer/item")]
    for key, sides in rows.items():
        cells = []
        times = {}
        for side in ("Ours", "Peer"):
            if side in sides:
                name, b = sides[side]
                times[side] = nanos(b, name)
                cells.append(fmt_time(times[side]))
            else:
                cells.append("-")
        ours, peer = times.get("Ours"), times.get("Peer")
        ratio = "%.2f" % (peer / ours) if ours and peer else "-"
        items = [per_item(sides[s][1]) if s in sides else "-" for s in ("Ours", "Peer")]
        table.append((key, cells[0], cells[1], ratio, items[0], items[1]))

    widths = [max(len(r[i]) for r in table) for i in range(len(table[0]))]
    for i, r in enumerate(table):
        line = r[0].ljust(widths[0]) + "  " + "  ".join(c.rjust(w) for c, w in zip(r[1:], widths[1:]))
        print(line.rstrip())
        if i == 0:
            print("-" * len(line))


if __name__ == "__main__":
    if len(sys.argv) < 2:
        sys.exit("usage: bench_table.py RESULT.json...")
    main(sys.argv[1:])
