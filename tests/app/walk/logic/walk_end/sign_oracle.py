#!/usr/bin/env python3
"""Signs an operation text as the operation service checks it.

  sign_oracle.py TOKEN DESKEY [SERVERTIME]  < JSON list of [key, value]
prints JSON {"text", "sign", "des", "key"}: text = key=quote(value) joined
by "&"; sign = md5(text + "&token=" + TOKEN); des = quote(base64(DES-ECB of
text, zero-padded to whole blocks)). With SERVERTIME the DES key is DESKEY
with its 2nd and 7th characters replaced by the 5th-last and 3rd-last of it.
"""
import base64
import hashlib
import json
import subprocess
import sys
import urllib.parse


def main():
    token, key = sys.argv[1], sys.argv[2]
    if len(sys.argv) > 3:
        st = sys.argv[3]
        key = key[0] + st[-5] + key[2:6] + st[-3] + key[7]
    pairs = json.load(sys.stdin)
    text = '&'.join(k + '=' + urllib.parse.quote(v, safe='') for k, v in pairs)
    data = text.encode('utf-8')
    data += b'\0' * (-len(data) % 8)
    cmd = ['openssl', 'enc', '-des-ecb', '-nopad', '-K', key.encode('latin-1').hex(),
           '-provider', 'legacy', '-provider', 'default']
    cipher = subprocess.run(cmd, input=data, capture_output=True, check=True).stdout
    out = {'text': text,
           'sign': hashlib.md5((text + '&token=' + token).encode('utf-8')).hexdigest(),
           'des': urllib.parse.quote(base64.b64encode(cipher).decode(), safe=''),
           'key': key}
    print(json.dumps(out))


if __name__ == '__main__':
    main()
