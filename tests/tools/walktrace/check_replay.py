#!/usr/bin/env python3
"""Replays noisy traces through replay_trace and judges the matching.

check_replay.py REPLAY_TRACE MONACO_PLAN WORKDIR [--protoc PROTOC]

- Monaco: the planning service's route between two named places, walked
  with 8 m of noise: at least 95% of the fixes before arrival on route
  (status 4), and arrival (3) at the route's end.
- A straight 2 km route with 10 m of noise and a 60 m detour of 40 s at
  1.2 km: on route before the detour, the first yaw (status 3) after the
  walker left and within five fixes of being farther off than the yaw
  score allows (about 52.5 m), arrival at the end.
"""
import argparse
import csv
import os
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
TOP = os.path.join(HERE, '..', '..', '..')
MAKE_TRACE = os.path.join(TOP, 'tools', 'walktrace', 'make_trace.py')
MAKE_PLAN = os.path.join(TOP, 'tools', 'walkplan', 'make_walkplan.py')


def run(cmd, out=None):
    r = subprocess.run(cmd, capture_output=True, text=True)
    if r.returncode != 0:
        sys.exit('%s failed (%d): %s' % (cmd[0], r.returncode, r.stderr))
    if out:
        with open(out, 'w') as f:
            f.write(r.stdout)
    return r.stdout


def replay(tool, plan, work, name, sigma, seed, detour=None):
    shape = os.path.join(work, name + '_shape.csv')
    trace = os.path.join(work, name + '_trace.csv')
    result = os.path.join(work, name + '_replay.csv')
    run([tool, plan, '--shape'], shape)
    cmd = [sys.executable, MAKE_TRACE, shape, trace, '--sigma', str(sigma), '--seed', str(seed)]
    if detour:
        cmd += ['--detour', detour]
    run(cmd)
    run([tool, plan, trace], result)
    with open(trace) as f:
        fixes = list(csv.DictReader(f))
    with open(result) as f:
        results = list(csv.DictReader(f))
    assert len(fixes) == len(results), (len(fixes), len(results))
    return fixes, results


def arrival_index(results):
    for i, r in enumerate(results):
        if r['arrival'] == '3':
            return i
    return None


def check_monaco(tool, plan, work):
    fixes, results = replay(tool, plan, work, 'monaco', 8.0, 7)
    end = arrival_index(results)
    assert end is not None, 'no arrival on the Monaco route'
    total = float(fixes[-1]['true_dist'])
    # Arrival radius (at most 14 m) plus two sigmas of noise.
    assert total - float(fixes[end]['true_dist']) <= 30.0, (total, fixes[end]['true_dist'])
    on = sum(1 for r in results[:end] if r['status'] == '4')
    assert on >= 0.95 * end, 'Monaco: %d of %d fixes on route' % (on, end)
    return on, end, total


def check_detour(tool, work, protoc):
    plan = os.path.join(work, 'straight2km.bin')
    run([sys.executable, MAKE_PLAN, plan, '--serpentine', '2', '--steps', '100', '--row', '2000',
         '--protoc', protoc])
    fixes, results = replay(tool, plan, work, 'detour', 10.0, 11, '1200,60,40')
    dist = [float(f['true_dist']) for f in fixes]
    # The detour: the fixes at which the route distance stands still at 1.2 km.
    away = [i for i in range(1, len(dist)) if dist[i] == dist[i - 1] and dist[i] >= 1200.0]
    assert away, 'no detour in the trace'
    start = away[0] - 1
    # The offset climbs 3 m a second for 20 s: past 52.5 m after 18 fixes.
    left = start + 18
    yaws = [i for i, r in enumerate(results) if r['status'] == '3']
    assert yaws, 'no yaw on the detour'
    assert start < yaws[0] <= left + 5, (start, yaws[0], left)
    before = [r for r in results[5:yaws[0]]]
    on = sum(1 for r in before if r['status'] == '4')
    assert on >= 0.95 * len(before), 'detour route: %d of %d on route' % (on, len(before))
    end = arrival_index(results)
    assert end is not None and dist[-1] - dist[end] <= 34.0, 'no arrival at the end of the 2 km route'
    return yaws[0] - start


def main(argv):
    ap = argparse.ArgumentParser()
    ap.add_argument('tool')
    ap.add_argument('plan')
    ap.add_argument('work')
    ap.add_argument('--protoc', default='protoc')
    a = ap.parse_args(argv)
    os.makedirs(a.work, exist_ok=True)
    on, end, total = check_monaco(a.tool, a.plan, a.work)
    print('Monaco: %d of %d fixes on route over %.0f m, arrived' % (on, end, total))
    late = check_detour(a.tool, a.work, a.protoc)
    print('detour: first yaw %d fixes after leaving the route' % late)
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv[1:]))
