#!/usr/bin/env bash
# Writes the seed corpus of every fuzz harness into OUT/<harness>/ (default
# build-fuzz/seeds), from the project's fixtures and a few hand-made inputs.
# Needs protoc, gzip, zip and python3 (scripts/install-deps.sh).
set -euo pipefail
TOP=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
OUT=${1:-$TOP/build-fuzz/seeds}
rm -rf "$OUT"
mkdir -p "$OUT"
cd "$OUT"

# Tile messages: the protocol fixtures, encoded.
PROTO=$TOP/src/app/map/protocol/proto
DATA=$TOP/tests/app/map/protocol/data
mkdir -p tile_message
for fx in "tile|pb.vevedu.vectordata.BlockUnitMessage|vectordata.proto" \
          "names|pb.vevedu.vectordata.AllNameMessage|vectordata.proto" \
          "package_header|pb.vevedu.vectordata.PackageHeader|vectordata.proto" \
          "rephead|nano.RepHead|rephead.proto"; do
  IFS='|' read -r name message proto <<<"$fx"
  protoc --encode="$message" -I "$PROTO" "$proto" <"$DATA/$name.txtpb" >"tile_message/$name.bin"
done

# Remaining wire messages: their protocol fixtures, encoded.
mkdir -p wire_message
for fx in "dynamic_result|DynamicResultMessage|basemap.proto" \
          "style_scene|pb.vevedu.vectorstyle.SceneMessage|vectorstyle.proto" \
          "style_container|pb.vevedu.vectorstyle.ContainerMessage|vectorstyle.proto" \
          "unver_block_unit|pb.vevedu.unverdata.BlockUnitMessage|unverdata.proto" \
          "bar|Bar|bar.proto" "bar_poiinfo|Bar.Poiinfo|bar.proto" "poibarinfo|PoiBarinfo|bar.proto" \
          "offline_version|OfflineVersion|offlineversion.proto" "des_ext|DesExt|misc.proto" \
          "material_sdk|MaterialSdk|misc.proto" "sync|Sync|search.proto"; do
  IFS='|' read -r name message proto <<<"$fx"
  protoc --encode="$message" -I "$PROTO" "$proto" <"$DATA/$name.txtpb" >"wire_message/$name.bin"
done

# Style files: the protocol fixture, and a scene of every list made by stylegen.
mkdir -p style_scene
cp wire_message/style_scene.bin style_scene/fixture.bin
cat >style_scene.json <<'JSON'
{"head": {"version": 2, "background": 255, "level_background": [1, 2], "name": "mode_3/night.sty"},
 "levels": [{"1": [1, 4]}, [[1, [3]], [1, [4294967295, 6]], [2, [5]]]],
 "body": {"point": [{"draw_id": 1, "image": "icon", "nine_grid": {"left": 1}, "scale": 150},
                    {"draw_id": 9, "animation": "g"}],
          "text": [{"draw_id": 2, "value5": 3}], "arrow": [{"draw_id": 3, "image": "arrow"}],
          "line": [{"draw_id": 4, "image": "a", "image2": "b"}, {"draw_id": -3}],
          "polygon": [{"draw_id": 5, "water": {"image": "w"}, "texture": {"image": "t"}}],
          "polygon3d": [{"draw_id": 6, "image": "i"}]}}
JSON
python3 "$TOP/tools/stylegen/stylegen.py" sty style_scene.json |
  protoc --encode=pb.vevedu.vectorstyle.SceneMessage -I "$PROTO" vectorstyle.proto >style_scene/every_list.bin
rm style_scene.json

python3 - "$TOP" <<'EOF'
import hashlib, io, os, struct, sys, zipfile, zlib, gzip
top = sys.argv[1]

def put(harness, name, data):
    os.makedirs(harness, exist_ok=True)
    with open(os.path.join(harness, name), 'wb') as f:
        f.write(data if isinstance(data, bytes) else data.encode('utf-8'))

fixture = open(os.path.join(top, 'tests/app/map/protocol/data/tile.txtpb'), 'rb').read()

# XML
put('xml', 'decl', '<?xml version="1.0" encoding="UTF-8"?>\n<a x="1" y=\'2\'><b>text</b><!-- note --><c/></a>')
put('xml', 'nested', '<root><item id="7" name="\u5317\u4eac"><sub>one</sub>two<e/></item></root>')
put('xml', 'broken', '<a><b x="1></a')
put('xml', 'decls', '<!DOCTYPE x><?pi data?><x a=b>t</x><y/>')

# gzip and zlib: members of fixture text, a two-member body, a zlib stream.
put('gzip', 'member', gzip.compress(fixture))
put('gzip', 'two_members', gzip.compress(b'first part ') + gzip.compress(b'second part'))
put('gzip', 'zlib', zlib.compress(fixture[:2000]))
put('gzip', 'plain', b'not compressed at all')
put('gzip', 'empty_member', gzip.compress(b''))

# zip archives: plain files and folders, and names that try to leave.
def archive(entries):
    buf = io.BytesIO()
    with zipfile.ZipFile(buf, 'w') as z:
        for name, data, attr, method in entries:
            info = zipfile.ZipInfo(name)
            info.compress_type = method
            info.create_system = 3
            info.external_attr = attr << 16
            z.writestr(info, data)
    return buf.getvalue()
D, S = zipfile.ZIP_DEFLATED, zipfile.ZIP_STORED
put('zip_extract', 'files', archive([('a.txt', b'alpha', 0o100644, D), ('dir/', b'', 0o040755, S),
                                     ('dir/b.bin', fixture[:500], 0o100644, D), ('c', b'', 0o100644, S)]))
put('zip_extract', 'dotdot', archive([('ok.txt', b'x', 0o100644, S), ('../escape.txt', b'y', 0o100644, S)]))
put('zip_extract', 'absolute', archive([('/tmp/abs.txt', b'y', 0o100644, S)]))
put('zip_extract', 'link', archive([('l', b'/etc', 0o120777, S), ('l/passwd', b'z', 0o100644, S)]))
put('zip_extract', 'inner_dotdot', archive([('a/../../b.txt', b'y', 0o100644, D)]))

# Binary patches: [old length, 2 bytes LE][old][zlib-wrapped patch].
def num(v):
    m = abs(v)
    return struct.pack('<I', m | (0x80000000 if v < 0 else 0))
def patch(old, new, ctrl, diff, extra):
    c = b''.join(num(x) + num(y) + num(z) for x, y, z in ctrl)
    body = struct.pack('<5I', len(old), len(new), len(c), len(diff), len(extra)) + c + diff + extra
    return struct.pack('<H', len(old)) + old + zlib.compress(body)
old = b'the quick brown fox jumps over the lazy dog'
new = b'the quick red fox jumps over the lazy cat!!'
diff = bytes((n - o) & 0xFF for n, o in zip(new, old))
put('bin_patch', 'same_length', patch(old, new, [(len(new), 0, 0)], diff, b''))
put('bin_patch', 'extra_only', patch(old, b'brand new text', [(0, 14, 0)], b'', b'brand new text'))
put('bin_patch', 'mixed', patch(old, old[:10] + b'INSERTED' + old[10:],
                               [(10, 8, 0), (len(old) - 10, 0, 0)], bytes(len(old)), b'INSERTED'))

# base64 and UTF-8
put('base64_utf8', 'base64', 'aGVsbG8gd29ybGQ=')
put('base64_utf8', 'cjk', '\u5317\u4eac\u5e02 \U0001F600 caf\u00e9')
put('base64_utf8', 'invalid_utf8', b'\xc3\x28 \xed\xa0\x80 \xf4\x90\x80\x80 \xff')
put('base64_utf8', 'wrapped', 'YWJj\nZGVm\r\nZ2g')

# bundle JSON
put('bundle_json', 'kinds', '{"zoom":18,"night":true,"scale":0.125,"name":"\\u00e9t\u00e9","o":{"k":false},'
                            '"d":[1,2.5],"s":["x","y"],"b":[{"a":1},{}],"n":null}')
put('bundle_json', 'huge', '{"a":1e999,"d":[1e999,-2,3e-400],"big":123456789012345678901}')
put('bundle_json', 'nested', '{"a":{"b":{"c":{"d":[[1],[2]],"e":[1,"x"]}}}}')

# scrambler and id codec
put('scrambler_id', 'text', 'poi=\u5317\u4eac&uid=1234')
put('scrambler_id', 'id', '0123456789abcdef01234567')
put('scrambler_id', 'short', 'a')

# pair-membership files: the body; the harness adds length and digest.
def bitmap(values):
    values = sorted(set(values))
    groups = {}
    for v in values:
        groups.setdefault(v >> 16, []).append(v & 0xFFFF)
    keys = sorted(groups)
    out = struct.pack('<II', 12346, len(keys))
    for k in keys:
        out += struct.pack('<HH', k, len(groups[k]) - 1)
    offset = len(out) + 4 * len(keys)
    for k in keys:
        out += struct.pack('<I', offset)
        offset += 2 * len(groups[k])
    for k in keys:
        out += b''.join(struct.pack('<H', v) for v in groups[k])
    return out
def body(entries):
    b = b'\x5a' * 8 + struct.pack('<I', len(entries))
    for first, second, values in entries:
        bm = bitmap(values)
        b += struct.pack('<III', first, second, len(bm)) + bm
    return b
put('roaring_pair', 'two_sets', body([(1, 100, [25, 32, 70000]), (2, 200, [1, 2, 3, 4, 5])]))
put('roaring_pair', 'empty', body([]))
# Smart-level tables: (level, divisor, keys); keys 0 and 180 are the pairs of
# (0, 0) and (999, 999) at divisor 100.
put('smartlevel_table', 'levels', body([(15, 100, [0, 180]), (17, 10, [0]), (9, 0, [0])]))
put('smartlevel_table', 'raw_empty', b'R' + struct.pack('<I', 32))

# Grid file cache pairs: byte 0 the block limit - 1, u16 index and data
# lengths, the index, the data, then the journal (gridcheck.py's checksums).
sys.path.insert(0, os.path.join(top, 'tests', 'app', 'base', 'datastorage'))
import gridcheck
def grid_pair(records, entries, free=0):
    """records: (key, bytes), newest first; blocks in order, then free ones."""
    data, nexts, entry_nodes, b = b'', [], [], 0
    for key, value in records:
        need = (len(value) + 2107) // 2036
        blocks = list(range(b, b + need))
        b += need
        rest = value
        for i, blk in enumerate(blocks):
            nxt = blocks[i + 1] if i + 1 < need else -1
            nexts.append(nxt)
            kfield = key.encode('utf-16-le').ljust(64, b'\0')
            if i == 0:
                head = struct.pack('<BBHii', 0, 0, gridcheck.fold(value), nxt, 84)
                head += struct.pack('<iI', len(value), gridcheck.checksum(value)) + kfield
            else:
                head = struct.pack('<BBHii', 1, 0, 0, nxt, 12)
            room = 2048 - len(head)
            data += (head + rest[:room]).ljust(2048, b'\0')
            rest = rest[room:]
        entry_nodes.append((blocks[0], len(value), kfield))
    first_free = b if free else -1
    for i in range(free):
        nxt = b + 1 if i + 1 < free else -1
        nexts.append(nxt)
        data += struct.pack('<BBHii', 1, 1, 0, nxt, 12).ljust(2048, b'\0')
        b += 1
    data = struct.pack('<4i', 16, 2, b, first_free) + data
    index = struct.pack('<5i', 20, 2, entries, 0, entries - 1)
    for e in range(entries):
        first, length, kfield = entry_nodes[e] if e < len(entry_nodes) else (-1, 0, b'\0' * 64)
        index += struct.pack('<4i', e - 1, e + 1 if e + 1 < entries else -1, first, length) + kfield
    return index, data, nexts, first_free
def grid_journal(kind, entries, max_blocks, payload):
    head = struct.pack('<4I', kind, entries, max_blocks, len(payload))
    crc = zlib.crc32(payload, zlib.crc32(head)) & 0xFFFFFFFF
    return struct.pack('<I', 0x4C4E4A47) + head + struct.pack('<I', crc) + payload
def grid_seed(name, limit, index, data, journal=b''):
    put('grid_file_cache', name, bytes([limit - 1]) + struct.pack('<HH', len(index), len(data)) + index + data + journal)
recs = [('k1', bytes(range(256)) * 3), ('key two', b'x' * 1964), ('k3', b'abc'), ('long', bytes(5000))]
index, data, nexts, first_free = grid_pair(recs, 6, free=2)
blocks = len(nexts)
grid_seed('no_journal', 16, index, data)
grid_seed('open_journal', 16, index, data, grid_journal(0, 6, 16, b''))
picture = struct.pack('<iiI', blocks, first_free, zlib.crc32(index) & 0xFFFFFFFF)
picture += b''.join(struct.pack('<i', n) for n in nexts)
grid_seed('clean_journal', 16, index, data, grid_journal(2, 6, 16, picture))
redo = struct.pack('<BxxxII', 0, 0, 20) + index[:20] + struct.pack('<BxxxII', 1, 0, 16) + data[:16]
grid_seed('redo_journal', 16, index, data, grid_journal(1, 6, 16, redo))
bad = bytearray(data)
bad[16 + 84 + 10] ^= 1
grid_seed('damaged_record', 16, index, bytes(bad))
index1, data1, _, _ = grid_pair([('only', b'v')], 2)
grid_seed('small', 2, index1, data1)

# SQL names: UTF-16LE units.
for name, text in [('plain', 'roads'), ('quotes', 'x"; drop table keep; --'), ('cjk', '\u5317\u4eac "t"')]:
    put('sql_names', name, text.encode('utf-16-le'))
put('sql_names', 'lone_surrogate', b'x\x00\x00\xd8')

# Resource packs (stylegen's writer): two files, an empty table, a repeated
# name, an element without length, and a head that claims more than the file.
sys.path.insert(0, os.path.join(top, 'tools/stylegen'))
import stylegen
put('style_pack', 'two_files', stylegen.make_pack([('a.png', b'\x89PNG....'), ('t.xml', b'<x/>')], 3))
put('style_pack', 'empty', stylegen.make_pack([]))
put('style_pack', 'repeated', stylegen.make_pack([('a', b'12'), ('a', b'345')]))
head = b'{"ua":1,"files":[{"n":"a","p":0,"l":4},{"n":"b","p":4},{"n":"c","p":4,"l":2},{"n":"d","p":2,"l":99}]}'
put('style_pack', 'odd_elements', b'RS' + struct.pack('<iii', 1, 300, len(head)) + b'0' * 32 + head + b'abcdef')
put('style_pack', 'long_head', b'RS' + struct.pack('<iii', 1, 300, 0x7FFFFFF0) + b'0' * 32 + b'{"ua":1}')

# Extension texts of a map pack, split at 0xFF bytes.
ext = [b'[{"id":1,"srcID":5,"width":3},{"id":2}]',
       b'[{"id":1,"r":255,"g":0,"b":0,"opacity":0.5},{"id":2,"g":255}]',
       b'[{"id":5,"src":"/a.png"},{"src":"/b.png"}]',
       b'[{"id":1,"r":1,"opacity":1,"img":"s.png"},{"id":4}]',
       b'[{"id":9,"sceneName":"park","blackList":[1,2],"whiteList":[3]}]',
       b'[{"id":2,"obj":"/m.obj","mtl":"/m.mtl"}]',
       b'[{"id":3,"point_id":4,"ox":2}]',
       b'[{"id":7,"size":12,"color":"00FF00","halocolor":"FF000080"}]',
       b'{"version":1,"patterns":[{"id":1,"pattern":"p"},{"id":2,"pattern":"q","version":2}]}',
       b'v 0 0 0', b'newmtl a']
put('style_extension', 'every_file', b'\xff'.join(ext))
put('style_extension', 'required_only', b'\xff'.join(ext[:3]))
put('style_extension', 'broken_line', b'\xff'.join([ext[0], b'[{"r":', ext[2]]))
EOF

# Walk plans for the route builder: every plan of the route-building suite
# and a short serpentine, from tools/walkplan/make_walkplan.py.
mkdir -p walk_plan_build
WALKPLANS=$TOP/tests/app/walk/guidance/route_plan/src/online/data/plans.py
for plan in one_leg mercator two_legs indoor indoor_second_fails shape8 link_past_points link_backwards \
            cross_at_count short_second_shape option_without_ends; do
  python3 "$TOP/tools/walkplan/make_walkplan.py" "walk_plan_build/$plan.bin" "$WALKPLANS" --plan "$plan"
done
python3 "$TOP/tools/walkplan/make_walkplan.py" walk_plan_build/serpentine.bin --serpentine 2 --steps 40
python3 "$TOP/tools/walkservice/walkservice.py" --route Start End --out walk_plan_build/service_corner.bin \
  --graph "$TOP/tests/app/walk/guidance/route_plan/src/online/data/corner_graph.json"

# 3D models: the OBJ fixtures with their materials after a NUL, and the
# binary fixtures of make_models.py (less the two large ones).
MODELS=$TOP/tests/app/map/basemap/common/Model
mkdir -p obj_model custom_model
for obj in "$MODELS"/data/*.obj; do
  name=$(basename "$obj" .obj)
  { cat "$obj"; printf '\0'; cat "$MODELS/data/$name.mtl" 2>/dev/null || true; } >"obj_model/$name"
done
python3 "$MODELS/make_models.py" custom_model
rm -f custom_model/too_many_vertices.bin custom_model/big_weights.bin

# Voice code strings: the code column of the voice cases, as UTF-16LE.
python3 - "$TOP/tests/data/walk/voice_cases.tsv" <<'PYEOF'
import os, sys
os.makedirs('walk_voice_codes', exist_ok=True)
n = 0
for raw in open(sys.argv[1], encoding='utf-8'):
    raw = raw.rstrip('\n')
    if raw.startswith('#') or not raw.strip():
        continue
    with open('walk_voice_codes/case%02d' % n, 'wb') as f:
        f.write(raw.split('\t')[0].encode('utf-16-le'))
    n += 1
PYEOF

# Dynamic map replies: the dynamic map data fixtures, encoded.
mkdir -p dynamicmap_parse
cp wire_message/dynamic_result.bin dynamicmap_parse/protocol.bin
for fx in "$TOP"/tests/app/map/basemap/vmap/dynamicmap/data/*.txtpb; do
  protoc --encode=DynamicResultMessage -I "$PROTO" basemap.proto <"$fx" >"dynamicmap_parse/$(basename "$fx" .txtpb).bin"
done

# Dynamic map data bundles: JSON forms of host bundles.
mkdir -p dynamicmap_bundle
echo '{"scene":2,"ud":"u1","rs_rev":1,"rs_add":1,"poi_floor":"F2","qid":"q","show_force":1,"usermap_data":[{"usermap_type":13,"x":1,"y":2,"name":"abcdefghij"},{"usermap_type":24,"x":3,"y":4,"note":"100"},{"usermap_type":25,"x":5,"y":6}]}' >dynamicmap_bundle/user_marks.json
echo '{"scene":2,"imge_ext":[{"data":"\n\u0004\n\u0002b1","len":6},{"data":"xyz"}],"cb":1}' >dynamicmap_bundle/host_blocks.json

# Traffic replies: block replies of both layouts made by trafficgen (mode 0,
# 3 ids) and an events reply (mode 1).
mkdir -p traffic_reply
TXT=$DATA/traffic.txtpb
for layout in 1 2; do
  cat >traffic_scene.json <<JSON
{"layout": $layout, "tiles": [{"state": {"file": "$TXT"}, "shape": {"file": "$TXT", "zlib": true}},
 {"state": -1, "shape": 0}, {"state": {"file": "$TXT", "zlib": true}, "shape": -2}]}
JSON
  python3 "$TOP/tools/dataservice/trafficgen.py" reply --scene traffic_scene.json --out traffic_body.bin
  { printf '\x00\x02'; cat traffic_body.bin; } >"traffic_reply/layout$layout.bin"
done
rm -f traffic_scene.json traffic_body.bin
{ printf '\x01'; printf '%s' '{"result":"0","time":1,"city_code":"131","Interval":"5","content":[{"title":"a","des":"b","geo":"1|10,20","type":"2","style":1,"starttime":1,"endtime":2}]}'; } >traffic_reply/events.bin
