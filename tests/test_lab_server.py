"""The lab's server trusts nothing: only its own Host, only its own files, a capped body, a
time budget per request, a newer setting or a departed client stopping the work, two
pages at once, the command line's words for bad input, and never a traceback.

Most cases run a stand-in worker (doubles/lab_worker.py) whose work lasts as long as the
test says; the answers themselves come from the real worker."""
import http.client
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


def alive(pid):
    try:
        os.kill(pid, 0)
    except ProcessLookupError:
        return False
    return True


class Lab:
    """A LabServer on a thread of the test, and plain HTTP requests to it."""

    def __init__(self, **options):
        self.server = server.LabServer(MODULES, **options)
        self.port = self.server.port
        self.thread = threading.Thread(target=self.server.serve_forever, daemon=True)
        self.thread.start()

    def close(self):
        self.server.shutdown()
        self.server.server_close()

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

    def ask(self, client="tab-1", request=1, part="strategy", headers=None, **fields):
        body = json.dumps({"client": client, "request": request, "part": part, "fields": {**FIELDS, **fields}})
        status, _, data = self.request("POST", "/api/answers", body.encode(),
                                       {"Content-Type": "application/json", **(headers or {})})
        return status, json.loads(data)

    def ask_later(self, **kwargs):
        """ask() on a thread of its own; the result lands in the returned list."""
        out = []
        thread = threading.Thread(target=lambda: out.append(self.ask(**kwargs)), daemon=True)
        thread.start()
        return thread, out

    def progress(self, client="tab-1"):
        status, _, data = self.request("GET", f"/api/progress?client={client}")
        return json.loads(data)["parts"]


class StandIn(unittest.TestCase):
    """Cases on the server's own rules, with the stand-in worker."""

    def setUp(self):
        self.log = tempfile.NamedTemporaryFile(suffix=".log", delete=False).name
        self.lab = Lab(budget=3, socket_timeout=1, worker=[sys.executable, DOUBLE, self.log])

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
        status, body = self.lab.ask(headers={"Origin": "http://evil.example"})
        self.assertEqual((status, body), (403, {"error": "only the lab's own page may ask it"}))
        self.assertEqual(self.started_pids(), [])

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

    def test_body_without_its_length_refused_unread(self):
        # The refusal comes from the headers alone: the server never waits for the megabyte.
        for headers, body, expected in [("Content-Length: 1000000", "", b"413"),
                                         ("Transfer-Encoding: chunked", "2\r\n{}\r\n0\r\n\r\n", b"411")]:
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
        self.assertFalse(alive(slow_pid))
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
        wait_until(lambda: not alive(self.started_pids()[0]), "the worker to be stopped")

    def test_worker_crash_is_one_line(self):
        status, body = self.lab.ask(balance="1300")
        self.assertEqual((status, body), (500, {"error": "the lab's worker process ended (exit code 3)"}))
        self.assertEqual(self.lab.ask()[0], 200)

    def test_client_that_leaves_stops_its_work(self):
        body = json.dumps({"client": "tab-1", "request": 1, "part": "strategy", "fields": {**FIELDS, "goal": "600"}})
        with socket.create_connection(("127.0.0.1", self.lab.port), timeout=WAIT) as s:
            s.sendall(f"POST /api/answers HTTP/1.1\r\nHost: 127.0.0.1:{self.lab.port}\r\n"
                      f"Content-Type: application/json\r\nContent-Length: {len(body)}\r\n\r\n{body}".encode())
            wait_until(lambda: self.started_pids(), "the job to start")
        wait_until(lambda: not alive(self.started_pids()[0]), "the worker to be stopped")
        self.assertEqual(self.lab.ask()[0], 200)

    def test_slow_client_dropped_others_answered(self):
        with socket.create_connection(("127.0.0.1", self.lab.port), timeout=WAIT) as slow:
            slow.sendall(b"GET / HTTP/1.1\r\nHo")  # and nothing more
            self.assertEqual(self.lab.request("GET", "/")[0], 200)
            self.assertEqual(self.lab.ask()[0], 200)
            self.assertEqual(slow.recv(100), b"")  # closed after the socket timeout, unanswered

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

    def test_parts_show_the_command_lines_figures(self):
        setting = {"base_unit": "0.5", "balance": "1000", "goal": "200", "loss_limit": "500"}
        with tempfile.TemporaryDirectory() as out:
            cli = subprocess.run([sys.executable, "-m", "demo.play", "--modules", MODULES, "--out", out,
                                  "--no-estimates", *(f"--{k.replace('_', '-')}={v}" for k, v in setting.items())],
                                 capture_output=True, text=True)
            self.assertEqual(cli.returncode, 0, cli.stderr)
            with open(os.path.join(out, "summary.json")) as f:
                summary = json.load(f)
        for part, keys in (("base_units", ("best_base_unit", "base_unit_odds")), ("grid", ("grid",))):
            with self.subTest(part):
                status, body = self.lab.ask(part=part, **setting)
                self.assertEqual(status, 200, body)
                for key in keys:
                    self.assertEqual(body["answers"][key], summary[key], key)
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
