#!/usr/bin/env python3
"""The checked-in expected_event_ids.inc is what make_event_ids.py writes for
the checked-in events (so the C++ test compares with the current model)."""
import os
import subprocess
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))


class EventIds(unittest.TestCase):
    def test_checked_in_ids_are_current(self):
        out = subprocess.run([sys.executable, os.path.join(HERE, "make_event_ids.py")], stdout=subprocess.PIPE,
                             check=True).stdout.decode("utf-8")
        with open(os.path.join(HERE, "expected_event_ids.inc"), encoding="utf-8") as f:
            self.assertEqual(out, f.read(), "run make_event_ids.py > expected_event_ids.inc")


if __name__ == "__main__":
    unittest.main()
