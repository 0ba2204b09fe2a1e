"""The strategy lab: one page and a small JSON API on 127.0.0.1, answering a setting as the
player types it.

The server trusts nothing that reaches it. It listens on the loopback address only and
answers only requests addressed to that address by name (a page elsewhere could reach it
through DNS rebinding otherwise); it serves a fixed table of its own files, read at
start, so no part of a request path ever reaches the file system; it caps the body, the
time a request may take to arrive and the work it may ask for; a client that goes away
costs it nothing but the work already done; a malformed request gets 400 and one line.
The figures are worked out in worker processes (lab/jobs.py), so a long setting never
holds up the page, the other tab, or Ctrl-C; however the server ends, they end with it.
"""
import http.server
import json
import os
import re
import signal
import socket
import sys
import threading
import traceback
import urllib.parse

from demo import sim_host

from . import intake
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
MAX_DEPTH = 4  # nesting of the body's JSON: a setting needs 2
MAX_FIELD = 200  # characters of one form field
MAX_COLUMNS = 4  # settings a page may show side by side
MAX_CONNECTIONS = 64  # open connections at once; past it the slowest sender makes room
REQUEST_TIME = 15  # seconds a client has to send its whole request, and to take each write of an answer
ROOM_WAIT = 1  # seconds a newcomer waits for the slot of a slow sender made to leave
BUDGET = 60  # seconds of work for one request: past it, an answer that says so
CLIENT_ID = re.compile(r"[A-Za-z0-9-]{1,64}")
DIGITS = re.compile(r"[0-9]+")  # str.isdigit() would take '²', which int() refuses
JSON_STRING = re.compile(rb'"(?:[^"\\]|\\.)*"')
SINGLE_HEADERS = ("Host", "Origin", "Content-Length")  # two of these are two different requests
TCP_ESTABLISHED = 1  # the first byte of TCP_INFO while both ends are open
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
    request_queue_size = 2 * MAX_CONNECTIONS  # a burst of connections is taken, not left to retry a second later
    block_on_close = False
    pool = None  # until the address is bound

    def __init__(self, modules, port=0, budget=BUDGET, request_time=REQUEST_TIME, worker=None):
        super().__init__(("127.0.0.1", port), Handler)
        self.port = self.server_address[1]
        self.hosts = {f"127.0.0.1:{self.port}", f"localhost:{self.port}"}
        self.origins = {f"http://{h}" for h in self.hosts}
        self.budget, self.request_time = budget, request_time
        self.files = {}
        for path, (name, kind) in FILES.items():
            with open(os.path.join(HERE, name), "rb") as f:
                self.files[path] = (kind, f.read())
        self.form = json.dumps(source.form()).encode()
        self.pool = jobs.Pool(worker or [sys.executable, jobs.WORKER, modules])
        self.slots = threading.BoundedSemaphore(MAX_CONNECTIONS)
        self.intake = intake.Intake(request_time)

    @property
    def address(self):
        return f"http://127.0.0.1:{self.port}/"

    def process_request(self, request, client_address):
        # A slot freed by making room is free within moments: its thread was only reading.
        if not (self.slots.acquire(blocking=False)
                or self.intake.make_room() and self.slots.acquire(timeout=ROOM_WAIT)):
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
            self.intake.close()


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "VarnelLab"

    def setup(self):
        self.timeout = self.server.request_time
        super().setup()
        # Headers and body leave in two writes: without this the second waits for an ACK (40 ms).
        self.connection.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)

    def handle_one_request(self):
        self.server.intake.begin(self.connection)
        super().handle_one_request()

    def finish(self):
        self.server.intake.forget(self.connection)
        super().finish()

    def arrived(self):
        """Whether the whole request came within its time; if not, the connection is closed unanswered."""
        if self.server.intake.end(self.connection):
            return True
        self.close_connection = True
        return False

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
        if method != "POST" and not self.arrived():  # a POST is in once its body is
            return
        try:
            self.check_single_headers()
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
            # A refused POST may leave its body unread, which would be taken for the next request.
            self.close_connection = self.close_connection or method == "POST" or e.status == 421
            self.reply(e.status, {"error": e.message}, e.headers)
        except (ConnectionError, TimeoutError):
            self.close_connection = True
        except Exception as e:  # a fault of ours: the terminal gets the traceback, the page one line
            traceback.print_exc()
            self.close_connection = True
            self.reply(500, {"error": f"the lab failed on this request ({type(e).__name__}); its terminal says more"})

    def check_single_headers(self):
        for name in SINGLE_HEADERS:
            if len(self.headers.get_all(name, [])) > 1:
                raise Refusal(400, f"send one {name} header, not several")

    def check_host(self):
        host = self.headers.get("Host", "")
        if host not in self.server.hosts:
            raise Refusal(421, f"this lab answers only at {self.server.address}")

    # --- answers

    def form(self, query):
        self.reply_bytes(200, "application/json", self.server.form)

    def progress(self, query):
        asked = urllib.parse.parse_qs(query)
        client, column = asked.get("client", [""])[0], asked.get("column", ["0"])[0]
        if not CLIENT_ID.fullmatch(client) or column not in map(str, range(MAX_COLUMNS)):
            raise Refusal(400, f"progress needs client=<the page's id> and a column below {MAX_COLUMNS} if any")
        self.reply(200, {"parts": self.server.pool.progress(client, int(column))})

    def answers(self, query):
        origin = self.headers.get("Origin")
        if origin is not None and origin not in self.server.origins:
            raise Refusal(403, "only the lab's own page may ask it")
        if self.headers.get_content_type() != "application/json":
            raise Refusal(415, "send the setting as application/json")
        request = self.read_json()
        if request is None:
            return
        setting, errors = source.validate(request["fields"])
        if errors:
            return self.reply(400, {"errors": errors})
        outcome = self.server.pool.run(request["client"], request.get("column", 0), request["part"],
                                       request["request"], setting, self.server.budget, self.client_gone)
        if outcome.body is None:
            self.close_connection = True  # the client left: no one to answer
        else:
            self.reply(outcome.status, outcome.body)

    def read_json(self):
        """The request's body, checked; None when the client did not send all of it in time."""
        length = self.headers.get("Content-Length")
        if "Transfer-Encoding" in self.headers or length is None:
            raise Refusal(411, "send the body with a Content-Length")
        if not DIGITS.fullmatch(length):
            raise Refusal(400, "Content-Length is not a number of bytes")
        digits = length.lstrip("0") or "0"
        if len(digits) > len(str(MAX_BODY)) or int(digits) > MAX_BODY:  # int() refuses thousands of digits
            raise Refusal(413, f"a setting is at most {MAX_BODY:,} bytes")
        length = int(digits)
        body = self.rfile.read(length)
        if not self.arrived() or len(body) < length:
            self.close_connection = True
            return None
        if nesting(body) > MAX_DEPTH:
            raise Refusal(400, f"the body nests deeper than {MAX_DEPTH} levels")
        try:
            request = json.loads(body)
        except ValueError:
            raise Refusal(400, "the body is not JSON") from None
        fields = request.get("fields") if isinstance(request, dict) else None
        ok = (isinstance(fields, dict)
              and all(isinstance(v, str) and len(v) <= MAX_FIELD for v in fields.values())
              and isinstance(request.get("client"), str) and CLIENT_ID.fullmatch(request["client"])
              and type(request.get("request")) is int and 0 <= request["request"] < 2 ** 53
              and type(request.get("column", 0)) is int and 0 <= request.get("column", 0) < MAX_COLUMNS
              and isinstance(request.get("part"), str) and request["part"] in source.PARTS)
        if not ok:
            raise Refusal(400, "the body must be {client, request, part, fields} and at will column, with text "
                               f"fields of at most {MAX_FIELD} characters; part is one of {', '.join(source.PARTS)}; "
                               f"column is below {MAX_COLUMNS}")
        return request

    def client_gone(self):
        """Whether the client closed its connection while its answer was being worked out. The
        socket's state says so even when bytes it sent after its request are still unread."""
        try:
            state = self.connection.getsockopt(socket.IPPROTO_TCP, socket.TCP_INFO, 1)[0]
        except OSError:
            return True
        return state != TCP_ESTABLISHED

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


def nesting(body):
    """How deeply the JSON text body nests, counted without parsing it (a parser would recurse)."""
    depth = deepest = 0
    for byte in JSON_STRING.sub(b"", body):
        if byte in b"[{":
            depth += 1
            deepest = max(deepest, depth)
        elif byte in b"]}":
            depth -= 1
    return deepest


def stop_on_signal(signum, frame):
    raise KeyboardInterrupt


def serve(modules, port=None):
    """Runs the lab until Ctrl-C, SIGTERM or SIGHUP (on a free port unless one is given); returns
    the exit code for demo/run."""
    sim_host.install(modules)  # the checks of a setting read the progression through Varnel
    try:
        server = LabServer(modules, port or 0)
    except OSError as e:
        print(f"demo/run: cannot listen on 127.0.0.1:{port}: {e.strerror or e}", file=sys.stderr)
        return 2
    # A kill or a closed terminal stops the lab as Ctrl-C does, workers and all.
    for signum in (signal.SIGTERM, signal.SIGHUP):
        signal.signal(signum, stop_on_signal)
    try:
        print(f"Varnel lab at {server.address}  (open it in a browser; Ctrl-C stops it)", flush=True)
        server.serve_forever()
    except KeyboardInterrupt:
        print("\nlab stopped", file=sys.stderr)
    finally:
        for signum in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
            signal.signal(signum, signal.SIG_IGN)  # a second stop waits for the first to end the workers
        server.server_close()
    return 0
