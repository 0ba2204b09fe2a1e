"""The analysis module: the strategy's own rules on the native table, draw for draw
the sessions Varnel plays against the demo's Python table, and exact odds that hold
against hand-worked cases and against many seeded sessions."""
import math
import os
import random
import sys
import unittest

import varnel_lab
from helpers import run_fresh, session_rows

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "bench"))
import varnel_sessions  # noqa: E402

MODULES = os.environ["VARNEL_MODULE_DIR"]
P, Q = 18 / 37, 19 / 37  # an even-chance side wins 18 pockets of 37
DEFAULT = dict(mode="ftw color", progression=[1.0, 2.0, 3.0, 4.0, 5.0, 6.0], base_unit=1, balance=100,
               goal=20, loss_limit=50, table_max=1000)


def lab_sessions(setting, seed, count):
    s = setting
    return session_rows(varnel_lab.play_sessions(s["mode"], s["progression"], s["base_unit"], s["balance"],
                                                 s["goal"], s["loss_limit"], s["table_max"], seed, count))


def odds(setting, **options):
    s = setting
    return varnel_lab.exact_odds(s["mode"], s["progression"], s["base_unit"], s["balance"], s["goal"],
                                 s["loss_limit"], s["table_max"], **options)


class FidelityTest(unittest.TestCase):
    """Outcome, final balance, spins and drawdown agree with Varnel session by session."""

    SETTINGS = [
        DEFAULT,
        dict(mode="red", progression=[1.0, 1.0, 2.0, 3.0, 5.0], base_unit=0.5, balance=50, goal=10,
             loss_limit=30, table_max=25),
        dict(mode="ftw range", progression=[1.0, 2.0, 4.0, 8.0, 16.0, 32.0], base_unit=1, balance=200, goal=30,
             loss_limit=150, table_max=25),
        dict(mode="ftw parity", progression=[1.5, 2.5], base_unit=0.1, balance=20.005, goal=3.3,
             loss_limit=7.7, table_max=1000),
        dict(mode="odd", progression=[2.0, 0.0, 3.0], base_unit=0.25, balance=10, goal=5, loss_limit=5,
             table_max=1.5),
    ]

    def test_sessions_match_varnel_against_the_python_table(self):
        seeds = range(1, 31)
        stops = set()
        for setting in self.SETTINGS:
            with self.subTest(setting=setting):
                rows, _ = varnel_sessions.run(setting, seeds, MODULES)
                lab = lab_sessions(setting, seeds[0], len(seeds))
                self.assertEqual([(r[0], r[1], r[2], r[3], r[4]) for r in rows],
                                 [(l[0], l[1], l[3], l[4], l[5]) for l in lab])
                stops.update(l[2] for l in lab)
        self.assertTrue({"goal", "loss_limit", "table_max"} <= stops, stops)


class ReplayTest(unittest.TestCase):
    def test_a_seeds_numbers_replay_its_session_and_one_fewer_runs_out(self):
        s = DEFAULT
        # Seeds of one and of two 32-bit words, zero among them, seed the wheel as random.Random does.
        sessions = lab_sessions(s, 1, 20) + [lab_sessions(s, seed, 1)[0] for seed in (0, 2**32 - 1, 2**32 + 7, 2**64 - 1)]
        for seed, outcome, stop, final, spins, drawdown in sessions:
            with self.subTest(seed=seed):
                wheel = random.Random(seed)
                numbers = [wheel.randint(0, 36) for _ in range(13 + 1 + spins)]
                replayed = varnel_lab.replay(s["mode"], s["progression"], s["base_unit"], s["balance"], s["goal"],
                                             s["loss_limit"], s["table_max"], numbers)
                self.assertEqual(replayed[:5], (outcome, stop, final, spins, drawdown))
                self.assertEqual(len(replayed[6]), spins)
                # The balance after each spin: each stake won or lost, ending at the final balance,
                # and the end of the replay of the first k spins' numbers.
                balances = [s["balance"]] + replayed.balances
                self.assertEqual(len(replayed.balances), spins)
                self.assertEqual(balances[-1], final)
                for before, after, stake in zip(balances, balances[1:], replayed.stakes):
                    self.assertEqual(round(abs(after - before), 2), round(stake, 2))
                for k in sorted({1, spins // 2, spins - 1} - {0}):
                    prefix = varnel_lab.replay(*s.values(), numbers[:14 + k])
                    self.assertEqual(prefix.balances, replayed.balances[:k])
                short = varnel_lab.replay(s["mode"], s["progression"], s["base_unit"], s["balance"], s["goal"],
                                          s["loss_limit"], s["table_max"], numbers[:-1])
                self.assertEqual((short[0], short[1], short[3]), (None, "ran_out", spins - 1))

    def test_numbers_it_cannot_play_are_refused(self):
        s = DEFAULT
        for numbers in ([0] * 13, [0] * 13 + [37], [0] * 13 + [-1], [0] * 13 + ["5"]):
            with self.subTest(numbers=numbers[13:]):
                with self.assertRaises((ValueError, TypeError)):
                    varnel_lab.replay(s["mode"], s["progression"], s["base_unit"], s["balance"], s["goal"],
                                      s["loss_limit"], s["table_max"], numbers)


class ColumnsTest(unittest.TestCase):
    """play_sessions' columns against the one tuple per session they replace, made here
    by replaying each seed's numbers on the session's own rules."""

    def test_columns_hold_the_tuples_of_the_same_sessions_field_by_field(self):
        settings = [FidelityTest.SETTINGS[0], FidelityTest.SETTINGS[3], FidelityTest.SETTINGS[4]]
        for s in settings:
            for first in (1, -3, 2**64 - 6):
                with self.subTest(setting=s, first=first):
                    columns = varnel_lab.play_sessions(*s.values(), first, 5)
                    self.assertEqual(columns["seed"], range(first, first + 5))
                    for name, format_ in (("outcome", "B"), ("stop", "B"), ("final_balance", "d"), ("spins", "q"),
                                          ("max_drawdown", "d"), ("staked", "d")):
                        self.assertEqual((columns[name].format, len(columns[name])), (format_, 5), name)
                    for i, seed in enumerate(columns["seed"]):
                        wheel = random.Random(seed)
                        numbers = [wheel.randint(0, 36) for _ in range(13 + 1 + columns["spins"][i])]
                        r = varnel_lab.replay(*s.values(), numbers)
                        staked = 0.0
                        for stake in r.stakes:  # the session's own running sum, not sum()'s compensated one
                            staked += stake
                        self.assertEqual(
                            (columns["outcome_labels"][columns["outcome"][i]],
                             columns["stop_labels"][columns["stop"][i]], columns["final_balance"][i],
                             columns["spins"][i], columns["max_drawdown"][i], columns["staked"][i]),
                            (r.outcome, r.stop, r.final_balance, r.spins, r.max_drawdown, staked), f"seed {seed}")

    def test_no_sessions_are_empty_columns(self):
        columns = varnel_lab.play_sessions(*DEFAULT.values(), 7, 0)
        self.assertEqual(columns["seed"], range(7, 7))
        self.assertEqual([len(columns[name]) for name in ("outcome", "stop", "final_balance", "spins")], [0] * 4)


class ExactOddsTest(unittest.TestCase):
    def assertOdds(self, got, want):
        for name, value in want.items():
            self.assertAlmostEqual(got[name], value, places=12, msg=name)
        self.assertAlmostEqual(got["p_goal"] + got["p_loss_limit"] + got["p_table_max"] + got["p_floor"], 1,
                               places=12)

    def test_hand_worked_cases(self):
        base = dict(mode="red", base_unit=1, balance=10, goal=1, table_max=1000)
        cases = [
            # One entry: a win reaches the goal; after a loss the doubled stake would pass the floor.
            (dict(base, progression=[1.0], loss_limit=1),
             dict(p_goal=P, p_loss_limit=Q, expected_net=P - Q, expected_spins=1)),
            # Two entries: a second chance at stake 2 wins back the loss and the goal.
            (dict(base, progression=[1.0, 2.0], loss_limit=3),
             dict(p_goal=P + Q * P, p_loss_limit=Q * Q, expected_net=(P + Q * P) - 3 * Q * Q,
                  expected_spins=1 + Q)),
            # The second stake is above the table maximum.
            (dict(base, progression=[1.0, 3.0], loss_limit=5, table_max=2),
             dict(p_goal=P, p_table_max=Q, expected_net=P - Q, expected_spins=1)),
        ]
        for setting, want in cases:
            with self.subTest(setting=setting):
                got = odds(setting)
                self.assertEqual(got["method"], "exact")
                self.assertOdds(got, want)

    def test_a_zero_entry_is_staked_until_it_loses(self):
        # A won stake of 0 leaves the session where it was: a state that returns to itself.
        # 1/Q spins until it loses; then stake 5 wins the goal, or loses, and after 1/Q more
        # spins at 0 the next stake (10) would pass the floor.
        setting = dict(mode="red", progression=[0.0, 5.0], base_unit=1, balance=10, goal=5, loss_limit=5,
                       table_max=1000)
        for options in ({}, {"general": True}):
            with self.subTest(**options):
                got = odds(setting, **options)
                self.assertEqual(got["method"], "exact")
                self.assertOdds(got, dict(p_goal=P, p_loss_limit=Q, expected_net=5 * P - 5 * Q,
                                          expected_spins=1 / Q + 1 + Q / Q))

    def test_max_states_at_its_edge_and_one_below(self):
        # The method is chosen by the work a setting is expected to take ('states_expected').
        setting = dict(DEFAULT, progression=[1.0, 2.0, 3.0], goal=10, loss_limit=20)
        for options in ({}, {"general": True}):
            with self.subTest(**options):
                full = odds(setting, **options)
                self.assertEqual(full["method"], "exact")
                edge = math.ceil(full["states_expected"])
                self.assertEqual(odds(setting, max_states=edge, **options), full)
                below = odds(setting, max_states=edge - 1, mc_sessions=2_000, **options)
                self.assertEqual(below["method"], "monte carlo")
                self.assertEqual(below["sessions"], 2_000)

    def test_exact_figures_lie_within_the_interval_of_many_sessions(self):
        settings = [
            DEFAULT,
            dict(DEFAULT, mode="black", progression=[1.0, 2.0, 4.0, 8.0], table_max=6, loss_limit=60),
            # Not rising: states can come back, so the chain has cycles.
            dict(DEFAULT, mode="even", progression=[3.0, 1.0, 2.0], base_unit=0.5, goal=7.5, loss_limit=20),
        ]
        n = 100_000
        for setting in settings:
            with self.subTest(setting=setting):
                exact = odds(setting)
                self.assertEqual(exact["method"], "exact")
                runs = lab_sessions(setting, 1, n)
                for stop in ("goal", "loss_limit", "table_max"):
                    share = sum(r[2] == stop for r in runs) / n
                    half = 1.96 * math.sqrt(max(share * (1 - share), 1 / n) / n)
                    self.assertLessEqual(abs(exact["p_" + stop] - share), half, stop)
                for name, values in (("expected_net", [r[3] - setting["balance"] for r in runs]),
                                     ("expected_spins", [r[4] for r in runs])):
                    mean = sum(values) / n
                    sd = math.sqrt(sum((v - mean) ** 2 for v in values) / (n - 1))
                    self.assertLessEqual(abs(exact[name] - mean), 1.96 * sd / math.sqrt(n), name)

    def test_too_large_a_chain_gives_monte_carlo_figures_with_intervals(self):
        exact = odds(DEFAULT)
        estimate = odds(DEFAULT, max_states=50, mc_sessions=20_000)
        self.assertEqual(estimate["method"], "monte carlo")
        self.assertEqual(estimate["sessions"], 20_000)
        for name in ("p_goal", "p_loss_limit", "expected_net", "expected_spins"):
            self.assertGreater(estimate["ci"][name], 0, name)
            self.assertLessEqual(abs(estimate[name] - exact[name]), estimate["ci"][name], name)
        # Wilson's interval of a share holds the share, stays within [0, 1], and is never
        # empty, not even for a stop no session met.
        for name in ("p_goal", "p_loss_limit", "p_table_max", "p_floor"):
            low, high = estimate["wilson"][name]
            self.assertTrue(0 <= low <= estimate[name] <= high <= 1, (name, low, high))
            self.assertGreater(high - low, 0, name)
        self.assertEqual(estimate["p_table_max"], 0)


class InputTest(unittest.TestCase):
    def test_bad_settings_are_refused(self):
        cases = [
            (dict(DEFAULT, mode="blue"), ValueError),
            (dict(DEFAULT, progression=[]), ValueError),
            (dict(DEFAULT, progression=[0.0, 0.0]), ValueError),
            (dict(DEFAULT, progression=[1.0, -2.0]), ValueError),
            (dict(DEFAULT, progression=[1.0, float("nan")]), ValueError),
            (dict(DEFAULT, progression=["1"]), TypeError),
            (dict(DEFAULT, progression=5), TypeError),
            (dict(DEFAULT, base_unit=0), ValueError),
            (dict(DEFAULT, base_unit=float("inf")), ValueError),
            (dict(DEFAULT, balance=float("nan")), ValueError),
            (dict(DEFAULT, goal=float("inf")), ValueError),
            (dict(DEFAULT, table_max=float("nan")), ValueError),
        ]
        for setting, error in cases:
            with self.subTest(setting=setting):
                with self.assertRaises(error):
                    odds(setting)
                with self.assertRaises(error):
                    lab_sessions(setting, 1, 1)
        with self.assertRaises(ValueError):
            lab_sessions(DEFAULT, 1, -1)
        with self.assertRaises(OverflowError):
            lab_sessions(DEFAULT, 2**64 - 2, 3)

    @unittest.skipUnless(os.path.exists("/proc/meminfo"), "the system says nothing of its available memory")
    def test_a_count_beyond_the_memory_available_is_refused_though_the_total_would_hold_it(self):
        with open("/proc/meminfo", encoding="ascii") as meminfo:
            kib = {line.split(":")[0]: int(line.split()[1]) for line in meminfo if line.split()[-1] == "kB"}
        available, total = kib["MemAvailable"] * 1024, kib["MemTotal"] * 1024
        if total - available < 2**28:
            self.skipTest("too little of this machine's memory is in use to tell available from total")
        per_session = 2 + 4 * 8  # a byte for each label, eight for each number
        count = (available + total) // 2 // per_session

        def stop(done, left):  # a count wrongly taken is stopped at once
            raise KeyError("taken")

        with self.assertRaisesRegex(MemoryError, "available"):
            varnel_lab.play_sessions(*DEFAULT.values(), 1, count, progress=stop)


class FrameTest(unittest.TestCase):
    def test_the_host_modules_never_import_it(self):
        proc = run_fresh("""
            import sys, Varnel, Add_strategy_Varnel
            print('varnel_lab' in sys.modules)
        """)
        self.assertEqual(proc.stdout.strip().splitlines()[-1], "False", proc.stderr)

    def test_ctrl_c_stops_long_work_at_once(self):
        calls = {
            # A session that would wander for ages between a far goal and a far floor.
            "play_sessions": "varnel_lab.play_sessions('red', [1.0], 0.01, 1e9, 1e9, 1e9, 1e12, 1, 10)",
            "exact_odds": "varnel_lab.exact_odds('red', [1.0, 2.0, 3.0], 0.01, 1e6, 1e5, 1e5, 1e12, "
                          "max_states=10**9)",
        }
        for name, call in calls.items():
            with self.subTest(name):
                proc = run_fresh(f"""
                    import signal, time, varnel_lab
                    signal.setitimer(signal.ITIMER_REAL, 0.3)
                    signal.signal(signal.SIGALRM, lambda *a: signal.raise_signal(signal.SIGINT))
                    start = time.monotonic()
                    try:
                        {call}
                    except KeyboardInterrupt:
                        print('interrupted after', time.monotonic() - start)
                """)
                self.assertIn("interrupted after", proc.stdout, proc.stderr)
                # Ctrl-C acts within tens of ms, 0.11 s at worst seen under load: five times that.
                self.assertLess(float(proc.stdout.split()[-1]), 0.3 + 0.55)


if __name__ == "__main__":
    unittest.main()
