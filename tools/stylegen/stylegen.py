#!/usr/bin/env python3
"""Style files and resource packs for tests and the demo.

  stylegen.py pack OUT.rs [--version N] [--format N] [--ua N] NAME=PATH|PATH ...
      writes a resource pack: "RS", version, pack format, head length, the
      body digest (32 lower-case hex digits), the JSON head, the files' bytes.
  stylegen.py unpack PACK.rs [--out DIR]
      lists "name offset length" per packed file; with --out extracts them.
  stylegen.py sty SCENE.json
      prints a scene as protobuf text for
      protoc --encode=pb.vevedu.vectorstyle.SceneMessage vectorstyle.proto
  stylegen.py build PACK.json OUTDIR [--root] [--protoc protoc] [--proto-dir DIR]
      a style pack (packs/*.json: background, grid, road colours and widths
      by level band, area colours by kind, building colours, POI icon
      colours, optionally one label font, traffic colours (and widths) by style id, the
      walking layers' lines, points and fonts, and "satellite_empty", the
      colour of the satellite images' default picture SatEmptyMap.jpeg) as OUTDIR/map.sty (encoded with protoc) and OUTDIR/map.rs
      (the controller's base images, the grid texture and the POI icons as
      PNG); OUTDIR/map.sty.json keeps the scene. With --root OUTDIR is a
      whole style root: the pack under mode_1/, an indoor style and pack
      (format 1) under indoor/ and an empty Universal.rs.

Scene JSON: {"head": {...}, "levels": [...], "body": {...}}. "head" and the
style lists of "body" ("point", "text", "arrow", "line", "polygon",
"polygon3d") use the field names of vectorstyle.proto; nested messages are
objects. Each entry of "levels" is one level (level 1 first): an object from
style id to its draw ids, or a list of [style id, [draw ids]] pairs (which
may repeat a style id).
"""
import hashlib
import json
import os
import struct
import subprocess
import sys
import zlib

HEADER = 46
WHOLE_DIGEST_LIMIT = 1048622  # longer packs are digested over three samples
SAMPLE = 204800


def body_digest(data):
    """MD5 of a pack's body, as the header stores it."""
    if len(data) <= WHOLE_DIGEST_LIMIT:
        sampled = data[HEADER:]
    else:
        half = len(data) // 2
        sampled = data[HEADER:HEADER + SAMPLE] + data[half:half + SAMPLE] + data[len(data) - SAMPLE:]
    return hashlib.md5(sampled).hexdigest()


def make_pack(files, version=1, pack_format=300, ua=1):
    """files: list of (name, bytes). Returns the pack's bytes."""
    entries, area, offset = [], b'', 0
    for name, content in files:
        entries.append({'n': name, 'p': offset, 'l': len(content)})
        area += content
        offset += len(content)
    head = json.dumps({'ua': ua, 'files': entries}, separators=(',', ':')).encode('utf-8')
    data = b'RS' + struct.pack('<iii', version, pack_format, len(head)) + b'0' * 32 + head + area
    return data[:14] + body_digest(data).encode('ascii') + data[HEADER:]


def read_pack(data):
    """(version, pack format, [(name, offset, length)], data area offset)."""
    if data[:2] != b'RS' or len(data) < HEADER:
        raise ValueError('not a resource pack')
    version, pack_format, head_length = struct.unpack('<iii', data[2:14])
    head = json.loads(data[HEADER:HEADER + head_length].split(b'\0')[0].decode('utf-8'))
    files = [(f['n'], f['p'], f['l']) for f in head.get('files', [])]
    return version, pack_format, files, HEADER + head_length


def text_value(value):
    if isinstance(value, bool):
        return 'true' if value else 'false'
    if isinstance(value, (int, float)):
        return str(value)
    if isinstance(value, str):
        return json.dumps(value, ensure_ascii=False)
    raise ValueError('unsupported value %r' % (value,))


def text_fields(obj, indent=''):
    """Protobuf text of an object whose keys are field names."""
    out = []
    for key, value in obj.items():
        for item in (value if isinstance(value, list) else [value]):
            if isinstance(item, dict):
                out.append('%s%s {' % (indent, key))
                out.extend(text_fields(item, indent + '  '))
                out.append('%s}' % indent)
            else:
                out.append('%s%s: %s' % (indent, key, text_value(item)))
    return out


def scene_text(scene):
    lines = []
    if 'head' in scene:
        lines.append('head {')
        lines.extend(text_fields(scene['head'], '  '))
        lines.append('}')
    for level in scene.get('levels', []):
        pairs = level.items() if isinstance(level, dict) else level
        lines.append('level {')
        for style_id, ids in pairs:
            lines.append('  cell {')
            lines.append('    style_id: %d' % int(style_id))
            for draw_id in ids:
                lines.append('    draw_id: %d' % draw_id)
            lines.append('  }')
        lines.append('}')
    if 'body' in scene:
        lines.append('body {')
        lines.extend(text_fields(scene['body'], '  '))
        lines.append('}')
    return '\n'.join(lines) + '\n'


def colour(text):
    """"#RRGGBB" as a style colour: opaque, red in the low byte."""
    v = int(text.lstrip('#'), 16)
    return 0xFF000000 | ((v & 0xFF) << 16) | (v & 0xFF00) | ((v >> 16) & 0xFF)


def rgb(text):
    v = int(text.lstrip('#'), 16)
    return ((v >> 16) & 0xFF, (v >> 8) & 0xFF, v & 0xFF)


def png(width, height, pixel):
    """An RGBA PNG; pixel(x, y) gives (r, g, b, a)."""
    rows = b''.join(b'\0' + bytes(c for x in range(width) for c in pixel(x, y)) for y in range(height))

    def chunk(kind, data):
        return struct.pack('>I', len(data)) + kind + data + struct.pack('>I', zlib.crc32(kind + data) & 0xFFFFFFFF)
    return (b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', width, height, 8, 6, 0, 0, 0)) +
            chunk(b'IDAT', zlib.compress(rows)) + chunk(b'IEND', b''))


def label_font(font):
    """The label font's text style (draw id 50000)."""
    return {'draw_id': 50000, 'value5': font['size'], 'value2': colour(font['colour']),
            'value3': colour(font.get('halo', '#FFFFFF')), 'value6': font.get('halo_width', 0),
            'value7': font.get('weight', 0)}


def pack_scene(pack):
    """The scene of a style pack. Draw ids: lines 10000 + class x 10 + band,
    areas 20000 + kind, info-bar borders 25000 + style ("bar_borders": colour, width; no
    fill), buildings 30000 + code, POI icons 40000 + category, the dynamic map's mark
    icons 47000 + n under their own style ids ("marks": kind, colour, size), the
    label font ("font": size, colour, halo, halo_width, weight) 50000 in every style,
    the walking layers' fonts 51000 + n under their own style ids."""
    body = {'line': [], 'polygon': [], 'polygon3d': [], 'point': []}
    bands = pack['road_bands']
    for cls, road in sorted(pack['roads'].items(), key=lambda kv: int(kv[0])):
        for band, width in enumerate(road['widths']):
            body['line'].append({'draw_id': 10000 + int(cls) * 10 + band, 'flag12': True, 'value5': width,
                                 'color': colour(road['colour'])})
    for kind, area in sorted(pack['areas'].items(), key=lambda kv: int(kv[0])):
        body['polygon'].append({'draw_id': 20000 + int(kind), 'value2': colour(area['colour'])})
    borders = pack.get('bar_borders', {})
    for sid, b in sorted(borders.items(), key=lambda kv: int(kv[0])):
        body['polygon'].append({'draw_id': 25000 + int(sid), 'value3': colour(b['colour']), 'value4': b['width']})
    for code, b in sorted(pack['buildings'].items(), key=lambda kv: int(kv[0])):
        body['polygon3d'].append({'draw_id': 30000 + int(code), 'value8': colour(b['wall']),
                                  'value7': colour(b['roof']), 'value6': colour(b['outline'])})
    for cat in sorted(pack['pois'], key=int):
        body['point'].append({'draw_id': 40000 + int(cat), 'image': 'poi_%s' % cat})
    marks = sorted(pack.get('marks', {}), key=int)
    for i, sid in enumerate(marks):
        body['point'].append({'draw_id': 47000 + i, 'image': 'mark_%s' % sid})
    font = pack.get('font')
    if font:
        # One font for every label style: POI names, road and area names.
        body['text'] = [label_font(font)]
    # The walking layers' label fonts (route road names) by their own style ids.
    walk_fonts = sorted(pack.get('walk', {}).get('fonts', {}).items(), key=lambda kv: int(kv[0]))
    for i, (fid, f) in enumerate(walk_fonts):
        body.setdefault('text', []).append({
            'draw_id': 51000 + i, 'value5': f['size'], 'value2': colour(f['colour']),
            'value3': colour(f.get('halo', '#FFFFFF')), 'value6': f.get('halo_width', 0),
            'value7': f.get('weight', 0)})
    traffic = pack.get('traffic', {})
    for sid, t in sorted(traffic.items(), key=lambda kv: int(kv[0])):
        line = {'draw_id': 60000 + int(sid) % 10000, 'color': colour(t['colour']), 'image2': 'traffic_%s' % sid}
        if 'width' in t:
            # A capped line of that width in the colour (the texture stays unused).
            line.update({'flag12': True, 'value5': t['width']})
        body['line'].append(line)
    levels = []
    for level in range(1, pack['levels'] + 1):
        cells = {}
        for sid in traffic:
            cells[int(sid)] = [60000 + int(sid) % 10000]
        for cls in pack['roads']:
            band = next(i for i, (lo, hi) in enumerate(bands) if lo <= level <= hi or i == len(bands) - 1)
            cells.setdefault(int(cls), []).append(10000 + int(cls) * 10 + band)
        for kind in pack['areas']:
            cells.setdefault(int(kind), []).append(20000 + int(kind))
        for sid in borders:
            cells.setdefault(int(sid), []).append(25000 + int(sid))
        for code in pack['buildings']:
            cells.setdefault(int(code), []).append(30000 + int(code))
        for cat in pack['pois']:
            cells.setdefault(int(cat), []).append(40000 + int(cat))
        for i, sid in enumerate(marks):
            cells.setdefault(int(sid), []).append(47000 + i)
        if font:
            for k in cells:
                cells[k].append(50000)
        for i, (fid, _) in enumerate(walk_fonts):
            cells.setdefault(int(fid), []).append(51000 + i)
        levels.append([[k, cells[k]] for k in sorted(cells)])
    head = {'background': colour(pack['background']),
            'level_background': [colour(pack['background'])] * pack['levels']}
    return {'head': head, 'levels': levels, 'body': body}


def jpeg(width, height, c):
    """A JPEG of one colour (cjpeg of a PPM)."""
    ppm = b'P6 %d %d 255\n' % (width, height) + bytes(c) * (width * height)
    return subprocess.run(['cjpeg', '-quality', '95'], input=ppm, capture_output=True, check=True).stdout


def poi_icons(pack):
    """(name, PNG bytes) of the POI icons: a disc of the category's colour in a white ring."""
    files = []
    n = pack.get('icon_size', 16)
    for cat, poi in sorted(pack['pois'].items(), key=lambda kv: int(kv[0])):
        c = rgb(poi['colour'])

        def icon(x, y, c=c):
            d = ((x + 0.5 - n / 2) ** 2 + (y + 0.5 - n / 2) ** 2) ** 0.5
            if d <= n / 2 - 2:
                return c + (255,)
            return (255, 255, 255, 255) if d <= n / 2 else (0, 0, 0, 0)
        files.append(('poi_%s.png' % cat, png(n, n, icon)))
    return files


def pack_images(pack):
    """(name, PNG bytes) of a style pack's images."""
    white = png(8, 8, lambda x, y: (255, 255, 255, 255))
    a, b = rgb(pack['grid'][0]), rgb(pack['grid'][1])
    grid = png(16, 16, lambda x, y: a + (255,) if (x // 8 + y // 8) % 2 == 0 else b + (255,))
    files = [('background_grid.png', grid)]
    files += [(name, white) for name in ('road.png', 'roadhalo.png', 'roadhat.png', 'roadhalohat.png')]
    files += poi_icons(pack)
    for sid, m in sorted(pack.get('marks', {}).items(), key=lambda kv: int(kv[0])):
        files.append(('mark_%s.png' % sid, walk_icon(m.get('kind', 'disc'), rgb(m['colour']), m.get('size', 16))))
    for sid, t in sorted(pack.get('traffic', {}).items(), key=lambda kv: int(kv[0])):
        c = rgb(t['colour'])
        files.append(('traffic_%s.png' % sid, png(8, 8, lambda x, y, c=c: c + (255,))))
    files += walk_files(pack.get('walk'))
    if 'satellite_empty' in pack:
        files.append(('SatEmptyMap.jpeg', jpeg(16, 16, rgb(pack['satellite_empty']))))
    files.append(('map.dat', json.dumps({'name': pack.get('name', '')}).encode('utf-8')))
    return files


def walk_icon(kind, c, n, alpha=255):
    """One icon picture: a disc, a ring, a square board, an arrow, a pointer, a needle or a plain square
    (of alpha)."""
    def pixel(x, y):
        cx, cy = x + 0.5 - n / 2, y + 0.5 - n / 2
        if kind == 'disc':
            d = (cx * cx + cy * cy) ** 0.5
            return c + (255,) if d <= n / 2 - 2 else ((255, 255, 255, 255) if d <= n / 2 else (0, 0, 0, 0))
        if kind == 'ring':
            # A rim n / 16 wide (2 pixels at least), clear inside.
            d = (cx * cx + cy * cy) ** 0.5
            return c + (255,) if n / 2 - max(2, n / 16) <= d <= n / 2 else (0, 0, 0, 0)
        if kind == 'board':
            edge = x < 2 or y < 2 or x >= n - 2 or y >= n - 2
            return (255, 255, 255, 255) if edge else c + (255,)
        if kind == 'arrow':
            return c + (255,) if abs(cx) <= (cy + n / 2) / 2 else (0, 0, 0, 0)
        if kind == 'pointer':
            # A small arrow head at the top edge, clear elsewhere.
            return c + (255,) if y < n / 4 and abs(cx) <= y * 0.8 else (0, 0, 0, 0)
        if kind == 'clear':
            return (0, 0, 0, 0)
        if kind == 'needle':
            # A white bar, its top third (the tip) in the colour.
            if abs(cx) > n / 12:
                return (0, 0, 0, 0)
            return c + (255,) if y < n / 3 else (255, 255, 255, 255)
        return c + (alpha,)
    return png(n, n, pixel)


def walk_files(walk):
    """The extension tables of the walking layers (\"walk\" of a pack):
    point.sty (ids 1 up to the largest point, each naming its picture in
    imgres.cfg), line.sty (ids 60 up to the largest line, contiguous; ids the
    pack leaves out are clear and 0 wide), surface.sty (empty), font.sty (the
    label fonts by style id)."""
    if not walk:
        return []
    files, imgres, sources = [], [], {}
    points = walk.get('points', {})
    for pid, p in sorted(points.items(), key=lambda kv: int(kv[0])):
        name = 'walk_%s.png' % pid
        sources[int(pid)] = len(imgres) + 1
        imgres.append({'id': len(imgres) + 1, 'src': '/' + name})
        files.append((name, walk_icon(p.get('kind', 'square'), rgb(p['colour']), p.get('size', 8),
                                      round(255 * p.get('opacity', 1.0)))))
    top = max([int(k) for k in points] or [0])
    point_sty = [{'id': i, 'srcID': sources.get(i, 0)} for i in range(1, top + 1)]
    lines = walk.get('lines', {})
    top = max([int(k) for k in lines] or [59])
    line_sty = []
    for i in range(60, top + 1):
        line = lines.get(str(i))
        r, g, b = rgb(line['colour']) if line else (0, 0, 0)
        line_sty.append({'id': i, 'r': r, 'g': g, 'b': b, 'weight': line['width'] if line else 0, 'endcap': 0,
                         'opacity': line.get('opacity', 1.0) if line else 0.0, 'startArrow': 0, 'endArrow': 0,
                         'dashstyle': line.get('texture', 0) if line else 0})
    fonts = [{'id': int(fid), 'size': f['size'], 'color': f['colour'].lstrip('#'),
              'halocolor': f.get('halo', '#FFFFFF').lstrip('#'),
              'halowidth': f.get('halo_width', 0), 'weight': f.get('weight', 0)}
             for fid, f in sorted(walk.get('fonts', {}).items(), key=lambda kv: int(kv[0]))]
    for name, value in (('point.sty', point_sty), ('imgres.cfg', imgres), ('line.sty', line_sty),
                        ('surface.sty', []), ('font.sty', fonts)):
        files.append((name, json.dumps(value, separators=(',', ':')).encode('utf-8')))
    return files


def indoor_scene(pack):
    """The indoor style: the pack's areas as floor and shell surfaces (a 2 px
    grey border) and its buildings as rooms, under the same style ids as in
    the map style, at every level; style 1 also a grey line (draw id 1); the
    indoor POI labels' icons and font under styles 100 + category."""
    body = {'line': [{'draw_id': 1, 'color': 0xFF808080}], 'polygon': [], 'polygon3d': []}
    cells = {1: [1]}
    for kind, area in sorted(pack['areas'].items(), key=lambda kv: int(kv[0])):
        body['polygon'].append({'draw_id': 20000 + int(kind), 'value2': colour(area['colour']),
                                'value3': colour('#8C8C8C'), 'value4': 2})
        cells.setdefault(int(kind), []).append(20000 + int(kind))
    for code, b in sorted(pack['buildings'].items(), key=lambda kv: int(kv[0])):
        body['polygon3d'].append({'draw_id': 30000 + int(code), 'value8': colour(b['wall']),
                                  'value7': colour(b['roof']), 'value6': colour(b['outline'])})
        cells.setdefault(int(code), []).append(30000 + int(code))
    # Indoor POI labels: style 100 + category, its icon and the label font;
    # style 199 an adaptive (nine-grid) icon.
    font = pack.get('font')
    body['point'] = [{'draw_id': 40000 + int(cat), 'image': 'poi_%s' % cat} for cat in sorted(pack['pois'], key=int)]
    body['point'].append({'draw_id': 40099, 'image': 'poi_%s' % min(pack['pois'], key=int), 'nine_grid_stretch': 1,
                          'nine_grid': {'left': 4, 'top': 4, 'right': 4, 'bottom': 4}})
    for cat in pack['pois']:
        cells[100 + int(cat)] = [40000 + int(cat)]
    cells[199] = [40099]
    if font:
        body['text'] = [label_font(font)]
        for k in list(cells):
            if k >= 100:
                cells[k].append(50000)
    levels = [[[k, cells[k]] for k in sorted(cells)] for _ in range(pack['levels'])]
    return {'head': {}, 'levels': levels, 'body': body}


def encode_scene(scene, protoc, proto_dir):
    return subprocess.run([protoc, '--encode=pb.vevedu.vectorstyle.SceneMessage', '-I', proto_dir,
                           'vectorstyle.proto'], input=scene_text(scene).encode('utf-8'),
                          stdout=subprocess.PIPE, check=True).stdout


def build_pack(pack_path, out, protoc, proto_dir, root=False):
    with open(pack_path, 'r', encoding='utf-8') as f:
        pack = json.load(f)
    top = out
    if root:
        out = os.path.join(top, 'mode_1')
    os.makedirs(out, exist_ok=True)
    scene = pack_scene(pack)
    with open(os.path.join(out, 'map.sty.json'), 'w', encoding='utf-8') as f:
        json.dump(scene, f)
    with open(os.path.join(out, 'map.sty'), 'wb') as f:
        f.write(encode_scene(scene, protoc, proto_dir))
    with open(os.path.join(out, 'map.rs'), 'wb') as f:
        f.write(make_pack(pack_images(pack)))
    if not root:
        return
    indoor = os.path.join(top, 'indoor')
    os.makedirs(indoor, exist_ok=True)
    with open(os.path.join(indoor, 'baseindoormap.sty'), 'wb') as f:
        f.write(encode_scene(indoor_scene(pack), protoc, proto_dir))
    with open(os.path.join(indoor, 'ResPackIndoorMap.rs'), 'wb') as f:
        f.write(make_pack([('in.dat', b'indoor')] + poi_icons(pack), pack_format=1))
    with open(os.path.join(top, 'Universal.rs'), 'wb') as f:
        f.write(make_pack([('u.dat', b'universal')]))


def option(args, name, default):
    if name in args:
        i = args.index(name)
        value = args[i + 1]
        del args[i:i + 2]
        return value
    return default


def main(argv):
    if len(argv) < 3:
        sys.stderr.write(__doc__)
        return 2
    command, args = argv[1], argv[2:]
    if command == 'pack':
        version = int(option(args, '--version', '1'), 0)
        pack_format = int(option(args, '--format', '300'), 0)
        ua = int(option(args, '--ua', '1'), 0)
        out, files = args[0], []
        for spec in args[1:]:
            name, _, path = spec.partition('=') if '=' in spec else (os.path.basename(spec), '', spec)
            with open(path, 'rb') as f:
                files.append((name, f.read()))
        with open(out, 'wb') as f:
            f.write(make_pack(files, version, pack_format, ua))
        return 0
    if command == 'unpack':
        out_dir = option(args, '--out', None)
        with open(args[0], 'rb') as f:
            data = f.read()
        version, pack_format, files, area = read_pack(data)
        print('version %d format %d' % (version, pack_format))
        for name, offset, length in files:
            print('%s %d %d' % (name, offset, length))
            if out_dir:
                target = os.path.join(out_dir, os.path.basename(name))
                with open(target, 'wb') as f:
                    f.write(data[area + offset:area + offset + length])
        return 0
    if command == 'build':
        protoc = option(args, '--protoc', 'protoc')
        here = os.path.dirname(os.path.abspath(__file__))
        proto_dir = option(args, '--proto-dir', os.path.join(here, '..', '..', 'src', 'app', 'map', 'protocol', 'proto'))
        root = '--root' in args
        if root:
            args.remove('--root')
        build_pack(args[0], args[1], protoc, proto_dir, root)
        return 0
    if command == 'sty':
        with open(args[0], 'r', encoding='utf-8') as f:
            sys.stdout.write(scene_text(json.load(f)))
        return 0
    sys.stderr.write(__doc__)
    return 2


if __name__ == '__main__':
    sys.exit(main(sys.argv))
