"""stylegen: pack layout, unpack round trip and the scene text."""
import hashlib
import json
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest
import zlib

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


class PackBuildTest(unittest.TestCase):
    """The democity pack: every road class, area kind, info-bar border, building
    and POI category has a record at every level, in the colour the pack gives."""

    PACK = os.path.join(TOP, 'tools', 'stylegen', 'packs', 'democity.json')

    def setUp(self):
        with open(self.PACK) as f:
            self.pack = json.load(f)
        self.scene = stylegen.pack_scene(self.pack)

    def records(self, kind):
        return {r['draw_id']: r for r in self.scene['body'][kind]}

    def test_every_code_has_its_kind_at_every_level(self):
        lines, polygons = self.records('line'), self.records('polygon')
        houses, points = self.records('polygon3d'), self.records('point')
        self.assertEqual(len(self.scene['levels']), self.pack['levels'])
        for n, level in enumerate(self.scene['levels'], start=1):
            cells = dict((k, v) for k, v in level)
            for cls, road in self.pack['roads'].items():
                line = [lines[d] for d in cells[int(cls)] if d in lines]
                self.assertEqual(len(line), 1, (n, cls))
                self.assertEqual(line[0]['color'], stylegen.colour(road['colour']))
                band = next(i for i, (lo, hi) in enumerate(self.pack['road_bands']) if lo <= n <= hi)
                self.assertEqual(line[0]['value5'], road['widths'][band], (n, cls))
            for kind, area in self.pack['areas'].items():
                polygon = [polygons[d] for d in cells[int(kind)] if d in polygons]
                self.assertEqual([p['value2'] for p in polygon], [stylegen.colour(area['colour'])], (n, kind))
            for sid, border in self.pack['bar_borders'].items():
                polygon = [polygons[d] for d in cells[int(sid)] if d in polygons]
                self.assertEqual([(p.get('value2', 0), p['value3'], p['value4']) for p in polygon],
                                 [(0, stylegen.colour(border['colour']), border['width'])], (n, sid))
            self.assertEqual(sum(d in houses for d in cells[1]), 1)
            for cat in self.pack['pois']:
                self.assertEqual(sum(d in points for d in cells[int(cat)]), 1, (n, cat))

    def test_walk_squares_take_their_opacity(self):
        files = dict(stylegen.walk_files({'points': {'454': {'colour': '#202028', 'opacity': 0.35},
                                                     '456': {'kind': 'square', 'colour': '#2E9BFF'}}}))
        for name, want in (('walk_454.png', (0x20, 0x20, 0x28, 89)), ('walk_456.png', (0x2E, 0x9B, 0xFF, 255))):
            data = files[name]
            idat = data.index(b'IDAT')
            size = struct.unpack('>I', data[idat - 4:idat])[0]
            rows = zlib.decompress(data[idat + 4:idat + 4 + size])
            self.assertEqual(tuple(rows[1:5]), want, name)

    def test_colours_keep_red_in_the_low_byte(self):
        self.assertEqual(stylegen.colour('#102030'), 0xFF302010)

    def test_build_writes_a_root_whose_pack_holds_the_images(self):
        out = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, out)
        subprocess.check_call([sys.executable, TOOL, 'build', self.PACK, out, '--root'])
        for name in ('mode_1/map.sty', 'mode_1/map.rs', 'indoor/baseindoormap.sty', 'indoor/ResPackIndoorMap.rs',
                     'Universal.rs'):
            self.assertTrue(os.path.getsize(os.path.join(out, name)) > 0, name)
        with open(os.path.join(out, 'mode_1/map.rs'), 'rb') as f:
            _, _, files, area = stylegen.read_pack(f.read())
        names = [n for n, _, _ in files]
        for name in ('background_grid.png', 'road.png', 'roadhalo.png', 'roadhat.png', 'roadhalohat.png'):
            self.assertIn(name, names)
        for cat in self.pack['pois']:
            self.assertIn('poi_%s.png' % cat, names)
        with open(os.path.join(out, 'mode_1/map.rs'), 'rb') as f:
            data = f.read()
        for name, offset, length in files:
            if name.endswith('.png'):
                self.assertEqual(data[area + offset:area + offset + 8], b'\x89PNG\r\n\x1a\n', name)


if __name__ == '__main__':
    unittest.main()
