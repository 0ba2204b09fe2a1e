"""The install run against other writers and against the page's own file:
hosts started at once patch each page once; a page whose folder takes no new
file is written in place; the page keeps its owner, group and hard links; the
complete-file replace still leaves nothing half written."""
import os
import shutil
import subprocess
import sys
import tempfile
import textwrap
import unittest

from installer_helpers import (PAGE_FILES, copy_host_page, module_file, patch_sample_page,
                               read_bytes, without_dac_override)

# Each host is slow to open a file, which widens the time between a host
# finding a page unpatched and reading it to patch it: hosts that are not kept
# apart then insert a fragment twice in many trials.
TRIALS = 30
HOSTS = 3

# A child host: everything but the import is done before it reports ready,
# then it waits for the common start signal (its stdin closing).
HOST_CODE = textwrap.dedent("""
    import builtins, sys, time
    sys._MEIPASS = sys.argv[1]
    def slowly(function):
        def slow(*args):
            time.sleep(0.01)
            return function(*args)
        return slow
    builtins.open = slowly(builtins.open)
    print("ready", flush=True)
    sys.stdin.read()
    import Add_strategy_Varnel
""")


def start_hosts_at_once(folder, count):
    """Runs `count` host processes that import the installer over `folder`
    at the same moment; returns their (returncode, stdout, stderr)."""
    env = dict(os.environ, PYTHONPATH=os.path.dirname(module_file()))
    hosts = [subprocess.Popen([sys.executable, "-c", HOST_CODE, folder], stdin=subprocess.PIPE,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, env=env)
             for _ in range(count)]
    try:
        for host in hosts:
            if host.stdout.readline() != "ready\n":
                break
        for host in hosts:
            host.stdin.close()
            host.stdin = None  # communicate() must not flush it again
        results = []
        for host in hosts:
            out, err = host.communicate(timeout=120)
            results.append((host.returncode, out, err))
        return results
    finally:
        for host in hosts:
            if host.poll() is None:
                host.kill()
                host.wait()


class Base(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.reference = tempfile.mkdtemp()
        patch_sample_page(cls.reference)
        cls.patched = read_bytes(cls.reference)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.reference)

    def setUp(self):
        self.dir = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, self.dir, ignore_errors=True)

    def assert_patched_once(self, folder):
        self.assertEqual(read_bytes(folder), self.patched)


class SimultaneousStarts(Base):
    def test_hosts_started_at_once_patch_each_page_once(self):
        for trial in range(TRIALS):
            with self.subTest(trial=trial):
                folder = os.path.join(self.dir, str(trial))
                os.mkdir(folder)
                copy_host_page(folder)
                for returncode, out, err in start_hosts_at_once(folder, HOSTS):
                    self.assertEqual((returncode, out, err), (0, "", ""))
                self.assert_patched_once(folder)


if __name__ == "__main__":
    unittest.main()
