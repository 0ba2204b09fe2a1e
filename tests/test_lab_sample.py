"""sample_odds: a time-budgeted sample of seeded sessions whose figures hold the exact
ones within their intervals, depend only on the count of sessions, and come back in
about the time asked, whatever the setting; and the other budgets an answer at once
rests on."""
import math
import time
import unittest

import varnel_lab
from helpers import session_rows

DEFAULT = ("ftw color", [1.0, 2.0, 3.0, 4.0, 5.0, 6.0], 1, 100, 20, 50, 1000)
# Settings the exact engine solves, the sample held against it: seed 1 and this
# many sessions (the figures of a count do not depend on the time it took).
COUNT = 5000
EXACT = [
    DEFAULT,
    ("black", [1.0, 2.0, 4.0, 8.0], 1, 100, 20, 60, 6),
    ("even", [3.0, 1.0, 2.0], 0.5, 100, 7.5, 20, 1000),
]
SHARES = ("p_goal", "p_loss_limit", "p_table_max", "p_floor")
MEANS = ("expected_net", "expected_spins", "expected_staked")
LONG = ("red", [1, 3, 2, 6], 1, 1000, 200, 500, 1000)  # seconds of exact work
BEYOND = ("red", [1.0] * 1001, 1, 100, 20, 50, 1000)  # past the exact engine's entries: no exact method fits it
ENDLESS = ("red", [1.0, 1.0], 0.01, 10**9, 10**9, 10**9, 10**12)  # a cent against a billion: endless sessions
SLACK = 5  # a loaded machine
LADDER = [10, 20, 50, 100, 200, 500, 1000, 2000, 5000, 10000]  # the session lengths of every answer


class SampleOddsTest(unittest.TestCase):
    def test_each_figure_holds_the_exact_one_within_its_interval(self):
        for setting in EXACT:
            with self.subTest(setting=setting):
                exact = varnel_lab.exact_odds(*setting)
                self.assertEqual(exact["method"], "exact")
                sample = varnel_lab.exact_odds(*setting, max_states=1, mc_sessions=COUNT)
                self.assertEqual(sample["method"], "monte carlo")
                self.assertGreaterEqual(sample["sessions"], 2)
                for key in SHARES + MEANS:
                    self.assertGreater(sample["ci"][key], 0, key)
                    self.assertLessEqual(abs(sample[key] - exact[key]), sample["ci"][key], key)
                for key in SHARES:
                    low, high = sample["wilson"][key]
                    self.assertTrue(0 <= low <= sample[key] <= high <= 1, key)
                self.assertAlmostEqual(sum(p for _, p in sample["net_law"]), 1, places=12)
                for (n, share), (m, p) in zip(sample["spins_over"], exact["spins_over"], strict=True):
                    self.assertEqual(n, m)
                    self.assertLessEqual(abs(share - p), 3 * math.sqrt(p * (1 - p) / COUNT) + 1 / COUNT, n)

    def test_the_lengths_are_the_sessions_own(self):
        # The same seeds played one by one, their lengths counted here.
        sample = varnel_lab.exact_odds(*DEFAULT, max_states=1, mc_sessions=COUNT)
        spins = [row[4] for row in session_rows(varnel_lab.play_sessions(*DEFAULT, 1, COUNT))]
        self.assertEqual(sample["spins_over"], [(n, sum(s > n for s in spins) / COUNT) for n in LADDER])

    def test_a_count_of_sessions_gives_the_same_figures_whatever_the_time(self):
        # A fixed count of exact_odds' fallback plays the same seeds in the same chunks.
        sample = varnel_lab.sample_odds(*DEFAULT, seconds=0.2)
        fixed = varnel_lab.exact_odds(*DEFAULT, max_states=1, mc_sessions=sample["sessions"])
        for key in ("sessions", "ci", "wilson", "net_law") + SHARES + MEANS:
            self.assertEqual(fixed[key], sample[key], key)

    def test_a_longer_budget_narrows_every_interval(self):
        short = varnel_lab.sample_odds(*DEFAULT, seconds=0.05)
        long = varnel_lab.sample_odds(*DEFAULT, seconds=1.0)
        self.assertGreater(long["sessions"], short["sessions"])
        for key in ("p_goal", "p_loss_limit") + MEANS:
            self.assertLess(long["ci"][key], short["ci"][key], key)

    def test_a_setting_past_the_exact_engine_in_about_the_time_asked(self):
        started = time.monotonic()
        sample = varnel_lab.sample_odds(*LONG, seconds=0.5, seed=1)
        seconds = time.monotonic() - started
        print(f"1,3,2,6 at 1000/200/500: {sample['sessions']:,} sessions in {seconds:.2f} s")
        self.assertLess(seconds, 0.7 * SLACK)
        # Against an independent figure: other seeds, played one by one.
        n = 20_000
        rows = session_rows(varnel_lab.play_sessions(*LONG, 10**6, n))
        for key, stop in (("p_goal", "goal"), ("p_loss_limit", "loss_limit")):
            share = sum(r[2] == stop for r in rows) / n
            half = 1.96 * math.sqrt(share * (1 - share) / n)
            self.assertLessEqual(abs(sample[key] - share), math.hypot(sample["ci"][key], half), key)

    def test_sessions_too_long_for_the_budget_end_at_it(self):
        for seconds in (0.1, 0.5):
            with self.subTest(seconds=seconds):
                started = time.monotonic()
                with self.assertRaisesRegex(TimeoutError, "fewer than two sessions"):
                    varnel_lab.sample_odds(*ENDLESS, seconds=seconds)
                self.assertLess(time.monotonic() - started, seconds + 0.2 * SLACK)

    def test_exact_odds_samples_for_a_time_where_no_exact_method_fits(self):
        started = time.monotonic()
        odds = varnel_lab.exact_odds(*BEYOND, mc_seconds=0.3)
        self.assertLess(time.monotonic() - started, 0.3 + 0.2 * SLACK)
        self.assertEqual(odds["method"], "monte carlo")
        self.assertGreater(odds["sessions"], 1)

    def test_the_grid_ends_at_its_budget_with_the_cells_it_worked_out(self):
        quick = varnel_lab.goal_loss_grid(*DEFAULT[:4], [10, 20], [50], 1000, seconds=5)
        self.assertTrue(all(cell is not None for row in quick for cell in row))
        started = time.monotonic()
        slow = varnel_lab.goal_loss_grid(*LONG[:4], [50, 100, 200, 400], [125, 250, 500, 1000], 1000, seconds=0.5)
        self.assertLess(time.monotonic() - started, 0.5 + 0.2 * SLACK)
        self.assertEqual([len(row) for row in slow], [4] * 4)

    def test_bad_arguments_are_refused(self):
        for options, error in (({"seconds": 0}, ValueError), ({"seconds": math.inf}, ValueError),
                               ({"seconds": "1"}, TypeError), ({"seed": -1}, ValueError),
                               ({"progress": 3}, TypeError)):
            with self.subTest(**{k: repr(v) for k, v in options.items()}):
                with self.assertRaises(error):
                    varnel_lab.sample_odds(*DEFAULT, **options)


if __name__ == "__main__":
    unittest.main()
