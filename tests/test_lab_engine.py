"""The exact engine at a player's scale: the whole law of a session against
identities, hand-worked chains and seeded sessions; bold play against its closed
form; the comparisons; and long work that lets the interpreter and Ctrl-C through."""
import math
import os
import signal
import sys
import threading
import time
import unittest
from fractions import Fraction

import varnel_lab
from demo.answers import parts
from demo.render import sentences
from helpers import run_fresh, session_rows

P, Q = 18 / 37, 19 / 37
# The session lengths of every answer's 'spins_over'.
LADDER = [10, 20, 50, 100, 200, 500, 1000, 2000, 5000, 10000]
DEFAULT = ("ftw color", [1.0, 2.0, 3.0, 4.0, 5.0, 6.0], 1, 100, 20, 50, 1000)
# A setting large enough to take seven seconds or more even in a fast hour (12,500 units, 1.45e10
# states expected, within the default bound): long work for the interpreter to breathe through,
# which the tests below stop after at most a second.
LONG = ("ftw color", [1.0, 2.0, 3.0, 4.0, 5.0, 6.0], 0.08, 1000, 200, 500, 1000)
LONG_WORK = 2 * 10**10

SETTINGS = [
    DEFAULT,
    ("red", [1.0, 1.0, 2.0, 2.0, 3.0], 0.5, 50, 10, 30, 25),  # repeated entries: wins that stay in a phi
    ("odd", [0.0, 5.0], 1, 10, 5, 5, 1000),  # a zero entry: a win at step 0 loops
    ("ftw range", [1.0, 2.0, 4.0, 8.0, 16.0, 32.0], 1, 200, 30, 150, 25),  # a binding maximum
    ("ftw parity", [1.5, 2.5], 0.1, 20.005, 3.3, 7.7, 1000),  # float amounts, rounded at the start
    ("red", [1.0] * 40, 1, 300, 3, 200, 1000),  # one long run of equal stakes
    ("black", [2.0, 0.0, 3.0], 0.25, 10, 5, 5, 1.5),  # a falling stake: a multiplier solved as one block
    ("red", [1.0, 3.0, 2.0, 6.0], 1, 60, 12, 30, 1000),  # wins that raise phi, and cycles of states
    ("even", [2.0, 1.0, 3.0, 1.0], 1, 40, 8, 25, 6),  # falling, with a binding maximum
    ("odd", [5.0, 3.0, 1.0], 0.2, 20, 4, 10, 1000),  # falling from the first step
    # Floats that are not whole units: neighbouring residues of a block meet the floor unlike.
    ("odd", [5.0, 3.0, 1.0], 0.2, 30, 6, 15, 1000),
    # Tenths: a block's system kept for the rooms after must meet the floor as theirs do.
    ("red", [1.0, 3.0, 2.0, 6.0], 0.1, 12, 3.1, 7.3, 1000),
    # The maximum takes no first stake from multiplier 11 on: a system kept for later rooms must
    # not serve a multiplier whose stakes are the same in units of its gcd but not all taken.
    ("red", [2.0, 1.0], 1, 120, 24, 60, 20),
]
# Settings whose stakes fall somewhere, each solved by excursions and by the general chain.
FALLING = [s for s in SETTINGS if any(b < a for a, b in zip(s[1], s[1][1:]))]


def law(setting, **options):
    return varnel_lab.exact_odds(*setting, **options)


class WholeLawTest(unittest.TestCase):
    def test_identities_hold_on_every_setting(self):
        for setting in SETTINGS:
            with self.subTest(setting=setting):
                odds = law(setting)
                self.assertEqual(odds["method"], "exact")
                shares = odds["p_goal"] + odds["p_loss_limit"] + odds["p_table_max"] + odds["p_floor"]
                self.assertAlmostEqual(shares, 1, places=12)
                self.assertLess(odds["unfollowed"], 1e-15)
                # Every stake loses 1/37 of itself on average on a single-zero wheel.
                self.assertAlmostEqual(odds["expected_net"], -odds["expected_staked"] / 37, delta=1e-9)
                # Every progression is solved by excursions, and every answer carries its law.
                self.assertEqual(odds["solver"], "excursions")
                pairs = odds["net_law"]
                self.assertEqual([n for n, _ in pairs], sorted(n for n, _ in pairs))
                self.assertAlmostEqual(sum(p for _, p in pairs), 1, places=12)
                self.assertAlmostEqual(sum(n * p for n, p in pairs), odds["expected_net"], delta=1e-9)

    def test_falling_stakes_agree_with_the_general_chain(self):
        for setting in FALLING:
            with self.subTest(setting=setting):
                odds, chain = law(setting), law(setting, general=True)
                self.assertEqual((odds["solver"], chain["solver"]), ("excursions", "chain"))
                for key in ("p_goal", "p_loss_limit", "p_table_max", "p_floor", "expected_net", "expected_spins",
                            "expected_staked"):
                    self.assertAlmostEqual(odds[key], chain[key], delta=1e-11 * max(1, abs(chain[key])), msg=key)

    def test_hand_worked_laws(self):
        cases = [
            # 1,2 with room for both: win (+1), lose then win (+1), lose twice (-3).
            (("red", [1.0, 2.0], 1, 10, 1, 3, 1000), [(-3.0, Q * Q), (1.0, P + Q * P)], 1 + Q, 1 + 2 * Q),
            # One entry whose second stake passes the floor: +1 or -1 after one spin.
            (("red", [1.0], 1, 10, 1, 1, 1000), [(-1.0, Q), (1.0, P)], 1, 1),
            # 0,5: a zero stake at step 0 is a free spin until a loss (1/Q spins); then 5 wins
            # the goal or loses, and after that loss free spins again until the next stake of 10
            # would pass the floor.
            (("red", [0.0, 5.0], 1, 10, 5, 5, 1000), [(-5.0, Q), (5.0, P)], 1 / Q + 2, 5),
        ]
        for setting, pairs, spins, staked in cases:
            with self.subTest(setting=setting):
                odds = law(setting)
                self.assertEqual(len(odds["net_law"]), len(pairs))
                for (net, p), (want_net, want_p) in zip(odds["net_law"], pairs):
                    self.assertEqual(net, want_net)
                    self.assertAlmostEqual(p, want_p, places=14)
                self.assertAlmostEqual(odds["expected_spins"], spins, places=12)
                self.assertAlmostEqual(odds["expected_staked"], staked, places=12)
        # A second spin follows only a first loss; none follows a second.
        self.assertEqual(law(cases[0][0])["spins_over"], [(n, 0.0) for n in LADDER])
        # 0,5: spins at 0 until a loss (G of them, P(G > m) = P^m), the stake of 5, and after its
        # loss spins at 0 until another: more than n spins with P P^(n-1) + Q P(G + G' > n - 1).
        over = law(cases[2][0])["spins_over"]
        self.assertEqual([n for n, _ in over], LADDER)
        for n, p in over:
            want = P * P ** (n - 1) + Q * (P ** (n - 1) + (n - 1) * Q * P ** (n - 2))
            with self.subTest(n=n):
                # A chance below 1e-12 is given as 0.
                self.assertAlmostEqual(p, want if want >= 1e-12 else 0.0, delta=1e-12 * want)

    def test_the_same_setting_in_tenths_has_the_same_chances(self):
        whole = law(("ftw color", [1.0, 2.0, 3.0], 1, 100, 20, 50, 1000))
        tenths = law(("ftw color", [1.0, 2.0, 3.0], 0.1, 10, 2, 5, 1000))
        for key in ("p_goal", "p_loss_limit", "expected_spins"):
            self.assertAlmostEqual(whole[key], tenths[key], places=12, msg=key)
        self.assertAlmostEqual(whole["expected_net"], 10 * tenths["expected_net"], places=9)

    def test_the_net_is_carried_exactly_at_a_large_balance(self):
        small = law(DEFAULT)
        for balance in (10**6, 10**12):
            with self.subTest(balance=balance):
                big = law(DEFAULT[:3] + (balance,) + DEFAULT[4:])
                self.assertAlmostEqual(big["expected_net"], small["expected_net"], delta=1e-9)
                self.assertEqual(big["net_law"], small["net_law"])

    def test_figures_lie_within_the_interval_of_seeded_sessions(self):
        setting = ("red", [1.0, 1.0, 2.0, 3.0], 1, 60, 15, 30, 1000)
        odds = law(setting)
        rows = session_rows(varnel_lab.play_sessions(*setting, 1, 40000))
        n = len(rows)
        z = 3.290527  # 99.9 %
        start = setting[3]
        loss_at_least_10 = sum(p for net, p in odds["net_law"] if net <= -10)
        over_50 = dict(odds["spins_over"])[50]
        shares = {
            "p_goal": sum(r[2] == "goal" for r in rows) / n,
            "loss_at_least_10": sum(r[3] - start <= -10 for r in rows) / n,
            "over_50_spins": sum(r[4] > 50 for r in rows) / n,
        }
        for name, want in (("p_goal", odds["p_goal"]), ("loss_at_least_10", loss_at_least_10),
                           ("over_50_spins", over_50)):
            with self.subTest(figure=name):
                self.assertLess(abs(shares[name] - want), z * math.sqrt(want * (1 - want) / n) + 1e-12)


def bold_play(x, target):
    """Bold play's chance from x of the target, from its recursion: f(x) = p f(2x)
    below half the target, p + q f(2x - T) above. Its orbit is a cycle of
    doublings, solved as one linear equation in exact fractions."""
    p, q = Fraction(18, 37), Fraction(19, 37)
    # f(x) = a + b f(next) along the orbit until it comes back.
    a, b, seen, y = Fraction(0), Fraction(1), {}, x
    while 0 < y < target and y not in seen:
        seen[y] = (a, b)
        if 2 * y <= target:
            y = 2 * y
            b *= p
        else:
            a += b * p
            b *= q
            y = 2 * y - target
    if y >= target:
        return a + b
    if y <= 0:
        return a
    a0, b0 = seen[y]  # f(x) = a0 + b0 f(y) and f(x) = a + b f(y)
    fy = (a - a0) / (b0 - b)
    return a0 + b0 * fy


class BestPossibleTest(unittest.TestCase):
    def test_bold_play_matches_its_closed_form(self):
        for loss, goal in [(50, 20), (0.5, 0.3), (1, 2), (10, 10), (0.07, 0.13), (333, 100)]:
            with self.subTest(loss_limit=loss, goal=goal):
                best = varnel_lab.best_possible(1000, goal, loss, 10**9)
                x, target = round(loss * 100), round((loss + goal) * 100)
                self.assertEqual((best["policy"], best["optimal"]), ("bold play", True))
                self.assertAlmostEqual(best["p_goal"], float(bold_play(x, target)), places=13)

    def test_no_strategy_of_ours_beats_the_best_possible(self):
        for setting in SETTINGS:
            with self.subTest(setting=setting):
                best = varnel_lab.best_possible(*setting[3:])
                self.assertLessEqual(law(setting)["p_goal"], best["p_goal"] + 1e-12)

    def test_one_stake_for_the_goal(self):
        # A goal of 1 from a floor 1 below: one stake of 1, won 18 times in 37.
        best = varnel_lab.best_possible(10, 1, 1, 1000)
        self.assertAlmostEqual(best["p_goal"], 18 / 37, places=15)
        self.assertAlmostEqual(best["expected_net"], -1 / 37, places=15)
        self.assertAlmostEqual(best["expected_spins"], 1, places=15)

    def test_a_small_maximum_is_near_flat_play(self):
        # A maximum of one stake unit: a walk of single stakes between floor and goal,
        # whose chance of the goal is gambler's ruin in closed form.
        for loss, goal, top in [(0.5, 0.2, 0.01), (50, 20, 1), (3, 2, 1), (100, 20, 50.0)]:
            with self.subTest(loss_limit=loss, goal=goal, table_max=top):
                best = varnel_lab.best_possible(loss, goal, loss, top)
                steps, up = round(loss / top), round((loss + goal) / top)
                if up * top == loss + goal and steps * top == loss and 2 * top < loss + goal:
                    r = Q / P
                    self.assertAlmostEqual(best["p_goal"], (r ** steps - 1) / (r ** up - 1), places=12)
                # A game that favours the house: the net is -1/37 of all that is staked.
                self.assertLess(best["expected_net"], 0)
                self.assertEqual(best["policy"], "bold play within the table maximum")
                self.assertLessEqual(best["p_goal"], varnel_lab.best_possible(loss, goal, loss, 10**6)["p_goal"])
        # The one-cent maximum that used to take minutes: solved in one pass, and checked.
        best = varnel_lab.best_possible(100, 20, 50, 0.01)
        self.assertTrue(best["optimal"])
        self.assertAlmostEqual(best["expected_spins"], 185000, delta=1)

    def test_a_binding_maximum_is_said(self):
        best = varnel_lab.best_possible(100, 20, 50, 5)
        self.assertEqual((best["policy"], best["optimal"]), ("bold play within the table maximum", False))
        self.assertLess(best["p_goal"], varnel_lab.best_possible(100, 20, 50, 1000)["p_goal"])


class ComparisonsTest(unittest.TestCase):
    def test_classics_fit_the_loss_limit_and_say_what_they_are(self):
        classics = dict(varnel_lab.classic_progressions(1, 50))
        self.assertEqual(classics["doubling 1,2,4,8,16"], [1.0, 2.0, 4.0, 8.0, 16.0])
        self.assertEqual(classics["Fibonacci 1,1,2,3,5,8,13"], [1.0, 1.0, 2.0, 3.0, 5.0, 8.0, 13.0])
        self.assertIn("not flat betting", " ".join(classics))

    def test_a_cycle_that_loses_exactly_the_limit_is_covered(self):
        for unit, loss in [(1, 31), (0.1, 3.1), (0.01, 0.31)]:
            with self.subTest(base_unit=unit, loss_limit=loss):
                classics = dict(varnel_lab.classic_progressions(unit, loss))
                self.assertEqual(classics["doubling 1,2,4,8,16"], [1.0, 2.0, 4.0, 8.0, 16.0])
        doubling = varnel_lab.classic_progressions(0.01, 10**5)[0][0]
        self.assertIn(",1048576,2097152,", doubling)
        self.assertNotIn("e+", doubling)

    def test_grid_cells_are_the_settings_own_odds(self):
        grid = varnel_lab.goal_loss_grid(*DEFAULT[:4], [10, 20], [30, 50], 1000)
        for i, goal in enumerate([10, 20]):
            for j, loss in enumerate([30, 50]):
                with self.subTest(goal=goal, loss=loss):
                    want = law(DEFAULT[:4] + (goal, loss, 1000))
                    self.assertAlmostEqual(grid[i][j]["p_goal"], want["p_goal"], places=14)

    def test_a_slow_base_unit_never_drops_a_quick_one(self):
        # Base unit 0.04 expects 9e10 states, over 40 s of work here in a fast hour (0.08, 1.4e10,
        # once took longer than the budget, and now ends within it); 2 and 5 a few milliseconds of
        # processor time, but base unit 2 took 1.4 s at load 14 under the sanitizer: the budget is
        # five times that.
        units = [0.04, 2, 5]
        rows = varnel_lab.base_unit_odds("red", [1.0, 2.0, 3.0, 4.0, 5.0, 6.0], units, 1000, 200, 500, 1000,
                                         seconds_each=7, max_states=10**11)
        self.assertEqual([u for u, _ in rows], units)
        self.assertIsNone(rows[0][1])
        for unit, odds in rows[1:]:
            with self.subTest(base_unit=unit):
                self.assertIsNotNone(odds)


class BadArgumentsTest(unittest.TestCase):
    def test_clear_errors(self):
        mode, prog, unit, balance, goal, loss, top = DEFAULT
        cases = [
            ((mode, prog, -1, balance, goal, loss, top), {}, ValueError),
            ((mode, prog, unit, float("nan"), goal, loss, top), {}, ValueError),
            ((mode, [0.0, 0.0], unit, balance, goal, loss, top), {}, ValueError),
            ((mode, [-1.0], unit, balance, goal, loss, top), {}, ValueError),
            (DEFAULT, {"max_states": 2**63 - 1}, ValueError),
            (DEFAULT, {"max_states": 0}, ValueError),
            (DEFAULT, {"progress": 5}, TypeError),
        ]
        for args, options, error in cases:
            with self.subTest(args=args, options=options):
                with self.assertRaises(error):
                    varnel_lab.exact_odds(*args, **options)
        with self.assertRaises(ValueError):
            varnel_lab.base_unit_odds(mode, prog, [1], balance, goal, loss, top, seconds_each=float("nan"))
        with self.assertRaises(ValueError):
            varnel_lab.goal_loss_grid(mode, prog, unit, balance, range(100), [1], top)


class PlanTest(unittest.TestCase):
    # 100,000 units of 0.01: far past the default work, sampled at once; its peaks are too wide
    # to try, so its bound tells its work, whether its stakes rise or fall.
    HUGE = ("red", [1.0, 2.0, 3.0, 4.0, 5.0, 6.0], 0.01, 1000, 200, 500, 10**6)
    HUGE_FALLING = ("red", [1.0, 3.0, 2.0, 6.0], 0.01, 1000, 200, 500, 10**6)
    # 10,000 units of 1,2,3,2,1 at goal 10 %, loss limit 100 %: its bound counts multipliers that
    # its sessions never reach (2.0e11), its tried peaks tell the work (2.2e10), more than the
    # default ten seconds of work but exact in well under a minute.
    TEN_THOUSAND_FALLING = ("red", [1.0, 2.0, 3.0, 2.0, 1.0], 1, 10000, 1000, 10000, 10**9)

    def test_the_plan_is_what_exact_odds_then_does(self):
        plan, odds = varnel_lab.plan_odds(*DEFAULT), law(DEFAULT)
        self.assertEqual((plan["method"], plan["states_expected"]), ("exact", odds["states_expected"]))
        # The peaks tried first tell the work far better than the bound.
        self.assertLess(abs(odds["states"] / plan["states_expected"] - 1), 0.5)
        self.assertLess(plan["states_expected"], plan["states_bound"])
        for huge in (self.HUGE, self.HUGE_FALLING):
            with self.subTest(progression=huge[1]):
                plan = varnel_lab.plan_odds(*huge)
                self.assertEqual(plan["method"], "monte carlo")
                self.assertAlmostEqual(plan["states_expected"] / plan["states_bound"], 1, places=9)
        self.assertEqual(law(self.HUGE, mc_sessions=50)["method"], "monte carlo")
        plan = varnel_lab.plan_odds(*self.TEN_THOUSAND_FALLING)
        self.assertLess(plan["states_expected"], plan["states_bound"] / 4)

    def test_more_time_lets_more_work_be_exact(self):
        default = 18 * 10**9
        cases = [({}, "monte carlo"), ({"seconds": 5}, "monte carlo"), ({"seconds": 60}, "exact"),
                 ({"seconds": 60, "max_states": default}, "monte carlo")]
        for options, method in cases:
            with self.subTest(options=options):
                self.assertEqual(varnel_lab.plan_odds(*self.TEN_THOUSAND_FALLING, **options)["method"], method)

    def test_a_sample_past_the_bound_tells_the_time_that_would_do(self):
        needed = varnel_lab.plan_odds(*self.TEN_THOUSAND_FALLING)["seconds_needed"]
        for seconds, method in ((needed, "exact"), (0.99 * needed, "monte carlo")):
            with self.subTest(seconds=seconds):
                self.assertEqual(varnel_lab.plan_odds(*self.TEN_THOUSAND_FALLING, seconds=seconds)["method"], method)
        # No time would do past the limit on the work, or for a progression too long to table.
        for setting in (self.HUGE, ("red", [1.0] * 1001, 1, 100, 20, 50, 1000)):
            with self.subTest(setting=setting[:3]):
                self.assertIsNone(varnel_lab.plan_odds(*setting)["seconds_needed"])
        # The demo's sample says what to ask for.
        odds, _ = parts.exact_within(varnel_lab, self.TEN_THOUSAND_FALLING, 10)
        self.assertEqual(odds["seconds_needed"], needed)
        self.assertIn(f"demo/run --exact-seconds {math.ceil(1.5 * needed)} waits for them", sentences.method(odds))

    def test_the_demo_says_a_sample_is_coming_before_the_work(self):
        fields = ("mode", "progression", "base_unit", "balance", "goal", "loss_limit", "table_max")
        cases = ((DEFAULT, 10, False), (self.HUGE, 10, True), (self.TEN_THOUSAND_FALLING, 10, True),
                 (self.TEN_THOUSAND_FALLING, 60, False))
        for setting, seconds, sampled in cases:
            with self.subTest(setting=setting, exact_seconds=seconds):
                step = parts.odds_step(varnel_lab, dict(zip(fields, setting)), exact_seconds=seconds)
                self.assertEqual("from a sample" in step, sampled, step)


class CurvesTest(unittest.TestCase):
    FIGURES = ("p_goal", "p_loss_limit", "p_table_max", "p_floor", "expected_net", "expected_spins", "expected_staked")

    def test_every_point_is_the_law_of_its_own_setting(self):
        cases = [
            DEFAULT,  # whole units: each room is solved once for all points
            ("red", [1.0, 3.0, 2.0, 6.0], 0.25, 40, 10, 20, 6),  # falling stakes, a binding maximum, quarters
            ("red", [1.0, 2.0, 3.0], 0.1, 20, 5, 10, 1000),  # inexact floats: each point on its own
        ]
        for setting in cases:
            balance = int(setting[3])
            amounts = list(range(1, balance + 1, max(1, balance // 25)))
            curve = varnel_lab.curve_odds(*setting, loss_limits=amounts, goals=amounts)
            for field, index in (("loss_limit", 5), ("goal", 4)):
                for amount, point in zip(amounts, curve[field]):
                    with self.subTest(setting=setting, field=field, amount=amount):
                        one = list(setting)
                        one[index] = amount
                        want = law(tuple(one), spins_law=False)
                        for key in self.FIGURES:
                            self.assertAlmostEqual(point[key], want[key], delta=1e-12 * max(1, abs(want[key])),
                                                   msg=key)
                        behind = sum(p for net, p in want["net_law"] if net < 0)
                        self.assertAlmostEqual(point["p_behind"], behind, delta=1e-12)

    def test_points_past_the_work_allowed_are_left_out_narrowest_first(self):
        amounts = range(1, 101)
        full = varnel_lab.curve_odds(*DEFAULT, loss_limits=amounts)["loss_limit"]
        part = varnel_lab.curve_odds(*DEFAULT, loss_limits=amounts, max_states=20_000)["loss_limit"]
        answered = [p is not None for p in part]
        self.assertTrue(any(answered) and not all(answered), answered)
        self.assertEqual(answered, sorted(answered, reverse=True))
        self.assertEqual([p for p in part if p is not None], full[:sum(answered)])

    def test_bad_points_are_refused_before_any_work(self):
        for options, error in (({"loss_limits": [50, 101]}, ValueError), ({"goals": [0]}, ValueError),
                               ({"loss_limits": range(10_001)}, ValueError), ({"goals": [True]}, TypeError)):
            with self.subTest(options=options):
                with self.assertRaises(error):
                    varnel_lab.curve_odds(*DEFAULT, **options)


class LongWorkTest(unittest.TestCase):
    def test_progress_reports_the_time_left_and_can_stop_the_work(self):
        reports = []

        def progress(done, seconds_left):
            reports.append((done, seconds_left))
            # The time left is told once some of the planned work is done (-1 before).
            if seconds_left > 0 and len(reports) >= 3:
                raise KeyError("stop")

        started = time.monotonic()
        with self.assertRaises(KeyError):
            law(LONG, progress=progress, max_states=LONG_WORK)
        print(f"\nstopped by progress after {time.monotonic() - started:.2f} s, {len(reports)} reports",
              file=sys.stderr)
        self.assertTrue(all(0 <= d <= 1 for d, _ in reports))
        self.assertTrue(all(left > 0 or left == -1 for _, left in reports), reports)
        self.assertGreater(reports[-1][0], 0)

    def test_the_interpreter_keeps_running_beside_the_solve(self):
        ticks = []
        stop = threading.Event()

        def ticker():
            while not stop.is_set():
                ticks.append(time.monotonic())
                time.sleep(0.01)

        thread = threading.Thread(target=ticker)
        thread.start()
        try:
            started = time.monotonic()
            with self.assertRaises(KeyError):
                law(LONG, max_states=LONG_WORK, progress=lambda done, left: (_ for _ in ()).throw(KeyError("enough"))
                    if time.monotonic() - started > 1.0 else None)
        finally:
            stop.set()
            thread.join()
        gaps = [b - a for a, b in zip(ticks, ticks[1:])]
        print(f"\n{len(ticks)} ticks, longest gap {max(gaps) * 1000:.0f} ms", file=sys.stderr)
        # About 80 ticks in the second at load 10; a solve that held the interpreter would let
        # one or two through at each of its progress reports, about four a second.
        self.assertGreater(len(ticks), 15)

    def test_ctrl_c_stops_the_solve(self):
        result = run_fresh(f"""
            import os, signal, threading, time, varnel_lab
            sent = []
            def interrupt():
                time.sleep(0.5)
                sent.append(time.monotonic())
                os.kill(os.getpid(), signal.SIGINT)
            threading.Thread(target=interrupt).start()
            try:
                varnel_lab.exact_odds(*{LONG!r})
            except KeyboardInterrupt:
                print("interrupted after %.0f ms" % ((time.monotonic() - sent[0]) * 1000))
        """)
        self.assertIn("interrupted after", result.stdout, result.stderr)
        print("\n" + result.stdout.strip(), file=sys.stderr)


if __name__ == "__main__":
    unittest.main()
