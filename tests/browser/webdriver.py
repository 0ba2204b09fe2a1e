"""A small W3C WebDriver client over the standard library, for Debian's
chromedriver and headless Chromium. Only loopback traffic: the driver listens
on a free localhost port and the browser is kept off the network."""
import base64
import json
import os
import shutil
import socket
import subprocess
import tempfile
import time
import urllib.error
import urllib.request

CHROMIUM = "/usr/bin/chromium"
CHROMEDRIVER = "/usr/bin/chromedriver"
ELEMENT_KEY = "element-6066-11e4-a52e-4f735466cecf"

# A window-less browser that reaches nothing: no first-run work, no
# background fetches, and a proxy on a closed loopback port for anything else.
CHROMIUM_ARGS = [
    "--headless", "--no-sandbox", "--disable-gpu", "--disable-dev-shm-usage", "--disable-quic",
    "--no-first-run", "--no-default-browser-check", "--disable-background-networking",
    "--disable-component-update", "--disable-sync", "--disable-extensions",
    "--disable-default-apps", "--metrics-recording-only", "--proxy-server=127.0.0.1:9",
    "--window-size=1000,800",
]

# How long the driver may take to start listening before that counts as a failure.
STARTUP_LIMIT_S = 60


class WebDriverError(Exception):
    pass


def _free_port():
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Browser:
    """chromedriver plus one browser session; use as a context manager."""

    def __init__(self, chromium=CHROMIUM, chromedriver=CHROMEDRIVER):
        for path in (chromium, chromedriver):
            if not os.access(path, os.X_OK):
                raise WebDriverError(f"{path} is missing: the browser test setup installs it")
        self._chromium = chromium
        self._chromedriver = chromedriver
        # No proxy from the environment may stand between us and the driver.
        self._opener = urllib.request.build_opener(urllib.request.ProxyHandler({}))
        self._process = None
        self._session = None
        self._profile = None
        self._log = None

    def __enter__(self):
        try:
            self._start()
        except BaseException:
            self.close()
            raise
        return self

    def __exit__(self, *exc):
        self.close()

    def _start(self):
        port = _free_port()
        self._base = f"http://127.0.0.1:{port}"
        self._log = tempfile.TemporaryFile()
        self._process = subprocess.Popen(
            [self._chromedriver, f"--port={port}", "--allowed-ips=127.0.0.1"],
            stdin=subprocess.DEVNULL, stdout=self._log, stderr=subprocess.STDOUT,
            # A sanitizer runtime preloaded for the interpreter (sanitizer
            # build) must not reach the browser: it aborts there at once.
            env={k: v for k, v in os.environ.items() if k != "LD_PRELOAD"})
        deadline = time.monotonic() + STARTUP_LIMIT_S
        while True:
            if self._process.poll() is not None:
                raise WebDriverError(f"chromedriver exited with {self._process.returncode}: "
                                     f"{self.driver_log()}")
            try:
                if self._request("GET", "/status").get("ready"):
                    break
            except (OSError, WebDriverError):
                pass
            if time.monotonic() > deadline:
                raise WebDriverError(f"chromedriver did not start: {self.driver_log()}")
            time.sleep(0.1)

        self._profile = tempfile.mkdtemp(prefix="chromium-profile-")
        capabilities = {"capabilities": {"alwaysMatch": {
            "browserName": "chrome",
            "goog:chromeOptions": {
                "binary": self._chromium,
                "args": CHROMIUM_ARGS + [f"--user-data-dir={self._profile}"],
            },
            "goog:loggingPrefs": {"browser": "ALL"},
        }}}
        self._session = self._request("POST", "/session", capabilities)["sessionId"]

    def driver_log(self):
        if self._log is None:
            return ""
        self._log.seek(0)
        return self._log.read().decode(errors="replace")[-4000:]

    def close(self):
        if self._session is not None:
            try:
                self._request("DELETE", f"/session/{self._session}")
            except (OSError, WebDriverError):
                pass
            self._session = None
        if self._process is not None:
            self._process.terminate()
            try:
                self._process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self._process.kill()
                self._process.wait()
            self._process = None
        if self._profile is not None:
            shutil.rmtree(self._profile, ignore_errors=True)
            self._profile = None
        if self._log is not None:
            self._log.close()
            self._log = None

    def _request(self, method, path, body=None):
        data = None if body is None else json.dumps(body).encode()
        request = urllib.request.Request(self._base + path, data=data, method=method,
                                         headers={"Content-Type": "application/json"})
        try:
            with self._opener.open(request, timeout=60) as response:
                payload = json.load(response)
        except urllib.error.HTTPError as e:
            try:
                value = json.load(e).get("value", {})
            except ValueError:
                value = {}
            raise WebDriverError(f"{method} {path}: {value.get('error', e.code)}: "
                                 f"{value.get('message', '')}") from None
        return payload.get("value")

    def _command(self, method, path, body=None):
        return self._request(method, f"/session/{self._session}{path}", body)

    # The commands the page tests use.

    def open(self, url):
        self._command("POST", "/url", {"url": url})

    def find(self, css):
        found = self._command("POST", "/element", {"using": "css selector", "value": css})
        return found[ELEMENT_KEY]

    def click(self, element):
        self._command("POST", f"/element/{element}/click", {})

    def type(self, element, text):
        self._command("POST", f"/element/{element}/value", {"text": text})

    def displayed(self, element):
        return self._command("GET", f"/element/{element}/displayed")

    def run(self, script, *args):
        """Runs a function body in the page; `arguments` holds `args`."""
        return self._command("POST", "/execute/sync", {"script": script, "args": list(args)})

    def replace_text(self, element, text):
        """Selects what the field holds and types text over it, as a user would."""
        self.type(element, "\ue009a\ue000" + text)  # Control+A, all keys up, then the text

    def new_tab(self):
        """Opens a tab and switches to it; returns its handle."""
        handle = self._command("POST", "/window/new", {"type": "tab"})["handle"]
        self.switch_to(handle)
        return handle

    def tab(self):
        return self._command("GET", "/window")

    def switch_to(self, handle):
        self._command("POST", "/window", {"handle": handle})

    def resize(self, width, height):
        self._command("POST", "/window/rect", {"width": width, "height": height})

    def screenshot(self, path):
        """Saves what the window shows as a PNG."""
        with open(path, "wb") as f:
            f.write(base64.b64decode(self._command("GET", "/screenshot")))

    def console(self):
        """The page's console and error entries since the last call."""
        return self._command("POST", "/se/log", {"type": "browser"})
