"""The lab's server trusts nothing: only its own Host and Origin, only its own files, a
capped body, 400 and one line for a malformed request, a time for the whole request and
a budget for its work, a newer setting or a departed client stopping the work, two pages
and two columns at once, the command line's words for bad input, never a traceback, and
no worker left once the server ends, however it ends.

Most cases run a stand-in worker (doubles/lab_worker.py) whose work lasts as long as the
test says; the answers themselves come from the real worker."""
import contextlib
import http.client
import io
import json
import os
import re
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import threading
import time
import unittest

from demo.lab import server

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)

MODULES = os.environ.get("VARNEL_MODULE_DIR", os.path.join(ROOT, "build", "modules"))
DOUBLE = os.path.join(HERE, "doubles", "lab_worker.py")
FIELDS = {"mode": "ftw color", "progression": "1,2,3,4,5,6", "base_unit": "1", "balance": "100", "goal": "20",
          "loss_limit": "50", "table": "Roulette_1", "seed": "1"}
WAIT = 20  # seconds a test waits for something that should come at once


def wait_until(condition, what):
    deadline = time.monotonic() + WAIT
    while not condition():
        if time.monotonic() > deadline:
            raise AssertionError(f"waited {WAIT} s for {what}")
        time.sleep(0.02)


def closed_unanswered(connection):
    """Whether the server closed the connection without a word (a reset, when it left
    bytes of the client unread, or a plain close)."""
    try:
        return connection.recv(100) == b""
    except ConnectionResetError:
        return True


def running(pid):
    """Whether a process is there and not a zombie (no one may be left to reap it)."""
    try:
        with open(f"/proc/{pid}/stat") as f:
            return f.read().rsplit(")", 1)[1].split()[0] != "Z"
    except (FileNotFoundError, ProcessLookupError):  # gone before the open, or between open and read
        return False


def children(pid):
    """The running processes whose parent is pid, as /proc shows them."""
    found = []
    for entry in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open(f"/proc/{entry}/stat") as f:
                state, parent = f.read().rsplit(")", 1)[1].split()[:2]
        except (FileNotFoundError, ProcessLookupError):
            continue
        if int(parent) == pid and state != "Z":
            found.append(int(entry))
    return found


class Client:
    """Plain HTTP requests to the lab at a port."""

    def __init__(self, port):
        self.port = port

    def request(self, method, path, body=None, headers=None, host=None):
        """(status, headers, body) of one request; host=None sends the lab's own Host, "" none."""
        conn = http.client.HTTPConnection("127.0.0.1", self.port, timeout=WAIT)
        try:
            conn.putrequest(method, path, skip_host=True, skip_accept_encoding=True)
            host = f"127.0.0.1:{self.port}" if host is None else host
            if host:
                conn.putheader("Host", host)
            for name, value in (headers or {}).items():
                conn.putheader(name, value)
            if body is not None:
                conn.putheader("Content-Length", str(len(body)))
            conn.endheaders(body)
            response = conn.getresponse()
            return response.status, response.headers, response.read()
        finally:
            conn.close()

    def ask(self, client="tab-1", request=1, part="strategy", headers=None, column=None, **fields):
        asked = {"client": client, "request": request, "part": part, "fields": {**FIELDS, **fields}}
        body = json.dumps(asked if column is None else {**asked, "column": column})
        status, _, data = self.request("POST", "/api/answers", body.encode(),
                                       {"Content-Type": "application/json", **(headers or {})})
        return status, json.loads(data)

    def post_raw(self, header_lines, body):
        """(status, body) of a POST to /api/answers whose header lines are sent byte for byte."""
        head = b"".join(line + b"\r\n" for line in [b"POST /api/answers HTTP/1.1", *header_lines])
        with socket.create_connection(("127.0.0.1", self.port), timeout=WAIT) as s:
            s.sendall(head + b"\r\n" + body)
            response = http.client.HTTPResponse(s)
            response.begin()
            return response.status, response.read()

    def ask_later(self, **kwargs):
        """ask() on a thread of its own; the result lands in the returned list."""
        out = []
        thread = threading.Thread(target=lambda: out.append(self.ask(**kwargs)), daemon=True)
        thread.start()
        return thread, out

    def progress(self, client="tab-1", column=None):
        status, _, data = self.request("GET", f"/api/progress?client={client}"
                                              + ("" if column is None else f"&column={column}"))
        return json.loads(data)["parts"]


class Lab(Client):
    """A LabServer on a thread of the test."""

    def __init__(self, **options):
        self.server = server.LabServer(MODULES, **options)
        super().__init__(self.server.port)
        self.thread = threading.Thread(target=self.server.serve_forever, daemon=True)
        self.thread.start()

    def close(self):
        self.server.shutdown()
        self.server.server_close()


class StandIn(unittest.TestCase):
    """Cases on the server's own rules, with the stand-in worker."""

    def setUp(self):
        self.log = tempfile.NamedTemporaryFile(suffix=".log", delete=False).name
        self.lab = Lab(budget=3, request_time=1, worker=[sys.executable, DOUBLE, self.log])

    def tearDown(self):
        self.lab.close()
        os.remove(self.log)

    def started_pids(self):
        with open(self.log) as f:
            return [int(line.split()[0]) for line in f]

    def test_loopback_only(self):
        self.assertEqual(self.lab.server.socket.getsockname(), ("127.0.0.1", self.lab.port))

    def test_foreign_host_refused(self):
        own = self.lab.port
        for host in ["evil.example", f"evil.example:{own}", "127.0.0.1", "localhost", f"127.0.0.1:{own + 1}",
                     f"[::1]:{own}", f"127.0.0.1:{own}.evil.example", ""]:
            with self.subTest(host=host):
                status, _, body = self.lab.request("GET", "/", host=host)
                self.assertEqual(status, 421)
                self.assertEqual(json.loads(body), {"error": f"this lab answers only at http://127.0.0.1:{own}/"})
        for host in [f"127.0.0.1:{own}", f"localhost:{own}"]:
            with self.subTest(host=host):
                self.assertEqual(self.lab.request("GET", "/", host=host)[0], 200)

    def test_foreign_origin_refused(self):
        own = self.lab.port
        for origin in ["http://evil.example", f"http://127.0.0.1:{own + 1}", "http://127.0.0.1.evil.example",
                       f"http://127.0.0.1:{own}.evil.example", f"http://127.0.0.1:{own}/", "null"]:
            with self.subTest(origin=origin):
                status, body = self.lab.ask(headers={"Origin": origin})
                self.assertEqual((status, body), (403, {"error": "only the lab's own page may ask it"}))
        self.assertEqual(self.started_pids(), [])
        self.assertEqual(self.lab.ask(headers={"Origin": f"http://127.0.0.1:{own}"}, goal="1")[0], 200)

    def test_only_its_own_files(self):
        page = self.lab.request("GET", "/")
        self.assertEqual(page[0], 200)
        self.assertIn("script-src 'self'", page[1]["Content-Security-Policy"])
        for path in ["/page.js", "/page.css", "/?mode=red&goal=30"]:
            with self.subTest(path=path):
                self.assertEqual(self.lab.request("GET", path)[0], 200)
        for path in ["/page.html", "/server.py", "/../server.py", "/%2e%2e/server.py", "/lab/page.js",
                     "/demo/lab/page.js", "//etc/passwd", "/../../../../etc/passwd", "/PAGE.JS", "/page.js/",
                     "/api", "/api/answers/../form", "http://127.0.0.1/page.js", "/%00"]:
            with self.subTest(path=path):
                status, _, body = self.lab.request("GET", path)
                self.assertIn(status, (400, 404))
                self.assertNotIn(b"import", body)
                self.assertNotIn(b"root:", body)

    def test_method_not_taken(self):
        for method, path, allowed in [("POST", "/", "GET"), ("GET", "/api/answers", "POST"),
                                      ("POST", "/api/progress", "GET")]:
            with self.subTest(method=method, path=path):
                status, headers, _ = self.lab.request(method, path, b"{}", {"Content-Type": "application/json"})
                self.assertEqual((status, headers["Allow"]), (405, allowed))
        self.assertEqual(self.lab.request("DELETE", "/")[0], 501)

    def test_body_capped_and_checked(self):
        json_type = {"Content-Type": "application/json"}
        good = json.dumps({"client": "tab-1", "request": 1, "part": "strategy", "fields": FIELDS}).encode()
        cases = [
            ("oversized", b"{" + b" " * server.MAX_BODY + b"}", json_type, 413),
            ("not JSON", b"{fields", json_type, 400),
            ("not an object", b"[1]", json_type, 400),
            ("unknown part", good.replace(b'"strategy"', b'"files"'), json_type, 400),
            ("client id with a slash", good.replace(b'"tab-1"', b'"../x"'), json_type, 400),
            ("long field", good.replace(b'"1,2,3,4,5,6"', b'"' + b"1," * 200 + b'1"'), json_type, 400),
            ("form encoded", good, {"Content-Type": "application/x-www-form-urlencoded"}, 415),
        ]
        for name, body, headers, expected in cases:
            with self.subTest(name):
                status, _, data = self.lab.request("POST", "/api/answers", body, headers)
                self.assertEqual(status, expected)
                self.assertNotIn(b"Traceback", data)
                self.assertEqual(list(json.loads(data)), ["error"])
        self.assertEqual(self.started_pids(), [])

    def test_body_of_exactly_the_cap_is_served(self):
        good = json.dumps({"client": "tab-1", "request": 1, "part": "strategy", "fields": {**FIELDS, "goal": "1"}})
        body = good.ljust(server.MAX_BODY).encode()
        status, _, data = self.lab.request("POST", "/api/answers", body, {"Content-Type": "application/json"})
        self.assertEqual((len(body), status), (server.MAX_BODY, 200), data)

    def test_malformed_requests_get_400_one_line_and_a_quiet_terminal(self):
        own = f"127.0.0.1:{self.lab.port}".encode()
        good = json.dumps({"client": "tab-1", "request": 1, "part": "strategy", "fields": FIELDS}).encode()
        deep = b"[" * 4000 + b"]" * 4000  # under the body's cap
        cases = [
            ("part as a list", [], good.replace(b'"strategy"', b'["strategy"]')),
            ("part as an object", [], good.replace(b'"strategy"', b'{"strategy": 1}')),
            ("JSON 4000 deep", [], deep),
            ("deep inside a setting", [], good[:-1] + b', "notes": ' + deep[:2000] + deep[-2000:] + b"}"),
            ("column as text", [], good[:-1] + b', "column": "1"}'),
            ("column past the last", [], good[:-1] + b', "column": %d}' % server.MAX_COLUMNS),
            ("Content-Length of a superscript", [b"Content-Length: \xb2"], b"{}"),
            ("Content-Length of superscripts", [b"Content-Length: \xb9\xb2"], good[:12]),
            ("Content-Length ending in a superscript", [b"Content-Length: 1\xb2"], good[:12]),
            ("Content-Length signed", [b"Content-Length: +2"], b"{}"),
            ("two Host headers", [b"Host: " + own], good),
            ("two Origin headers", [b"Origin: http://" + own] * 2, good),
            ("two Content-Length headers", [b"Content-Length: %d" % len(good)] * 2, good),
        ]
        for name, extra, body in cases:
            with self.subTest(name), contextlib.redirect_stderr(io.StringIO()) as terminal:
                lines = [b"Host: " + own, b"Content-Type: application/json", *extra]
                if not any(line.startswith(b"Content-Length") for line in extra):
                    lines.append(b"Content-Length: %d" % len(body))
                status, data = self.lab.post_raw(lines, body)
                self.assertEqual(status, 400, data)
                [message] = json.loads(data).values()
                self.assertNotIn("\n", message)
                self.assertEqual(terminal.getvalue(), "")
        self.assertEqual(self.started_pids(), [])

    def test_body_without_its_length_refused_unread(self):
        # The refusal comes from the headers alone: the server never waits for the megabyte.
        # A Transfer-Encoding beside a Content-Length is how requests are smuggled past a proxy.
        for headers, body, expected in [("Content-Length: 1000000", "", b"413"),
                                         ("Transfer-Encoding: chunked", "2\r\n{}\r\n0\r\n\r\n", b"411"),
                                         ("Transfer-Encoding: chunked\r\nContent-Length: 2", "2\r\n{}\r\n0\r\n\r\n",
                                          b"411")]:
            with self.subTest(headers), socket.create_connection(("127.0.0.1", self.lab.port), timeout=WAIT) as s:
                s.sendall(f"POST /api/answers HTTP/1.1\r\nHost: 127.0.0.1:{self.lab.port}\r\n"
                          f"Content-Type: application/json\r\n{headers}\r\n\r\n{body}".encode())
                reply = s.makefile("rb").read()
                self.assertTrue(reply.startswith(b"HTTP/1.1 " + expected + b" "), reply[:40])

    def test_two_pages_at_once(self):
        first, first_out = self.lab.ask_later(client="tab-1", goal="5")
        second, second_out = self.lab.ask_later(client="tab-2", goal="5")
        first.join(WAIT)
        second.join(WAIT)
        (s1, one), (s2, two) = first_out[0], second_out[0]
        self.assertEqual((s1, s2), (200, 200))
        self.assertNotEqual(one["pid"], two["pid"])
        self.assertTrue(one["started"] < two["ended"] and two["started"] < one["ended"], "worked one after the other")

    def test_newer_setting_stops_the_older(self):
        slow, slow_out = self.lab.ask_later(request=1, goal="100")
        wait_until(lambda: self.lab.progress().get("strategy", {}).get("done") is not None, "the slow job to start")
        [slow_pid] = self.started_pids()
        status, body = self.lab.ask(request=2, goal="1")
        slow.join(WAIT)
        self.assertEqual(status, 200)
        self.assertEqual(slow_out, [(409, {"cancelled": "a newer setting replaced it"})])
        self.assertFalse(running(slow_pid))
        # A request older than the one at work is refused without stopping it.
        newer, newer_out = self.lab.ask_later(request=5, goal="10")
        wait_until(lambda: self.lab.progress().get("strategy", {}).get("request") == 5, "request 5 to start")
        self.assertEqual(self.lab.ask(request=4), (409, {"cancelled": "a newer request from this page came first"}))
        newer.join(WAIT)
        self.assertEqual(newer_out[0][0], 200)

    def test_progress_with_time_left(self):
        slow, _ = self.lab.ask_later(client="tab-9", goal="10")
        wait_until(lambda: self.lab.progress("tab-9").get("strategy", {}).get("done") is not None, "progress")
        shown = self.lab.progress("tab-9")["strategy"]
        self.assertEqual(shown["state"], "working")
        self.assertTrue(0 <= shown["done"] < 1 and 0 < shown["seconds_left"] <= 1, shown)
        self.assertEqual(self.lab.progress("tab-other"), {})
        slow.join(WAIT)
        self.assertEqual(self.lab.progress("tab-9"), {})

    def test_time_budget_ends_in_an_answer(self):
        status, body = self.lab.ask(goal="600")
        self.assertEqual(status, 503)
        self.assertEqual(body, {"error": "stopped after 3 s: this setting needs more work than the lab gives one "
                                         "answer; demo/run works it out with no limit"})
        wait_until(lambda: not running(self.started_pids()[0]), "the worker to be stopped")

    def test_worker_crash_is_one_line(self):
        status, body = self.lab.ask(balance="1300")
        self.assertEqual((status, body), (500, {"error": "the lab's worker process ended (exit code 3)"}))
        self.assertEqual(self.lab.ask()[0], 200)

    def test_client_that_leaves_stops_its_work(self):
        # Bytes sent after the request and never read must not hide the close. The job would
        # run 60 s and the budget is 3 s: a departure seen must stop it well before either.
        body = json.dumps({"client": "tab-1", "request": 1, "part": "strategy", "fields": {**FIELDS, "goal": "600"}})
        for name, stray in [("a plain close", b""), ("a stray byte, then a close", b"x"),
                            ("a second request, then a close", b"GET / HTTP/1.1\r\n\r\n")]:
            with self.subTest(name):
                started = len(self.started_pids())
                with socket.create_connection(("127.0.0.1", self.lab.port), timeout=WAIT) as s:
                    s.sendall(f"POST /api/answers HTTP/1.1\r\nHost: 127.0.0.1:{self.lab.port}\r\nContent-Type: "
                              f"application/json\r\nContent-Length: {len(body)}\r\n\r\n{body}".encode())
                    wait_until(lambda: len(self.started_pids()) > started, "the job to start")
                    s.sendall(stray)
                closed = time.monotonic()
                wait_until(lambda: not running(self.started_pids()[-1]), "the worker to be stopped")
                took = time.monotonic() - closed
                print(f"{name}: worker stopped {took * 1000:.0f} ms after the client left")
                self.assertLess(took, 1)  # 0.2 s wanted; five times that on a loaded machine
        self.assertEqual(self.lab.ask(goal="1")[0], 200)

    def test_amounts_up_to_a_million(self):
        for balance, status in [("1000000", 200), ("1000000.01", 400)]:
            with self.subTest(balance=balance):
                shown, body = self.lab.ask(balance=balance, goal="1")
                self.assertEqual(shown, status, body)
        self.assertEqual(list(body["errors"]), ["balance"])

    def test_second_column_keeps_the_first(self):
        first, first_out = self.lab.ask_later(request=1, goal="10")
        wait_until(lambda: self.lab.progress().get("strategy", {}).get("done") is not None, "the first to start")
        self.assertEqual(self.lab.progress(column=1), {})
        for column in ["x", str(server.MAX_COLUMNS), "-1", "9" * 5000]:
            with self.subTest(column=column):
                self.assertEqual(self.lab.request("GET", f"/api/progress?client=tab-1&column={column}")[0], 400)
        second, second_out = self.lab.ask_later(request=2, goal="10", column=1)
        wait_until(lambda: self.lab.progress(column=1).get("strategy", {}).get("done") is not None,
                   "the second to start")
        first.join(WAIT)
        second.join(WAIT)
        self.assertEqual([(s, b["request"], b["column"]) for s, b in first_out + second_out], [(200, 1, 0), (200, 2, 1)])
        # A newer request in the same column still replaces the older.
        older, older_out = self.lab.ask_later(request=3, goal="100", column=1)
        wait_until(lambda: self.lab.progress(column=1).get("strategy", {}).get("request") == 3, "request 3 to start")
        self.assertEqual(self.lab.ask(request=4, goal="1", column=1)[0], 200)
        older.join(WAIT)
        self.assertEqual(older_out, [(409, {"cancelled": "a newer setting replaced it"})])

    def test_trickling_clients_cannot_hold_every_slot(self):
        # More clients than slots, each sending a header line now and then and never its
        # whole request: the page's own requests are answered all the same, and every
        # trickler is let go once its request is past its time.
        lab = Lab(request_time=5, worker=[sys.executable, DOUBLE, self.log])
        self.addCleanup(lab.close)
        tricklers = [socket.create_connection(("127.0.0.1", lab.port), timeout=WAIT) for _ in range(70)]
        self.addCleanup(lambda: [s.close() for s in tricklers])
        stop = threading.Event()

        def trickle():
            while not stop.wait(0.3):
                for s in tricklers:
                    with contextlib.suppress(OSError):
                        s.sendall(b"X-Slow: 1\r\n")

        for s in tricklers:
            s.sendall(f"GET / HTTP/1.1\r\nHost: 127.0.0.1:{lab.port}\r\n".encode())
        wait_until(lambda: len(lab.server.intake.arrived) == server.MAX_CONNECTIONS, "every slot to be taken")
        threading.Thread(target=trickle, daemon=True).start()
        self.addCleanup(stop.set)
        for path in ["/", "/page.css", "/page.js", "/api/form", "/api/progress?client=tab-1"]:
            with self.subTest(path=path):
                self.assertEqual(lab.request("GET", path)[0], 200)
        self.assertEqual(lab.ask(goal="1")[0], 200)
        for s in tricklers:
            self.assertTrue(closed_unanswered(s))

    def test_slow_client_dropped_others_answered(self):
        with socket.create_connection(("127.0.0.1", self.lab.port), timeout=WAIT) as slow:
            slow.sendall(b"GET / HTTP/1.1\r\nHo")  # and nothing more
            self.assertEqual(self.lab.request("GET", "/")[0], 200)
            self.assertEqual(self.lab.ask()[0], 200)
            self.assertEqual(slow.recv(100), b"")  # closed after the request's time, unanswered

    def test_client_leaving_mid_answer_harms_nothing(self):
        for _ in range(20):
            with socket.create_connection(("127.0.0.1", self.lab.port), timeout=WAIT) as s:
                s.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))  # close with a reset
                s.sendall(f"GET /page.js HTTP/1.1\r\nHost: 127.0.0.1:{self.lab.port}\r\n\r\n".encode())
        self.assertEqual(self.lab.request("GET", "/")[0], 200)


class RealWorker(unittest.TestCase):
    """The real worker: the answers of a setting, and the command line's words for bad input."""

    @classmethod
    def setUpClass(cls):
        cls.lab = Lab()

    @classmethod
    def tearDownClass(cls):
        cls.lab.close()

    def test_bad_field_has_the_command_lines_words(self):
        cases = [("base_unit", "-1"), ("balance", "abc"), ("goal", "1.001"), ("progression", "1,x"),
                 ("progression", "0,0"), ("seed", "1.5"), ("loss_limit", "nan"), ("loss_limit", "0"),
                 ("loss_limit", "500"), ("table_max", "0"), ("mode", "purple"), ("table", "Nowhere"),
                 # What the table takes: stakes its chips make, the first within its maximum.
                 ("base_unit", "0.3"), ("progression", "1,1.25,2"), ("table_max", "0.5"), ("progression", "1,,2")]
        for field, text in cases:
            with self.subTest(field=field, text=text):
                status, body = self.lab.ask(**{field: text})
                self.assertEqual(status, 400)
                [(at, message)] = body["errors"].items()
                option = "--" + field.replace("_", "-")
                cli = subprocess.run([sys.executable, "-m", "demo.play", "--modules", MODULES,
                                      f"{option}={text}"], capture_output=True, text=True)
                self.assertEqual((cli.returncode, cli.stderr.strip()), (2, f"demo/run: {option}: {message}"))
                self.assertEqual(at, field)

    def test_heat_map_loss_limits_stay_within_the_balance(self):
        status, body = self.lab.ask(part="grid", balance="100", goal="20", loss_limit="80")
        self.assertEqual(status, 200, body)
        self.assertEqual(body["answers"]["grid"]["loss_limits"], [20, 40, 60, 80, 100])

    def test_parts_show_the_command_lines_figures(self):
        setting = {"base_unit": "0.5", "balance": "1000", "goal": "200", "loss_limit": "500"}
        with tempfile.TemporaryDirectory() as out:
            cli = subprocess.run([sys.executable, "-m", "demo.play", "--modules", MODULES, "--out", out,
                                  "--no-estimates", *(f"--{k.replace('_', '-')}={v}" for k, v in setting.items())],
                                 capture_output=True, text=True)
            self.assertEqual(cli.returncode, 0, cli.stderr)
            with open(os.path.join(out, "summary.json")) as f:
                summary = json.load(f)
        # Each side works within its time budget, so a busy machine may leave out a base unit
        # or a grid cell on one side: what both worked out must agree.
        for part in ("base_units", "grid"):
            with self.subTest(part):
                status, body = self.lab.ask(part=part, **setting)
                self.assertEqual(status, 200, body)
                shown = body["answers"]
                if part == "base_units":
                    lab_units = {row["base_unit"]: row for row in shown["base_unit_odds"]}
                    cli_units = {row["base_unit"]: row for row in summary["base_unit_odds"]}
                    self.assertIn(0.5, lab_units.keys() & cli_units.keys())
                    for unit in lab_units.keys() & cli_units.keys():
                        self.assertEqual(lab_units[unit], cli_units[unit], unit)
                    if lab_units.keys() == cli_units.keys():
                        self.assertEqual(shown["best_base_unit"], summary["best_base_unit"])
                else:
                    grid, cli = shown["grid"], summary["grid"]
                    self.assertEqual((grid["goals"], grid["loss_limits"]), (cli["goals"], cli["loss_limits"]))
                    both = [(a, b) for row, cli_row in zip(grid["cells"], cli["cells"], strict=True)
                            for a, b in zip(row, cli_row, strict=True) if a is not None and b is not None]
                    self.assertTrue(both)
                    for a, b in both:
                        self.assertEqual(a, b)
                self.assertNotIn("None", body["html"])
        self.assertIn('class="cell own"', body["html"])
        own = body["html"].split('class="cell own"')[1].split("</text>")[0]
        self.assertNotIn("too large", own)

    def test_answers_are_the_engines(self):
        import varnel_lab
        status, body = self.lab.ask()
        self.assertEqual(status, 200)
        odds = varnel_lab.exact_odds("ftw color", [1, 2, 3, 4, 5, 6], 1, 100, 20, 50, 1000)
        shown = body["answers"]["odds"]
        for key in ("p_goal", "p_loss_limit", "p_table_max", "p_floor", "expected_net", "expected_spins",
                    "expected_staked"):
            self.assertEqual(shown[key], odds[key], key)
        self.assertEqual([tuple(x) for x in shown["net_law"]], [tuple(x) for x in odds["net_law"]])
        self.assertIn('data-path="odds.p_goal"', body["html"])
        self.assertNotIn("Traceback", body["html"])

    def test_a_sample_at_once_and_past_the_exact_budget_the_sample_stands_marked(self):
        status, body = self.lab.ask(part="sample")
        self.assertEqual(status, 200, body)
        odds = body["answers"]["odds"]
        self.assertEqual((odds["method"], odds["exact"]), ("monte carlo", {"state": "pending"}))
        self.assertIn("the exact figures are being worked out", body["html"])
        self.assertIn(" ± ", body["html"])
        # 10,000 units of 0.10: over ten seconds of exact work, past the third of a 6 s budget they get.
        short = Lab(budget=6)
        self.addCleanup(short.close)
        status, body = short.ask(table="Speed_Roulette", base_unit="0.1", balance="1000", goal="200", loss_limit="500",
                                 table_max="1000")
        self.assertEqual(status, 200, body)
        odds = body["answers"]["odds"]
        self.assertEqual((odds["method"], odds["exact"]["state"], odds["exact"]["budget"]),
                         ("monte carlo", "timed_out", 2))
        self.assertIn("the exact figures took more than the 2 s given to them", body["html"])


class CommandLine(unittest.TestCase):
    def start(self, *args):
        proc = subprocess.Popen([sys.executable, "-m", "demo.play", "--modules", MODULES, "--lab", *args],
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        def stop():
            proc.kill()
            proc.communicate()
        self.addCleanup(stop)
        return proc

    def test_prints_its_address_and_stops_on_ctrl_c(self):
        proc = self.start()
        line = proc.stdout.readline()
        port = int(re.search(r"http://127\.0\.0\.1:(\d+)/", line).group(1))
        socket.create_connection(("127.0.0.1", port), timeout=WAIT).close()
        proc.send_signal(signal.SIGINT)
        self.assertEqual(proc.wait(WAIT), 0)
        self.assertEqual(proc.stderr.read().strip(), "lab stopped")

    def test_workers_end_with_the_server_however_it_ends(self):
        # Two million units of room: far too many states to solve exactly, and minutes of sessions instead.
        body = json.dumps({"client": "tab-1", "request": 1, "part": "strategy",
                           "fields": {**FIELDS, "base_unit": "0.5", "balance": "1000000", "goal": "100000",
                                      "loss_limit": "1000000"}})
        for signum, code, said in [(signal.SIGTERM, 0, "lab stopped"), (signal.SIGHUP, 0, "lab stopped"),
                                   (signal.SIGKILL, -signal.SIGKILL, "")]:
            with self.subTest(signal.Signals(signum).name):
                proc = self.start()
                port = int(re.search(r"http://127\.0\.0\.1:(\d+)/", proc.stdout.readline()).group(1))
                lab = Client(port)
                with socket.create_connection(("127.0.0.1", port), timeout=WAIT) as asking:
                    asking.sendall(f"POST /api/answers HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\nContent-Type: "
                                   f"application/json\r\nContent-Length: {len(body)}\r\n\r\n{body}".encode())
                    wait_until(lambda: lab.progress().get("strategy", {}).get("done") is not None, "the work to start")
                    workers = children(proc.pid)
                    proc.send_signal(signum)
                    self.assertEqual(proc.wait(WAIT), code)
                ended = time.monotonic()
                wait_until(lambda: not any(map(running, workers)), "the workers to end")
                took = time.monotonic() - ended
                print(f"{signal.Signals(signum).name}: {len(workers)} workers, the last ended {took * 1000:.0f} ms "
                      "after the server")
                self.assertGreaterEqual(len(workers), 2)  # the one at work and the spares
                self.assertLess(took, 1)
                self.assertEqual(proc.stderr.read().strip(), said)

    def test_taken_port_is_one_line(self):
        with socket.socket() as taken:
            taken.bind(("127.0.0.1", 0))
            taken.listen()
            port = taken.getsockname()[1]
            proc = self.start("--port", str(port))
            self.assertEqual(proc.wait(WAIT), 2)
        self.assertEqual(proc.stderr.read().strip(), f"demo/run: cannot listen on 127.0.0.1:{port}: Address already in use")


if __name__ == "__main__":
    unittest.main()
