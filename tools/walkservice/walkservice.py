#!/usr/bin/env python3
"""A local walking-route planning service for tests and the demo.

Serves walk plans on 127.0.0.1 (the port is printed on the first line):
  GET /phpui2/ and /client/phpui2/   a framed plan for the request's "sn",
      "en" and optional "wp" (JSON with "xy": "x,y" in zq09mc metres; "wp"
      a list of them, its xy in hundredths); with --plan FILE the file's
      bytes are the plan whatever is asked
  GET /places?q=TEXT                 JSON list of {name, x, y} (GCJ-02)
  GET /route?a=NAME&b=NAME           the bare plan between two places (with
      --plan the file's bytes)
  GET /ctl?...                       switches for the next replies: error=N
      (the Result's error), digest=bad, result=none, status=500, body=empty
      or body=cut, delay=MS; reset=1 clears them
One JSON line per request goes to standard error (for plans also the
request's parameters and, with --sign-key, whether its "sign" holds).

Plans come from a walk graph (tools/walkgraph output: {"ways": [{"id",
"name", "class", "nodes": [[lon, lat], ...]}], "places": [{"name", "kind",
"lon", "lat"}], "attribution"}): the ends are snapped to the nearest graph
node (both into the largest connected piece when theirs differ), each leg is the shortest path, steps are cut where the road name
changes, at junction turns of 30 degrees or more and where stairs begin or
end. Shapes are zq09mc (path type 1).

Usage:
  walkservice.py (--graph FILE | --plan FILE) [--port N] [--sign-key KEY] [--image FILE]
  walkservice.py --graph FILE --route A B --out FILE   write the bare plan
      between the places named A and B
"""
import argparse
import hashlib
import heapq
import hmac
import http.server
import json
import math
import os
import subprocess
import sys
import tempfile
import threading
import time
import urllib.parse

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "walkplan"))
import make_walkplan  # noqa: E402
import walkcoord  # noqa: E402

UNNAMED = "无名路"
EARTH_R = 6371008.8
PANO_STEP = 30.0
# Link id -> GCJ-02 points of every link in the plans this process made.
LINK_SHAPES = {}


def earth(a, b):
    la1, la2 = math.radians(a[1]), math.radians(b[1])
    dla, dlo = la2 - la1, math.radians(b[0] - a[0])
    h = math.sin(dla / 2) ** 2 + math.cos(la1) * math.cos(la2) * math.sin(dlo / 2) ** 2
    return 2 * EARTH_R * math.asin(min(1.0, math.sqrt(h)))


def bearing(a, b):
    """Degrees clockwise from north, on a local flat projection."""
    dx = (b[0] - a[0]) * math.cos(math.radians((a[1] + b[1]) / 2))
    dy = b[1] - a[1]
    return math.degrees(math.atan2(dx, dy)) % 360.0


def turn_angle(a, b, c):
    """Signed turn at b, -180..180, positive to the right."""
    d = bearing(b, c) - bearing(a, b)
    return (d + 180.0) % 360.0 - 180.0


def turn_kind(angle):
    a = abs(angle)
    if a < 20:
        return 1
    if a < 60:
        return 2 if angle > 0 else 7
    if a < 120:
        return 3 if angle > 0 else 6
    return 4 if angle > 0 else 5


def gcj_of_wgs(p):
    return walkcoord.coordtrans("wgs84ll", "gcj02ll", p[0], p[1])


def mc_of_gcj(p):
    x, y = walkcoord.coordtrans("gcj02ll", "zq09mc", p[0], p[1])
    return (int(round(x)), int(round(y)))


class Graph:
    def __init__(self, data):
        self.places = data.get("places", [])
        self.attribution = data.get("attribution", "")
        self.nodes = []  # GCJ-02 positions
        self.index = {}
        self.edges = {}  # node -> [(node, metres, way)]
        self.ways = {}
        for way in data.get("ways", []):
            self.ways[way["id"]] = way
            ids = [self._node(gcj_of_wgs(tuple(p))) for p in way["nodes"]]
            for a, b in zip(ids, ids[1:]):
                if a == b:
                    continue
                d = earth(self.nodes[a], self.nodes[b])
                self.edges.setdefault(a, []).append((b, d, way["id"]))
                self.edges.setdefault(b, []).append((a, d, way["id"]))

    def _node(self, p):
        key = (round(p[0], 7), round(p[1], 7))
        if key not in self.index:
            self.index[key] = len(self.nodes)
            self.nodes.append(p)
        return self.index[key]

    def components(self):
        """Component number of every linked node (largest first: 0)."""
        if getattr(self, "_comp", None) is None:
            comp, sizes = {}, []
            for start in self.edges:
                if start in comp:
                    continue
                n, stack = len(sizes), [start]
                comp[start] = n
                count = 0
                while stack:
                    x = stack.pop()
                    count += 1
                    for y, _, _ in self.edges.get(x, []):
                        if y not in comp:
                            comp[y] = n
                            stack.append(y)
                sizes.append(count)
            order = sorted(range(len(sizes)), key=lambda k: -sizes[k])
            rank = {k: r for r, k in enumerate(order)}
            self._comp = {x: rank[c] for x, c in comp.items()}
        return self._comp

    def nearest(self, p, component=None):
        best, best_d = None, float("inf")
        comp = self.components() if component is not None else None
        for i, q in enumerate(self.nodes):
            if i not in self.edges or (comp is not None and comp[i] != component):
                continue
            d = earth(p, q)
            if d < best_d:
                best, best_d = i, d
        return best

    def path(self, a, b):
        """Shortest path as a list of (node, way arriving by); None when cut off."""
        dist, prev = {a: 0.0}, {}
        heap = [(0.0, a)]
        while heap:
            d, n = heapq.heappop(heap)
            if n == b:
                break
            if d > dist.get(n, float("inf")):
                continue
            for m, w, way in self.edges.get(n, []):
                nd = d + w
                if nd < dist.get(m, float("inf")):
                    dist[m], prev[m] = nd, (n, way)
                    heapq.heappush(heap, (nd, m))
        if b not in dist:
            return None
        out = [(b, prev[b][1] if b in prev else None)]
        while out[-1][0] != a:
            n, way = prev[out[-1][0]]
            out[-1] = (out[-1][0], way)
            out.append((n, None))
        out.reverse()
        return out

    def place(self, name):
        for p in self.places:
            if p["name"] == name:
                return gcj_of_wgs((p["lon"], p["lat"]))
        raise KeyError("no place named %r" % name)


def name_of(way):
    return way.get("name") or UNNAMED


def side_of(dest, a, b):
    """1 left, 2 right of the segment a->b, 0 on it (within 1 m)."""
    ax, ay = mc_of_gcj(a)
    bx, by = mc_of_gcj(b)
    dx, dy = mc_of_gcj(dest)
    cross = (bx - ax) * (dy - ay) - (by - ay) * (dx - ax)
    length = math.hypot(bx - ax, by - ay) or 1.0
    if abs(cross) / length < 1.0:
        return 0
    return 1 if cross > 0 else 2


def build_leg(graph, start, end, last):
    a, b = graph.nearest(start), graph.nearest(end)
    if a is None or b is None:
        raise ValueError("empty graph")
    comp = graph.components()
    if comp[a] != comp[b]:
        # Ends on pieces the street network does not join: both snap into its largest piece.
        a, b = graph.nearest(start, 0), graph.nearest(end, 0)
    route = graph.path(a, b)
    if route is None or len(route) < 2:
        raise ValueError("no path")
    pts = [graph.nodes[n] for n, _ in route]
    ways = [w for _, w in route[1:]]  # way of segment i (pts[i] -> pts[i+1])
    # Cut points: name changes, stair boundaries, junction turns of 30 degrees or more.
    cuts = [0]
    for i in range(1, len(pts) - 1):
        wa, wb = graph.ways[ways[i - 1]], graph.ways[ways[i]]
        junction = len(graph.edges.get(route[i][0], [])) > 2
        stairs = (wa.get("class") == "steps") != (wb.get("class") == "steps")
        if name_of(wa) != name_of(wb) or stairs or (junction and abs(turn_angle(pts[i - 1], pts[i], pts[i + 1])) >= 30):
            cuts.append(i)
    cuts.append(len(pts) - 1)
    steps = []
    total = 0
    for s in range(len(cuts) - 1):
        i0, i1 = cuts[s], cuts[s + 1]
        seg_pts = pts[i0:i1 + 1]
        links = []
        k = 0
        j = i0
        while j < i1:
            way_id = ways[j]
            e = j
            while e < i1 and ways[e] == way_id:
                e += 1
            length = sum(earth(pts[q], pts[q + 1]) for q in range(j, e))
            link_id = ("%s_%d" % (way_id, k))[:15]
            LINK_SHAPES[link_id] = pts[j:e + 1]
            links.append({"id": link_id, "end": e - i0, "length": max(1, int(round(length))), "pano": 1})
            k += 1
            j = e
        length = sum(ln["length"] for ln in links)
        total += length
        if s + 1 < len(cuts) - 1:
            angle = turn_angle(pts[i1 - 1], pts[i1], pts[i1 + 1])
            kind = turn_kind(angle)
            next_way = graph.ways[ways[i1]]
        else:
            kind, next_way = 1, None
        mc = [mc_of_gcj(p) for p in seg_pts]
        steps.append({
            "shape": make_walkplan.shape(mc), "road_name": name_of(graph.ways[ways[i0]]),
            "cross_index": len(seg_pts) - 1, "turn_kind": kind,
            "walk_kind": 5 if next_way is not None and next_way.get("class") == "steps" else 0,
            "step_attr": 0, "is_ring": 0, "width_class": 0, "length": length,
            "time": max(1, int(round(length / 1.2))), "links": links,
        })
    mc_start, mc_end = mc_of_gcj(pts[0]), mc_of_gcj(pts[-1])
    return {"start": list(mc_start), "end": list(mc_end), "uid": "", "end_name": "终点" if last else "途经点",
            "length": total, "time": max(1, int(round(total / 1.2))),
            "dest_dir": side_of(end, pts[-2], pts[-1]), "dest_attr": 0, "steps": steps}


def plan_between(graph, points, names=None):
    """A plan description through GCJ-02 points (start, via..., end)."""
    legs = [build_leg(graph, points[i], points[i + 1], i + 2 == len(points)) for i in range(len(points) - 1)]
    names = names or ["起点", "终点"]
    start_mc, end_mc = mc_of_gcj(points[0]), mc_of_gcj(points[-1])
    return {
        "option": {"spath_type": 1, "start": {"name": names[0], "pos": list(start_mc)},
                   "end": [{"name": names[-1], "pos": list(end_mc)}], "end_city": [{"id": 0}],
                   "session_id": "walkservice"},
        "routes": [{"legs": legs, "route_id": "walkservice-%d" % int(time.time())}],
    }


def xy_of(item, scale=1.0):
    x, y = item["xy"].split(",")
    return walkcoord.coordtrans("zq09mc", "gcj02ll", float(x) * scale, float(y) * scale)


class Switches:
    def __init__(self):
        self.lock = threading.Lock()
        self.reset()

    def reset(self):
        self.error, self.digest, self.result, self.status, self.body, self.delay = 0, "good", "yes", 200, "", 0
        self.entry, self.image, self.oversize = "", "", 0


class Handler(http.server.BaseHTTPRequestHandler):
    server_version = "walkservice"

    def log_message(self, *args):
        pass

    def _log(self, status, extra=None):
        line = {"path": urllib.parse.urlsplit(self.path).path, "status": status}
        line.update(extra or {})
        sys.stderr.write(json.dumps(line, ensure_ascii=False) + "\n")
        sys.stderr.flush()

    def _send(self, status, body, kind="application/octet-stream"):
        self.send_response(status)
        self.send_header("Content-Type", kind)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def do_GET(self):
        url = urllib.parse.urlsplit(self.path)
        query = dict(urllib.parse.parse_qsl(url.query, keep_blank_values=True))
        state = self.server.state
        if url.path == "/ctl":
            with state.switches.lock:
                s = state.switches
                if "reset" in query:
                    s.reset()
                s.error = int(query.get("error", s.error))
                s.digest = query.get("digest", s.digest)
                s.result = query.get("result", s.result)
                s.status = int(query.get("status", s.status))
                s.body = query.get("body", s.body)
                s.delay = int(query.get("delay", s.delay))
                s.entry = query.get("entry", s.entry)
                s.image = query.get("image", s.image)
                s.oversize = int(query.get("oversize", s.oversize))
            self._log(200)
            return self._send(200, b"ok", "text/plain")
        if url.path == "/places":
            q = query.get("q", "")
            out = []
            for p in state.graph.places if state.graph else []:
                if q in p["name"]:
                    g = gcj_of_wgs((p["lon"], p["lat"]))
                    out.append({"name": p["name"], "x": g[0], "y": g[1]})
            self._log(200, {"places": len(out)})
            return self._send(200, json.dumps(out, ensure_ascii=False).encode(), "application/json")
        if url.path == "/route":
            if state.plan is not None:
                self._log(200, {"plan": len(state.plan)})
                return self._send(200, state.plan)
            try:
                points = [state.graph.place(query["a"]), state.graph.place(query["b"])]
                plan = make_walkplan.encode(plan_between(state.graph, points, [query["a"], query["b"]]), state.protoc)
            except (KeyError, ValueError, AttributeError) as e:
                self._log(404, {"error": str(e)})
                return self._send(404, b"", "text/plain")
            self._log(200, {"plan": len(plan)})
            return self._send(200, plan)
        if url.path == "/" and query.get("qt") == "pr3d":
            return self._pano_image(query, state, framed=False)
        if url.path in ("/phpui2/", "/client/phpui2/") and query.get("qt") == "walkpano":
            if query.get("type") == "1":
                return self._pano_image(query, state, framed=True)
            return self._pano_links(query, state)
        if url.path not in ("/phpui2/", "/client/phpui2/"):
            self._log(404)
            return self._send(404, b"", "text/plain")
        with state.switches.lock:
            s = vars(state.switches).copy()
        if s["delay"]:
            time.sleep(s["delay"] / 1000.0)
        if s["status"] != 200:
            self._log(s["status"])
            return self._send(s["status"], b"", "text/plain")
        try:
            if state.plan is not None:
                plan = state.plan
            else:
                points = [xy_of(json.loads(query["sn"]))]
                points += [xy_of(w, 0.01) for w in json.loads(query.get("wp", "[]"))]
                points.append(xy_of(json.loads(query["en"])))
                plan = make_walkplan.encode(plan_between(state.graph, points), state.protoc)
        except (KeyError, ValueError) as e:
            self._log(200, {"error": str(e)})
            plan = b""
        parts = []
        if s["result"] != "none":
            parts.append(("Result", make_walkplan.result_message(1, s["error"])))
        parts.append(("WalkPlan", plan))
        body = make_walkplan.frame(parts)
        if s["digest"] == "bad":
            body = body[:6] + (b"0" if body[6:7] != b"0" else b"1") + body[7:]
        if s["body"] == "empty":
            body = b""
        elif s["body"] == "cut":
            body = body[:len(body) // 2]
        extra = {"qt": query.get("qt", ""), "bytes": len(body), "plan": len(plan),
                 "params": {k: v for k, v in query.items() if k != "sign"}}
        extra.update(self._sign())
        self._log(200, extra)
        return self._send(200, body)


    def _sign(self):
        key = self.server.state.sign_key
        if not key:
            return {}
        raw = urllib.parse.urlsplit(self.path).query
        at = raw.rfind("&sign=")
        if at < 0:
            return {"sign": "none"}
        signed = raw[1:at] if raw.startswith("&") else raw[:at]  # "?&" when no fixed pairs come first
        want = hmac.new(key.encode(), signed.encode(), hashlib.sha256).hexdigest()
        return {"sign": "ok" if hmac.compare_digest(want, raw[at + 6:]) else "bad"}

    def _gzip(self):
        return "gzip" in (self.headers.get("Accept-Encoding") or "")

    def _switched(self, state):
        with state.switches.lock:
            s = vars(state.switches).copy()
        if s["delay"]:
            time.sleep(s["delay"] / 1000.0)
        return s

    def _framed(self, s, payload):
        parts = []
        if s["result"] != "none":
            parts.append(("Result", make_walkplan.result_message(1, s["error"])))
        parts.append(("WalkPano", payload))
        body = make_walkplan.frame(parts)
        if s["digest"] == "bad":
            body = body[:6] + (b"0" if body[6:7] != b"0" else b"1") + body[7:]
        if s["body"] == "empty":
            body = b""
        elif s["body"] == "cut":
            body = body[:len(body) // 2]
        return body

    def _fault(self, s, extra):
        """Sends the status or HTML fault when one is switched on: True then."""
        if s["status"] != 200:
            self._log(s["status"], extra)
            self._send(s["status"], b"", "text/plain")
            return True
        if s["body"] == "html":
            self._log(200, extra)
            self._send(200, b"<html><body>service busy</body></html>", "text/html")
            return True
        return False

    def _pano_begin(self, query, state):
        """The log line's fields and the switches; None when a fault was sent instead."""
        extra = {"qt": query.get("qt", ""), "type": query.get("type", ""), "params": query, "gzip": self._gzip()}
        extra.update(self._sign())
        s = self._switched(state)
        return None if self._fault(s, extra) else (extra, s)

    def _pano_links(self, query, state):
        begun = self._pano_begin(query, state)
        if begun is None:
            return None
        extra, s = begun
        try:
            wanted = json.loads(query.get("link_info", "{}")).get("dlinks", [])
        except ValueError:
            wanted = []
        entries = [(str(w), pano_nodes(str(w))) for w in wanted]
        if s["entry"] == "missing" and entries:
            entries.pop()
        elif s["entry"] == "nopoints" and entries:
            entries[0] = (entries[0][0], [])
        elif s["entry"] == "longid" and entries:
            entries[0] = ((entries[0][0] + "-" * 20)[:20], entries[0][1])
        elif s["entry"] == "reversed":
            entries.reverse()
        body = self._framed(s, pano_message(entries))
        extra["bytes"] = len(body)
        self._log(200, extra)
        return self._send(200, body)

    def _pano_image(self, query, state, framed):
        begun = self._pano_begin(query, state)
        if begun is None:
            return None
        extra, s = begun
        image = state.image + b"\0" * s["oversize"]
        if framed:
            body = self._framed(s, pano_message([], None if s["image"] == "none" else image))
        else:
            body = image
        extra["bytes"] = len(body)
        self._log(200, extra)
        return self._send(200, body, "application/octet-stream" if framed else "image/jpeg")


def _signed_varint(v):
    return make_walkplan._varint(v & 0xFFFFFFFFFFFFFFFF)


def pano_nodes(link_id):
    """(id, x, y) every PANO_STEP metres along a known link, in hundredths of zq09mc metres."""
    pts = LINK_SHAPES.get(link_id)
    if not pts:
        return []
    out, n, walked, next_at = [], 0, 0.0, 0.0
    for a, b in zip(pts, pts[1:]):
        seg = earth(a, b)
        while seg > 0 and next_at <= walked + seg:
            t = (next_at - walked) / seg
            p = (a[0] + (b[0] - a[0]) * t, a[1] + (b[1] - a[1]) * t)
            x, y = walkcoord.coordtrans("gcj02ll", "zq09mc", p[0], p[1])
            out.append(("pano-%s-%d" % (link_id, n), int(x * 100), int(y * 100)))
            n += 1
            next_at += PANO_STEP
        walked += seg
    return out


def pano_message(entries, image=None):
    """A WalkPano message: (link id, nodes) entries, or an image (None: option says no image)."""
    v, f = make_walkplan._varint, make_walkplan._len_field
    out = b""
    for link_id, nodes in entries:
        group = b""
        for pid, x, y in nodes:
            point = f(1, pid.encode()) + v(2 << 3) + _signed_varint(x) + v(3 << 3) + _signed_varint(y)
            point += v(4 << 3) + _signed_varint(x) + v(5 << 3) + _signed_varint(y)
            group += f(1, point)
        group += f(2, link_id.encode())
        out += f(1, group)
    if not entries:
        flag = 1 if image is not None else 0
        out += f(2, image or b"") if image is not None else b""
        out += f(3, v(2 << 3) + v(flag))
    return out


def make_jpeg(width=64, height=48):
    """A small JPEG from cjpeg (its header holds zero bytes)."""
    pixels = bytes(((x * 4) ^ (y * 5)) & 0xFF for y in range(height) for x in range(width))
    ppm = b"P5\n%d %d\n255\n" % (width, height) + pixels
    with tempfile.TemporaryDirectory() as d:
        src = os.path.join(d, "in.pgm")
        with open(src, "wb") as f:
            f.write(ppm)
        run = subprocess.run(["cjpeg", "-quality", "90", src], stdout=subprocess.PIPE, check=True)
    return run.stdout


class State:
    def __init__(self, graph, plan, protoc, sign_key="", image=None):
        self.graph, self.plan, self.protoc = graph, plan, protoc
        self.switches = Switches()
        self.sign_key = sign_key
        self.image = image if image is not None else make_jpeg()


def main(argv):
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("--graph")
    p.add_argument("--plan")
    p.add_argument("--port", type=int, default=0)
    p.add_argument("--route", nargs=2)
    p.add_argument("--out")
    p.add_argument("--protoc", default="protoc")
    p.add_argument("--sign-key", default="")
    p.add_argument("--image")
    a = p.parse_args(argv[1:])
    graph = None
    if a.graph:
        with open(a.graph, encoding="utf-8") as f:
            graph = Graph(json.load(f))
    if a.route:
        if not graph or not a.out:
            p.error("--route needs --graph and --out")
        points = [graph.place(a.route[0]), graph.place(a.route[1])]
        data = make_walkplan.encode(plan_between(graph, points, a.route), a.protoc)
        with open(a.out, "wb") as f:
            f.write(data)
        return 0
    plan = None
    if a.plan:
        with open(a.plan, "rb") as f:
            plan = f.read()
    elif not graph:
        p.error("--graph or --plan is needed")
    server = http.server.ThreadingHTTPServer(("127.0.0.1", a.port), Handler)
    image = None
    if a.image:
        with open(a.image, "rb") as f:
            image = f.read()
    server.state = State(graph, plan, a.protoc, a.sign_key, image)
    print(server.server_address[1], flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
