"""The demo end to end: demo/play (python -m demo.play) playing Varnel against the simulated table.

Each run is a fresh interpreter with only the project on PYTHONPATH, so the simulated host's
Drovane is the one imported, never the test double of the same name. A run is slow (more so
under the sanitizer), so checks that read the same command line share one run of it."""
import atexit
import concurrent.futures
import csv
import io
import json
import os
import re
import subprocess
import sys
import tempfile
import unittest
import xml.etree.ElementTree as ET

from helpers import normal_build_only

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
PLAY = [sys.executable, "-m", "demo.play"]
MODULES = os.environ.get("VARNEL_MODULE_DIR", os.path.join(ROOT, "build", "modules"))
FILLER = [0] * 13  # the table's history before the session; read, never staked on
SVG = {"s": "http://www.w3.org/2000/svg"}
CSV_FIELDS = ["seed", "casino", "table", "currency", "mode", "progression", "base_unit", "balance", "goal",
              "loss_limit", "outcome", "stop_reason", "stopped_because", "spins", "final_balance", "net_result",
              "max_drawdown"]


def play_env():
    """The environment of a run: the project importable, nothing else on PYTHONPATH."""
    return {**{k: v for k, v in os.environ.items() if k != "PYTHONPATH"}, "PYTHONPATH": ROOT}


def run_play(*args, out=None, modules=MODULES, timeout=300):
    out = out or tempfile.mkdtemp(prefix="varnel-demo-")
    proc = subprocess.run([*PLAY, "--modules", modules, "--out", out, *map(str, args)],
                          capture_output=True, text=True, env=play_env(), timeout=timeout)
    return proc, out


_shared_runs = {}  # (args, copy) -> (proc, out), for this test process
_shared_dir = tempfile.TemporaryDirectory(prefix="varnel-demo-shared-")
atexit.register(_shared_dir.cleanup)


def shared_run(*args, copy=0):
    """run_play(*args), played once per test process however many checks read it; its folder is
    for reading only. A different `copy` plays the same line again, for checks that runs repeat."""
    key = (tuple(map(str, args)), copy)
    if key not in _shared_runs:
        out = os.path.join(_shared_dir.name, str(len(_shared_runs)))
        _shared_runs[key] = run_play(*args, out=out)
    return _shared_runs[key]


def has_lab(modules=MODULES):
    return any(name.startswith("varnel_lab.") for name in os.listdir(modules))


class DemoCase(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.addCleanup(self.tmp.cleanup)

    def play(self, *args, name="out", **kw):
        """A run of this check's own: summary.json, the output folder and what it printed."""
        return self.finished(*run_play(*args, out=os.path.join(self.tmp.name, name), **kw))

    def shared(self, *args, copy=0):
        """As play(), from the run that every check of the same command line reads (shared_run)."""
        return self.finished(*shared_run(*args, copy=copy))

    def finished(self, proc, out):
        self.assertEqual(proc.returncode, 0, proc.stderr)
        with open(os.path.join(out, "summary.json")) as f:
            return json.load(f), out, proc.stdout

    def read(self, out, name):
        with open(os.path.join(out, name), encoding="utf-8") as f:
            return f.read()

    def records(self, out):
        rows = list(csv.reader(io.StringIO(self.read(out, "sessions.csv"))))
        self.assertEqual(rows[0], CSV_FIELDS)
        return [dict(zip(CSV_FIELDS, r)) for r in rows[1:]]

    def write_spins(self, tail, name="spins.csv"):
        path = os.path.join(self.tmp.name, name)
        with open(path, "w") as f:
            f.write("# recorded at table 4\n" + ",".join(map(str, FILLER)) + "\n" + "\n".join(map(str, tail)) + "\n")
        return path


class SessionTest(DemoCase):
    """Mostly the default setting's one session, with every answer, played twice. Those checks
    are the normal build's: their native calls (a session through Varnel, the host's estimate,
    every answer of varnel_lab) are made under the sanitizer by other checks, and there the two
    runs of every answer take longer than the rest of the file."""

    @normal_build_only
    def test_a_seed_gives_the_same_session_and_the_ledger_agrees(self):
        (first, out1, _), (second, out2, _) = self.shared(), self.shared(copy=1)
        self.assertEqual(first, second)
        s = first["session"]
        self.assertIn(s["outcome"], ["Won", "Lost", "Tied", "Table Limit"])
        self.assertEqual(round(s["table_balance"], 2), round(s["final"], 2))  # the table's cents against the strategy
        self.assertIsNone(s["mismatch"])
        for name in ("balance.txt", "balance.svg", "outbox.txt", "sessions.csv", "report.html"):
            self.assertEqual(self.read(out1, name), self.read(out2, name), name)
        # The strategy's own record differs at most in today's date.
        rec1, rec2 = (list(csv.reader(self.read(o, "host_records.csv").splitlines())) for o in (out1, out2))
        self.assertEqual([r[1:] for r in rec1], [r[1:] for r in rec2])
        self.assertEqual(len(rec1), 2)
        other, _, _ = self.shared("--seed", 8, "--no-estimates", "--no-exact")
        self.assertNotEqual((other["session"]["spins"], other["session"]["ys"]), (s["spins"], s["ys"]))

    @normal_build_only
    def test_summary_names_each_figure(self):
        summary, out, stdout = self.shared()
        s = summary["session"]
        for shown in ("Outcome         Won (the host's label)", "Stopped because the balance reached the goal",
                      f"Net result      {s['net']:+.2f} EUR", "Your strategy",
                      "The host's own estimate, of a different bet (10000 simulated runs each, seed 1):\n"
                      "  it simulates eight single numbers on a fixed 27-step ladder, not your even-chance "
                      "progression"):
            self.assertIn(shown, stdout)
        # Every percentage of the host's estimates carries its interval (the line after them compares
        # the host's pick with the player's own figures).
        ladder = stdout[stdout.index("The host's own estimate"):stdout.index("Records")]
        ladder = ladder.split("The host's pick")[0]
        shares = re.findall(r"\d( ± [\d.]+)? %", ladder)
        self.assertEqual(len(shares), 5, ladder)
        self.assertTrue(all(shares), ladder)
        [row] = self.records(out)
        self.assertEqual(row, {"seed": "1", "casino": "Demo_Casino", "table": "Roulette_1", "currency": "EUR",
                               "mode": "ftw color", "progression": "1;2;3;4;5;6", "base_unit": "1.00",
                               "balance": "100.00", "goal": "20.00", "loss_limit": "50.00", "outcome": "Won",
                               "stop_reason": "goal",
                               "stopped_because": "the balance reached the goal (the host labels this Won)",
                               "spins": str(s["spins"]), "final_balance": "120.00",
                               "net_result": "20.00", "max_drawdown": f"{s['drawdown']:.2f}"})

    @normal_build_only
    def test_chart_shows_amounts_grid_and_the_end(self):
        summary, out, stdout = self.shared()
        xs, ys = (json.loads(line) for line in self.read(out, "balance.txt").splitlines())
        root = ET.parse(os.path.join(out, "balance.svg")).getroot()
        points = root.find(".//s:polyline[@id='balance']", SVG).get("points").split()
        self.assertEqual(len(points), len(xs))
        self.assertEqual((xs, ys), (summary["session"]["xs"], summary["session"]["ys"]))
        for ident in ("start", "goal", "floor", "final"):
            self.assertIsNotNone(root.find(f".//*[@id='{ident}']", SVG), ident)
        amounts = [float(t.text.replace(",", "")) for t in root.find(".//s:g[@id='y-axis']", SVG)]
        self.assertLessEqual(amounts[0], 50)  # the loss floor is in view
        self.assertGreaterEqual(amounts[-1], 120)
        self.assertGreater(len(root.find(".//s:g[@id='grid']", SVG)), 4)
        self.assertEqual(root.find(".//*[@id='final-label']", SVG).text, "final 120.00 EUR: Won")
        self.assertEqual(root.find(".//s:title", SVG).text, "Varnel balance over the session")
        self.assertIn(f"Chart           {os.path.join(out, 'balance.svg')}", stdout)

    def test_replayed_spins_dictate_outcome_and_stop(self):
        # The 14th number turns up while the strategy reads the table, the rest are staked on.
        small = ["--balance", 10, "--goal", 3, "--loss-limit", 5, "--base-unit", 1]
        cases = [
            ("red wins three times", ["--mode", "red", "--progression", "1"] + small,
             [5, 1, 3, 5], "Won", "goal", 13.0, 3),
            # Losses raise the cycle: stakes 1, 2, then 3 would cross the floor of 5.
            ("black and zero lose", ["--mode", "red", "--progression", "1"] + small,
             [5, 2, 0, 36], "Table Limit", "loss_limit", 7.0, 2),
            # Follows the colour of the newest result: red 32, then black after the loss.
            ("follow the winner", ["--mode", "ftw color", "--progression", "1,2"] + small,
             [32, 2, 4, 6, 8], "Won", "goal", 13.0, 4),
            # Stakes 10 and 20 lose; 30 is above this table's even-chance maximum of 25.
            ("table maximum", ["--mode", "red", "--progression", "10,20,30", "--table", "Speed_Roulette",
                               "--balance", 100, "--goal", 50, "--loss-limit", 100, "--base-unit", 1],
             [5, 2, 4, 6], "Table Limit", "table_max", 70.0, 2),
            # The first stake is a zero entry: no chip goes down, and the rule still moves on.
            ("zero entry", ["--mode", "red", "--progression", "0,1"] + small,
             [5, 2, 1, 2, 1, 2, 3], "Won", "goal", 13.0, 6),
            ("file ends first", ["--mode", "red", "--progression", "1"] + small,
             [5, 2], "Spins ran out", "ran_out", 9.0, 1),
        ]
        printed = {}
        for name, args, tail, outcome, stop, final, spins in cases:
            with self.subTest(name):
                path = self.write_spins(tail)
                summary, out, printed[name] = self.play("--spin-file", path, *args, "--no-estimates", "--no-exact",
                                                        name=name.replace(" ", "_"))
                s = summary["session"]
                self.assertEqual((s["outcome"], s["stop"], s["final"], s["spins"]), (outcome, stop, final, spins))
                self.assertEqual(round(s["table_balance"], 2), final)
                self.assertIsNone(s["mismatch"])
                self.assertEqual(self.records(out)[0]["seed"], "")  # a file, not a seed, gave the spins
        self.assertIn("the next stake would pass the loss limit: 3.00 EUR would take the balance of 7.00 below "
                      "the loss floor of 5.00", printed["black and zero lose"])

    @normal_build_only
    def test_estimates_repeat_for_a_seed_and_list_each_base_unit(self):
        (first, _, _), (second, _, _) = self.shared(), self.shared(copy=1)
        self.assertEqual(first["estimates"], second["estimates"])
        est = first["estimates"]
        per_unit = {u["base_unit"]: u["percentage"] for u in est["per_unit"]}
        self.assertEqual(list(per_unit), [0.5, 1, 2, 5])
        # The optimiser's pick and the session's own figure are among those listed.
        self.assertEqual(per_unit[est["best_base_unit"]], est["best_percentage"])
        self.assertEqual(per_unit[1], est["estimate"])
        self.assertEqual(est["best_percentage"], max(p for p in per_unit.values() if p is not None))


class ManySessionsTest(DemoCase):
    def test_through_varnel_records_every_session_and_mails_only_when_asked(self):
        runs = [self.play("--sessions", 25, "--seed", 11, "--through-varnel", "--no-estimates", "--no-exact",
                          name=f"m{i}") for i in range(2)]
        (first, out, stdout), (second, _, _) = runs
        self.assertEqual(first, second)
        self.assertEqual(sum(first["stop_counts"].values()), 25)
        self.assertEqual(sum(first["counts"].values()), 25)
        self.assertEqual((first["ledger_mismatches"], first["replay_mismatches"]), (0, 0))
        rows = self.records(out)
        self.assertEqual([r["seed"] for r in rows], [str(s) for s in range(11, 36)])
        self.assertAlmostEqual(sum(float(r["net_result"]) for r in rows) / 25, first["mean_net"], places=6)
        self.assertFalse(os.path.exists(os.path.join(out, "outbox.txt")))
        self.assertIn("Net result      mean", stdout)
        _, mailed, _ = self.play("--sessions", 3, "--through-varnel", "--mail", "--no-estimates", "--no-exact",
                                 name="mail")
        self.assertEqual(self.read(mailed, "outbox.txt").count("From: "), 3)

    def test_every_table_keeps_its_ledger(self):
        # Stakes of halves on one table, of tenths on the other, so both chip sets are used.
        for table, base_unit in (("Roulette_1", 1), ("Speed_Roulette", 0.2)):
            with self.subTest(table):
                summary, _, _ = self.play("--sessions", 20, "--table", table, "--base-unit", base_unit,
                                          "--progression", "1,1.5,3", "--through-varnel", "--no-estimates",
                                          "--no-exact", name=table)
                self.assertEqual((summary["ledger_mismatches"], summary["replay_mismatches"]), (0, 0))


@unittest.skipUnless(has_lab(), "the build has no varnel_lab")
class LabSessionsTest(DemoCase):
    def test_native_sessions_match_those_through_varnel_across_chunks(self):
        # 520 sessions take two calls of the analysis module (500 at a time).
        lab, out, stdout = self.play("--sessions", 520, "--seed", 3, "--no-estimates", name="lab")
        varnel, out2, _ = self.play("--sessions", 520, "--seed", 3, "--no-estimates", "--through-varnel",
                                    name="varnel")
        self.assertEqual(lab["played_by"], "varnel_lab")
        self.assertEqual(self.read(out, "sessions.csv"), self.read(out2, "sessions.csv"))
        self.assertEqual((lab["counts"], lab["stop_counts"]), (varnel["counts"], varnel["stop_counts"]))
        self.assertIn("Check           seed 3 played through Varnel agrees with varnel_lab", stdout)
        self.assertFalse(os.path.exists(os.path.join(out, "outbox.txt")))

    def test_exact_figures_stand_beside_the_played_ones(self):
        summary, _, stdout = self.play("--sessions", 4000, "--no-estimates")
        odds, n = summary["odds"], summary["sessions"]
        self.assertEqual(odds["method"], "exact")
        self.assertAlmostEqual(sum(odds[f"p_{s}"] for s in ("goal", "loss_limit", "table_max", "floor")), 1, places=9)
        won = summary["stop_counts"]["goal"]
        # Played and exact agree within the noise of 4000 sessions (seeded, so this is fixed).
        half = 1.96 * (odds["p_goal"] * (1 - odds["p_goal"]) / n) ** 0.5
        self.assertLess(abs(won / n - odds["p_goal"]), 1.5 * half)
        self.assertLess(abs(summary["mean_net"] - odds["expected_net"]), 1.5 * summary["mean_net_halfwidth"])
        self.assertRegex(stdout, r"the balance reached the goal \(the host labels this Won\) +\d+(\.\d+)? ± "
                                 r"\d+(\.\d+)? % +\d+\.\d\d %")
        self.assertIn(f"expected {odds['expected_net']:.2f} EUR", stdout)
        units = [o["base_unit"] for o in summary["base_unit_odds"]]
        self.assertEqual(units, [0.5, 1, 2, 5])

    def test_single_session_shows_the_exact_odds_of_the_strategy(self):
        summary, _, stdout = self.play("--no-estimates", "--base-unit", 2)
        odds = summary["odds"]
        self.assertEqual(odds["base_unit"], 2)
        block = stdout[stdout.index("Your strategy"):]
        self.assertIn(f"{100 * odds['p_goal']:.2f} %  the balance reached the goal (the host labels this Won)", block)
        self.assertIn(f"expected net result {' ' * 33}{odds['expected_net']:.2f} EUR a session", block)
        self.assertIn("exact: every way a session can go", block)

    def test_past_the_exact_budget_the_sample_stands_with_its_intervals_and_says_why(self):
        cases = [(["--exact-seconds", 0.01], "timed_out", "the exact figures took more than the 0.01 s given to them"),
                 # Past the exact engine's bounds (a progression of more than 1000 entries): no budget would do.
                 (["--progression", ",".join(["1"] * 1001)], "out_of_reach", "no exact method fits this setting")]
        for args, state, why in cases:
            with self.subTest(state=state):
                summary, _, stdout = self.play("--no-estimates", *args)
                odds = summary["odds"]
                self.assertEqual((odds["method"], odds["exact"]["state"]), ("monte carlo", state))
                block = stdout[stdout.index("Your strategy"):stdout.index("This session")]
                self.assertIn(f"sampled: {odds['sessions']:,} seeded sessions", block)
                self.assertIn(why, block)
                pm = r"\d[\d,]*(\.\d+)? ± \d+(\.\d+)?"
                self.assertRegex(block, pm + r" %  the balance reached the goal")
                self.assertRegex(block, r"expected net result +-?" + pm + " EUR a session")
                self.assertRegex(block, r"the house keeps " + pm)
                self.assertRegex(block, r"[\d.,]+ EUR or more \(all of it\): " + pm + " %")
                self.assertIn(f"rest on a sample of {odds['sessions']:,} sessions", block)
                self.assertRegex(stdout, r"yours: [\d,.]+( \(\d+ entries\))? \(sampled\)")
                if state == "timed_out":
                    self.assertIn("--exact-seconds", block)


class RefusalTest(unittest.TestCase):
    @normal_build_only
    def test_bad_input_gives_one_line_and_exit_code_2(self):
        with tempfile.TemporaryDirectory() as tmp:
            bad, short = os.path.join(tmp, "bad.txt"), os.path.join(tmp, "short.txt")
            with open(bad, "w") as f:
                f.write("1 2 3\n4 forty 5\n")
            with open(short, "w") as f:
                f.write(" ".join(["7"] * 13) + "\n")
            two_columns, header = os.path.join(tmp, "two.csv"), os.path.join(tmp, "header.csv")
            with open(two_columns, "w") as f:
                f.write("".join(f"{i},{(7 * i) % 37}\n" for i in range(1, 30)))
            with open(header, "w") as f:
                f.write("spin,number\n" + "".join(f"{i},{(7 * i) % 37}\n" for i in range(1, 30)))
            in_the_way = os.path.join(tmp, "file")
            open(in_the_way, "w").close()
            read_only = os.path.join(tmp, "read-only")
            os.mkdir(read_only, 0o500)
            cases = [
                (["--progression", "1 2 3"], "'1 2 3'"), (["--progression", "abc"], "'abc'"),
                (["--progression", "0"], "entry above 0"), (["--progression", "0,0.0"], "entry above 0"),
                (["--progression=-1,2"], "below 0"), (["--progression", "1,inf"], "finite"),
                (["--spin-file", short], "needs more than 13"), (["--spin-file", bad], "'forty'"),
                (["--spin-file", os.path.join(tmp, "none.txt")], "none.txt: cannot be read: no such file"),
                (["--spin-file", tmp], "cannot be read: is a directory"),
                (["--balance", "inf"], "finite"), (["--goal", "nan"], "finite"), (["--balance", "1e12"], "1,000,000"),
                (["--base-unit", "0.001"], "two decimals"), (["--goal", 0], "above 0"),
                (["--loss-limit", 200], "loss limit"), (["--mode", "blue"], "'blue'"),
                (["--sessions", 0], "--sessions"), (["--sessions", "many"], "--sessions"),
                (["--sessions", 2, "--spin-file", bad], "spin file"), (["--through-varnel"], "--sessions N"),
                (["--base-unit", 0.3],
                 "--base-unit: the stake of entry 1 at base unit 0.3, 0.30 EUR, cannot be made from the table's chips"),
                (["--loss-limit", 0], "0 allows no loss at all"), (["--spin-file", two_columns], "column of results"),
                (["--spin-file", header], "its 'number' column"), (["--table-max", "abc"], "--table-max: 'abc'"),
                (["--compare", "1,x"], "--compare: '1,x'"), (["--table", "Nowhere"], "Roulette_1"),
                (["--mode", "ftw colour"], "'ftw colour' is not a mode"),
                (["--exact-seconds", "0"], "--exact-seconds"), (["--exact-seconds", "soon"], "--exact-seconds"),
            ]
            places = [(in_the_way, "in the way")]
            if os.geteuid() != 0:  # root writes anywhere
                places.append((os.path.join(read_only, "out"), "cannot write"))
            cases += [([], shown, out) for out, shown in places]

            def refuse(numbered):
                i, (args, _, *out) = numbered
                return run_play(*args, "--no-estimates", "--no-exact", out=(out or [os.path.join(tmp, f"out{i}")])[0],
                                timeout=60)[0]
            # Two at a time: each is an interpreter that mostly starts and ends.
            with concurrent.futures.ThreadPoolExecutor(2) as pool:
                refused = list(pool.map(refuse, enumerate(cases)))
            for (args, shown, *out), proc in zip(cases, refused):
                with self.subTest(args=args, out=out):
                    self.assertEqual(proc.returncode, 2, proc.stderr)
                    self.assertEqual(len(proc.stderr.splitlines()), 1, proc.stderr)
                    self.assertIn(shown, proc.stderr)
                    self.assertTrue(proc.stderr.startswith("demo/run: "), proc.stderr)

    def test_a_closed_pipe_ends_with_one_line(self):
        with tempfile.TemporaryDirectory() as tmp:
            proc = subprocess.Popen([*PLAY, "--modules", MODULES, "--out", tmp, "--trace", "--no-estimates"],
                                    stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=play_env())
            proc.stdout.readline()
            proc.stdout.close()  # as `| head -1` does
            with proc.stderr:
                err = proc.stderr.read().decode()
            self.assertEqual(proc.wait(timeout=60), 2)
            self.assertEqual(err, "demo/run: the output was closed before the end\n")


if __name__ == "__main__":
    unittest.main()
