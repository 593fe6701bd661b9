#!/usr/bin/env python3
"""The include check on small trees made for each case, and on the real tree."""
import os
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
TOP = os.path.normpath(os.path.join(HERE, "..", ".."))
SCRIPT = os.path.join(TOP, "scripts", "check-deps.py")

TABLE = """\
vi_module(vbase        DIRS platform/base inc   INCLUDE inc)
vi_module(ndk          DIRS platform/ndk        INCLUDE platform/ndk/include)
vi_module(vos          DIRS src/vi/vos          USES vbase PRIVATE ndk)
vi_module(vos_android  DIRS src/vi/vos/vsi/android  USES vos vbase)  # inside vos: its Android half
vi_module(basemap      DIRS src/app/map/basemap/layer USES vos vbase)
vi_module(vihost       DIRS platform/host       INCLUDE platform/host/include  TESTS_ONLY)
"""

# A tree that follows TABLE.
GOOD = {
    "CMakeLists.txt": TABLE,
    "inc/vi/vos/VMem.h": "#pragma once\n",
    "platform/base/VMem.cpp": '#include "vi/vos/VMem.h"\n#include "VUtf.h"\n',
    "platform/base/VUtf.h": "#pragma once\n",
    "platform/ndk/include/android/looper.h": "#pragma once\n",
    "platform/host/include/host/Jvm.h": "#pragma once\n",
    "platform/host/Jvm.cpp": '#include "host/Jvm.h"\n#include <jni.h>\n',
    "src/vi/vos/VTimer.h": '#pragma once\n#include "vi/vos/VMem.h"\n',
    "src/vi/vos/VTimer.cpp": '#include "vi/vos/VTimer.h"\n#include <android/looper.h>\n#include <vector>\n',
    "src/vi/vos/vsi/android/VMsgNavi.h": '#pragma once\n#include "vi/vos/VTimer.h"\n',
    "src/vi/vos/vsi/android/VMsgNavi.cpp": '#include "VMsgNavi.h"\n',
    "src/app/map/basemap/layer/Layer.h": '#pragma once\n#include "vi/vos/VTimer.h"\n',
    "tests/vi/vos/timer_test.cpp": '#include "host/Jvm.h"\n#include "vi/vos/vsi/android/VMsgNavi.h"\n'
                                   '#include "app/map/basemap/layer/Layer.h"\n',
}


def run(files):
    with tempfile.TemporaryDirectory() as root:
        for rel, text in files.items():
            path = os.path.join(root, rel)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "w") as f:
                f.write(text)
        p = subprocess.run([sys.executable, SCRIPT, "--root", root, "--graph"],
                           capture_output=True, text=True, timeout=60)
        return p.returncode, p.stdout, p.stderr


class CheckDeps(unittest.TestCase):
    def test_a_tree_that_follows_the_table_passes_and_prints_its_graph(self):
        rc, out, err = run(GOOD)
        self.assertEqual(rc, 0, err)
        self.assertIn("vos            -> vbase ndk", out)
        # Declared but not needed by any include yet.
        self.assertIn("vos_android    -> vos [vbase]", out)
        self.assertIn("vihost         -> - (tests only)", out)

    def test_wrong_includes_fail_naming_the_file_and_the_rule(self):
        cases = [
            # (file, appended line, expected text in the message)
            ("src/vi/vos/VTimer.cpp", '#include "vi/vos/vsi/android/VMsgNavi.h"\n',
             "src/vi/vos/VTimer.cpp:4: includes vi/vos/vsi/android/VMsgNavi.h of module vos_android, "
             "but module vos may use only vbase, ndk (rule: vi_module(vos) at CMakeLists.txt:3)"),
            ("src/vi/vos/VTimer.h", '#include "app/map/basemap/layer/Layer.h"\n',
             "src/vi/vos/VTimer.h:3: includes app/map/basemap/layer/Layer.h of module basemap"),
            # Angle brackets name our headers too.
            ("src/vi/vos/VTimer.cpp", "#include <vi/vos/vsi/android/VMsgNavi.h>\n",
             "includes vi/vos/vsi/android/VMsgNavi.h of module vos_android"),
            # A header beside the includer, reached through a relative path.
            ("src/vi/vos/VTimer.cpp", '#include "vsi/android/VMsgNavi.h"\n',
             "includes vsi/android/VMsgNavi.h of module vos_android"),
            # The host stand-in is for tests and tools only.
            ("src/app/map/basemap/layer/Layer.h", '#include "host/Jvm.h"\n',
             "includes host/Jvm.h of module vihost, but module basemap may use only vos, vbase"),
            # A private use is still a use of that module only.
            ("src/vi/vos/vsi/android/VMsgNavi.cpp", "#include <android/looper.h>\n",
             "includes android/looper.h of module ndk, but module vos_android may use only vos, vbase"),
            # A private use is for the module's sources, not its headers.
            ("src/vi/vos/VTimer.h", "#include <android/looper.h>\n",
             "src/vi/vos/VTimer.h:3: includes android/looper.h of module ndk, which module vos uses privately"),
            # The stand-ins below the engine include nothing of it.
            ("platform/base/VMem.cpp", '#include "vi/vos/VTimer.h"\n',
             "platform/base/VMem.cpp:3: includes vi/vos/VTimer.h of module vos, but module vbase may use only "
             "no other module"),
            ("src/vi/vos/new_folder/Extra.cpp", '#include "vi/vos/VTimer.h"\n', None),
        ]
        for rel, line, expected in cases:
            with self.subTest(file=rel, line=line):
                files = dict(GOOD)
                files[rel] = files.get(rel, "") + line
                rc, _, err = run(files)
                if expected is None:
                    self.assertEqual(rc, 0, err)  # a new folder inside a module belongs to it
                else:
                    self.assertEqual(rc, 1)
                    self.assertIn(expected, err)

    def test_tables_and_trees_the_check_refuses(self):
        cases = [
            ("a cycle",
             {"CMakeLists.txt": TABLE.replace("USES vbase PRIVATE ndk", "USES vbase basemap PRIVATE ndk")},
             "the module graph has a cycle: vos -> basemap -> vos"),
            ("an unknown module",
             {"CMakeLists.txt": TABLE.replace("USES vos vbase)", "USES vos vbase walk)", 1)},
             "module vos_android uses walk, which no vi_module line declares"),
            ("a product module using the host stand-in",
             {"CMakeLists.txt": TABLE + "vi_module(sdk DIRS sdkengine INCLUDE sdkengine USES vihost vos)\n"},
             "module sdk uses vihost, which only tests, benchmarks and tools may use"),
            ("a file outside every module",
             {"src/app/walk/Walk.cpp": '#include "vi/vos/VTimer.h"\n'},
             "src/app/walk/Walk.cpp: belongs to no module"),
            ("a module inside another's folder without a reason",
             {"CMakeLists.txt": TABLE.replace("  # inside vos: its Android half", "")},
             "module vos_android sits in src/vi/vos/vsi/android, inside the folder of module vos: say why"),
            ("a source directly in a folder of module folders",
             {"src/app/map/basemap/Loose.h": "#pragma once\n"},
             "src/app/map/basemap/Loose.h: this folder holds only module folders"),
            ("the base services including the map",
             {"CMakeLists.txt": TABLE + "vi_module(appbase DIRS src/app/base USES basemap vos vbase)\n",
              "src/app/base/Engine.cpp": '#include "app/map/basemap/layer/Layer.h"\n'},
             "src/app/base/Engine.cpp:1: includes app/map/basemap/layer/Layer.h: the base services include nothing under src/app/map"),
            ("one header path under two roots",
             {"src/vi/vos/VMem.h": "#pragma once\n"},
             "vi/vos/VMem.h is found under two include roots (inc/vi/vos/VMem.h, src/vi/vos/VMem.h)"),
        ]
        for what, changes, expected in cases:
            with self.subTest(what):
                files = dict(GOOD)
                files.update(changes)
                rc, _, err = run(files)
                self.assertEqual(rc, 1)
                self.assertIn(expected, err)

    def test_the_real_tree_follows_its_table(self):
        p = subprocess.run([sys.executable, SCRIPT, "--root", TOP], capture_output=True, text=True, timeout=120)
        self.assertEqual(p.returncode, 0, p.stderr)


if __name__ == "__main__":
    unittest.main()
