"""The strategy lab: one page and a small JSON API on 127.0.0.1, answering a setting as the
player types it.

The server trusts nothing that reaches it. It listens on the loopback address only and
answers only requests addressed to that address by name (a page elsewhere could reach it
through DNS rebinding otherwise); it serves a fixed table of its own files, read at
start, so no part of a request path ever reaches the file system; it caps the body and
the work of a request; a client that goes away costs it nothing but the work already
done. The figures are worked out in worker processes (lab/jobs.py), so a long setting
never holds up the page, the other tab, or Ctrl-C.
"""
import http.server
import json
import os
import re
import select
import socket
import sys
import threading
import traceback
import urllib.parse

from demo import sim_host

from . import jobs
from . import source

HERE = os.path.dirname(os.path.abspath(__file__))
# Path -> (file in demo/lab, content type). Nothing else is ever served.
FILES = {
    "/": ("page.html", "text/html; charset=utf-8"),
    "/page.css": ("page.css", "text/css; charset=utf-8"),
    "/page.js": ("page.js", "text/javascript; charset=utf-8"),
}
MAX_BODY = 8 * 1024  # a setting is a few hundred bytes
MAX_FIELD = 200  # characters of one form field
MAX_CONNECTIONS = 64  # open connections at once; more are closed unanswered
SOCKET_TIMEOUT = 15  # seconds a client may stay silent in the middle of a request
BUDGET = 60  # seconds of work for one request: past it, an answer that says so
CLIENT_ID = re.compile(r"[A-Za-z0-9-]{1,64}")
# The page's own scripts and styles only; it fetches from its own address alone.
SECURITY_HEADERS = {
    "Content-Security-Policy": "default-src 'none'; script-src 'self'; style-src 'self'; img-src data:; "
                               "connect-src 'self'; base-uri 'none'; form-action 'none'; frame-ancestors 'none'",
    "X-Content-Type-Options": "nosniff",
    "Referrer-Policy": "no-referrer",
    "Cache-Control": "no-store",
}


class Refusal(Exception):
    """A request the server will not answer: its status and a one-line reason."""

    def __init__(self, status, message, headers=None):
        super().__init__(message)
        self.status, self.message, self.headers = status, message, headers or {}


class LabServer(http.server.ThreadingHTTPServer):
    daemon_threads = True  # a stuck client never holds up the stop
    block_on_close = False
    pool = None  # until the address is bound

    def __init__(self, modules, port=0, budget=BUDGET, socket_timeout=SOCKET_TIMEOUT, worker=None):
        super().__init__(("127.0.0.1", port), Handler)
        self.port = self.server_address[1]
        self.hosts = {f"127.0.0.1:{self.port}", f"localhost:{self.port}"}
        self.origins = {f"http://{h}" for h in self.hosts}
        self.budget, self.socket_timeout = budget, socket_timeout
        self.files = {}
        for path, (name, kind) in FILES.items():
            with open(os.path.join(HERE, name), "rb") as f:
                self.files[path] = (kind, f.read())
        self.form = json.dumps(source.form()).encode()
        self.pool = jobs.Pool(worker or [sys.executable, jobs.WORKER, modules])
        self.slots = threading.BoundedSemaphore(MAX_CONNECTIONS)

    @property
    def address(self):
        return f"http://127.0.0.1:{self.port}/"

    def process_request(self, request, client_address):
        if not self.slots.acquire(blocking=False):
            self.shutdown_request(request)
            return
        super().process_request(request, client_address)

    def process_request_thread(self, request, client_address):
        try:
            super().process_request_thread(request, client_address)
        finally:
            self.slots.release()

    def handle_error(self, request, client_address):
        # A connection that failed or went away (a client leaving, or the lab stopping with a
        # connection half taken) is no error of ours; anything else gets one line.
        kind, error = sys.exc_info()[:2]
        if not issubclass(kind, OSError):
            print(f"lab: a request failed: {kind.__name__}: {error}", file=sys.stderr)

    def server_close(self):
        super().server_close()
        if self.pool is not None:
            self.pool.close()


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "VarnelLab"

    def setup(self):
        self.timeout = self.server.socket_timeout
        super().setup()
        # Headers and body leave in two writes: without this the second waits for an ACK (40 ms).
        self.connection.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)

    def version_string(self):
        return self.server_version

    def log_message(self, format, *args):
        pass  # the terminal shows the address and failures, not every request

    def send_error(self, code, message=None, explain=None):
        # The standard library's own refusals (a malformed request line, an unknown method),
        # as short JSON like every other answer.
        self.close_connection = True
        self.reply(code, {"error": message or http.HTTPStatus(code).phrase})

    def do_GET(self):
        self.dispatch("GET")

    def do_POST(self):
        self.dispatch("POST")

    def dispatch(self, method):
        try:
            self.check_host()
            path, _, query = self.path.partition("?")
            routes = {"GET": {"/api/form": self.form, "/api/progress": self.progress},
                      "POST": {"/api/answers": self.answers}}
            if method == "GET" and path in self.server.files:
                return self.reply_file(path)
            route = routes[method].get(path)
            if route is None:
                allowed = [m for m, table in routes.items() if path in table]
                if allowed or path in self.server.files:
                    raise Refusal(405, f"{path} takes {' or '.join(allowed or ['GET'])}",
                                  {"Allow": ", ".join(allowed or ["GET"])})
                raise Refusal(404, "no such page: the lab serves / and its API")
            route(query)
        except Refusal as e:
            self.close_connection = self.close_connection or e.status in (411, 413, 421)
            self.reply(e.status, {"error": e.message}, e.headers)
        except (ConnectionError, TimeoutError):
            self.close_connection = True
        except Exception as e:  # a fault of ours: the terminal gets the traceback, the page one line
            traceback.print_exc()
            self.close_connection = True
            self.reply(500, {"error": f"the lab failed on this request ({type(e).__name__}); its terminal says more"})

    def check_host(self):
        host = self.headers.get("Host", "")
        if host not in self.server.hosts:
            raise Refusal(421, f"this lab answers only at {self.server.address}")

    # --- answers

    def form(self, query):
        self.reply_bytes(200, "application/json", self.server.form)

    def progress(self, query):
        client = urllib.parse.parse_qs(query).get("client", [""])[0]
        if not CLIENT_ID.fullmatch(client):
            raise Refusal(400, "progress needs client=<the page's id>")
        self.reply(200, {"parts": self.server.pool.progress(client)})

    def answers(self, query):
        origin = self.headers.get("Origin")
        if origin is not None and origin not in self.server.origins:
            raise Refusal(403, "only the lab's own page may ask it")
        if self.headers.get_content_type() != "application/json":
            raise Refusal(415, "send the setting as application/json")
        request = self.read_json()
        setting, errors = source.validate(request["fields"])
        if errors:
            return self.reply(400, {"errors": errors})
        outcome = self.server.pool.run(request["client"], request["request"], request["part"], setting,
                                       self.server.budget, self.client_gone)
        if outcome.body is None:
            self.close_connection = True  # the client left: no one to answer
        else:
            self.reply(outcome.status, outcome.body)

    def read_json(self):
        if "Transfer-Encoding" in self.headers:
            raise Refusal(411, "send the body with a Content-Length")
        length = self.headers.get("Content-Length", "")
        if not length.isdigit():
            raise Refusal(411, "send the body with a Content-Length")
        if int(length) > MAX_BODY:
            raise Refusal(413, f"a setting is at most {MAX_BODY:,} bytes")
        try:
            request = json.loads(self.rfile.read(int(length)))
        except ValueError:
            raise Refusal(400, "the body is not JSON") from None
        fields = request.get("fields") if isinstance(request, dict) else None
        ok = (isinstance(fields, dict)
              and all(isinstance(v, str) and len(v) <= MAX_FIELD for v in fields.values())
              and isinstance(request.get("client"), str) and CLIENT_ID.fullmatch(request["client"])
              and type(request.get("request")) is int and 0 <= request["request"] < 2 ** 53
              and request.get("part") in source.PARTS)
        if not ok:
            raise Refusal(400, "the body must be {client, request, part, fields} with text fields of at most "
                               f"{MAX_FIELD} characters; part is one of {', '.join(source.PARTS)}")
        return request

    def client_gone(self):
        """Whether the client closed its connection while its answer was being worked out."""
        try:
            if not select.select([self.connection], [], [], 0)[0]:
                return False
            return self.connection.recv(1, socket.MSG_PEEK) == b""
        except OSError:
            return True

    # --- replies

    def reply_file(self, path):
        kind, body = self.server.files[path]
        self.reply_bytes(200, kind, body)

    def reply(self, status, payload, headers=None):
        self.reply_bytes(status, "application/json", json.dumps(payload).encode(), headers)

    def reply_bytes(self, status, kind, body, headers=None):
        try:
            self.send_response(status)
            for name, value in {**SECURITY_HEADERS, **(headers or {})}.items():
                self.send_header(name, value)
            self.send_header("Content-Type", kind)
            self.send_header("Content-Length", str(len(body)))
            if self.close_connection:
                self.send_header("Connection", "close")
            self.end_headers()
            self.wfile.write(body)
        except (ConnectionError, TimeoutError):
            self.close_connection = True  # the client left before its answer: nothing to do


def serve(modules, port=None):
    """Runs the lab until Ctrl-C (on a free port unless one is given); returns the exit code for demo/run."""
    sim_host.install(modules)  # the checks of a setting read the progression through Varnel
    try:
        server = LabServer(modules, port or 0)
    except OSError as e:
        print(f"demo/run: cannot listen on 127.0.0.1:{port}: {e.strerror or e}", file=sys.stderr)
        return 2
    try:
        print(f"Varnel lab at {server.address}  (open it in a browser; Ctrl-C stops it)", flush=True)
        server.serve_forever()
    except KeyboardInterrupt:
        print("\nlab stopped", file=sys.stderr)
    finally:
        server.server_close()
    return 0
