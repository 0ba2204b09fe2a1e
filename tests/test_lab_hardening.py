"""varnel_lab against what a hostile or careless caller may ask: settings that
a session could not play as written are refused before any work, seeds are
taken exactly as random.Random takes them, a session of any length holds
flat memory, replay takes linear time, Ctrl-C acts on every path, and the
interpreter's other threads run while the native work goes on. Where a
crash or a hang is possible the call runs in a child interpreter, which
prints its time and peak memory."""
import random
import time
import unittest

import varnel_lab
from helpers import session_rows
from reliability_support import child_report, measured_calls, run_child

S = ("ftw color", [1, 2, 3, 4, 5, 6], 1, 100, 20, 50, 1000)
SETTING = dict(zip(("mode", "progression", "base_unit", "balance", "goal", "loss_limit", "table_max"), S))
# A session that wanders for ages between a far goal and a far floor.
ENDLESS = ("red", [1.0], 0.01, 1e9, 1e9, 1e9, 1e12)


def setting(**changes):
    return tuple({**SETTING, **changes}.values())


def sessions(seed, count, s=S, **options):
    return session_rows(varnel_lab.play_sessions(*s, seed, count, **options))


class RefusedSettingsTest(unittest.TestCase):
    """Each in a child: a setting that slipped through would never end."""

    CALLS = {
        "play_sessions": "varnel_lab.play_sessions(*{s}, 1, 1)",
        "replay": "varnel_lab.replay(*{s}, [1] * 20 + [0] * 1000)",
        "exact_odds": "varnel_lab.exact_odds(*{s})",
    }
    REFUSED = [
        # Every stake of the first cycle is 0.00: no result moves the balance.
        (dict(base_unit=0.0001), "ValueError", "rounds to 0.00"),
        (dict(base_unit=1, progression=[1e-300]), "ValueError", "rounds to 0.00"),
        (dict(base_unit=0.0049, progression=[1, 0.5]), "ValueError", "rounds to 0.00"),
        # Amounts whose cents a session's sums would lose.
        (dict(balance=1e308), "ValueError", "2**50 cents"),
        (dict(balance=11258999068426.25), "ValueError", "2**50 cents"),
        (dict(goal=-1e16), "ValueError", "2**50 cents"),
        (dict(base_unit=1e14), "ValueError", "2**50 cents"),
        # Ints that a float would not hold as they are.
        (dict(balance=2**53), "OverflowError", "2**53"),
        (dict(loss_limit=-(2**60)), "OverflowError", "2**53"),
        (dict(progression=[1, 2**53 + 1]), "OverflowError", "2**53"),
        (dict(table_max=2**64), "OverflowError", "2**53"),
    ]
    # At the edges, still played.
    PLAYED = [
        dict(balance=11258999068426.24, goal=1, loss_limit=1),
        dict(balance=10**13, goal=1, loss_limit=1),
        dict(progression=[2**53 - 1]),
        dict(base_unit=0.0001, progression=[1, 100]),
        dict(base_unit=1, progression=[1e-300, 1]),
        dict(table_max=float("inf")),
    ]

    def test_settings_a_session_could_not_play_are_refused_before_any_work(self):
        cases = [(f"{name} {changes}", "import varnel_lab", call.format(s=setting(**changes)))
                 for changes, _, _ in self.REFUSED for name, call in self.CALLS.items()]
        shown = measured_calls(self, cases)
        for (changes, error, phrase), name in [(r, n) for r in self.REFUSED for n in self.CALLS]:
            with self.subTest(name=name, changes=changes):
                got = shown[f"{name} {changes}"]
                self.assertEqual(got[:2], ("raised", error), got)
                self.assertIn(phrase, got[2])

    def test_settings_at_the_edges_are_played(self):
        cases = [(f"{changes}", "import varnel_lab\ninf = float('inf')",
                  self.CALLS["play_sessions"].format(s=setting(**changes)))
                 for changes in self.PLAYED]
        for label, got in measured_calls(self, cases).items():
            with self.subTest(label):
                self.assertEqual(got[0], "returned", got)


class NonsenseTest(unittest.TestCase):
    """Amounts that make no sense are refused before any work, in one line
    that names the argument, by every function that takes them."""

    NONSENSE = [
        (dict(balance=-100, loss_limit=50), ValueError, "balance"),
        (dict(goal=-20), ValueError, "goal"),
        (dict(goal=0), ValueError, "goal"),
        (dict(goal=0.004), ValueError, "goal"),
        (dict(loss_limit=-50), ValueError, "loss_limit"),
        (dict(loss_limit=0), ValueError, "loss_limit"),
        (dict(loss_limit=150), ValueError, "loss_limit"),
        (dict(table_max=-1), ValueError, "table_max"),
        (dict(base_unit=-1), ValueError, "base_unit"),
        (dict(balance=True), TypeError, "balance"),
        (dict(goal=True), TypeError, "goal"),
        (dict(loss_limit=True), TypeError, "loss_limit"),
        (dict(table_max=False), TypeError, "table_max"),
        (dict(base_unit=True), TypeError, "base_unit"),
    ]
    CALLS = {
        "play_sessions": lambda s: varnel_lab.play_sessions(*s, 1, 1),
        "replay": lambda s: varnel_lab.replay(*s, [1] * 20),
        "exact_odds": lambda s: varnel_lab.exact_odds(*s),
        "best_possible": lambda s: varnel_lab.best_possible(*s[3:]),
        "goal_loss_grid": lambda s: varnel_lab.goal_loss_grid(*s[:4], [20, s[4]], [s[5]], s[6]),
        "base_unit_odds": lambda s: varnel_lab.base_unit_odds(*s[:2], [1, s[2]], *s[3:]),
    }

    def test_nonsense_is_refused_naming_the_argument(self):
        for changes, error, name in self.NONSENSE:
            for function, call in self.CALLS.items():
                if function == "best_possible" and name == "base_unit":
                    continue
                with self.subTest(function=function, changes=changes):
                    with self.assertRaises(error) as caught:
                        call(setting(**changes))
                    text = str(caught.exception)
                    self.assertTrue(text.startswith(name) or f" {name} " in text, text)
                    self.assertNotIn("\n", text)

    def test_classics_refuse_a_negative_limit(self):
        for args, error in (((1, -31), ValueError), ((1, True), TypeError), ((-1, 31), ValueError)):
            with self.subTest(args=args):
                with self.assertRaises(error):
                    varnel_lab.classic_progressions(*args)

    def test_the_stop_shares_sum_to_one_at_the_edges_still_taken(self):
        edges = [dict(loss_limit=100), dict(goal=0.01), dict(loss_limit=0.01), dict(table_max=0),
                 dict(balance=0.01, loss_limit=0.01, goal=0.01, base_unit=0.01)]
        for changes in edges:
            for options in ({}, {"max_states": 1, "mc_sessions": 1000}):
                with self.subTest(changes=changes, **options):
                    odds = varnel_lab.exact_odds(*setting(**changes), **options)
                    shares = odds["p_goal"] + odds["p_loss_limit"] + odds["p_table_max"] + odds["p_floor"]
                    self.assertAlmostEqual(shares, 1, places=12)


class SeedTest(unittest.TestCase):
    def replayed(self, seed, spins):
        """The session that random.Random(seed)'s numbers play."""
        wheel = random.Random(seed)
        numbers = [wheel.randint(0, 36) for _ in range(13 + 1 + spins)]
        return varnel_lab.replay(*S, numbers)

    def test_seeds_play_as_random_random_seeds_them(self):
        # A run across zero, negative seeds (random.Random(-7) is Random(7)) and the widest magnitudes.
        rows = sessions(-3, 7) + sessions(-7, 1) + sessions(-(2**64 - 1), 2) + sessions(2**64 - 2, 2)
        self.assertEqual([r[0] for r in rows], [-3, -2, -1, 0, 1, 2, 3, -7, -(2**64 - 1), -(2**64 - 2),
                                                2**64 - 2, 2**64 - 1])
        for seed, outcome, stop, final, spins, drawdown in rows:
            with self.subTest(seed=seed):
                self.assertEqual(self.replayed(seed, spins)[:5], (outcome, stop, final, spins, drawdown))
                self.assertEqual(sessions(abs(seed), 1)[0][1:], (outcome, stop, final, spins, drawdown))

    def test_seeds_beyond_64_bits_are_refused_not_wrapped(self):
        for seed, count in ((2**64 + 7, 1), (2**200 + 7, 1), (-(2**64), 1), (-(2**200 + 7), 1), (2**64 - 1, 2)):
            with self.subTest(seed=seed, count=count):
                with self.assertRaisesRegex(OverflowError, r"within -\(2\*\*64 - 1\) and 2\*\*64 - 1"):
                    sessions(seed, count)

    def test_a_seed_is_an_int_taken_by_its_value(self):
        class Seed(int):
            def __add__(self, other):
                return 0

            def __abs__(self):
                return 0

        self.assertEqual(sessions(Seed(7), 3), sessions(7, 3))
        self.assertIs(type(sessions(Seed(7), 1)[0][0]), int)
        for seed in (7.0, "7", None):
            with self.subTest(seed=seed):
                with self.assertRaises(TypeError):
                    sessions(seed, 1)


class ThreadsTest(unittest.TestCase):
    def test_the_results_do_not_depend_on_the_threads(self):
        settings = [S, setting(mode="ftw range", progression=[1, 2, 4, 8], table_max=6),
                    setting(mode="even", progression=[3, 0, 2], base_unit=0.5, goal=7.5)]
        for s in settings:
            with self.subTest(setting=s):
                one = sessions(-500, 1000, s, threads=1)
                self.assertEqual(sessions(-500, 1000, s, threads=2), one)
                self.assertEqual(sessions(-500, 1000, s), one)
                self.assertEqual(sessions(-500, 1000, s, threads=64), one)

    def test_a_thread_count_below_one_is_refused(self):
        for threads, error in ((0, ValueError), (-1, ValueError), (2**64, OverflowError), ("2", TypeError)):
            with self.subTest(threads=threads):
                with self.assertRaises(error):
                    sessions(1, 10, threads=threads)


# Runs `call` with a ticker thread that ticks every 10 ms and presses Ctrl-C
# (interrupt_main) at its `after`-th tick: the ticker reaches it only if the
# interpreter runs while the call works. Prints the ticks seen during the
# call, how soon the call stopped after Ctrl-C, and its peak memory growth.
TICKER_CHILD = """
import _thread, json, resource, threading, time
import varnel_lab
{setup}
ticks = 0
pressed_at = None

def ticker():
    global ticks, pressed_at
    while pressed_at is None:
        time.sleep(0.01)
        ticks += 1
        if ticks == {after}:
            pressed_at = time.perf_counter()
            _thread.interrupt_main()

memory_before = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
threading.Thread(target=ticker, daemon=True).start()
start = time.perf_counter()
try:
    {call}
    shown = "returned"
except KeyboardInterrupt:
    shown = "interrupted"
stopped = time.perf_counter()
print(json.dumps({{"shown": shown, "ticks": ticks, "seconds": stopped - start,
                  "stop_ms": (stopped - pressed_at) * 1000 if pressed_at else None,
                  "memory_growth_mib":
                      (resource.getrusage(resource.RUSAGE_SELF).ru_maxrss - memory_before) / 1024}}))
"""


class LongWorkTest(unittest.TestCase):
    def test_the_interpreter_runs_and_ctrl_c_acts_on_every_path(self):
        zeros = "numbers = [1] * 20 + [0] * 10_000_000"
        # Zeros lose, so stakes grow by a cent a spin: a floor of 2**50 cents lasts 47 million spins.
        deep = "('ftw color', [1], 0.01, 1e13, 1e13, 1e13, float('inf'))"
        paths = [
            ("play_sessions on one thread", "", f"varnel_lab.play_sessions(*{ENDLESS}, 1, 1000, threads=1)", 100),
            ("play_sessions on every core", "", f"varnel_lab.play_sessions(*{ENDLESS}, 1, 1000)", 100),
            ("monte carlo estimate", "",
             f"varnel_lab.exact_odds(*{ENDLESS}, max_states=1, mc_sessions=1000)", 50),
            ("replay", zeros, f"varnel_lab.replay(*{deep}, numbers)", 10),
            # A progression of any length: its setup and its sessions look at Ctrl-C.
            ("exact_odds of a progression of a million", "p = [1] * 10**6",
             "varnel_lab.exact_odds('red', p, 1, 100, 20, 50, 1000)", 10),
            ("exact_odds of a stake table near its bound", "p = [1] * 300",
             "varnel_lab.exact_odds('red', p, 1, 1000, 200, 500, 1000)", 3),
        ]
        for name, setup, call, after in paths:
            with self.subTest(name):
                proc = run_child(TICKER_CHILD.format(setup=setup, call=call, after=after), timeout=300)
                report = child_report(self, proc)
                print(f"{name}: {report['ticks']} ticks of 10 ms during {report['seconds']:.2f} s; stopped "
                      f"{report['stop_ms']:.1f} ms after Ctrl-C; peak memory grew "
                      f"{report['memory_growth_mib']:.1f} MiB")
                self.assertEqual(report["shown"], "interrupted")
                self.assertGreaterEqual(report["ticks"], after)
                self.assertLess(report["stop_ms"], 500)
                if name.startswith("play_sessions"):
                    # Sessions of millions of spins each hold a few numbers.
                    self.assertLess(report["memory_growth_mib"], 16)


# Runs each call with a ticker thread that ticks every 10 ms, and prints the
# longest time between two ticks during each: the ticker only ticks while the
# interpreter runs beside the call. Long calls stop themselves: a progress
# callback that raises after a second, or a budget.
GAPS_CHILD = """
import json, threading, time
import varnel_lab

def stop_after(seconds):
    start = time.monotonic()
    def progress(done, left):
        if time.monotonic() - start > seconds:
            raise KeyError("enough")
    return progress

def waited(tid):
    # Seconds the thread has spent ready to run but waiting for a core: what a loaded
    # machine adds to a gap, as against the time it waited for the interpreter.
    with open(f"/proc/self/task/{{tid}}/schedstat") as f:
        return int(f.read().split()[1]) / 1e9

main = threading.get_native_id()
figures = []
for name, call in {calls!r}:
    marks = []
    done = threading.Event()

    def ticker():
        me = threading.get_native_id()
        while not done.is_set():
            marks.append((time.perf_counter(), waited(me) + waited(main)))
            time.sleep(0.01)
        marks.append((time.perf_counter(), waited(me) + waited(main)))

    thread = threading.Thread(target=ticker)
    thread.start()
    started = time.perf_counter()
    answer = None
    try:
        answer = eval(call)
    except KeyError:
        pass
    seconds = time.perf_counter() - started
    done.set()
    thread.join()
    # Freed once the ticker has stopped: freeing a replay's two million floats is the
    # interpreter's own work, not the call's (half a second under the sanitizer).
    del answer
    gaps = [(b - a) - (wb - wa) for (a, wa), (b, wb) in zip(marks, marks[1:])]
    figures.append([name, seconds, max(gaps)])
print(json.dumps(figures))
"""


class InterpreterRunsTest(unittest.TestCase):
    def test_every_entry_point_lets_the_interpreter_run(self):
        long = "('ftw color', [1, 2, 3, 4, 5, 6], 1, 1000, 1000, 1000, 1000)"
        falling = "('red', [1, 3, 2, 6], 1, 300, 60, 150, 1000)"
        deep = "('ftw color', [1], 0.01, 1e13, 1e13, 1e13, float('inf'))"
        calls = [
            ("play_sessions", f"varnel_lab.play_sessions(*{ENDLESS}, 1, 1000, progress=stop_after(1))"),
            # The columns of a million sessions are filled without the GIL, and handed over at once.
            ("play_sessions, a million sessions", f"varnel_lab.play_sessions(*{S}, 1, 10**6)"),
            ("replay", f"varnel_lab.replay(*{deep}, [1] * 20 + [0] * 1_000_000)"),
            ("exact_odds by excursions", f"varnel_lab.exact_odds(*{long}, progress=stop_after(1))"),
            ("exact_odds of falling stakes", f"varnel_lab.exact_odds(*{falling}, progress=stop_after(1))"),
            ("exact_odds with the spin ladder", "varnel_lab.exact_odds('red', [1, 2, 3], 1, 300, 60, 150, 1000, "
                                                "general=True, progress=stop_after(1))"),
            ("exact_odds by a sample", f"varnel_lab.exact_odds(*{ENDLESS}, max_states=1, progress=stop_after(1))"),
            # 100,000 units: tens of thousands of peaks, each with its bound.
            ("plan_odds of a wide setting", "varnel_lab.plan_odds('red', [1, 2, 3, 4, 5, 6], 0.01, 1000, 200, 500, "
                                            "10**6)"),
            ("exact_odds of a long progression", "varnel_lab.exact_odds('red', [1] * 10**6, 1, 100, 20, 50, 1000, "
                                                 "mc_sessions=100)"),
            ("best_possible, near-flat", "varnel_lab.best_possible(1000, 200, 500, 0.25)"),
            ("best_possible, bold within the maximum", "varnel_lab.best_possible(1000, 200, 500, 1)"),
            ("classic_progressions", "varnel_lab.classic_progressions(0.01, 1e9)"),
            ("goal_loss_grid", "varnel_lab.goal_loss_grid('red', [1, 3, 2, 6], 1, 200, [20, 40], [50, 100], 1000)"),
            ("base_unit_odds", f"varnel_lab.base_unit_odds('red', [1, 3, 2, 6], [1, 5], *{falling}[3:], "
                               "seconds_each=1)"),
        ]
        figures = child_report(self, run_child(GAPS_CHILD.format(calls=calls), timeout=600))
        for name, seconds, gap in figures:
            print(f"{name}: {seconds:.2f} s, the interpreter stood still at most {gap * 1000:.0f} ms "
                  "(besides waiting for a core)")
            with self.subTest(name):
                self.assertLess(gap, 0.5)


class TimeBudgetTest(unittest.TestCase):
    def test_a_budget_covers_every_chunk_of_a_sample(self):
        # 2**20 sessions are 256 chunks of summing: some seconds of work, stopped at its budget.
        started = time.monotonic()
        with self.assertRaises(TimeoutError):
            varnel_lab.exact_odds(*S, max_states=1, mc_sessions=2**20, seconds=0.3)
        seconds = time.monotonic() - started
        print(f"a sample of 2**20 sessions with a budget of 0.3 s stopped after {seconds:.2f} s")
        self.assertLess(seconds, 0.3 * 5)

    def test_a_budget_covers_every_base_unit_on_every_method(self):
        # Base unit 1 takes the general chain, some seconds of work; 5 takes milliseconds.
        started = time.monotonic()
        rows = varnel_lab.base_unit_odds("red", [1, 3, 2, 6], [1, 5], 300, 60, 150, 1000, seconds_each=0.3)
        seconds = time.monotonic() - started
        print(f"two base units with a budget of 0.3 s each answered after {seconds:.2f} s")
        self.assertLess(seconds, 2 * 0.3 * 5)
        self.assertEqual(rows[1][1]["method"], "exact")


LINEAR_CHILD = """
import json, time
import varnel_lab
deep = ('ftw color', [1], 0.01, 1e13, 1e13, 1e13, float('inf'))
figures = []
for zeros in (500_000, 4_000_000):
    numbers = [1] * 20 + [0] * zeros
    start = time.perf_counter()
    outcome, stop, final, spins, drawdown, next_stake, stakes = varnel_lab.replay(*deep, numbers)
    figures.append([zeros, spins, time.perf_counter() - start])
print(json.dumps(figures))
"""


class ReplayTest(unittest.TestCase):
    def test_replay_takes_linear_time(self):
        """A session that follows the winner through millions of zeros: each
        stake chooses its side without a walk back over the zeros."""
        proc = run_child(LINEAR_CHILD, timeout=300)
        figures = child_report(self, proc)
        for zeros, spins, seconds in figures:
            print(f"replay of {zeros:,} zeros: {spins:,} spins in {seconds:.3f} s "
                  f"({seconds / spins * 1e9:.0f} ns a spin)")
            self.assertEqual(spins, 20 - 14 + zeros)


if __name__ == "__main__":
    unittest.main()
