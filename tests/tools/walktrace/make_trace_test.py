import csv
import math
import os
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
TOOL = os.path.join(HERE, '..', '..', '..', 'tools', 'walktrace', 'make_trace.py')
sys.path.insert(0, os.path.dirname(TOOL))
import make_trace  # noqa: E402

# 1 km east along latitude 43.73.
SHAPE = [(7.42, 43.73), (7.42 + 1000.0 / make_trace.m_per_deg_lon(43.73), 43.73)]


class MakeTraceTest(unittest.TestCase):
    def test_walk_pace_noise_and_unknown_courses(self):
        rows = make_trace.walk(SHAPE, 8.0, 5, None)
        self.assertAlmostEqual(len(rows), 1000 / 1.4, delta=2)
        self.assertEqual(rows, make_trace.walk(SHAPE, 8.0, 5, None), 'seeded')
        off = [(r[2] - 43.73) * make_trace.M_PER_DEG_LAT for r in rows]
        sd = math.sqrt(sum(o * o for o in off) / len(off))
        self.assertAlmostEqual(sd, 8.0, delta=1.0)
        unknown = sum(1 for r in rows if r[3] == -1.0)
        self.assertTrue(0.05 * len(rows) < unknown < 0.15 * len(rows))
        for r in rows:
            if r[3] != -1.0:
                self.assertLessEqual(abs(r[3] - 90.0), 20.0)
        truth = [r[5] for r in rows]
        self.assertEqual(truth, sorted(truth))

    def test_detour_goes_out_and_back_while_the_route_distance_stands(self):
        rows = make_trace.walk(SHAPE, 0.0, 1, (500.0, 60.0, 40))
        side = [(r[2] - 43.73) * make_trace.M_PER_DEG_LAT for r in rows]
        self.assertAlmostEqual(max(abs(s) for s in side), 60.0, delta=0.5)
        away = [i for i, s in enumerate(side) if abs(s) > 0.5]
        self.assertEqual(len(away), 39)
        self.assertEqual(len({rows[i][5] for i in away}), 1)
        self.assertGreaterEqual(rows[away[0]][5], 500.0)

    def test_bad_input_is_a_clear_error(self):
        with tempfile.TemporaryDirectory() as d:
            shape = os.path.join(d, 'shape.csv')
            with open(shape, 'w') as f:
                f.write('7.42,43.73\n')
            r = subprocess.run([sys.executable, TOOL, shape, os.path.join(d, 'out.csv')],
                               capture_output=True, text=True)
            self.assertEqual(r.returncode, 1)
            self.assertIn('two points', r.stderr)
            with open(shape, 'w') as f:
                f.write('7.42,43.73\n7.43,43.73\n')
            out = os.path.join(d, 'out.csv')
            r = subprocess.run([sys.executable, TOOL, shape, out, '--sigma', '3', '--seed', '2'])
            self.assertEqual(r.returncode, 0)
            with open(out) as f:
                head = next(csv.reader(f))
            self.assertEqual(head, ['t', 'lon', 'lat', 'course', 'speed', 'true_dist'])


if __name__ == '__main__':
    unittest.main()
