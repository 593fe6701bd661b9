#!/usr/bin/env python3
"""Runs walkroute on a service plan and on a broken one, and plans online.

check_route.py WALKROUTE PLAN WORKDIR [--online GRAPH FROM TO WALKENGINE REPLAY_TRACE]:
the good plan gives exit 0, one line per step whose lengths add up to the
total (within rounding), a known turn text and the attribution; a truncated
plan gives exit 2 and no file. With --online (PLAN being the service's plan
between FROM and TO on GRAPH) a planning service with a signing key runs:
walkroute and walkengine plan online between the two places, each through
one /phpui2/ request whose signature the service finds good, and print what
they print for the plan file (the engine's start prompt names the start
"起点" where the file names the place); an unknown place exits 1 naming it.
"""
import json
import os
import re
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
TOP = os.path.dirname(os.path.dirname(os.path.dirname(HERE)))

walkroute, plan, work = sys.argv[1:4]
online = sys.argv[5:10] if len(sys.argv) == 10 and sys.argv[4] == "--online" else None
assert len(sys.argv) == 4 or online, "usage: see the docstring"
os.makedirs(work, exist_ok=True)
out = os.path.join(work, "walk_route.txt")
r = subprocess.run([walkroute, plan, out, "Data © OSM"], capture_output=True, text=True)
assert r.returncode == 0, r.stderr
lines = open(out, encoding="utf-8").read().splitlines()
steps = [re.match(r"\s*(\d+)\. (.*?)\s+(\d+) m  then (.*)$", l) for l in lines[:-2]]
assert steps and all(steps), lines
assert [int(m.group(1)) for m in steps] == list(range(1, len(steps) + 1))
turns = {"straight on", "bear right", "turn right", "sharp right", "sharp left", "turn left", "bear left"}
assert all(m.group(4) in turns for m in steps[:-1]) and steps[-1].group(4) == "arrive", lines
total = re.match(r"total (\d+) m in (\d+) steps$", lines[-2])
assert total and int(total.group(2)) == len(steps), lines[-2]
assert abs(sum(int(m.group(3)) for m in steps) - int(total.group(1))) <= len(steps), lines
assert lines[-1] == "Map data: Data © OSM", lines[-1]

bad = os.path.join(work, "cut.bin")
with open(plan, "rb") as f, open(bad, "wb") as g:
    g.write(f.read()[: 40])
bad_out = os.path.join(work, "bad.txt")
r = subprocess.run([walkroute, bad, bad_out], capture_output=True, text=True)
assert r.returncode == 2 and not os.path.exists(bad_out), (r.returncode, r.stderr)


def online_checks(graph, start, end, walkengine, replay_trace):
    log_path = os.path.join(work, "service.log")
    with open(log_path, "w") as log:
        service = subprocess.Popen([sys.executable, os.path.join(TOP, "tools/walkservice/walkservice.py"), "--graph",
                                    graph, "--sign-key", "route-key"], stdout=subprocess.PIPE, stderr=log, text=True)
    try:
        base = "http://127.0.0.1:" + service.stdout.readline().strip()
        names = ["--service", base, "--from", start, "--to", end, "--sign-key", "route-key"]

        def plans():
            return [json.loads(l) for l in open(log_path, encoding="utf-8") if '"walkplan"' in l]

        routed = os.path.join(work, "online_route.txt")
        r = subprocess.run([walkroute] + names + [routed, "Data © OSM"], capture_output=True, text=True)
        assert r.returncode == 0, r.stderr[-2000:]
        assert open(routed, encoding="utf-8").read() == open(out, encoding="utf-8").read(), "online route differs"
        assert [p.get("sign") for p in plans()] == ["ok"], plans()

        shape, trace = os.path.join(work, "shape.csv"), os.path.join(work, "trace.csv")
        with open(shape, "w") as f:
            subprocess.run([replay_trace, plan, "--shape"], stdout=f, check=True)
        subprocess.run([sys.executable, os.path.join(TOP, "tools/walktrace/make_trace.py"), shape, trace, "--sigma",
                        "3", "--seed", "7"], check=True, capture_output=True)
        by_file = subprocess.run([walkengine, plan, trace], capture_output=True, text=True)
        by_service = subprocess.run([walkengine] + names + [trace], capture_output=True, text=True)
        assert by_file.returncode == 0 and by_service.returncode == 0, (by_file.stderr[-2000:], by_service.stderr[-2000:])
        assert "plan result 0" in by_service.stdout, by_service.stdout[:500]
        assert by_service.stdout == by_file.stdout.replace("沿" + start, "沿起点", 1), "the online walk differs"
        assert [p.get("sign") for p in plans()] == ["ok", "ok"], plans()

        for tool, tail in ((walkroute, [os.path.join(work, "never.txt")]), (walkengine, [trace])):
            r = subprocess.run([tool, "--service", base, "--from", start, "--to", "Nowhere Square"] + tail,
                               capture_output=True, text=True)
            assert r.returncode == 1 and '"Nowhere Square"' in r.stderr, (tool, r.returncode, r.stderr[-500:])
        assert not os.path.exists(os.path.join(work, "never.txt"))
        assert len(plans()) == 2, "an unknown place sends no plan request"
    finally:
        service.terminate()
        service.wait()


if online:
    online_checks(*online)
print("ok", len(steps), "steps")
