"""The install run against other writers and against the page's own file:
hosts started at once patch each page once; a page whose folder takes no new
file is written in place; the page keeps its owner, group and hard links; the
complete-file replace still leaves nothing half written."""
import fcntl
import os
import shutil
import subprocess
import sys
import tempfile
import textwrap
import time
import unittest

from installer_helpers import (HOST_PAGE, PAGE_FILES, copy_host_page, module_file,
                               patch_sample_page, read_bytes, without_dac_override)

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


def start_hosts_at_once(folder, count, preexec_fn=None):
    """Runs `count` host processes that import the installer over `folder`
    at the same moment; returns their (returncode, stdout, stderr)."""
    env = dict(os.environ, PYTHONPATH=os.path.dirname(module_file()))
    hosts = [subprocess.Popen([sys.executable, "-c", HOST_CODE, folder], stdin=subprocess.PIPE,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, env=env,
                              preexec_fn=preexec_fn)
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

    def test_hosts_started_at_once_in_a_read_only_folder(self):
        # No lock file can be made there: the lock sits on the pages themselves.
        preexec = without_dac_override if os.geteuid() == 0 else None
        for trial in range(TRIALS // 2):
            with self.subTest(trial=trial):
                folder = os.path.join(self.dir, str(trial))
                os.mkdir(folder)
                copy_host_page(folder)
                os.chmod(folder, 0o555)
                try:
                    results = start_hosts_at_once(folder, HOSTS, preexec)
                finally:
                    os.chmod(folder, 0o755)
                for returncode, out, err in results:
                    self.assertEqual((returncode, out, err), (0, "", ""))
                self.assert_patched_once(folder)


def installer_host(folder, prelude):
    """The command line and environment of a child host that imports the
    installer over `folder`, `prelude` first."""
    code = f"import os, sys\nsys._MEIPASS = {folder!r}\n" + textwrap.dedent(prelude) + \
        "import Add_strategy_Varnel\n"
    return [sys.executable, "-c", code], dict(os.environ, PYTHONPATH=os.path.dirname(module_file()))


def import_installer(folder, *, prelude="", preexec_fn=None):
    """Imports the installer in a child host over `folder`, `prelude` first."""
    command, env = installer_host(folder, prelude)
    return subprocess.run(command, capture_output=True, text=True, env=env, timeout=120,
                          preexec_fn=preexec_fn)


def identity(path):
    status = os.stat(path)
    return status.st_dev, status.st_ino


class PageFile(Base):
    def setUp(self):
        super().setUp()
        copy_host_page(self.dir)
        self.pages = [os.path.join(self.dir, name) for name in PAGE_FILES]

    def assert_imported_quietly(self, result):
        self.assertEqual((result.returncode, result.stdout, result.stderr), (0, "", ""))

    def test_writable_page_in_read_only_folder_is_written_in_place(self):
        before = [identity(page) for page in self.pages]
        os.chmod(self.dir, 0o555)
        self.addCleanup(os.chmod, self.dir, 0o755)
        # Root writes anywhere; without that right it meets the folder's bits.
        preexec = without_dac_override if os.geteuid() == 0 else None
        probe = os.path.join(self.dir, "probe")
        try:
            result = import_installer(self.dir, preexec_fn=preexec, prelude=f"""
                try:
                    open({probe!r}, "w")
                except PermissionError:
                    pass
                else:
                    sys.exit("folder takes new files")
            """)
        except subprocess.SubprocessError as e:
            self.skipTest(f"no child without the right to write anywhere: {e}")
        if "folder takes new files" in result.stderr:
            self.skipTest("a read-only folder still takes new files here")
        self.assert_imported_quietly(result)
        self.assert_patched_once(self.dir)
        self.assertEqual([identity(page) for page in self.pages], before)

    def test_page_whose_name_the_new_file_may_not_take_is_written_in_place(self):
        # As in a sticky folder, where only a page's owner may rename over it.
        before = [identity(page) for page in self.pages]
        self.assert_imported_quietly(import_installer(self.dir, prelude="""
            def replace(src, dst):
                raise PermissionError(1, "Operation not permitted")
            os.replace = replace
        """))
        self.assert_patched_once(self.dir)
        self.assertEqual([identity(page) for page in self.pages], before)

    def test_hard_linked_page_stays_linked(self):
        others = self.folder_with_links()
        before = [identity(page) for page in self.pages]
        self.assert_imported_quietly(import_installer(self.dir))
        self.assert_patched_once(self.dir)
        self.assertEqual([identity(page) for page in self.pages], before)
        for page, other in zip(self.pages, others):
            self.assertEqual(os.stat(page).st_nlink, 2)
            self.assertEqual(identity(other), identity(page))

    def folder_with_links(self):
        folder = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, folder)
        others = [os.path.join(folder, name) for name in PAGE_FILES]
        for page, other in zip(self.pages, others):
            os.link(page, other)
        return others

    @unittest.skipUnless(hasattr(os, "geteuid") and os.geteuid() == 0,
                         "only root can hand a page to another user")
    def test_page_of_another_user_keeps_owner_and_group(self):
        for page in self.pages:
            os.chown(page, 4321, 8765)
            os.chmod(page, 0o664)
        old_pages = [open(page, "rb") for page in self.pages]
        for old in old_pages:
            self.addCleanup(old.close)
        self.assert_imported_quietly(import_installer(self.dir))
        self.assert_patched_once(self.dir)
        for page, old in zip(self.pages, old_pages):
            status = os.stat(page)
            self.assertEqual((status.st_uid, status.st_gid, status.st_mode & 0o7777),
                             (4321, 8765, 0o664))
            # Still a complete-file replace: the old file is untouched.
            self.assertNotEqual(os.fstat(old.fileno()).st_ino, status.st_ino)
            self.assertEqual(old.read(), read_bytes(HOST_PAGE)[os.path.basename(page)])

    def test_written_in_place_only_after_every_item_is_checked(self):
        # A failing item must be found before the page is touched: in place,
        # a write that fails midway would leave it half written.
        self.folder_with_links()
        original = read_bytes(self.dir)
        page = self.pages[0]
        cases = [
            ("block not text", "5", 'io.TextIOWrapper(io.BytesIO()).write(5)'),
            ("block not encodable", '"\\nN\\udc80\\n"',
             'io.TextIOWrapper(io.BytesIO()).write("\\nN\\udc80\\n")'),
        ]
        for label, block, statement in cases:
            with self.subTest(label):
                result = import_installer(self.dir, prelude=f"""
                    import io
                    try:
                        {statement}
                    except Exception as e:
                        expected = f"An error occurred: {{e}}"
                    sys._MEIPASS = {self.dir + "-none"!r}
                    import Add_strategy_Varnel as m
                    m.add_code_after_line({page!r}, {block}, "Sorvane")
                    print(expected)
                """)
                self.assertEqual(result.returncode, 0, result.stderr)
                printed, expected = result.stdout.splitlines()[-2:]
                self.assertEqual(printed, expected)
                self.assertEqual(read_bytes(self.dir), original)


def lock_key(path):
    """The file at `path` as Linux's table of file locks names it."""
    status = os.stat(path)
    return f"{os.major(status.st_dev):02x}:{os.minor(status.st_dev):02x}:{status.st_ino}"


def waiting_for(key):
    """The processes waiting for a lock on the file `key` names."""
    with open("/proc/locks") as table:
        rows = [line.split() for line in table]
    # "1: -> FLOCK  ADVISORY  WRITE <pid> <device:inode> 0 EOF" for a waiter
    return {int(row[5]) for row in rows if len(row) > 6 and row[1] == "->" and row[6] == key}


@unittest.skipUnless(os.path.exists("/proc/locks") and hasattr(fcntl, "flock"),
                     "needs flock and Linux's table of file locks")
class LockAcrossAReplace(Base):
    """Another host's run is played by this process, with flock on the page as
    a run takes it."""

    def setUp(self):
        super().setUp()
        copy_host_page(self.dir)
        self.page = os.path.join(self.dir, "index.html")

    def start_host(self, prelude=""):
        command, env = installer_host(self.dir, prelude)
        host = subprocess.Popen(command, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, text=True, env=env)
        self.addCleanup(self.stop, host)
        return host

    @staticmethod
    def stop(host):
        if host.poll() is None:
            host.kill()
        host.communicate()

    @staticmethod
    def waits(host, key):
        """Whether `host` comes to wait for the lock on `key` (false once it has ended)."""
        deadline = time.monotonic() + 60  # a guard against a hang, not a measure
        while host.pid not in waiting_for(key):
            if host.poll() is not None or time.monotonic() > deadline:
                return False
            time.sleep(0.005)
        return True

    def finish(self, host):
        out, err = host.communicate(timeout=120)
        return host.returncode, out, err

    def test_a_page_replaced_while_a_host_waits_is_locked_again(self):
        old = open(self.page, "rb")
        self.addCleanup(old.close)
        fcntl.flock(old, fcntl.LOCK_EX)
        host = self.start_host()
        if not self.waits(host, lock_key(self.page)):
            self.fail(f"the host never waited for the page: {self.finish(host)}")
        # The holder puts the patched page in its place, locked before it takes the name,
        # and lets go of the old file: the waiting host must now wait for the new one.
        new_path = os.path.join(self.dir, ".index.html.new")
        with open(new_path, "wb") as f:
            f.write(self.patched["index.html"])
        new = open(new_path, "rb")
        self.addCleanup(new.close)
        fcntl.flock(new, fcntl.LOCK_EX)
        os.replace(new_path, self.page)
        old.close()
        if not self.waits(host, lock_key(self.page)):
            self.fail(f"the host went on with the old file while the new page was locked: {self.finish(host)}")
        new.close()
        self.assertEqual(self.finish(host), (0, "", ""))
        self.assert_patched_once(self.dir)

    def test_a_second_host_after_a_replace_finds_the_new_page_locked(self):
        # The run stops at its first open after it has replaced a page, until told to go on.
        before = identity(self.page)
        host = self.start_host(prelude="""
            import builtins
            real_replace, real_open = os.replace, builtins.open
            replaced = []
            def replace(source, target):
                real_replace(source, target)
                replaced.append(target)
            def open_after_a_replace(*args, **kwargs):
                if len(replaced) == 1 and replaced[0] is not None:
                    replaced.append(None)
                    print("replaced", flush=True)
                    sys.stdin.readline()
                return real_open(*args, **kwargs)
            os.replace = replace
            builtins.open = open_after_a_replace
        """)
        if host.stdout.readline() != "replaced\n":
            self.fail(f"the host never replaced a page: {self.finish(host)}")
        self.assertNotEqual(identity(self.page), before)
        with open(self.page, "rb") as second:
            with self.assertRaises(BlockingIOError):
                fcntl.flock(second, fcntl.LOCK_EX | fcntl.LOCK_NB)
        host.stdin.write("go\n")
        host.stdin.flush()
        self.assertEqual(self.finish(host), (0, "", ""))
        self.assert_patched_once(self.dir)


if __name__ == "__main__":
    unittest.main()
