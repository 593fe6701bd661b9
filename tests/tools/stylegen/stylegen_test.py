"""stylegen: pack layout, unpack round trip and the scene text."""
import hashlib
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest

TOP = os.path.abspath(os.path.join(os.path.dirname(__file__), '..', '..', '..'))
TOOL = os.path.join(TOP, 'tools', 'stylegen', 'stylegen.py')
sys.path.insert(0, os.path.dirname(TOOL))
import stylegen  # noqa: E402


class PackTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp()

    def tearDown(self):
        shutil.rmtree(self.dir)

    def test_header_fields_and_unpack_round_trip(self):
        src = os.path.join(self.dir, 'a.png')
        with open(src, 'wb') as f:
            f.write(b'\x89PNG data')
        out = os.path.join(self.dir, 'p.rs')
        subprocess.check_call([sys.executable, TOOL, 'pack', out, '--version', '5', '--format', '1',
                               src, 'b.xml=' + src])
        data = open(out, 'rb').read()
        self.assertEqual(data[:2], b'RS')
        version, pack_format, head_length = struct.unpack('<iii', data[2:14])
        self.assertEqual((version, pack_format), (5, 1))
        self.assertEqual(data[14:46].decode(), hashlib.md5(data[46:]).hexdigest())
        os.mkdir(os.path.join(self.dir, 'x'))
        listing = subprocess.check_output([sys.executable, TOOL, 'unpack', out, '--out',
                                           os.path.join(self.dir, 'x')]).decode()
        self.assertIn('a.png 0 9', listing)
        self.assertIn('b.xml 9 9', listing)
        self.assertEqual(open(os.path.join(self.dir, 'x', 'b.xml'), 'rb').read(), b'\x89PNG data')
        self.assertEqual(len(data), 46 + head_length + 18)

    def test_digest_takes_three_samples_past_the_limit(self):
        n = stylegen.WHOLE_DIGEST_LIMIT
        while len(stylegen.make_pack([('d', b'x' * n)])) != stylegen.WHOLE_DIGEST_LIMIT:
            n -= len(stylegen.make_pack([('d', b'x' * n)])) - stylegen.WHOLE_DIGEST_LIMIT
        whole = stylegen.make_pack([('d', b'x' * n)])
        self.assertEqual(whole[14:46].decode(), hashlib.md5(whole[46:]).hexdigest())
        longer = stylegen.make_pack([('d', b'y' * (n + 1))])
        self.assertEqual(len(longer), stylegen.WHOLE_DIGEST_LIMIT + 1)
        half = len(longer) // 2
        sampled = longer[46:46 + 204800] + longer[half:half + 204800] + longer[-204800:]
        self.assertEqual(longer[14:46].decode(), hashlib.md5(sampled).hexdigest())


class SceneTextTest(unittest.TestCase):
    def test_levels_keep_repeated_style_ids_and_nested_messages(self):
        text = stylegen.scene_text({
            'head': {'version': 1, 'enabled': False},
            'levels': [{'7': [100]}, [[1, [2]], [1, [3]]]],
            'body': {'polygon': [{'draw_id': -3, 'water': {'image': 'w"'}}]},
        })
        self.assertEqual(text.count('level {'), 2)
        self.assertEqual(text.count('style_id: 1'), 2)
        self.assertIn('enabled: false', text)
        self.assertIn('draw_id: -3', text)
        self.assertIn('water {', text)
        self.assertIn('image: "w\\""', text)


if __name__ == '__main__':
    unittest.main()
