#!/usr/bin/env python3
"""Reads the walking recorders' files back with standard tools, as a server would.

  read_back.py track FILE KEYHEX   -> JSON {"plain": n, "version", "type", "session", "kind", "n", "items": [...]}
  read_back.py record FILE KEYHEX  -> the decrypted JSON text of a trip record

The track file is DES-ECB over the whole image; the record file is the Base64
text of DES-ECB over the JSON text, zero-padded to whole blocks.
"""
import base64
import json
import struct
import subprocess
import sys

ITEM = struct.Struct('<IiiiHHiihHhHBBBBiiiBBii')


def des_decrypt(data, keyhex):
    cmd = ['openssl', 'enc', '-d', '-des-ecb', '-nopad', '-K', keyhex, '-provider', 'legacy', '-provider', 'default']
    return subprocess.run(cmd, input=data, capture_output=True, check=True).stdout


def track(path, keyhex):
    plain = des_decrypt(open(path, 'rb').read(), keyhex)
    version, navi_type, session, kind, n = struct.unpack('<I28xI40sII', plain[:84])
    names = ('time', 'y', 'x', 'accuracy', 'speed', 'direction', 'matched_y', 'matched_x', 'altitude',
             'match_distance', 'heading', 'plan_time', 'match_value', 'extra_value', 'location_type', 'yaw_flag',
             'second_y', 'second_x', 'second_accuracy', 'navi_mode', 'match_status', 'client_add', 'server_add')
    items = [dict(zip(names, ITEM.unpack_from(plain, 84 + 62 * i))) for i in range(n)]
    out = {'plain': len(plain), 'version': version, 'type': navi_type,
           'session': session.hex(), 'kind': kind, 'n': n, 'items': items}
    print(json.dumps(out))


def record(path, keyhex):
    plain = des_decrypt(base64.b64decode(open(path, 'rb').read(), validate=True), keyhex)
    print(plain.rstrip(b'\0').decode('utf-8'))


if __name__ == '__main__':
    assert ITEM.size == 62
    {'track': track, 'record': record}[sys.argv[1]](sys.argv[2], sys.argv[3])
