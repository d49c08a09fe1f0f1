#!/usr/bin/env python3
"""A pack server on 127.0.0.1 with an ephemeral port for the HD pack tests.

  hd_server.py FOLDER

Prints the port on the first line of its output, then answers
"/api/mods/upscale/latest" with FOLDER/catalog.json and "/<name>.zip" with
FOLDER/<name>.zip, appending every request's path to FOLDER/requests.log.
When FOLDER/hold holds a number N, a zip is sent N bytes at first and the rest
only once FOLDER/release exists (at most 60 s later), so a test can act while
a download is half done. Ends when its standard input closes.
"""

import http.server
import os
import sys
import threading
import time

FOLDER = sys.argv[1]


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def do_GET(self):
        with open(os.path.join(FOLDER, "requests.log"), "a") as log:
            log.write(self.path + "\n")
        if self.path == "/api/mods/upscale/latest":
            name = "catalog.json"
        elif self.path.startswith("/") and self.path.endswith(".zip") and "/" not in self.path[1:]:
            name = self.path[1:]
        else:
            name = None
        path = os.path.join(FOLDER, name) if name else None
        if not path or not os.path.isfile(path):
            self.send_response(404)
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        with open(path, "rb") as f:
            data = f.read()
        self.send_response(200)
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        hold = None
        hold_path = os.path.join(FOLDER, "hold")
        if name.endswith(".zip") and os.path.isfile(hold_path):
            with open(hold_path) as f:
                hold = int(f.read().strip())
        try:
            if hold is None:
                self.wfile.write(data)
                return
            self.wfile.write(data[:hold])
            self.wfile.flush()
            end = time.monotonic() + 60
            while not os.path.exists(os.path.join(FOLDER, "release")) and time.monotonic() < end:
                time.sleep(0.01)
            self.wfile.write(data[hold:])
        except (BrokenPipeError, ConnectionResetError):
            pass


def main():
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    print(server.server_address[1], flush=True)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    sys.stdin.read()
    server.shutdown()


if __name__ == "__main__":
    main()
