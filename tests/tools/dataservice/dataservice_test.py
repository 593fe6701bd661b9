#!/usr/bin/env python3
"""The local data service: key mapping, reply layout, ranges, TLS and its log."""
import hashlib
import hmac
import json
import os
import shutil
import ssl
import struct
import subprocess
import sys
import tempfile
import time
import unittest
import urllib.error
import urllib.request

TOP = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", "..", ".."))
sys.path.insert(0, os.path.join(TOP, "tools", "dataservice"))
sys.path.insert(0, os.path.join(TOP, "tools", "tilegen"))
import dataservice  # noqa: E402
import grid  # noqa: E402

SCRIPT = os.path.join(TOP, "tools", "dataservice", "dataservice.py")


class Service:
    def __init__(self, units, *options):
        self.proc = subprocess.Popen([sys.executable, SCRIPT, "--units", units] + list(options),
                                     stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        self.port = int(self.proc.stdout.readline())

    def stop(self):
        self.proc.terminate()
        self.proc.wait()
        self.proc.stdout.close()
        err = self.proc.stderr.read()
        self.proc.stderr.close()
        return err


class DataServiceTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.mkdtemp()
        cls.ids, _ = grid.query(18, [0, 3000, 4000, 0])
        units = {}
        for i, tile in enumerate(cls.ids[:3]):
            units[tile["cid"]] = 100 + i
            with open(os.path.join(cls.dir, tile["cid"] + ".pb"), "wb") as f:
                f.write((b"road " * 40) * (i + 1))
        with open(os.path.join(cls.dir, "manifest.json"), "w") as f:
            json.dump({"format": 4000, "units": units}, f)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.dir)

    def test_request_keys_map_to_store_keys_of_both_tables(self):
        for fmt in (4000, 2000):
            for level in (3, 9, 12, 15, 17, 18, 20, 22):
                for tile in grid.query(level, [1000, 900000, 900000, 1000], fmt=fmt)[0][:5]:
                    self.assertEqual(tile["cid"], dataservice.store_key(tile["rid"], fmt), (fmt, level))
        self.assertIsNone(dataservice.store_key("12x", 4000))

    def test_reply_layout_marks_and_cipher(self):
        units = dataservice.Units(self.dir)
        rids = [t["rid"] for t in self.ids[:4]]
        reply = units.reply(rids, ["0", "101", "0", "0"])
        n = struct.unpack_from("<i", reply)[0]
        lengths = [struct.unpack_from("<i", reply, 4 + 8 * k)[0] for k in range(n)]
        self.assertEqual(4, n)
        self.assertEqual(-2, lengths[1])  # stamp 101 asked for
        self.assertEqual(-1, lengths[3])  # no unit
        stamp, fmt, unpacked, packed = struct.unpack_from("<IIII", reply, 4 + 8 * n)
        self.assertEqual((100, 4000, 200), (stamp, fmt, unpacked))
        self.assertTrue(0 < packed < unpacked)
        sealed = units.reply(rids, ["0", "101", "0", "0"], b"k")
        self.assertEqual(len(reply), len(sealed))
        first = sealed[4 + 8 * n:4 + 8 * n + lengths[0]]
        self.assertEqual(reply[4 + 8 * n:4 + 8 * n + lengths[0]], dataservice.encipher(b"k", first))

    def test_spoiled_units_keep_their_place(self):
        units = dataservice.Units(self.dir)
        rids = [t["rid"] for t in self.ids[:2]]
        key0, key1 = self.ids[0]["cid"], self.ids[1]["cid"]
        good = units.reply(rids, [])
        spoiled = units.reply(rids, [], b"", None, [key0], [key1])
        self.assertEqual(len(good), len(spoiled))
        at = 4 + 8 * 2
        n0 = struct.unpack_from("<i", good, 4)[0]
        head0 = struct.unpack_from("<IIII", spoiled, at)
        self.assertEqual(struct.unpack_from("<IIII", good, at), head0)
        self.assertNotEqual(good[at + 16:at + n0], spoiled[at + 16:at + n0])
        head1 = struct.unpack_from("<IIII", spoiled, at + n0)
        self.assertEqual(0x7FFFFFFF, head1[2])
        self.assertEqual(good[at + n0 + 16:], spoiled[at + n0 + 16:])

    def test_ranges_log_lines_and_unknown_paths(self):
        log = os.path.join(self.dir, "service.log")
        service = Service(self.dir, "--log", log)
        try:
            base = "http://127.0.0.1:%d" % service.port
            url = base + "/grid_vc/?qt=vUnit&c=%s&v=0&fv=4000" % self.ids[0]["rid"]
            whole = urllib.request.urlopen(url).read()
            req = urllib.request.Request(url, headers={"Range": "bytes=10-"})
            with urllib.request.urlopen(req) as r:
                self.assertEqual(206, r.status)
                self.assertEqual(whole[10:], r.read())
            req = urllib.request.Request(url, headers={"Range": "bytes=%d-" % len(whole)})
            with self.assertRaises(urllib.error.HTTPError) as e:
                urllib.request.urlopen(req)
            self.assertEqual(416, e.exception.code)
            with self.assertRaises(urllib.error.HTTPError) as e:
                urllib.request.urlopen(base + "/other/?qt=vUnit&c=1")
            self.assertEqual(404, e.exception.code)
            # A line is written once its answer has gone out, maybe after the client has read it:
            # wait for all four before the service is stopped.
            deadline = time.time() + 10
            while time.time() < deadline:
                with open(log) as f:
                    if len(f.readlines()) >= 4:
                        break
                time.sleep(0.01)
        finally:
            service.stop()
        with open(log) as f:
            lines = [json.loads(line) for line in f]
        # The order of close answers may vary.
        self.assertEqual([200, 206, 404, 416], sorted(line["status"] for line in lines))
        self.assertEqual(([self.ids[0]["rid"]], ["0"]), (lines[0]["c"], lines[0]["v"]))

    def test_switches_at_run_time_and_marked_log_lines(self):
        log = os.path.join(self.dir, "switches.log")
        service = Service(self.dir, "--log", log, "--max-entries", "1")
        try:
            base = "http://127.0.0.1:%d" % service.port
            rids = ",".join(t["rid"] for t in self.ids[:2])
            url = base + "/grid_vc/?qt=vUnit&c=%s&v=0,0" % rids

            def logged(n):
                # A line is written once its answer has gone out: wait for it before the next request.
                deadline = time.time() + 10
                while time.time() < deadline:
                    with open(log) as f:
                        if len(f.readlines()) >= n:
                            return
                    time.sleep(0.01)
                self.fail("the log never reached %d lines" % n)

            def entries():
                return struct.unpack_from("<i", urllib.request.urlopen(url).read())[0]

            def switch(query):
                self.assertEqual(b"ok", urllib.request.urlopen(base + "/ctl?" + query).read())

            self.assertEqual(1, entries())
            logged(1)
            switch("max_entries=&mark=a")
            self.assertEqual(2, entries())
            logged(2)
            good = urllib.request.urlopen(url).read()
            logged(3)
            switch("corrupt_zlib=%s&chunk=7&pause_ms=1" % self.ids[0]["cid"])
            spoiled = urllib.request.urlopen(url).read()
            logged(4)
            self.assertEqual(len(good), len(spoiled))
            self.assertNotEqual(good, spoiled)
            switch("reset=1&cut_after=20")
            with urllib.request.urlopen(url) as r:
                with self.assertRaises(Exception):
                    r.read()
            logged(5)
            switch("reset=1")
            self.assertEqual(1, entries())
            logged(6)
        finally:
            service.stop()
        with open(log) as f:
            lines = [json.loads(line) for line in f]
        self.assertEqual(["", "a", "a", "a", "", ""], [line.get("mark", "") for line in lines])
        self.assertEqual([False, False, False, False, True, False], [line["cut"] for line in lines])

    def test_icons_whole_ranged_missing_and_contained(self):
        icons = tempfile.mkdtemp()
        with open(os.path.join(icons, "a.png"), "wb") as f:
            f.write(b"\x89PNG\r\n\x1a\n" + b"x" * 100)
        with open(os.path.join(self.dir, "secret.txt"), "w") as f:
            f.write("not an icon")
        for options, ranged in (((), 206), (("--no-ranges",), 200)):
            service = Service(self.dir, "--icons", icons, *options)
            try:
                base = "http://127.0.0.1:%d/icons/" % service.port
                with urllib.request.urlopen(base + "a.png") as r:
                    self.assertEqual((200, "image/png", 108), (r.status, r.headers["Content-Type"], len(r.read())))
                req = urllib.request.Request(base + "a.png", headers={"Range": "bytes=0-9"})
                with urllib.request.urlopen(req) as r:
                    self.assertEqual(ranged, r.status)
                    self.assertEqual(10 if ranged == 206 else 108, len(r.read()))
                for name in ("missing.png", "..%2Fsecret.txt"):
                    with self.assertRaises(urllib.error.HTTPError) as e:
                        urllib.request.urlopen(base + name)
                    self.assertEqual(404, e.exception.code)
                    self.assertIn(b"<html>", e.exception.read())
            finally:
                service.stop()
        shutil.rmtree(icons)

    def test_bar_blocks_beside_the_units_need_the_keyed_sign(self):
        bars = tempfile.mkdtemp()
        query = "qt=bar&action=getBarinfo&block_ids=1188256000000&version=0"
        sign = hmac.new(b"k", query.encode(), hashlib.sha256).hexdigest()
        cases = ((bars, query + "&sign=" + sign, 200), (bars, query + "&sign=" + "0" * 64, 403),
                 (bars, query, 403), (None, query + "&sign=" + sign, 404))
        with open(os.path.join(bars, "BarReply.bin"), "wb") as f:
            f.write(b"bar reply")
        for folder, path, status in cases:
            service = Service(self.dir, "--key", "k", *(("--bars", folder) if folder else ()))
            try:
                url = "http://127.0.0.1:%d/client/phpui2/?%s" % (service.port, path)
                try:
                    with urllib.request.urlopen(url) as r:
                        got = (r.status, r.read())
                except urllib.error.HTTPError as e:
                    got = (e.code, None)
                self.assertEqual(status, got[0], (folder, path))
                if status == 200:
                    self.assertEqual(b"bar reply", got[1])
            finally:
                service.stop()
        shutil.rmtree(bars)

    def test_tls_from_pem_files(self):
        pem = os.path.join(self.dir, "cert.pem")
        key = os.path.join(self.dir, "key.pem")
        subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", pem,
                        "-days", "1", "-subj", "/CN=localhost", "-addext", "subjectAltName=DNS:localhost"],
                       check=True, capture_output=True)
        service = Service(self.dir, "--tls-cert", pem, "--tls-key", key)
        try:
            ctx = ssl.create_default_context(cafile=pem)
            url = "https://localhost:%d/pic/newvector/grid_vc/?qt=vUnit&c=%s&v=0" % (service.port, self.ids[0]["rid"])
            body = urllib.request.urlopen(url, context=ctx).read()
            self.assertEqual(1, struct.unpack_from("<i", body)[0])
        finally:
            service.stop()


if __name__ == "__main__":
    unittest.main()
