#!/usr/bin/env python3
"""Runs walkroute on a service plan and on a broken one.

check_route.py WALKROUTE PLAN WORKDIR: the good plan gives exit 0, one line
per step whose lengths add up to the total (within rounding), a known turn
text and the attribution; a truncated plan gives exit 2 and no file.
"""
import os
import re
import subprocess
import sys

walkroute, plan, work = sys.argv[1:4]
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
print("ok", len(steps), "steps")
