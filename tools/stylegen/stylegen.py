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
import sys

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
    if command == 'sty':
        with open(args[0], 'r', encoding='utf-8') as f:
            sys.stdout.write(scene_text(json.load(f)))
        return 0
    sys.stderr.write(__doc__)
    return 2


if __name__ == '__main__':
    sys.exit(main(sys.argv))
