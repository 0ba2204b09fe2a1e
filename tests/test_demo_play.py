"""The demo end to end: demo/play.py playing Varnel against the simulated table.

Each run is a fresh interpreter with its own sys.path, so the simulated host's
Drovane is the one imported, never the test double of the same name."""
import csv
import json
import os
import subprocess
import sys
import tempfile
import unittest
import xml.etree.ElementTree as ET

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
PLAY = os.path.join(ROOT, "demo", "play.py")
MODULES = os.environ.get("VARNEL_MODULE_DIR", os.path.join(ROOT, "build", "modules"))
FILLER = [0] * 13  # the table's history before the session; read, never staked on


def run_play(*args, out=None):
    out = out or tempfile.mkdtemp(prefix="varnel-demo-")
    env = {k: v for k, v in os.environ.items() if k != "PYTHONPATH"}
    proc = subprocess.run([sys.executable, PLAY, "--modules", MODULES, "--out", out, *map(str, args)],
                          capture_output=True, text=True, env=env, timeout=300)
    return proc, out


class DemoCase(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.addCleanup(self.tmp.cleanup)

    def play(self, *args, name="out"):
        proc, out = run_play(*args, out=os.path.join(self.tmp.name, name))
        self.assertEqual(proc.returncode, 0, proc.stderr)
        with open(os.path.join(out, "summary.json")) as f:
            return json.load(f), out, proc.stdout

    def read(self, out, name):
        with open(os.path.join(out, name), encoding="utf-8") as f:
            return f.read()


class SessionTest(DemoCase):
    def test_a_seed_gives_the_same_session_and_the_ledger_agrees(self):
        runs = [self.play("--seed", 7, "--no-estimates", name=f"run{i}") for i in range(2)]
        (first, out1, _), (second, out2, _) = runs
        self.assertEqual(first, second)
        self.assertIn(first["outcome"], ["Won", "Lost", "Tied", "Table Limit"])
        self.assertEqual(first["table"], first["final"])  # the table's cents against the strategy's balance
        for name in ("balance.txt", "balance.svg"):
            self.assertEqual(self.read(out1, name), self.read(out2, name), name)
        # The record and the report differ at most in today's date.
        rec1, rec2 = (list(csv.reader(self.read(o, "sessions.csv").splitlines())) for o in (out1, out2))
        self.assertEqual([r[1:] for r in rec1], [r[1:] for r in rec2])
        self.assertEqual(len(rec1), 2)
        self.assertEqual(self.read(out1, "outbox.txt"), self.read(out2, "outbox.txt"))
        other, _, _ = self.play("--seed", 8, "--no-estimates", name="other")
        self.assertNotEqual((other["spins"], other["drawdown"]), (first["spins"], first["drawdown"]))

    def test_chart_is_svg_with_one_point_per_graph_point(self):
        summary, out, stdout = self.play("--no-estimates")
        xs, ys = (json.loads(line) for line in self.read(out, "balance.txt").splitlines())
        root = ET.parse(os.path.join(out, "balance.svg")).getroot()
        ns = {"s": "http://www.w3.org/2000/svg"}
        points = root.find("s:polyline[@id='balance']", ns).get("points").split()
        self.assertEqual(len(points), len(xs))
        self.assertEqual(len(points), len(ys))
        self.assertEqual(len(points), summary["chart_points"])
        self.assertEqual(xs[-1], summary["spins"])
        for ident in ("start", "goal", "floor"):
            self.assertIsNotNone(root.find(f"s:line[@id='{ident}']", ns), ident)
        self.assertIn("Chart", stdout)

    def test_replayed_spins_dictate_the_outcome(self):
        # Balance 10, goal 3, loss limit 5, base unit 1. The 14th number turns up while
        # the strategy reads the table, the rest are staked on.
        cases = [
            ("red wins three times", "red", "1", [5, 1, 3, 5], "Won", 1300, 3),
            # Losses raise the cycle: stakes 1, 2, then 3 would cross the floor of 5.
            ("black and zero lose", "red", "1", [5, 2, 0, 36], "Table Limit", 700, 2),
            # Follows the colour of the newest result: red 32, then black after the loss.
            ("follow the winner", "ftw color", "1,2", [32, 2, 4, 6, 8], "Won", 1300, 4),
            ("file ends first", "red", "1", [5, 2], "Spins ran out", 900, 1),
        ]
        for name, mode, progression, tail, outcome, final, spins in cases:
            with self.subTest(name):
                path = os.path.join(self.tmp.name, "spins.csv")
                with open(path, "w") as f:
                    f.write("# recorded at table 4\n" + ",".join(map(str, FILLER)) + "\n"
                            + "\n".join(map(str, tail)) + "\n")
                summary, _, _ = self.play("--spin-file", path, "--mode", mode, "--progression", progression,
                                          "--balance", 10, "--goal", 3, "--loss-limit", 5, "--base-unit", 1,
                                          "--no-estimates", name=name.replace(" ", "_"))
                self.assertEqual((summary["outcome"], summary["final"], summary["spins"]),
                                 (outcome, final, spins))
                self.assertEqual(summary["table"], final)

    def test_estimates_repeat_for_a_seed(self):
        first, _, stdout = self.play("--seed", 3, name="a")
        second, _, _ = self.play("--seed", 3, name="b")
        self.assertEqual((first["estimate"], first["best_base_unit"], first["best_percentage"]),
                         (second["estimate"], second["best_base_unit"], second["best_percentage"]))
        self.assertTrue(0.0 <= first["estimate"] <= 100.0)
        self.assertIn(first["best_base_unit"], [0.5, 1, 2, 5])
        self.assertIn("Please wait while calculating the probability ...", stdout)


class ManySessionsTest(DemoCase):
    def test_shares_add_up_and_repeat_for_a_seed(self):
        runs = [self.play("--sessions", 25, "--seed", 11, "--no-estimates", name=f"m{i}") for i in range(2)]
        (first, out, stdout), (second, _, _) = runs
        self.assertEqual(first, second)
        self.assertAlmostEqual(sum(first["shares"].values()), 100.0)
        self.assertEqual(sum(first["counts"].values()), 25)
        self.assertEqual(first["ledger_mismatches"], 0)
        self.assertEqual(len(self.read(out, "sessions.csv").splitlines()), 26)
        self.assertIn("Median spins", stdout)

    def test_every_table_keeps_its_ledger(self):
        # Stakes of halves on one table, of tenths on the other, so both chip sets are used.
        for table, base_unit in (("Roulette_1", 1), ("Speed_Roulette", 0.2)):
            with self.subTest(table):
                summary, _, _ = self.play("--sessions", 20, "--table", table, "--base-unit", base_unit,
                                          "--progression", "1,1.5,3", "--no-estimates", name=table)
                self.assertEqual(summary["ledger_mismatches"], 0)


class RefusalTest(unittest.TestCase):
    def test_bad_options_are_refused_clearly(self):
        with tempfile.TemporaryDirectory() as tmp:
            bad = os.path.join(tmp, "bad.txt")
            with open(bad, "w") as f:
                f.write("1 2 3\n4 forty 5\n")
            cases = [(["--loss-limit", 200], "loss limit"), (["--goal", 0], "above 0"),
                     (["--mode", "blue"], "'blue'"), (["--sessions", 2, "--spin-file", bad], "spin file"),
                     (["--spin-file", bad], "'forty'"), (["--spin-file", os.path.join(tmp, "none.txt")], "none.txt")]
            for args, shown in cases:
                with self.subTest(args=args):
                    proc, _ = run_play(*args, "--no-estimates", out=os.path.join(tmp, "out"))
                    self.assertNotEqual(proc.returncode, 0)
                    self.assertIn(shown, proc.stderr)


if __name__ == "__main__":
    unittest.main()
