import os
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, '..', '..', '..', 'tools', 'walktrace'))
import match_summary  # noqa: E402


def rows(statuses, arrivals, dists):
    fixes = [{'true_dist': str(d)} for d in dists]
    results = [{'status': str(s), 'arrival': str(a)} for s, a in zip(statuses, arrivals)]
    return fixes, results


class MatchSummaryTest(unittest.TestCase):
    def test_counts_stop_at_arrival_and_name_the_first_yaw(self):
        fixes, results = rows([4, 4, 3, 4, 4, 2, 2], [0, 0, 0, 0, 3, 3, 3], [0, 10, 20, 30, 40, 45, 50])
        self.assertEqual(match_summary.summary(fixes, results), [
            'on route: 3 of 4 fixes (75.0%) over a 50 m route',
            'first yaw: fix 2, 20 m along',
            'arrival: fix 4, 10 m before the end'])

    def test_no_yaw_no_arrival_and_mismatched_files(self):
        fixes, results = rows([4, 1], [0, 0], [0, 5])
        lines = match_summary.summary(fixes, results)
        self.assertEqual(lines[1:], ['first yaw: none', 'arrival: none'])
        with self.assertRaises(ValueError):
            match_summary.summary(fixes, results[:1])


if __name__ == '__main__':
    unittest.main()
