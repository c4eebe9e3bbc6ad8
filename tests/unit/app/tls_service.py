#!/usr/bin/env python3
"""A stand-in booking service on the Linux side, for sign-in from a Windows
test program under wine (whose own TLS is Schannel).

    tls_service.py CERT_DIR PORT_FILE

Makes the stand-in CA and certificate in CERT_DIR with scripts/demo-ca.sh,
serves HTTPS on localhost with them, answering POST /login_process with the
desk address for the code DEMO and "no" otherwise, and writes its port to
PORT_FILE once it listens. Ends when PORT_FILE.stop appears, or after two
minutes. (A Linux program started from under wine cannot be waited for or
ended from the Windows side: files are the only signals.)
"""
import http.server
import os
import ssl
import subprocess
import sys
import threading
import time
import urllib.parse


class Handler(http.server.BaseHTTPRequestHandler):
    def do_POST(self):
        length = int(self.headers.get("Content-Length", "0"))
        form = urllib.parse.parse_qs(self.rfile.read(length).decode("utf-8"))
        code = form.get("username", [""])[0]
        port = self.server.server_address[1]
        body = f"https://localhost:{port}/desk?hospital=DEMO\n" if code == "DEMO" else "no"
        data = body.encode("utf-8")
        self.send_response(200)
        self.send_header("Content-Type", "text/plain; charset=utf-8")
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)

    def log_message(self, *args):
        pass


def main():
    cert_dir, port_file = sys.argv[1], sys.argv[2]
    # wine hands on a Windows PATH, where no openssl is.
    script = os.path.join(os.path.dirname(os.path.abspath(__file__)), "../../../scripts/demo-ca.sh")
    subprocess.run(["/bin/bash", script, cert_dir], check=True, stdout=subprocess.DEVNULL,
                   env=dict(os.environ, PATH="/usr/bin:/bin"))
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(os.path.join(cert_dir, "server.pem"), os.path.join(cert_dir, "server.key"))
    server.socket = context.wrap_socket(server.socket, server_side=True)

    def stop_when_asked():
        end = time.monotonic() + 120
        while time.monotonic() < end and not os.path.exists(port_file + ".stop"):
            time.sleep(0.1)
        server.shutdown()

    threading.Thread(target=stop_when_asked, daemon=True).start()
    tmp = port_file + ".tmp"
    with open(tmp, "w") as f:
        f.write(str(server.server_address[1]))
    os.replace(tmp, port_file)  # whole, never half written
    server.serve_forever()


if __name__ == "__main__":
    main()
