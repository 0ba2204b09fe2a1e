"""No reference leaks: every entry point of both modules, and whole live
sessions against the scripted host, called many times in one process on
successful and failing paths, leave the interpreter's count of allocated
blocks where it was. A self-check proves that one object kept per call fails."""
import contextlib
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

import Varnel
from installer_helpers import import_in_this_process
from reliability_support import (BASE_ARGS, BOUND, ITERATIONS, SANITIZER_MARKS, HostFault, block_growth,
                                 blocks_counted, play_session, session_host)

installer = import_in_this_process()

COUNTED = blocks_counted()
counted_here = unittest.skipUnless(
    COUNTED, "blocks are not counted with PYTHONMALLOC=malloc; the suite runs in a child")


def fresh(text):
    """A new str object equal to `text`, so that a reference kept by the
    module to its argument keeps a new object alive on every call."""
    return text.encode("utf-8", "surrogatepass").decode("utf-8", "surrogatepass")


class Sink:
    """Standard output that keeps nothing."""

    def write(self, text):
        return len(text)

    def flush(self):
        pass


def failing(fn, *args, **kwargs):
    """Calls fn and swallows the ordinary error it is expected to raise."""
    def call():
        try:
            fn(*args, **kwargs)
        except Exception:
            pass
        else:
            raise AssertionError(f"{fn!r} did not fail")
    return call


def watched_objects():
    """The long-lived objects that calls of both modules use: the modules,
    what they bind, and the session's constant arguments."""
    objects = [Varnel, installer, *vars(Varnel).values(), *vars(installer).values(),
               *BASE_ARGS.values()]
    return [o for o in objects if not _immortal(o)]


def _immortal(o):
    # 3.12 keeps None, small ints, interned strings and the like at a fixed count.
    return sys.getrefcount(o) >= 2 ** 30


class LeakTest(unittest.TestCase):
    def assert_no_leak(self, label, fn):
        with self.subTest(label):
            with contextlib.redirect_stdout(Sink()):
                growth = block_growth(fn, watched=watched_objects())
            self.assertLessEqual(growth, BOUND, f"{label}: {growth} blocks more after "
                                                f"{ITERATIONS} calls")


@counted_here
class DetectorSelfCheck(LeakTest):
    def test_one_object_kept_per_call_is_seen(self):
        kept = []
        self.assertGreater(block_growth(lambda: kept.append(object())), BOUND)

    def test_a_leaking_host_double_is_seen(self):
        # The same session as below, except that the double keeps one small
        # list for every call it answers.
        kept = []
        growth = block_growth(lambda: play_session(Varnel, session_host(keep=kept)), iterations=40,
                              warmup=2)
        self.assertGreater(growth, BOUND)

    def test_one_reference_kept_per_call_is_seen(self):
        kept = []
        shared = 10.0 ** 3  # a float the module might be given each time
        self.assertGreater(block_growth(lambda: kept.append(shared), watched=[shared]), BOUND)

    def test_plain_work_is_not_taken_for_a_leak(self):
        self.assertLessEqual(block_growth(lambda: [fresh("x" * 30) for _ in range(50)]), BOUND)


@counted_here
class SettingsEntryPoints(LeakTest):
    def setUp(self):
        self.dir = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, self.dir)

    def write(self, name, text):
        path = os.path.join(self.dir, name)
        with open(path, "w") as f:
            f.write(text)
        return path

    def test_read_data_from_file(self):
        good = self.write("good.txt", '{"varnel_mode": "red", "varnel_progression": [1, 2.5, "3"]}')
        empty = self.write("empty.txt", "")
        broken = self.write("broken.txt", '{"varnel_mode": ')
        not_utf8 = os.path.join(self.dir, "bytes.txt")
        with open(not_utf8, "wb") as f:
            f.write(b'{"a": "\xff\xfe"}')
        missing = os.path.join(self.dir, "missing.txt")
        read = Varnel.read_data_from_file
        cases = [
            ("valid JSON", lambda: read(fresh(good))),
            ("empty file", lambda: read(fresh(empty))),
            ("null", lambda: read(self.write("null.txt", "null"))),
            ("broken JSON", failing(read, broken)),
            ("undecodable bytes", failing(read, not_utf8)),
            ("missing file", failing(read, missing)),
            ("folder", failing(read, self.dir)),
            ("not a path", failing(read, [1])),
            ("no argument", failing(read)),
            ("two arguments", failing(read, good, good)),
            ("keyword", failing(read, file_path=good)),
        ]
        for label, fn in cases:
            self.assert_no_leak(label, fn)

    def test_process_varnel_data(self):
        process = Varnel.process_varnel_data
        cases = [
            ("new keys", lambda: process({fresh("varnel_mode"): fresh(" FTW Parity "),
                                          fresh("varnel_progression"): fresh("1;2;4")})),
            ("list progression", lambda: process({"varnel_progression": [1, fresh("2.5"), 3.0]})),
            ("literal text", lambda: process({"varnel_progression": fresh("[1, 2.5, (3)]")})),
            ("old keys", lambda: process({"varnel_target": fresh("Even/Odd"), "varnel_ftw": False})),
            ("empty", lambda: process({})),
            ("fallback parser", lambda: process({"varnel_progression": fresh("1;;2;")})),
            ("progression that fails", failing(process, {"varnel_progression": "2 4 6"})),
            ("not a mapping", failing(process, [fresh("varnel_mode")])),
            ("get raises", failing(process, GetRaises())),
            ("no argument", failing(process)),
            ("keyword", failing(process, data={})),
        ]
        for label, fn in cases:
            self.assert_no_leak(label, fn)


class GetRaises:
    def get(self, key, default):
        raise HostFault(key)


@counted_here
class LiveSessions(LeakTest):
    def test_successful_sessions(self):
        for mode in ("ftw color", "ftw parity", "ftw range", "black"):
            for live_stats in (True, False):
                self.assert_no_leak(
                    f"{mode}, window {live_stats}",
                    lambda: play_session(Varnel, session_host(),
                                         number=[fresh(mode), [1, fresh("2"), 3.5]],
                                         casino=fresh("Stake_us"), liveStats=live_stats))

    def test_failing_host_calls(self):
        for name, n in [("is_light", 1), ("LiveGraph", 1), ("result_check", 7), ("max_bets", 5),
                        ("optimize_bet_placement", 2), ("click_at_double", 3),
                        ("find_best_combination", 2), ("time.sleep", 20), ("format_time", 1),
                        ("save_data", 1), ("send_email", 1), ("LiveGraph.run", 1)]:
            def session():
                try:
                    play_session(Varnel, session_host(fault=(name, n, HostFault(fresh(name)))))
                except HostFault:
                    pass
                else:
                    raise AssertionError("no fault")
            self.assert_no_leak(f"{name} #{n} raises", session)

    def test_settings_file(self):
        appdata = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, appdata)
        saved = os.environ.get("APPDATA")
        os.environ["APPDATA"] = appdata
        self.addCleanup(lambda: os.environ.__setitem__("APPDATA", saved) if saved is not None
                        else os.environ.pop("APPDATA", None))
        path = os.path.join(appdata, "Halvick_Roulette", "form_data.txt")
        os.makedirs(os.path.dirname(path))

        def session_with(text, fails=False):
            def session():
                with open(path, "w") as f:
                    f.write(text)
                try:
                    play_session(Varnel, session_host(), number=0)
                except Exception:
                    if not fails:
                        raise
                else:
                    if fails:
                        raise AssertionError("the settings did not fail")
            return session

        cases = [
            ("good settings", session_with('{"varnel_mode": "odd", "varnel_progression": "1,2"}')),
            ("broken JSON", session_with('{"varnel_mode": "odd"', fails=True)),
            ("not an object", session_with('[1, 2]', fails=True)),
            ("unreadable progression", session_with('{"varnel_progression": "1 2"}', fails=True)),
        ]
        for label, fn in cases:
            self.assert_no_leak(label, fn)

    def test_bad_arguments(self):
        args = ["Casino", "T1", "USD", 1.0, 100.0, 10.0, 10.0, ["red", [1]], "a@b", "v1"]
        strategy = Varnel.Varnel_Strategy
        cases = [
            ("ten arguments", failing(strategy, *args)),
            ("unknown keyword", failing(strategy, *args, False, colour="red")),
            ("given twice", failing(strategy, *args, False, casino="Casino")),
            ("base unit not a number", lambda: self.bad_money_session()),
        ]
        for label, fn in cases:
            self.assert_no_leak(label, fn)

    def bad_money_session(self):
        try:
            play_session(Varnel, session_host(), base_unit=fresh("one"))
        except TypeError:
            pass
        else:
            raise AssertionError("a text base unit did not fail")


class BaseUnitHost:
    """get_base_units for the optimiser: a fresh list on every call."""

    def __init__(self, units):
        self.units = units

    def get_base_units(self, casino, table, currency):
        if isinstance(self.units, type):
            raise self.units(fresh(casino))  # a new error each time, as a host raises
        return list(self.units)


@counted_here
class OfflineEntryPoints(LeakTest):
    def test_simulator(self):
        simulate = Varnel.Varnel_Simulator
        cases = [
            ("goal at once", lambda: simulate(1.0, 100.0, 0, 10)),
            ("short runs", lambda: simulate(0.5, 100.0, 2.0, 8.0)),
            ("int money", lambda: simulate(1, 100, 3, 20)),
            ("text money", failing(simulate, fresh("1"), 100, 3, 20)),
            ("three arguments", failing(simulate, 1, 100, 3)),
            ("unknown keyword", failing(simulate, 1, 100, 3, 20, loss=2)),
        ]
        for label, fn in cases:
            self.assert_no_leak(label, fn)

    def test_percentage(self):
        percentage = Varnel.Varnel_Percentage
        cases = [
            ("every run wins at once", lambda: percentage(1.0, 100.0, 0, 10)),
            ("every run stops at once", lambda: percentage(1.0, 100.0, 5, 2)),
            ("text money", failing(percentage, 1.0, fresh("100"), 5.0, 2.0)),
            ("no arguments", failing(percentage)),
        ]
        for label, fn in cases:
            self.assert_no_leak(label, fn)

    def test_optimal_base_unit(self):
        optimal = Varnel.Varnel_Optimal_Base_Unit
        saved = Varnel.Drovane
        self.addCleanup(setattr, Varnel, "Drovane", saved)
        cases = [
            ([1.0, 2.0, 50.0], lambda: optimal(fresh("Casino"), "T1", "USD", 100.0, 0, 1000.0)),
            ([0.5, 1.0], lambda: optimal("Casino", "T1", "USD", 100.0, 5.0, 2.0)),
            ([], failing(optimal, "Casino", "T1", "USD", 100.0, 5.0, 2.0)),
            ([1.0, "x"], failing(optimal, "Casino", "T1", "USD", 100.0, 5.0, 2.0)),
            (HostFault, failing(optimal, "Casino", "T1", "USD", 100.0, 5.0, 2.0)),
            ([1.0], failing(optimal, "Casino", "T1", "USD", 100.0, 5.0)),
        ]
        for units, fn in cases:
            Varnel.Drovane = BaseUnitHost(units)
            self.assert_no_leak(repr(units), fn)


@counted_here
class InstallerFunctions(LeakTest):
    PAGE = "A\r\n<option>anchor</option> \r\nB\nC\nD\n\u00e9\u20ac\n"

    def setUp(self):
        self.dir = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, self.dir)
        self.page = os.path.join(self.dir, "index.html")

    def patch(self, function, block, anchor, path=None):
        def call():
            with open(self.page, "w", newline="") as f:
                f.write(self.PAGE)
            getattr(installer, function)(fresh(path or self.page), block, anchor)
        return call

    def test_insertion_functions(self):
        missing = os.path.join(self.dir, "missing.html")
        for function in ("add_code_after_line", "add_code_after_two_lines",
                         "add_code_after_three_lines"):
            fn = getattr(installer, function)
            cases = [
                ("inserted", self.patch(function, fresh("\nN\n"), fresh("anchor"))),
                ("anchor not found", self.patch(function, "\nN\n", fresh("absent"))),
                ("missing file", self.patch(function, "\nN\n", "anchor", path=missing)),
                ("anchor not text", self.patch(function, "\nN\n", 5)),
                ("block not text", self.patch(function, 5, "anchor")),
                ("block not encodable", self.patch(function, fresh("\ud800"), "anchor")),
                ("two arguments", failing(fn, self.page, "\nN\n")),
                ("given twice", failing(fn, self.page, "\nN\n", "anchor", file_path=self.page)),
            ]
            for label, call in cases:
                self.assert_no_leak(f"{function}: {label}", call)


class InChildWithOwnAllocator(unittest.TestCase):
    """With PYTHONMALLOC=malloc (the sanitizer run) the counts read 0: the
    same tests then run in a child on the interpreter's debug allocator."""

    @unittest.skipIf(COUNTED, "blocks are counted in this process")
    def test_leak_suite(self):
        env = dict(os.environ, PYTHONMALLOC="pymalloc_debug")
        proc = subprocess.run([sys.executable, "-m", "unittest", "-v", "test_reliability_leaks"],
                              capture_output=True, text=True, env=env, timeout=900,
                              cwd=os.path.dirname(os.path.abspath(__file__)))
        self.assertFalse([m for m in SANITIZER_MARKS if m in proc.stderr], proc.stderr[-6000:])
        self.assertEqual(proc.returncode, 0, proc.stderr[-6000:])
        self.assertNotIn("skipped 'blocks are not counted", proc.stderr)


if __name__ == "__main__":
    unittest.main()
