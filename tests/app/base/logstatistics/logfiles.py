#!/usr/bin/env python3
"""Reads usage-record files the way a server-side tool would.

  tmp PATH            one line per complete record: the hex of its UTF-8 text;
                      exit 2 when the file does not end with a complete record
  dat PATH...         one line per file: the hex of its inflated UTF-8 text
  stamp SECS PATH [SECS PATH...]
                      sets the access and modification times
  check PATTERN ROOT  for every folder under ROOT: "crashlog.tmp", when
                      present, holds only complete records and every ".dat"
                      inflates, and every text matches PATTERN (a regular
                      expression); prints "ok" or the first fault
"""
import os
import re
import struct
import sys
import zlib


def tmp_records(data):
    """(texts, complete): the records' texts up to the first bad one."""
    texts, at = [], 0
    while at < len(data):
        if at + 8 > len(data):
            return texts, False
        size, zsize = struct.unpack_from('<II', data, at)
        block = data[at + 8:at + 8 + zsize]
        if zsize < 1 or len(block) != zsize:
            return texts, False
        try:
            raw = zlib.decompress(block)
            text = raw.decode('utf-8')
        except (zlib.error, UnicodeDecodeError):
            return texts, False
        if len(raw) != size:
            return texts, False
        texts.append(text)
        at += 8 + zsize
    return texts, True


def dat_text(path):
    with open(path, 'rb') as f:
        return zlib.decompress(f.read()).decode('utf-8')


def check(pattern, root):
    for run in sorted(os.listdir(root)):
        folder = os.path.join(root, run)
        for name in sorted(os.listdir(folder)):
            path = os.path.join(folder, name)
            if name == 'crashlog.tmp':
                with open(path, 'rb') as f:
                    texts, complete = tmp_records(f.read())
                if not complete or not texts:
                    return '%s: tmp file incomplete after %d records' % (run, len(texts))
            elif name.endswith('.dat'):
                try:
                    texts = [dat_text(path)]
                except (OSError, zlib.error, UnicodeDecodeError) as e:
                    return '%s: %s does not inflate: %s' % (run, name, e)
            else:
                return '%s: unexpected file %s' % (run, name)
            for t in texts:
                if not pattern.fullmatch(t):
                    return '%s: %s holds %r' % (run, name, t[:80])
    return None


def main(argv):
    cmd = argv[1]
    if cmd == 'tmp':
        with open(argv[2], 'rb') as f:
            texts, complete = tmp_records(f.read())
        for t in texts:
            print(t.encode('utf-8').hex())
        return 0 if complete else 2
    if cmd == 'dat':
        for p in argv[2:]:
            print(dat_text(p).encode('utf-8').hex())
        return 0
    if cmd == 'stamp':
        args = argv[2:]
        for secs, p in zip(args[0::2], args[1::2]):
            os.utime(p, (int(secs), int(secs)))
        return 0
    if cmd == 'check':
        fault = check(re.compile(argv[2], re.S), argv[3])
        print(fault or 'ok')
        return 0
    print('unknown command', cmd, file=sys.stderr)
    return 1


if __name__ == '__main__':
    sys.exit(main(sys.argv))
