#!/usr/bin/env python3
"""A plain Java host draws and walks Monaco through the bridge.

monaco_host.py --build DIR --source DIR --classes DIR --work DIR --tools OSMTILES,WALKGRAPH,WALKREPLAY,BASEMAPDEMO
               [--preload LIB] [--protoc PROTOC]

Makes Monaco's units (osmtiles), basemapdemo's reference frame of the same
status and size, the walk graph (walkgraph) and its signed planning service,
walkreplay's walk with --fixes-out, then runs MonacoHost with the JDK's java
(the sanitizer runtime preloaded when given) against a plain data service on
loopback, and checks its verdicts, the prompts it heard against walkreplay's
prompts.txt and its exit. Exit 0 when all hold.
"""
import argparse
import json
import os
import shutil
import signal
import socket
import subprocess
import sys
import time

KEY = "walk-java-key"
SIZE = (1080, 1920)
LEVEL = 17


def start(args, log):
    """A service child printing its port first; (process, base URL)."""
    proc = subprocess.Popen(args, stdout=subprocess.PIPE, stderr=open(log, "w"), text=True)
    line = proc.stdout.readline().strip()
    if not line.isdigit():
        proc.kill()
        raise SystemExit("service did not start: %s (see %s)" % (" ".join(args[:2]), log))
    return proc, "http://127.0.0.1:%s" % line


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def run(cmd, **kw):
    r = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, **kw)
    if r.returncode != 0:
        sys.stderr.write(r.stderr[-4000:])
        raise SystemExit("%s failed (%d)" % (os.path.basename(cmd[0]), r.returncode))
    return r.stdout


def main():
    p = argparse.ArgumentParser()
    for a in ("--build", "--source", "--classes", "--work", "--tools"):
        p.add_argument(a, required=True)
    p.add_argument("--preload", default="")
    p.add_argument("--protoc", default="protoc")
    p.add_argument("--java", default="java")
    o = p.parse_args()
    osmtiles, walkgraph, walkreplay, basemapdemo = o.tools.split(",")
    work = o.work
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    pbf = os.path.join(o.source, "data/osm/monaco.osm.pbf")
    env = dict(os.environ, VI_SOURCE_DIR=o.source)

    units = os.path.join(work, "units")
    run([osmtiles, pbf, units])
    box = json.load(open(os.path.join(units, "manifest.json")))["bbox"]
    centre = ((box[0] + box[2]) / 2, (box[1] + box[3]) / 2)
    reference = os.path.join(work, "reference.png")
    run([basemapdemo, "--units", units, "--size", "%dx%d" % SIZE, "%s:%d" % (reference, LEVEL)], env=env)

    # The view's folders and its style, as basemapdemo's view has them.
    root = os.path.join(work, "root")
    for d in ("cfg", "idr", "vmp/h", "tmp", "import", "past"):
        os.makedirs(os.path.join(root, d), exist_ok=True)
    run([sys.executable, os.path.join(o.source, "tools/stylegen/stylegen.py"), "build",
         os.path.join(o.source, "tools/stylegen/packs/democity.json"), os.path.join(root, "style"), "--root"])

    graph = os.path.join(work, "graph.json")
    run([walkgraph, pbf, graph])
    children = []
    try:
        walk_proc, walk = start([sys.executable, os.path.join(o.source, "tools/walkservice/walkservice.py"),
                                 "--graph", graph, "--sign-key", KEY, "--protoc", o.protoc],
                                os.path.join(work, "walk_service.log"))
        children.append(walk_proc)
        data_proc, data = start([sys.executable, os.path.join(o.source, "tools/dataservice/dataservice.py"),
                                 "--units", units, "--log", os.path.join(work, "data_service.log")],
                                os.path.join(work, "data_service.err"))
        children.append(data_proc)

        replay = os.path.join(work, "walk")
        fixes = os.path.join(work, "fixes.tsv")
        run([walkreplay, "--from", "Place d'Armes", "--to", "Musée Océanographique", "--service", walk,
             "--sign-key", KEY, "--out", replay, "--fixes-out", fixes], env=env)
        prompts = [l.rstrip("\n") for l in open(os.path.join(replay, "prompts.txt"), encoding="utf-8") if l.strip()]

        out = os.path.join(work, "out")
        os.makedirs(out)
        cp = ":".join([os.path.join(o.build, "platform/host/hoststub.jar"),
                       os.path.join(o.build, "sdkengine/tavmomap.jar"), o.classes])
        jenv = dict(env)
        if o.preload:
            jenv["LD_PRELOAD"] = o.preload
            # LeakSanitizer's tracer cannot stop the JVM's threads (it dies on
            # their signals): leaks are left to the in-process suites.
            jenv["ASAN_OPTIONS"] = jenv.get("ASAN_OPTIONS", "") + ":detect_leaks=0"
        cmd = [o.java, "-Djava.library.path=" + o.build, "-Djava.awt.headless=true", "-Xss2m", "-cp", cp,
               "MonacoHost", "--out", out, "--root", root, "--data", data, "--size", "%dx%d" % SIZE,
               "--level", str(LEVEL), "--quiet-ms", "5000", "--center", "%.2f,%.2f" % centre, "--reference", reference,
               "--walk", walk, "--key", KEY, "--fixes", fixes, "--prompts", str(len(prompts)),
               "--stopped", "http://127.0.0.1:%d" % free_port()]
        err_path = os.path.join(work, "java_stderr.txt")
        proc = subprocess.Popen(cmd, stdout=subprocess.PIPE, stderr=open(err_path, "w"), text=True, env=jenv)
        children.append(proc)
        lines, last = [], None
        for line in proc.stdout:
            sys.stdout.write(line)
            lines.append(line.rstrip("\n"))
            last = time.monotonic()
            if lines[-1] == "all checks passed" or lines[-1].endswith(" checks failed"):
                break  # the exit comes next
        hung = False
        try:
            proc.wait(timeout=120)
        except subprocess.TimeoutExpired:
            hung = True
            proc.kill()
            proc.wait()
        exit_s = time.monotonic() - last if last else 0
        err = open(err_path, encoding="utf-8", errors="replace").read()
        failures = [l for l in lines if l.startswith("FAIL")]
        sanitizer = [l for l in err.splitlines() if "ERROR: AddressSanitizer" in l or "runtime error:" in l
                     or "ERROR: LeakSanitizer" in l]
        heard = []
        if os.path.exists(os.path.join(out, "walk_java.txt")):
            heard = [l.rstrip("\n") for l in open(os.path.join(out, "walk_java.txt"), encoding="utf-8") if l.strip()]
        ok = True
        def verdict(good, what):
            nonlocal ok
            print(("ok " if good else "FAIL ") + what)
            ok = ok and good
        verdict(not failures and "all checks passed" in lines, "MonacoHost's checks")
        verdict(heard == prompts, "the %d prompts heard through onSpeak equal walkreplay's %d, in order"
                % (len(heard), len(prompts)))
        if heard != prompts:
            for i, (a, b) in enumerate(zip(heard + [""] * len(prompts), prompts)):
                if a != b:
                    print("  first difference at %d: heard %r, walkreplay %r" % (i, a, b))
                    break
        verdict(not hung and proc.returncode == 0, "System.exit(0) with the engine's threads running exits 0 (%s), "
                "%.1f s after the last line" % ("hung, killed" if hung else proc.returncode, exit_s))
        verdict(not sanitizer, "no sanitizer report" + ("" if not sanitizer else ": " + sanitizer[0]))
        return 0 if ok else 1
    finally:
        for c in children:
            if c.poll() is None:
                c.kill()
            c.wait()


if __name__ == "__main__":
    # A time-out's SIGTERM still stops the services and the VM (finally above).
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(2))
    sys.exit(main())
