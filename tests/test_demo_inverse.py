"""The player's questions turned around: each answer of demo/answers/inverse.py against a
plain scan of varnel_lab.exact_odds over every whole amount, the default's loss limit of
79 for a 70 % chance included, and a setting where none is reached."""
import os
import unittest

from demo import answers, sim_host
from demo.answers import inverse
from demo.render import sentences
from test_demo_play import DemoCase, has_lab

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
MODULES = os.environ.get("VARNEL_MODULE_DIR", os.path.join(ROOT, "build", "modules"))
sim_host.install(MODULES)


def setting(**fields):
    return answers.validate({k: str(v) for k, v in fields.items()})


def scan(lab, st, field, amounts, key):
    """key's figure at each amount of one field, straight from the exact engine."""
    out = {}
    for a in amounts:
        s = {**st, field: a}
        odds = lab.exact_odds(s["mode"], s["progression"], s["base_unit"], s["balance"], s["goal"], s["loss_limit"],
                              s["table_max"])
        out[a] = (sum(p for net, p in odds["net_law"] if net < 0) if key == "p_behind" else odds[key])
    return out


@unittest.skipUnless(has_lab(MODULES), "varnel_lab is not built")
class InverseAnswersTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        import varnel_lab
        cls.lab = varnel_lab

    def test_each_answer_is_the_scan_of_every_whole_amount(self):
        cases = [  # fields, chance of the goal wanted, chance of ending behind allowed
            ({}, 0.70, 0.40),
            ({"progression": "1,1,2,2,4", "balance": "60", "goal": "15", "loss_limit": "30"}, 0.55, 0.45),
            ({"progression": "1,2,4", "balance": "40", "goal": "10", "loss_limit": "20"}, 0.80, 0.25),
        ]
        for fields, want, behind in cases:
            with self.subTest(**fields):
                st = setting(**fields)
                got = inverse.answers(self.lab, st, want, behind)
                amounts = inverse.whole_amounts(st["balance"])
                by_limit = scan(self.lab, st, "loss_limit", amounts, "p_goal")
                limits = [a for a in amounts if by_limit[a] >= want]
                found = got["loss_limit_for"]["found"]
                self.assertEqual(found and found["loss_limit"], limits[0] if limits else None)
                by_goal = scan(self.lab, st, "goal", amounts, "p_goal")
                goals = [a for a in amounts if by_goal[a] >= want]
                found = got["goal_for"]["found"]
                self.assertEqual(found and found["goal"], goals[-1] if goals else None)
                units = inverse.taken_units(st)
                by_unit = scan(self.lab, st, "base_unit", units, "p_behind")
                fits = [u for u in units if by_unit[u] <= behind]
                found = got["base_unit_for"]["found"]
                self.assertEqual(found and found["base_unit"], fits[-1] if fits else None)
                # Every turn against the way the chance goes from the least loss limit to the most is named.
                way = 1 if by_limit[amounts[-1]] >= by_limit[amounts[0]] else -1
                falls = [b for a, b in zip(amounts, amounts[1:]) if way * (by_limit[b] - by_limit[a]) < -1e-12]
                self.assertEqual([d[1] for d in got["loss_limit_for"]["not_monotone"]], falls)

    def test_the_default_needs_a_loss_limit_of_79_for_70_percent(self):
        got = inverse.answers(self.lab, setting(), 0.70)["loss_limit_for"]
        self.assertEqual(got["found"]["loss_limit"], 79)
        self.assertAlmostEqual(got["found"]["p_goal"], 0.7003, places=4)
        self.assertEqual(got["below"]["loss_limit"], 78)
        self.assertAlmostEqual(got["below"]["p_goal"], 0.6979, places=4)
        self.assertIn("needs a loss limit of 79 EUR (70.03 %; 69.79 % at 78)", sentences.want_loss_limit(got, setting()))

    def test_none_up_to_the_balance_says_what_bold_play_would_need(self):
        st = setting(balance="50", goal="40", loss_limit="25")
        curves = inverse.curves(self.lab, st)
        curve = curves["loss_limit"]
        best = max(p["yours"]["p_goal"] for p in curve)
        ceiling = max(p["bold"]["p_goal"] for p in curve)
        self.assertLess(best, ceiling)
        between = inverse.loss_limit_for(curve, (best + ceiling) / 2)
        self.assertIsNone(between["found"])
        bold = min(p["loss_limit"] for p in curve if p["bold"]["p_goal"] >= (best + ceiling) / 2)
        self.assertEqual(between["bold"]["loss_limit"], bold)
        self.assertIn("no loss limit up to the balance (50 EUR) gives your strategy", sentences.want_loss_limit(between, st))
        self.assertIn(f"bold play would need {bold} EUR", sentences.want_loss_limit(between, st))
        beyond = inverse.loss_limit_for(curve, min(1.0, ceiling + 0.01))
        self.assertIsNone(beyond["bold"])
        self.assertIn("not even bold play reaches it", sentences.want_loss_limit(beyond, st))
        behind = inverse.base_unit_for(curves["base_unit"], curves["goal"], 0.01)
        self.assertIsNone(behind["found"])
        self.assertIn("none of the base units tried", sentences.want_behind(behind, st))


class WantedOptionsTest(DemoCase):
    @unittest.skipUnless(has_lab(MODULES), "varnel_lab is not built")
    def test_the_command_line_says_the_default_needs_79(self):
        summary, _, stdout = self.play("--want-goal-chance", "70", "--want-behind-at-most", "40", "--no-estimates")
        self.assertIn("needs a loss limit of 79 EUR", stdout)
        self.assertIn("largest base unit that keeps your chance of ending behind at or below 40.00 %", stdout)
        self.assertEqual(summary["inverse"]["loss_limit_for"]["found"]["loss_limit"], 79)
        self.assertEqual(summary["setting"]["want_goal_chance"], 0.7)

    def test_a_share_out_of_range_is_refused(self):
        for bad in ("0", "101", "seventy"):
            with self.subTest(bad):
                proc, _ = __import__("test_demo_play").run_play("--want-goal-chance", bad, "--no-exact")
                self.assertEqual(proc.returncode, 2)
                self.assertIn("--want-goal-chance:", proc.stderr)


if __name__ == "__main__":
    unittest.main()
