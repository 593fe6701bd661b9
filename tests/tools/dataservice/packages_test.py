#!/usr/bin/env python3
"""The data service's offline city routes: packages with ranges, lists, switches and the log."""
import http.client
import hashlib
import hmac
import json
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import time
import unittest
import urllib.error
import urllib.request

TOP = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", "..", ".."))
SCRIPT = os.path.join(TOP, "tools", "dataservice", "dataservice.py")
PACKAGE = "/131.dat.5-5?qt=vCity&c=131&v=5&serv=5&fv=4000"


class PackagesTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp()
        self.body = bytes(range(256)) * 40
        with open(os.path.join(self.dir, "131.dat"), "wb") as f:
            f.write(self.body)
        with open(os.path.join(self.dir, "DVHotcity.cfg"), "wb") as f:
            f.write(b'{"hot":1}')
        self.log = os.path.join(self.dir, "log")
        self.proc = subprocess.Popen([sys.executable, SCRIPT, "--packages", self.dir, "--log", self.log],
                                     stdout=subprocess.PIPE, text=True)
        self.port = int(self.proc.stdout.readline())

    def tearDown(self):
        self.proc.terminate()
        self.proc.wait()
        self.proc.stdout.close()
        shutil.rmtree(self.dir)

    def get(self, path, headers=None):
        req = urllib.request.Request("http://127.0.0.1:%d%s" % (self.port, path), headers=headers or {})
        try:
            with urllib.request.urlopen(req) as r:
                return r.status, dict(r.headers), r.read()
        except urllib.error.HTTPError as e:
            return e.code, dict(e.headers), e.read()

    def lines(self, at_least=0):
        # A request's line is written after its answer is sent, so the client
        # can see an answer before its line (and lines in another order).
        deadline = time.time() + 10
        while True:
            with open(self.log, encoding="utf-8") as f:
                got = [json.loads(line) for line in f if line.strip()]
            if len(got) >= at_least or time.time() > deadline:
                return got
            time.sleep(0.02)

    def test_ranges_answer_206_with_the_rest_and_every_request_is_logged(self):
        status, headers, data = self.get(PACKAGE + "&Range=bytes%3D1000-", {"Range": "bytes=1000-"})
        self.assertEqual(206, status)
        self.assertEqual("bytes 1000-%d/%d" % (len(self.body) - 1, len(self.body)), headers["Content-Range"])
        self.assertEqual(self.body[1000:], data)
        self.assertEqual((200, self.body), self.get(PACKAGE)[::2])
        self.assertEqual(416, self.get(PACKAGE, {"Range": "bytes=999999-"})[0])
        lines = self.lines(3)
        self.assertEqual(3, len(lines))
        line = next(l for l in lines if "Range=bytes%3D1000-" in l["query"])
        self.assertEqual(("GET", "/131.dat.5-5", "bytes=1000-"), (line["method"], line["path"], line["Range"]))
        self.assertEqual(["", "bytes=1000-", "bytes=999999-"], sorted(l["Range"] for l in lines))

    def test_lists_and_unknown_routes(self):
        self.assertEqual((200, b'{"hot":1}'), self.get("/vecdata/?qt=vFile&c=hotcity&v=1")[::2])
        self.assertEqual(404, self.get("/vecdata/?qt=vFile&c=cityidx")[0])
        self.assertEqual(404, self.get("/132.dat.5-5?qt=vCity&c=132")[0])
        self.assertEqual(404, self.get("/x?qt=other")[0])

    def test_switches_set_headers_errors_and_changed_content(self):
        cases = [
            ("ErrorCode=1&DataVersion=7&FormatVersion=2000", 200,
             lambda h, d: (h["ErrorCode"], h["DataVersion"], h["FormatVersion"], d == self.body) == ("1", "7", "2000", True)),
            ("error_bytes=100", 206, lambda h, d: len(d) == 100 and h["Content-Range"] == "bytes 0-99/100"),
            ("status=404", 404, lambda h, d: True),
            ("status=204", 204, lambda h, d: d == b""),
            ("change=1", 200, lambda h, d: d != self.body and len(d) == len(self.body) and "CheckCode" in h),
            ("cut_after=0", 503, lambda h, d: True),
        ]
        for switches, want, check in cases:
            with self.subTest(switches):
                self.assertEqual(200, self.get("/ctl?reset=1&" + switches)[0])
                status, headers, data = self.get(PACKAGE)
                self.assertEqual(want, status)
                self.assertTrue(check(headers, data))
        self.get("/ctl?reset=1")
        self.assertEqual((200, self.body), self.get(PACKAGE)[::2])

    def test_search_route_answers_framed_json_302_and_404_and_logs_the_form(self):
        def ask(method, switches, body=None):
            self.get("/ctl?reset=1&" + switches)
            c = http.client.HTTPConnection("127.0.0.1", self.port, timeout=10)
            c.request(method, "/a/s?qt=x&k=1", body=body,
                      headers={"Content-Type": "application/x-www-form-urlencoded"} if body else {})
            r = c.getresponse()
            out = r.status, r.getheader("Location"), r.read()
            c.close()
            return out

        status, _, data = ask("GET", "search_type=7&search_error=-3")
        self.assertEqual(200, status)
        head = struct.unpack(">i", data[:4])[0]
        self.assertIn(b"Result", data[4:4 + head])
        self.assertIn(b"Search", data[4:4 + head])
        self.assertTrue(data.endswith(b"payload:qt=x&k=1"))
        self.assertIn(b"\x08\x07\x10\x05", data[4 + head:])  # type 7, error -3 (zigzag 5)
        self.assertEqual({"result": {"error": 0}, "query": "qt=x&k=1"}, json.loads(ask("GET", "search=1")[2]))
        self.assertEqual((302, "https://search.invalid/next"), ask("GET", "search=2")[:2])
        self.assertEqual(404, ask("GET", "search=3")[0])
        self.assertEqual(200, ask("POST", "search=1", b"wd=a%20b%26c")[0])
        posted = [l for l in self.lines(10) if l["method"] == "POST"]
        self.assertEqual([("/a/s", "qt=x&k=1", "wd=a%20b%26c")], [(l["path"], l["query"], l["body"]) for l in posted])


    def test_traffic_blocks_answer_each_key_its_own_records_else_the_shared_ones(self):
        os.mkdir(os.path.join(self.dir, "vtra"))
        files = {"state.bin": b"S" * 20, "shape.bin": b"H" * 21, "111.state.bin": b"a" * 17,
                 "111.shape.bin": b"b" * 18, "222.state.bin": b"c" * 19}
        for name, data in files.items():
            with open(os.path.join(self.dir, "vtra", name), "wb") as f:
                f.write(data)
        cases = [  # keys asked, the (state, shape) parts answered in order (None: -1, no part)
            ("111", [("111.state.bin", "111.shape.bin")]),
            ("333,111", [("state.bin", "shape.bin"), ("111.state.bin", "111.shape.bin")]),
            ("222,111", [("222.state.bin", None), ("111.state.bin", "111.shape.bin")]),
            ("..%2Fstate", [("state.bin", "shape.bin")]),
        ]
        for keys, want in cases:
            with self.subTest(keys=keys):
                status, headers, body = self.get("/grid_ext/?qt=vtra&c=" + keys)
                self.assertEqual(200, status)
                self.assertEqual(hashlib.md5(body).hexdigest(), headers.get("CheckCode"))
                parts = [files[n] if n else b"" for pair in want for n in pair]
                directory = [len(p) if p else -1 for p in parts]
                self.assertEqual(struct.pack("<ii", len(want), 1) + struct.pack("<%di" % len(directory), *directory) +
                                 b"".join(parts), body)

    def test_bar_blocks_need_the_keyed_sign_and_the_guide_route_answers_its_file(self):
        with open(os.path.join(self.dir, "BarReply.bin"), "wb") as f:
            f.write(b"bar reply")
        with open(os.path.join(self.dir, "IndoorSupport.json"), "wb") as f:
            f.write(b'{"bid":"b"}')
        proc = subprocess.Popen([sys.executable, SCRIPT, "--packages", self.dir, "--key", "k"],
                                stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        try:
            port = int(proc.stdout.readline())
            query = "qt=bar&action=getBarinfo&block_ids=1188256000000&version=7"
            sign = hmac.new(b"k", query.encode(), hashlib.sha256).hexdigest()
            base = "http://127.0.0.1:%d/client/phpui2/?" % port
            for path, status, body in ((query + "&sign=" + sign, 200, b"bar reply"),
                                       (query + "&sign=" + "0" * 64, 403, None), (query, 403, None)):
                try:
                    with urllib.request.urlopen(base + path) as r:
                        got = (r.status, r.read())
                except urllib.error.HTTPError as e:
                    got = (e.code, None)
                self.assertEqual(status, got[0], path)
                if body is not None:
                    self.assertEqual(body, got[1])
            with urllib.request.urlopen("http://127.0.0.1:%d/is/?qt=indoor_support&bid=b" % port) as r:
                self.assertEqual(b'{"bid":"b"}', r.read())
        finally:
            proc.terminate()
            proc.wait()
            proc.stdout.close()

if __name__ == "__main__":
    unittest.main()
