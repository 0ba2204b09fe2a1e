"""The demo's figures from simulated sessions: intervals and the digits they allow, and
the stop a session's end state implies."""
import math
import unittest

from demo import sim_host
from demo.answers import figures, stops
from demo.play import replay
from demo.render import formats

sim_host.install()  # the replay reads the table's history length from the simulated Drovane


class IntervalTest(unittest.TestCase):
    def test_half_widths(self):
        # 6071 of 10000 sessions: z * sqrt(p (1 - p) / n), in points, z the engine's 1.95996.
        self.assertAlmostEqual(figures.share_halfwidth(6071, 10000), 0.9572, places=3)
        self.assertAlmostEqual(figures.mean_halfwidth([1, 3] * 50), 1.959963984540054 * math.sqrt(100 / 99) / 10, places=9)
        self.assertEqual(figures.mean_halfwidth([5]), math.inf)
        # None of 10000: the Wilson interval's upper end, not a zero-width interval.
        self.assertAlmostEqual(figures.wilson_upper(0, 10000), 0.0384, places=3)

    def test_a_figure_keeps_only_the_digits_its_interval_supports(self):
        cases = [(62.11, 0.95, "%", "62.1 ± 0.9 %"), (62.27, 0.96, "%", "62.3 ± 1.0 %"), (60.2, 1.52, "%", "60.2 ± 1.5 %"),
                 (-5.38, 0.55, "EUR", "-5.4 ± 0.6 EUR"), (60.0, 5.5, "%", "60 ± 6 %"), (1.234, 0.02, "", "1.234 ± 0.020")]
        for value, half, unit, shown in cases:
            with self.subTest(shown):
                self.assertEqual(formats.pm(value, half, unit), shown)

    def test_shares_of_none_or_all_get_a_bound(self):
        # The bounds are 0.0384 % from the edge at 10,000 sessions, 0.00357 % at 107,707: rounded
        # outwards, never to 100 % itself.
        cases = [(0, 10000, "0 % (95 % bound: under 0.039 %)"), (10000, 10000, "100 % (95 % bound: over 99.961 %)"),
                 (0, 107707, "0 % (95 % bound: under 0.0036 %)"),
                 (107707, 107707, "100 % (95 % bound: over 99.9964 %)"), (0, 20, "0 % (95 % bound: under 17 %)"),
                 (6071, 10000, "60.7 ± 1.0 %")]
        for count, n, shown in cases:
            with self.subTest(count=count, n=n):
                self.assertEqual(formats.share(count, n), shown)

    def test_a_tiny_chance_is_not_shown_as_none(self):
        cases = [(0, "0.00 %"), (4e-8, "under 0.01 %"), (0.00005, "0.01 %"), (1 - 4e-8, "over 99.99 %"), (1, "100.00 %")]
        for p, shown in cases:
            with self.subTest(p=p):
                self.assertEqual(formats.percent(p), shown)

    def test_noise_between_two_estimates(self):
        # 62.11 % and 62.27 % over 10000 runs each: 0.16 points apart, noise about 1.34.
        diff, half = figures.within_noise(62.11, 62.27, 10000, 10000)
        self.assertAlmostEqual(diff, 0.16, places=9)
        self.assertAlmostEqual(half, 1.344, places=2)


class StopTest(unittest.TestCase):
    MAXIMA = [50, 100, 150, 200, 300, 500, 25]

    def replay(self, numbers, mode="red", progression=(1.0,), balance=10, goal=3, loss_limit=5, base_unit=1):
        history, rounds = [0] * 13, [{"number": numbers[0], "bets": {}, "staked": 0}]
        end = None
        for n in numbers[1:]:
            # Stakes as the rule gives them.
            partial = replay.replay(mode, list(progression), base_unit, balance, goal, loss_limit, self.MAXIMA,
                                   history, rounds)
            stake = partial["next_stake"]
            rounds.append({"number": n, "bets": {"red": round(stake * 100)} if stake else {},
                           "staked": round(stake * 100)})
            end = replay.replay(mode, list(progression), base_unit, balance, goal, loss_limit, self.MAXIMA,
                               history, rounds)
        return end

    def test_each_stop(self):
        cases = [("goal", [5, 1, 3, 5], {}, "goal", 13),
                 ("loss limit", [5, 2, 0], {}, "loss_limit", 7),
                 ("table maximum", [5, 2, 4], {"progression": (10.0, 20.0, 30.0), "balance": 100, "goal": 50,
                                               "loss_limit": 100}, "table_max", 70),
                 ("spins left", [5, 2], {}, stops.RAN_OUT, 9)]
        for name, numbers, kw, stop, balance in cases:
            with self.subTest(name):
                end = self.replay(numbers, **kw)
                self.assertEqual((end["stop"], end["balance"]), (stop, balance))

    def test_a_stake_the_rule_does_not_give_is_reported(self):
        rounds = [{"number": 5, "bets": {}, "staked": 0}, {"number": 2, "bets": {"red": 200}, "staked": 200}]
        with self.assertRaisesRegex(replay.ReplayMismatch, "pass 1"):
            replay.replay("red", [1.0], 1, 10, 3, 5, self.MAXIMA, [0] * 13, rounds)


if __name__ == "__main__":
    unittest.main()
