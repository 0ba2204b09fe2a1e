"""The demo's advice to a player: the summary leads with the player's own strategy, its
money, its risk and its alternatives, each worked out once (demo/answers/) and shown
the same in the terminal, the page and summary.json; the host's estimate comes after,
named for the different bet it simulates."""
import json
import os
import random
import re
import sys
import tempfile
import unittest

from demo.answers import law
from test_demo_play import DemoCase, has_lab, run_play

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
MODULES = os.environ.get("VARNEL_MODULE_DIR", os.path.join(ROOT, "build", "modules"))


class QuietAndOptionsTest(DemoCase):
    def test_the_host_speaks_only_with_trace(self):
        chatter = ("[Roulette_1] sound muted", "[speech]")
        _, _, quiet = self.play("--no-estimates", "--no-exact", name="quiet")
        _, _, traced = self.play("--no-estimates", "--no-exact", "--trace", name="traced")
        for line in chatter:
            with self.subTest(line):
                self.assertNotIn(line, quiet)
                self.assertIn(line, traced)

    def test_mode_in_any_letter_case(self):
        summary, _, stdout = self.play("--mode", "FTW  Color", "--no-estimates", "--no-exact")
        self.assertEqual(summary["setting"]["mode"], "ftw color")
        self.assertIn("mode ftw color,", stdout)

    def test_table_max_stops_the_stake_above_it(self):
        # Red loses with 2 and 4; the next stake, 4 units of 1, is above a maximum of 3.
        path = self.write_spins([5, 2, 4, 6])
        summary, out, stdout = self.play("--spin-file", path, "--mode", "red", "--progression", "1,2,4",
                                         "--table-max", 3, "--no-estimates", "--no-exact")
        s = summary["session"]
        self.assertEqual((summary["setting"]["table_max"], s["stop"], s["final"]), (3, "table_max", 97.0))
        # The host's label is said once, in the outcome.
        self.assertIn("  Outcome         Table Limit (the host's label)\n  Stopped because the next stake is above "
                      "the table maximum: 4.00 EUR against a maximum of 3 on an even chance\n", stdout)
        self.assertEqual(self.records(out)[0]["stopped_because"],
                         "the next stake is above the table maximum (the host labels this Table Limit)")

    def test_many_sessions_name_every_stop_and_no_bare_label(self):
        summary, out, stdout = self.play("--sessions", 10000, "--no-estimates")
        self.assertNotIn("Lost 0", stdout)
        labels = stdout[stdout.index("Host's labels"):].splitlines()[0]
        for row in summary["label_stops"]:
            with self.subTest(row["label"]):
                self.assertIn(f"{row['label']} {row['count']:,}: {row['text']}", labels)
        self.assertEqual(sum(r["count"] for r in summary["label_stops"]), 10000)
        for row in summary["stops_played"]:
            self.assertIn(row["text"], stdout)
        words = {r["stopped_because"] for r in self.records(out)}
        self.assertLessEqual(words, {r["text"] for r in summary["stops_played"]} |
                             {"the next stake would pass the loss limit (the host labels this Tied)"})


@unittest.skipUnless(has_lab(), "the build has no varnel_lab")
class AnswersTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory()
        proc, cls.out = run_play("--compare", "1,1,2,2", out=os.path.join(cls.tmp.name, "out"))
        if proc.returncode != 0:
            raise AssertionError(proc.stderr)
        cls.stdout = proc.stdout
        with open(os.path.join(cls.out, "summary.json")) as f:
            cls.summary = json.load(f)

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    def test_summary_leads_with_the_verdict_then_the_players_best_base_unit(self):
        blocks = self.stdout.split("\n\n")
        sections = [block.splitlines()[0] for block in blocks]
        self.assertEqual(blocks[1].splitlines(), [
            "What a session of your setting does (from the exact law of its net result):",
            "  60.80 % of sessions win, +20.07 EUR on average (20.00 to 38.00)",
            "  39.20 % end behind, losing 44.73 EUR on average (26.00 to 50.00)",
            "  -5.33 EUR a session on average: the house's 1/37 of the 197.06 EUR a session stakes, which no mode "
            "or progression changes"])
        self.assertTrue(sections[2].startswith("Your best base unit"), sections)
        self.assertTrue(sections[3].startswith("Your strategy at base unit 1"), sections)
        best, curve = self.summary["best_base_unit"], self.summary["base_unit_odds"]
        self.assertEqual(best["p_goal"], max(c["p_goal"] for c in curve))
        self.assertEqual(best["expected_net"], max(c["expected_net"] for c in curve))
        self.assertEqual([c["base_unit"] for c in curve], [0.5, 1, 2, 5])
        # The host's estimate comes last, and says so when its pick is not the player's best.
        est = self.summary["estimates"]
        self.assertLess(self.stdout.index("Your best base unit"), self.stdout.index("The host's own estimate"))
        self.assertEqual(est["differs_from_yours"], est["best_base_unit"] != best["by_goal"])
        self.assertEqual("The host's pick" in self.stdout, est["differs_from_yours"])

    def test_money_risk_and_many_sessions(self):
        odds, money, risk = self.summary["odds"], self.summary["money"], self.summary["risk"]
        # On a single-zero wheel the house keeps 1/37 of every stake: exactly the expected loss.
        self.assertAlmostEqual(money["house_keeps"], odds["expected_staked"] / 37, places=9)
        self.assertAlmostEqual(money["house_keeps"], -odds["expected_net"], places=6)
        self.assertIn(f"on average a session stakes {money['expected_staked']:.2f} EUR; at 1/37 the house keeps "
                      f"{money['house_keeps']:.2f} of it", self.stdout)
        net_law = odds["net_law"]
        self.assertAlmostEqual(sum(p for _, p in net_law), 1, places=9)
        self.assertAlmostEqual(sum(n * p for n, p in net_law), odds["expected_net"], places=6)
        for row, amount in zip(risk["losing_at_least"], (12.5, 25, 50)):
            self.assertAlmostEqual(row["chance"], sum(p for n, p in net_law if n <= -amount), places=12)
        self.assertIn(f"{100 * risk['p_behind']:.2f} % of sessions end behind. The chance of losing 12.50 EUR or more "
                      "(a quarter of the loss limit)", self.stdout)
        self.assertIn(f"50.00 EUR or more (all of it): {100 * risk['losing_at_least'][2]['chance']:.2f} %",
                      self.stdout)
        for row in self.summary["many_sessions"]:
            with self.subTest(sessions=row["sessions"]):
                self.assertAlmostEqual(row["expected_total"], row["sessions"] * odds["expected_net"], places=6)
                self.assertAlmostEqual(row["p_ahead"] + row["p_level"] + row["p_behind"], 1, places=9)
        self.assertEqual([r["sessions"] for r in self.summary["many_sessions"]], [10, 100, 365])

    def test_alternatives_hold_the_players_own_candidates_and_the_best_possible(self):
        rows = {r["name"]: r for r in self.summary["comparison"]}
        self.assertEqual(rows["yours"]["p_goal"], self.summary["odds"]["p_goal"])
        self.assertEqual(rows["your candidate 1"]["progression"], [1, 1, 2, 2])
        best = self.summary["best_possible"]
        for row in self.summary["comparison"]:
            self.assertLessEqual(row["p_goal"], best["p_goal"] + 1e-9, row["name"])
        self.assertIn(f"best possible ({best['policy']})", self.stdout)
        self.assertIn("The mode cannot change these figures: every even-chance side wins 18/37 on every spin",
                      self.stdout)
        grid = self.summary["grid"]
        own = grid["cells"][grid["goals"].index(20)][grid["loss_limits"].index(50)]
        self.assertAlmostEqual(own["p_goal"], self.summary["odds"]["p_goal"], places=9)

    def test_the_seeded_path_is_the_session_the_host_played(self):
        path, s = self.summary["path"], self.summary["session"]
        self.assertEqual((path["xs"], path["balances"]), (s["xs"], s["ys"]))
        self.assertEqual((path["outcome"], path["stop"], path["spins"]), (s["outcome"], s["stop"], s["spins"]))

    def test_summary_json_is_the_answers(self):
        for key in ("setting", "odds", "stops", "money", "risk", "many_sessions", "comparison", "best_possible",
                    "grid", "base_unit_odds", "best_base_unit", "estimates", "path", "mode_note"):
            self.assertIn(key, self.summary)
        self.assertEqual([r["text"] for r in self.summary["stops"]],
                         ["the balance reached the goal (the host labels this Won)",
                          "the next stake would pass the loss limit (the host labels this Table Limit)",
                          "the next stake is above the table maximum (the host labels this Table Limit)",
                          "a result left the balance below the loss floor (the host labels this Lost)"])


@unittest.skipUnless(has_lab(), "the build has no varnel_lab")
class VerdictTest(unittest.TestCase):
    def test_the_verdict_and_the_risk_read_the_exact_law(self):
        from demo import answers, sim_host
        from demo.render import formats, sentences
        sim_host.install(MODULES)
        cases = [("the default", {}), ("a binding maximum", {"table_max": "5"}),
                 ("1000 / 200 / 500", {"balance": "1000", "goal": "200", "loss_limit": "500"})]
        for name, fields in cases:
            with self.subTest(name):
                data = answers.compute(answers.validate(fields), parts=("verdict", "risk"))
                net_law, verdict, risk = data["odds"]["net_law"], data["verdict"], data["risk"]
                for side, amounts in ((verdict["ahead"], [(n, p) for n, p in net_law if n > 0]),
                                      (verdict["behind"], [(-n, p) for n, p in net_law if n < 0])):
                    chance = sum(p for _, p in amounts)
                    self.assertAlmostEqual(side["chance"], chance, places=12)
                    self.assertAlmostEqual(side["mean"], sum(a * p for a, p in amounts) / chance, places=9)
                    self.assertEqual((side["least"], side["most"]), (min(amounts)[0], max(amounts)[0]))
                self.assertAlmostEqual(verdict["expected_net"], -verdict["expected_staked"] / 37, places=6)
                self.assertAlmostEqual(risk["p_behind"], verdict["behind"]["chance"], places=12)
                # The risk line opens with how often a session ends behind, never with the rare whole limit.
                self.assertTrue(sentences.loss_risk(risk, data["setting"]).startswith(
                    f"{formats.percent(risk['p_behind'])} of sessions end behind"))
                if name == "a binding maximum":
                    self.assertGreater(risk["p_behind"], 0.5)
                # Every answer tells how long sessions last: past the states whose lengths are
                # followed exactly, from a sample, said so and each chance with its interval.
                self.assertEqual([row["spins"] for row in risk["spins_ladder"]], [50, 100, 200, 500])
                chances = [row["chance"] for row in risk["spins_ladder"]]
                self.assertEqual(chances, sorted(chances, reverse=True))
                sampled = "spins_over" not in data["odds"]
                self.assertEqual(sampled, name == "1000 / 200 / 500")
                self.assertEqual(risk["spins_ladder_sessions"] is not None, sampled)
                length = sentences.length(risk, data["setting"])
                self.assertEqual("from a sample of" in length, sampled, length)
                self.assertEqual("±" in length or "95 % bound" in length, sampled, length)


class LawTest(unittest.TestCase):
    def brute(self, net_law, n):
        totals = {0: 1.0}
        for _ in range(n):
            step = {}
            for t, p in totals.items():
                for net, q in net_law:
                    key = round(t + net, 2)
                    step[key] = step.get(key, 0) + p * q
            totals = step
        return totals

    def test_totals_of_many_sessions_match_the_convolution(self):
        rng = random.Random(5)
        cases = [("whole amounts", [(-3.0, 0.5), (1.0, 0.3), (2.0, 0.2)]),
                 ("cents", [(-1.5, 0.25), (-0.25, 0.25), (0.75, 0.5)]),
                 ("many values", sorted({(rng.randint(-40, 20) * 0.5, 0) for _ in range(30)}))]
        for name, net_law in cases:
            if net_law[0][1] == 0:
                weights = [rng.random() for _ in net_law]
                net_law = [(n, w / sum(weights)) for (n, _), w in zip(net_law, weights)]
            for n in (1, 3, 10):
                with self.subTest(name, sessions=n):
                    exact = self.brute(net_law, n)
                    [row] = law.totals(net_law, [n])
                    self.assertIsNone(row["grouped_to"])
                    self.assertAlmostEqual(row["p_ahead"], sum(p for t, p in exact.items() if t > 1e-9), places=9)
                    self.assertAlmostEqual(row["p_level"], sum(p for t, p in exact.items() if abs(t) < 1e-9),
                                           places=9)
                    self.assertAlmostEqual(row["expected_total"], n * sum(x * p for x, p in net_law), places=9)

    def test_totals_reach_the_widest_sum(self):
        # The grid must hold the highest total itself: one short and the top wraps onto the bottom.
        rows = law.totals([(-1.0, .5), (1.0, .5)], [1, 2])
        for row, want in zip(rows, [(.5, 0, .5), (.25, .5, .25)]):
            for name, p in zip(("p_ahead", "p_level", "p_behind"), want):
                self.assertAlmostEqual(row[name], p, places=12, msg=(row["sessions"], name))

    def test_a_wide_law_is_grouped_and_says_so(self):
        net_law = [(-500.0, 0.5), (0.01, 0.5)]
        [row] = law.totals(net_law, [365])
        self.assertIsNotNone(row["grouped_to"])
        self.assertAlmostEqual(row["p_ahead"] + row["p_level"] + row["p_behind"], 1, places=9)
        self.assertLess(row["p_ahead"], 1e-9)

    def test_chance_of_losing_at_least(self):
        net_law = [(-50.0, 0.1), (-45.0, 0.3), (-2.5, 0.1), (0.0, 0.1), (20.0, 0.4)]
        self.assertEqual(law.loss_curve(net_law), [(2.5, 0.5), (45.0, 0.4), (50.0, 0.1)])
        self.assertAlmostEqual(law.losing_at_least(net_law, 46), 0.1)
        self.assertAlmostEqual(law.losing_at_least(net_law, 45), 0.4)

    def test_bars_hold_each_net_in_the_middle(self):
        edges = law.bins([-3.0, -1.0, 2.0])
        self.assertEqual(edges, [-3.5, -2.5, -1.5, -0.5, 0.5, 1.5, 2.5])
        self.assertEqual(law.shares_in(edges, [(-3.0, 0.2), (-1.0, 0.3), (2.0, 0.5)]), [0.2, 0, 0.3, 0, 0, 0.5])
        wide = law.bins([x * 0.01 for x in range(-10000, 5000, 7)])
        self.assertLessEqual(len(wide) - 1, law.MAX_BARS)


class ProgressTest(unittest.TestCase):
    class Pipe:
        def __init__(self):
            self.lines = []

        def isatty(self):
            return False

        def write(self, text):
            self.lines += [line for line in text.splitlines() if line]

        def flush(self):
            pass

    def test_a_pipe_gets_a_line_every_few_seconds_after_the_first(self):
        from demo.play import progress
        now = [100.0]
        real = progress.time.monotonic
        progress.time.monotonic = lambda: now[0]
        self.addCleanup(setattr, progress.time, "monotonic", real)
        pipe = self.Pipe()
        shown = progress.Progress("working out the odds", stream=pipe)
        for second in range(0, 12):
            now[0] = 100.0 + second
            shown.update(second / 20)
        shown.close()
        # Nothing in the first second; then one line every 3 seconds, each with the time left.
        self.assertEqual(pipe.lines, ["working out the odds: 5 %, about 0:19 left",
                                      "working out the odds: 20 %, about 0:16 left",
                                      "working out the odds: 35 %, about 0:13 left",
                                      "working out the odds: 50 %, about 0:10 left"])


class ValidateTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        sys.path.insert(0, MODULES)

    def test_every_field_at_fault_is_named_with_the_command_lines_words(self):
        from demo.answers import inputs
        with self.assertRaises(inputs.Invalid) as caught:
            inputs.validate({"mode": "blue", "balance": "inf", "loss_limit": "0", "progression": "0,0",
                             "table_max": "-1", "compare": ["1,2", "x"]})
        errors = caught.exception.errors
        self.assertEqual(set(errors), {"mode", "balance", "loss_limit", "progression", "table_max", "compare"})
        self.assertRegex(errors["loss_limit"], "^0 allows no loss at all")
        self.assertIn("'x'", errors["compare"])
        setting = inputs.validate({"mode": "Red", "table": "Speed_Roulette", "base_unit": "0.2"})
        self.assertEqual((setting["mode"], setting["table_max"], setting["seconds_per_spin"]), ("red", 25, 22))
        self.assertTrue(re.fullmatch(r"[\w ]+", setting["currency"]))

    def test_what_a_table_takes_and_what_a_list_holds(self):
        from demo.answers import inputs
        refused = [({"base_unit": "0.3"}, "base_unit", "0.30 EUR, cannot be made from the table's chips (0.5, 1,"),
                   ({"progression": "1,1.5,2", "base_unit": "0.5"}, "progression", "entry 1.5 at base unit 0.5, 0.75"),
                   ({"table_max": "0.5"}, "table_max", "below the first stake, 1.00 EUR: not one stake"),
                   ({"progression": "1,,2"}, "progression", "an empty entry"),
                   ({"balance": "-5"}, "balance", "not an amount above 0 and up to 1,000,000")]
        for fields, field, words in refused:
            with self.subTest(fields), self.assertRaises(inputs.Invalid) as caught:
                inputs.validate(fields)
            self.assertEqual(list(caught.exception.errors), [field])
            self.assertIn(words, caught.exception.errors[field])
        # Stakes the chips make pass, whatever the base unit alone would be.
        self.assertEqual(inputs.validate({"base_unit": "0.1", "progression": "5,10"})["base_unit"], 0.1)
        setting = inputs.validate({"table": "roulette_1", "compare": ["1,2,3,4,5,6", "1,1,2", "1, 1, 2"]})
        self.assertEqual((setting["table"], setting["compare"]), ("Roulette_1", [[1, 1, 2]]))


if __name__ == "__main__":
    unittest.main()
