"""tools/build_modules shows a first build's progress: what is built, the compile
steps done of all, the time left; on one redrawn line in a terminal, as lines
into a pipe. The compilers' output goes to a log; a failure shows its last lines
and the command to retry. A fake CMake (tests/fake_build/cmake) stands in, its
three compile steps each held until the test has seen the progress before it."""
import fcntl
import os
import pty
import re
import struct
import subprocess
import tempfile
import termios
import threading
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
BUILD_MODULES = os.path.join(os.path.dirname(HERE), "tools", "build_modules")
FAKE_CMAKE_DIR = os.path.join(HERE, "fake_build")
STEPS = ("one", "two", "three")
RETRY = "To retry: cmake --build {} --target Varnel Add_strategy_Varnel varnel_lab -j2"


class FakeBuild:
    """tools/build_modules run on the fake CMake, its stderr a pipe or a terminal."""

    def __init__(self, build, terminal, fail=None):
        self.build, self.chunks = build, []
        env = dict(os.environ, PATH=FAKE_CMAKE_DIR + os.pathsep + os.environ["PATH"],
                   VARNEL_BUILD_DIR=build, VARNEL_FAKE_FAIL=fail or "")
        if terminal:
            reader, writer = pty.openpty()
            # Wide enough for a whole line: a narrower terminal gets each line cut to fit.
            fcntl.ioctl(writer, termios.TIOCSWINSZ, struct.pack("HHHH", 24, 200, 0, 0))
        else:
            reader, writer = os.pipe()
        self.process = subprocess.Popen([BUILD_MODULES], stdout=subprocess.PIPE, stderr=writer, env=env)
        os.close(writer)
        self.reader = threading.Thread(target=self.read, args=(reader,), daemon=True)
        self.reader.start()

    def read(self, fd):
        while True:
            try:
                chunk = os.read(fd, 4096)
            except OSError:  # a terminal whose other side has closed
                chunk = b""
            if not chunk:
                os.close(fd)
                return
            self.chunks.append(chunk)

    def shown(self):
        return b"".join(self.chunks).decode()

    def wait_for(self, text, timeout=60):
        deadline = time.monotonic() + timeout
        while text not in self.shown():
            if time.monotonic() > deadline or self.process.poll() is not None and not self.reader.is_alive():
                raise AssertionError(f"{text!r} never shown; shown:\n{self.shown()}")
            time.sleep(0.05)

    def let_step_run(self, step):
        open(os.path.join(self.build, f"go-{step}"), "w").close()

    def finish(self):
        stdout, _ = self.process.communicate(timeout=60)
        self.reader.join(timeout=60)
        return self.process.returncode, stdout.decode(), self.shown()


class BuildProgress(unittest.TestCase):
    def build_through(self, terminal, fail=None):
        """Lets each step run once its announcement, and the count of the steps
        before it, has been shown; returns the exit code, stdout and stderr."""
        build = tempfile.mkdtemp(prefix="fake-build-")
        self.addCleanup(subprocess.run, ["rm", "-rf", build])
        run = FakeBuild(build, terminal, fail)
        self.addCleanup(lambda: run.process.poll() is None and run.process.kill())
        for done, step in enumerate(STEPS):
            run.wait_for(f"{done} of 3 compile steps done")
            run.wait_for(f"; now fake: {step}.cpp")
            run.let_step_run(step)
            if step == fail:
                break
        return (build,) + run.finish()

    def test_a_pipe_gets_a_line_at_a_time(self):
        build, code, stdout, shown = self.build_through(terminal=False)
        self.assertEqual((code, stdout), (0, "/fake/bin/python3.12\n"), shown)
        log = os.path.join(build, "modules-build.log")
        self.assertIn(f"the compilers' output goes to {log}\n", shown)
        self.assertNotIn("\r", shown)
        self.assertIn("Building the modules: 0 of 3 compile steps done, time left not known yet; "
                      "now fake: one.cpp\n", shown)
        self.assertRegex(shown, r"Building the modules: 2 of 3 compile steps done, about \d+ s left; "
                                r"now fake: three\.cpp\n")
        self.assertRegex(shown, r"Building the modules: done in \d+ s\n$")
        with open(log, encoding="utf-8") as text:
            self.assertIn("Building CXX object CMakeFiles/fake.dir/two.cpp.o", text.read())
        self.assertNotIn("Building CXX object", shown)

    def test_a_terminal_gets_one_line_redrawn(self):
        _, code, stdout, shown = self.build_through(terminal=True)
        self.assertEqual((code, stdout), (0, "/fake/bin/python3.12\n"), shown)
        self.assertRegex(shown, r"\rBuilding the modules: 1 of 3 compile steps done, about \d+ s left; "
                                r"now fake: two\.cpp\x1b\[K")
        self.assertIsNone(re.search(r"compile steps done[^\r\n]*\r?\n", shown), shown)
        self.assertRegex(shown, r"\r\x1b\[KBuilding the modules: done in \d+ s\r?\n$")

    def test_a_failure_shows_the_log_and_how_to_retry(self):
        build, code, stdout, shown = self.build_through(terminal=False, fail="two")
        self.assertEqual((code, stdout), (1, ""), shown)
        log = os.path.join(build, "modules-build.log")
        self.assertIn(f"The build failed. The last lines of its log, {log}:\n", shown)
        self.assertIn("two.cpp:1:1: error: 'two' was not declared in this scope\n", shown)
        self.assertTrue(shown.endswith(RETRY.format(build) + "\n"), shown)


if __name__ == "__main__":
    unittest.main()
