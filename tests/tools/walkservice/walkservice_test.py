"""tools/walkservice: plans on a small street graph, and the HTTP service
with its switches."""
import json
import os
import struct
import subprocess
import sys
import threading
import unittest
import urllib.error
import urllib.parse
import urllib.request

TOP = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..")
sys.path.insert(0, os.path.join(TOP, "tools", "walkservice"))
sys.path.insert(0, os.path.join(TOP, "tools", "walkplan"))
import walkcoord  # noqa: E402
import walkservice  # noqa: E402

# Rue A runs east and goes on past the corner; Rue B turns right (south) at
# the corner and ends at unnamed stairs.
GRAPH = {
    "attribution": "test",
    "ways": [
        {"id": 101, "name": "Rue A", "class": "residential",
         "nodes": [[7.420, 43.730], [7.421, 43.730], [7.422, 43.730]]},
        {"id": 104, "name": "Rue A", "class": "residential", "nodes": [[7.422, 43.730], [7.423, 43.730]]},
        {"id": 102, "name": "Rue B", "class": "footway", "nodes": [[7.422, 43.730], [7.422, 43.729]]},
        {"id": 103, "name": "", "class": "steps", "nodes": [[7.422, 43.729], [7.422, 43.7285]]},
    ],
    "places": [{"name": "Start", "kind": "amenity", "lon": 7.4201, "lat": 43.7301},
               {"name": "End", "kind": "shop", "lon": 7.4222, "lat": 43.7286}],
}


class PlanTest(unittest.TestCase):
    def setUp(self):
        self.graph = walkservice.Graph(GRAPH)
        self.desc = walkservice.plan_between(self.graph, [self.graph.place("Start"), self.graph.place("End")])
        self.leg = self.desc["routes"][0]["legs"][0]

    def test_steps_cut_at_names_turns_and_stairs(self):
        steps = self.leg["steps"]
        self.assertEqual([s["road_name"] for s in steps], ["Rue A", "Rue B", walkservice.UNNAMED])
        self.assertEqual([s["turn_kind"] for s in steps], [3, 1, 1])  # a right turn at the corner
        self.assertEqual([s["walk_kind"] for s in steps], [0, 5, 0])  # stairs next
        self.assertEqual(self.desc["option"]["spath_type"], 1)

    def test_links_cover_each_step_and_add_up(self):
        total = 0
        for st in self.leg["steps"]:
            points = (len(st["shape"]) - 5) // 2
            ends = [ln["end"] for ln in st["links"]]
            self.assertEqual(ends[-1], points - 1)
            self.assertEqual(ends, sorted(ends))
            self.assertEqual(st["length"], sum(ln["length"] for ln in st["links"]))
            for ln in st["links"]:
                self.assertLessEqual(len(ln["id"]), 15)
            total += st["length"]
        self.assertEqual(self.leg["length"], total)
        self.assertEqual(self.leg["steps"][0]["links"][0]["id"], "101_0")

    def test_shapes_are_mercator_of_the_nodes(self):
        st = self.leg["steps"][0]
        x, y = st["shape"][5], st["shape"][6]
        lon, lat = walkcoord.coordtrans("zq09mc", "gcj02ll", x, y)
        self.assertLess(abs(lon - 7.420), 1e-5)  # whole metres
        self.assertLess(abs(lat - 43.730), 1e-5)

    def test_destination_side(self):
        # End lies east of stairs running south: the walker's left.
        self.assertEqual(self.leg["dest_dir"], 1)


class ServiceTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.server = walkservice.http.server.ThreadingHTTPServer(("127.0.0.1", 0), walkservice.Handler)
        cls.server.state = walkservice.State(walkservice.Graph(GRAPH), None, "protoc")
        cls.thread = threading.Thread(target=cls.server.serve_forever, daemon=True)
        cls.thread.start()
        cls.base = "http://127.0.0.1:%d" % cls.server.server_address[1]

    @classmethod
    def tearDownClass(cls):
        cls.server.shutdown()
        cls.server.server_close()

    def setUp(self):
        urllib.request.urlopen(self.base + "/ctl?reset=1").read()

    def get(self, path):
        return urllib.request.urlopen(self.base + path).read()

    def plan_reply(self):
        start = walkservice.mc_of_gcj(self.server.state.graph.place("Start"))
        end = walkservice.mc_of_gcj(self.server.state.graph.place("End"))
        q = urllib.parse.urlencode({"qt": "walkplan", "sn": json.dumps({"type": 1, "xy": "%d,%d" % start}),
                                    "en": json.dumps({"type": 1, "xy": "%d,%d" % end})})
        return self.get("/phpui2/?" + q)

    def parts(self, body):
        n = struct.unpack(">i", body[:4])[0]
        head = subprocess.run(["protoc", "--decode_raw"], input=body[4:4 + n], stdout=subprocess.PIPE,
                              check=True).stdout.decode()
        return head, body[4 + n:]

    def test_plan_is_framed_with_an_explicit_result(self):
        head, payload = self.parts(self.plan_reply())
        self.assertIn('"Result"', head)
        self.assertIn('"WalkPlan"', head)
        self.assertEqual(payload[:4], bytes([0x08, 0x01, 0x10, 0x00]))
        self.assertGreater(len(payload), 100)

    def test_switches(self):
        self.get("/ctl?error=5")
        _, payload = self.parts(self.plan_reply())
        self.assertEqual(payload[:4], bytes([0x08, 0x01, 0x10, 0x0A]))
        self.get("/ctl?reset=1&result=none")
        head, _ = self.parts(self.plan_reply())
        self.assertNotIn('"Result"', head)
        self.get("/ctl?reset=1&body=empty")
        self.assertEqual(self.plan_reply(), b"")
        self.get("/ctl?reset=1&status=500")
        with self.assertRaises(urllib.error.HTTPError) as e:
            self.plan_reply()
        self.assertEqual(e.exception.code, 500)

    def test_places(self):
        found = json.loads(self.get("/places?q=" + urllib.parse.quote("End")))
        self.assertEqual(len(found), 1)
        self.assertAlmostEqual(found[0]["x"], 7.4222)

    def test_panorama_nodes_every_30_m_along_a_served_link(self):
        self.plan_reply()  # the service knows the links of the plans it made
        info = json.dumps({"dlinks": ["101_0", "unknown"]})
        head, payload = self.parts(self.get("/phpui2/?" + urllib.parse.urlencode(
            {"qt": "walkpano", "type": "0", "link_info": info})))
        self.assertIn('"WalkPano"', head)
        nodes = walkservice.pano_nodes("101_0")
        pts = walkservice.LINK_SHAPES["101_0"]
        length = sum(walkservice.earth(a, b) for a, b in zip(pts, pts[1:]))
        self.assertEqual(len(nodes), int(length // 30) + 1)
        self.assertEqual(nodes[1][0], "pano-101_0-1")
        first = walkservice.walkcoord.coordtrans("zq09mc", "gcj02ll", nodes[0][1] / 100.0, nodes[0][2] / 100.0)
        self.assertLess(walkservice.earth(first, pts[0]), 0.05)
        self.assertEqual(walkservice.pano_nodes("unknown"), [])
        self.assertIn(b"pano-101_0-0", payload)

    def test_signatures_are_checked_when_a_key_is_set(self):
        self.server.state.sign_key = "k"
        try:
            q = "qt=pr3d&panoid=p"
            sign = walkservice.hmac.new(b"k", q.encode(), walkservice.hashlib.sha256).hexdigest()
            # "?&" (the search component's URLs when no fixed pairs lead) signs the same text.
            for lead in ("", "&"):
                for query, want in [(q + "&sign=" + sign, "ok"), (q + "&sign=00", "bad"), (q, "none")]:
                    handler = walkservice.Handler.__new__(walkservice.Handler)
                    handler.server, handler.path = self.server, "/?" + lead + query
                    self.assertEqual(handler._sign(), {"sign": want}, lead + query)
        finally:
            self.server.state.sign_key = ""

    def test_panorama_image_raw_and_framed(self):
        raw = self.get("/?qt=pr3d&panoid=p")
        self.assertEqual(raw[:3], b"\xff\xd8\xff")
        self.assertIn(b"\x00", raw)
        _, payload = self.parts(self.get("/phpui2/?qt=walkpano&type=1"))
        self.assertIn(raw, payload)
        self.get("/ctl?body=html")
        self.assertTrue(self.get("/?qt=pr3d").startswith(b"<html>"))


if __name__ == "__main__":
    unittest.main()
