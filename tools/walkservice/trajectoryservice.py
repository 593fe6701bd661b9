#!/usr/bin/env python3
"""A local trajectory upload service for tests and the demo.

Serves on 127.0.0.1 (the port is printed on the first line):
  POST /logserver/trajectory/uploadtrackfile   a multipart form: answered
      with the next status of the queue (200 when it is empty)
  GET /ctl?...   statuses=200,500,...  the statuses of the next uploads;
                 hold=1  uploads wait (after being logged) until release=1;
                 reset=1 clears both
One JSON line per upload goes to the log (--log FILE, else standard error):
  {"path", "fields": [[name, value], ...] in the order sent,
   "file": {"name", "filename", "content_type", "size", "md5"}, "status"}
"""
import argparse
import hashlib
import http.server
import json
import sys
import threading
import urllib.parse

UPLOAD_PATH = '/logserver/trajectory/uploadtrackfile'


def parse_multipart(body, boundary):
    """The parts of a multipart/form-data body: (name, filename, type, bytes) in order."""
    parts = []
    delim = b'--' + boundary
    at = body.find(delim)
    while at >= 0:
        at += len(delim)
        if body[at:at + 2] == b'--':
            break
        at += 2
        head_end = body.find(b'\r\n\r\n', at)
        if head_end < 0:
            break
        head = body[at:head_end].decode('utf-8', 'replace')
        nxt = body.find(b'\r\n' + delim, head_end + 4)
        if nxt < 0:
            break
        name = filename = ctype = None
        for line in head.split('\r\n'):
            key, _, value = line.partition(':')
            if key.strip().lower() == 'content-disposition':
                for item in value.split(';'):
                    k, _, v = item.strip().partition('=')
                    if k == 'name':
                        name = v.strip('"')
                    elif k == 'filename':
                        filename = v.strip('"')
            elif key.strip().lower() == 'content-type':
                ctype = value.strip()
        parts.append((name, filename, ctype, body[head_end + 4:nxt]))
        at = nxt + 2
    return parts


class State:
    def __init__(self, log):
        self.lock = threading.Lock()
        self.statuses = []
        self.released = threading.Event()
        self.released.set()
        self.log = log

    def next_status(self):
        with self.lock:
            return self.statuses.pop(0) if self.statuses else 200

    def write(self, record):
        with self.lock:
            self.log.write(json.dumps(record) + '\n')
            self.log.flush()


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = 'HTTP/1.1'
    state = None

    def log_message(self, *args):
        pass

    def reply(self, status, body=b'ok'):
        self.send_response(status)
        self.send_header('Content-Type', 'text/plain')
        self.send_header('Content-Length', str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def do_GET(self):
        url = urllib.parse.urlsplit(self.path)
        if url.path != '/ctl':
            self.reply(404, b'')
            return
        query = urllib.parse.parse_qs(url.query)
        st = self.state
        if 'reset' in query:
            with st.lock:
                st.statuses = []
            st.released.set()
        if 'statuses' in query:
            with st.lock:
                st.statuses = [int(s) for s in query['statuses'][0].split(',') if s]
        if 'hold' in query:
            st.released.clear()
        if 'release' in query:
            st.released.set()
        self.reply(200)

    def do_POST(self):
        length = int(self.headers.get('Content-Length') or 0)
        body = self.rfile.read(length) if 0 < length <= 64 * 1024 * 1024 else b''
        ctype = self.headers.get('Content-Type') or ''
        boundary = ''
        for item in ctype.split(';'):
            k, _, v = item.strip().partition('=')
            if k == 'boundary':
                boundary = v.strip('"')
        fields, upload = [], None
        for name, filename, part_type, data in parse_multipart(body, boundary.encode()):
            if filename is None:
                fields.append([name, data.decode('utf-8', 'replace')])
            else:
                upload = {'name': name, 'filename': filename, 'content_type': part_type,
                          'size': len(data), 'md5': hashlib.md5(data).hexdigest()}
        status = self.state.next_status() if self.path == UPLOAD_PATH else 404
        self.state.write({'path': self.path, 'fields': fields, 'file': upload, 'status': status})
        self.state.released.wait()
        self.reply(status)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument('--port', type=int, default=0)
    ap.add_argument('--log')
    args = ap.parse_args()
    log = open(args.log, 'a') if args.log else sys.stderr
    Handler.state = State(log)
    server = http.server.ThreadingHTTPServer(('127.0.0.1', args.port), Handler)
    server.daemon_threads = True
    print(server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == '__main__':
    main()
