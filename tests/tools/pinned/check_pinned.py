#!/usr/bin/env python3
"""Runs the demo's walk, run and data-engine steps and compares each output
with its checked-in expectation (expected/NAME.txt), line by line.

check_pinned.py --bin BUILD_DIR --work DIR [--update] [--only NAME...]

The inputs are made as scripts/demo.sh makes them: the Monaco walk plan of the
local planning service, a 3 m noisy trace along it (seed 7), the Monaco units
of osmtiles and the dense tile of dense_scene.py. --update writes the outputs
as the new expectations instead of comparing.
"""
import argparse
import difflib
import os
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
TOP = os.path.dirname(os.path.dirname(os.path.dirname(HERE)))
EXPECTED = os.path.join(HERE, "expected")


def run(args, out=None, env=None):
    r = subprocess.run(args, capture_output=True, text=True, env=env)
    if r.returncode != 0:
        sys.exit("%s failed (%d):\n%s" % (" ".join(args), r.returncode, r.stderr[-3000:]))
    if out:
        with open(out, "w", encoding="utf-8") as f:
            f.write(r.stdout)
    return r.stdout


class Inputs:
    def __init__(self, bin_dir, work):
        self.bin, self.work = bin_dir, work
        os.makedirs(work, exist_ok=True)
        self._plan = self._monaco = self._dense = None

    def tool(self, name):
        return os.path.join(self.bin, name)

    def plan(self):
        if not self._plan:
            graph = os.path.join(self.work, "walk_graph.json")
            self._plan = os.path.join(self.work, "walk_plan.bin")
            run([self.tool("walkgraph"), os.path.join(TOP, "data/osm/monaco.osm.pbf"), graph])
            run([sys.executable, os.path.join(TOP, "tools/walkservice/walkservice.py"), "--graph", graph,
                 "--route", "Stade Louis II", "Parking du Casino", "--out", self._plan, "--protoc", "protoc"])
        return self._plan

    def monaco(self):
        if not self._monaco:
            self._monaco = os.path.join(self.work, "monaco")
            run([self.tool("osmtiles"), os.path.join(TOP, "data/osm/monaco.osm.pbf"), self._monaco])
        return self._monaco

    def dense(self):
        if not self._dense:
            scene = os.path.join(self.work, "dense_scene.json")
            self._dense = os.path.join(self.work, "dense-units")
            run([sys.executable, os.path.join(TOP, "tools/tilegen/dense_scene.py"), "--out", scene])
            run([sys.executable, os.path.join(TOP, "tools/tilegen/units.py"), "--scene", scene, "--out", self._dense])
        return self._dense


def walk_engine(inp):
    plan = inp.plan()
    shape = os.path.join(inp.work, "walk_shape.csv")
    trace = os.path.join(inp.work, "walk_engine_trace.csv")
    run([inp.tool("replay_trace"), plan, "--shape"], out=shape)
    run([sys.executable, os.path.join(TOP, "tools/walktrace/make_trace.py"), shape, trace, "--sigma", "3",
         "--seed", "7"])
    return run([inp.tool("walkengine"), plan, trace])


def run_prompts(inp):
    return run([inp.tool("runreplay"), "3", "5"])


def data_answer(inp, units, level):
    env = dict(os.environ, VI_SOURCE_DIR=TOP)
    return run([inp.tool("datademo"), "--units", units, "--level", str(level)], env=env)


CHECKS = {
    "walk_engine": walk_engine,
    "run_prompts": run_prompts,
    "data_dense_18": lambda inp: data_answer(inp, inp.dense(), 18),
}
for _level in (15, 16, 17, 18):
    CHECKS["data_monaco_%d" % _level] = (lambda level: lambda inp: data_answer(inp, inp.monaco(), level))(_level)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--bin", required=True)
    ap.add_argument("--work", required=True)
    ap.add_argument("--update", action="store_true")
    ap.add_argument("--only", nargs="*")
    a = ap.parse_args()
    inp = Inputs(a.bin, a.work)
    names = a.only or sorted(CHECKS)
    failed = []
    for name in names:
        got = CHECKS[name](inp)
        path = os.path.join(EXPECTED, name + ".txt")
        if a.update:
            os.makedirs(EXPECTED, exist_ok=True)
            with open(path, "w", encoding="utf-8") as f:
                f.write(got)
            print("wrote", os.path.relpath(path, TOP))
            continue
        want = open(path, encoding="utf-8").read()
        if got != want:
            failed.append(name)
            diff = difflib.unified_diff(want.splitlines(), got.splitlines(), "expected/" + name, "now", lineterm="")
            print("\n".join(list(diff)[:60]))
        print("%-16s %s" % (name, "differs" if got != want else "same"))
    if not a.update:
        print("%d passed, %d failed" % (len(names) - len(failed), len(failed)))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
