"""Two settings side by side on the command line: the figures of each are those of a run
of that setting alone, and the differences are theirs."""
import os
import unittest

from test_demo_play import DemoCase, has_lab, run_play

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
MODULES = os.environ.get("VARNEL_MODULE_DIR", os.path.join(ROOT, "build", "modules"))


class VersusTest(DemoCase):
    @unittest.skipUnless(has_lab(MODULES), "varnel_lab is not built")
    def test_side_by_side_figures_are_those_of_two_separate_runs(self):
        both, _, stdout = self.play("--versus", "goal=30", "loss-limit=79", "--no-estimates", name="both")
        other, _, _ = self.play("--goal", "30", "--loss-limit", "79", "--no-estimates", name="other")
        v = both["versus"]
        self.assertEqual(v["changed"], ["goal", "loss_limit"])
        for key in ("p_goal", "p_loss_limit", "expected_net", "expected_staked", "expected_spins"):
            with self.subTest(key):
                self.assertAlmostEqual(v["first"][key], both["odds"][key], places=12)
                self.assertAlmostEqual(v["second"][key], other["odds"][key], places=12)
                self.assertAlmostEqual(v["difference"][key], other["odds"][key] - both["odds"][key], places=12)
        self.assertAlmostEqual(v["second"]["p_behind"], other["risk"]["p_behind"], places=12)
        self.assertIn("Side by side (the other setting: goal 30 in place of 20, loss limit 79 in place of 50", stdout)

    def test_a_second_setting_that_cannot_be_played_is_refused(self):
        for item, words in (("goal=-3", "--versus goal:"), ("colour=red", "--versus colour: not a field"),
                            ("goal", "is not FIELD=VALUE")):
            with self.subTest(item):
                proc, _ = run_play("--versus", item, "--no-estimates")
                self.assertEqual(proc.returncode, 2)
                self.assertIn(words, proc.stderr)


if __name__ == "__main__":
    unittest.main()
