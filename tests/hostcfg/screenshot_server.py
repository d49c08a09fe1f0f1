#!/usr/bin/env python3
"""A loopback web server that takes the screenshot uploads apart.

  screenshot_server.py OUTDIR STATUSES DELAYS

Listens on 127.0.0.1 at a port the system picks and prints it as the first
line. Request n (from 1) is answered with the n-th of the comma-separated
STATUSES (the last one repeats) after sleeping the n-th of DELAYS seconds.
Each request's form is parsed with email.parser and written to
OUTDIR/request-n.json: the path, the user agent, and each part's name,
content type, file name and bytes (latin-1 text); the log OUTDIR/log gets
"start n" on arrival and "end n" just before the answer goes out.
"""
import email.parser
import email.policy
import http.server
import json
import os
import sys
import threading
import time

OUTDIR = sys.argv[1]
STATUSES = [int(s) for s in sys.argv[2].split(",")]
DELAYS = [float(s) for s in sys.argv[3].split(",")]
LOCK = threading.Lock()
COUNT = [0]


def log(line):
    with LOCK, open(os.path.join(OUTDIR, "log"), "a") as f:
        f.write(line + "\n")


class Handler(http.server.BaseHTTPRequestHandler):
    def do_POST(self):
        with LOCK:
            COUNT[0] += 1
            n = COUNT[0]
        log("start %d" % n)
        length = int(self.headers.get("Content-Length", "0"))
        body = self.rfile.read(length)
        head = b"Content-Type: " + self.headers.get("Content-Type", "").encode() + b"\r\nMIME-Version: 1.0\r\n\r\n"
        message = email.parser.BytesParser(policy=email.policy.HTTP).parsebytes(head + body)
        parts = []
        for part in message.iter_parts():
            parts.append({
                "name": part.get_param("name", header="content-disposition"),
                "type": part.get_content_type(),
                "filename": part.get_filename(),
                "data": part.get_payload(decode=True).decode("latin-1"),
            })
        record = {"path": self.path, "user_agent": self.headers.get("User-Agent", ""),
                  "multipart": message.is_multipart(), "parts": parts}
        with open(os.path.join(OUTDIR, "request-%d.json" % n), "w") as f:
            json.dump(record, f)
        time.sleep(DELAYS[min(n, len(DELAYS)) - 1])
        log("end %d" % n)
        status = STATUSES[min(n, len(STATUSES)) - 1]
        self.send_response(status)
        if status == 204:
            self.end_headers()
            return
        self.send_header("Content-Length", "2")
        self.end_headers()
        self.wfile.write(b"ok")

    def log_message(self, *args):
        pass


server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
print(server.server_address[1], flush=True)
server.serve_forever()
