#!/usr/bin/env python3
"""Sums up a replayed trace.

  match_summary.py TRACE.csv REPLAY.csv OUT.txt

TRACE.csv as make_trace.py writes it, REPLAY.csv as replay_trace prints it
for that trace. OUT.txt: the share of fixes on route before arrival, the
first yaw and the arrival, each with the walker's true distance along the
route; the same lines go to standard output.
"""
import csv
import sys


def summary(fixes, results):
    if len(fixes) != len(results):
        raise ValueError('%d fixes but %d results' % (len(fixes), len(results)))
    arrival = next((i for i, r in enumerate(results) if r['arrival'] == '3'), None)
    upto = arrival if arrival is not None else len(results)
    on = sum(1 for r in results[:upto] if r['status'] == '4')
    yaw = next((i for i, r in enumerate(results[:upto]) if r['status'] == '3'), None)
    total = float(fixes[-1]['true_dist']) if fixes else 0.0
    lines = ['on route: %d of %d fixes (%.1f%%) over a %.0f m route'
             % (on, upto, 100.0 * on / upto if upto else 0.0, total)]
    lines.append('first yaw: fix %d, %.0f m along' % (yaw, float(fixes[yaw]['true_dist']))
                 if yaw is not None else 'first yaw: none')
    lines.append('arrival: fix %d, %.0f m before the end' % (arrival, total - float(fixes[arrival]['true_dist']))
                 if arrival is not None else 'arrival: none')
    return lines


def main(argv):
    if len(argv) != 3:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    try:
        with open(argv[0]) as f:
            fixes = list(csv.DictReader(f))
        with open(argv[1]) as f:
            results = list(csv.DictReader(f))
        lines = summary(fixes, results)
    except (OSError, ValueError, KeyError) as e:
        print('match_summary: %s' % e, file=sys.stderr)
        return 1
    with open(argv[2], 'w') as f:
        f.write('\n'.join(lines) + '\n')
    print('\n'.join(lines))
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv[1:]))
