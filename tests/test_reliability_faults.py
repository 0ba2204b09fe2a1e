"""Faults at every host call: a live session whose host operation, window or
clock raises at its first or a later call hands that same exception to the
host and calls nothing after it; an installer whose write-back fails leaves
the page files byte for byte and still imports."""
import collections
import ctypes
import os
import shutil
import subprocess
import sys
import tempfile
import textwrap
import unittest

import Varnel
from installer_helpers import HOST_PAGE, PAGE_FILES, module_file, read_bytes
from reliability_support import HostFault, SANITIZER_MARKS, play_session, session_host, typed

MODES = ["ftw color", "ftw parity", "ftw range"]


def log_of(host):
    return [typed(call.as_tuple()) for call in host.log]


class SessionFaults(unittest.TestCase):
    def baseline(self, mode, casino):
        host = session_host()
        self.assertIsNone(play_session(Varnel, host, number=[mode, [1, 2, 3]], casino=casino))
        return host

    def check_fault(self, mode, casino, baseline, name, n, error):
        host = session_host(fault=(name, n, error))
        with self.assertRaises(BaseException) as caught:
            play_session(Varnel, host, number=[mode, [1, 2, 3]], casino=casino)
        self.assertIs(caught.exception, error)
        self.assertIsNone(error.__cause__)
        self.assertIsNone(error.__context__)
        # The log is the fault-free session's, cut right after the failing call.
        positions = [i for i, call in enumerate(baseline.log) if call.name == name]
        self.assertEqual(log_of(host), log_of(baseline)[:positions[n - 1] + 1])

    def test_every_operation_first_middle_and_last_call(self):
        seen = set()
        for mode in MODES:
            for casino in ("Casino", "Stake_us"):
                baseline = self.baseline(mode, casino)
                counts = collections.Counter(baseline.names())
                for name, count in sorted(counts.items()):
                    seen.add(name)
                    for n in sorted({1, (count + 1) // 2, count}):
                        with self.subTest(mode=mode, casino=casino, operation=name, call=n):
                            self.check_fault(mode, casino, baseline, name, n,
                                             HostFault(f"{name} #{n} failed"))
        # The scripts reach every operation of a session, the window and the clock.
        from Drovane import SCRIPTABLE
        self.assertEqual(SCRIPTABLE - seen, {"get_base_units"})
        self.assertIn("save_data", seen)

    def test_interruption_passes_through_unchanged(self):
        # Not an ordinary error: a user's interrupt or an exit request during
        # any host call (a sleep above all) reaches the host as it is.
        baseline = self.baseline("ftw color", "Casino")
        for name in sorted(set(baseline.names())):
            for error_type in (KeyboardInterrupt, SystemExit):
                with self.subTest(operation=name, error=error_type.__name__):
                    self.check_fault("ftw color", "Casino", baseline, name, 1, error_type(name))

    def test_fault_when_settings_come_from_the_file(self):
        with tempfile.TemporaryDirectory() as appdata:
            folder = os.path.join(appdata, "Halvick_Roulette")
            os.makedirs(folder)
            settings = os.path.join(folder, "form_data.txt")
            saved = os.environ.get("APPDATA")
            os.environ["APPDATA"] = appdata
            try:
                for name in ("is_light", "max_bets", "send_email"):
                    with self.subTest(operation=name):
                        with open(settings, "w") as f:
                            f.write('{"varnel_mode": "ftw color", "varnel_progression": "1,2,3"}')
                        error = HostFault(name)
                        host = session_host(fault=(name, 1, error))
                        with self.assertRaises(HostFault) as caught:
                            play_session(Varnel, host, number=0)
                        self.assertIs(caught.exception, error)
                        self.assertEqual(host.log[-1].name, name)
                        self.assertEqual(os.path.getsize(settings), 0)
            finally:
                if saved is None:
                    os.environ.pop("APPDATA", None)
                else:
                    os.environ["APPDATA"] = saved


# -- the installer ---------------------------------------------------------------

CAP_DAC_OVERRIDE = 1
PR_CAPBSET_DROP = 24


def _without_dac_override():
    """In the child before exec: root loses the right to write where the
    permission bits forbid it, so a read-only folder is read-only for it too."""
    libc = ctypes.CDLL(None, use_errno=True)
    if libc.prctl(PR_CAPBSET_DROP, CAP_DAC_OVERRIDE, 0, 0, 0) != 0:
        raise OSError(ctypes.get_errno(), "prctl(PR_CAPBSET_DROP)")


def import_installer(bundle, *, prelude="", preexec_fn=None):
    """Imports the installer in a fresh interpreter whose page folder is
    `bundle`; `prelude` runs first. Prints the module's page paths last."""
    code = textwrap.dedent(f"""
        import os, resource, signal, sys
        sys._MEIPASS = {bundle!r}
    """) + textwrap.dedent(prelude) + textwrap.dedent("""
        import Add_strategy_Varnel
        print("imported", Add_strategy_Varnel.file_path_html)
    """)
    env = dict(os.environ, PYTHONPATH=os.path.dirname(module_file()))
    return subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, env=env,
                          timeout=120, preexec_fn=preexec_fn)


class InstallerWriteFailures(unittest.TestCase):
    def setUp(self):
        self.bundle = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, self.bundle, ignore_errors=True)
        for name in PAGE_FILES:
            shutil.copy(os.path.join(HOST_PAGE, name), os.path.join(self.bundle, name))
        self.original = read_bytes(self.bundle)

    def assert_imported(self, proc, errors):
        """The import succeeded and printed one error line per failed insertion."""
        self.assertFalse([m for m in SANITIZER_MARKS if m in proc.stderr], proc.stderr)
        self.assertEqual(proc.returncode, 0, proc.stderr)
        lines = proc.stdout.splitlines()
        self.assertEqual(lines[-1], "imported " + os.path.join(self.bundle, "index.html"))
        self.assertEqual(len(lines) - 1, errors, proc.stdout)
        for line in lines[:-1]:
            self.assertTrue(line.startswith("An error occurred: "), line)
        return lines[:-1]

    def test_read_only_folder(self):
        # Read-only pages too: a writable page in a read-only folder is written in place.
        for name in PAGE_FILES:
            os.chmod(os.path.join(self.bundle, name), 0o444)
        os.chmod(self.bundle, 0o555)
        self.addCleanup(os.chmod, self.bundle, 0o755)
        preexec = _without_dac_override if os.geteuid() == 0 else None
        proc = import_installer(self.bundle, preexec_fn=preexec, prelude=f"""
            try:
                open(os.path.join({self.bundle!r}, "probe"), "w")
            except PermissionError:
                pass
            else:
                sys.exit("the folder is not read-only for this process")
        """)
        lines = self.assert_imported(proc, 4)
        self.assertTrue(all("Permission denied" in line for line in lines), lines)
        self.assertEqual(read_bytes(self.bundle), self.original)

    def test_page_file_is_a_folder(self):
        for name in PAGE_FILES:
            with self.subTest(name):
                path = os.path.join(self.bundle, name)
                os.remove(path)
                os.mkdir(path)
                with open(os.path.join(path, "inside"), "wb") as f:
                    f.write(b"kept\n")
                proc = import_installer(self.bundle)
                self.assert_imported(proc, 2)
                self.assertEqual(sorted(os.listdir(self.bundle)), sorted(PAGE_FILES))
                self.assertEqual(os.listdir(path), ["inside"])
                other, = set(PAGE_FILES) - {name}
                with open(os.path.join(self.bundle, other), "rb") as f:
                    self.assertNotEqual(f.read(), self.original[other])  # still patched
                # Back to the original pages for the next round.
                shutil.rmtree(path)
                for page in PAGE_FILES:
                    shutil.copy(os.path.join(HOST_PAGE, page), os.path.join(self.bundle, page))

    def test_page_file_replaced_by_a_folder_before_the_write(self):
        # Someone swaps index.html for a folder between the read and the
        # write-back: the folder is left alone and no new file stays behind.
        target = os.path.join(self.bundle, "index.html")
        proc = import_installer(self.bundle, prelude=f"""
            real_replace = os.replace
            def replace(src, dst, *args, **kwargs):
                if dst == {target!r} and os.path.isfile(dst):
                    os.remove(dst)
                    os.mkdir(dst)
                return real_replace(src, dst, *args, **kwargs)
            os.replace = replace
        """)
        lines = self.assert_imported(proc, 2)
        self.assertTrue(os.path.isdir(target))
        self.assertEqual(os.listdir(target), [])
        self.assertEqual(sorted(os.listdir(self.bundle)), sorted(PAGE_FILES), lines)

    def test_write_fails_for_lack_of_space(self):
        # The file size limit lets a write stop midway, as a full disk does.
        limit = min(len(self.original[name]) for name in PAGE_FILES)
        proc = import_installer(self.bundle, prelude=f"""
            signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
            resource.setrlimit(resource.RLIMIT_FSIZE, ({limit}, {limit}))
        """)
        lines = self.assert_imported(proc, 4)
        self.assertTrue(all("File too large" in line for line in lines), lines)
        self.assertEqual(read_bytes(self.bundle), self.original)


if __name__ == "__main__":
    unittest.main()
