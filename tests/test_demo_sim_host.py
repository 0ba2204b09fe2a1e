"""The demo's simulated table host on its own: spins, betting windows, chips and the ledger."""
import importlib.util
import json
import os
import random
import tempfile
import unittest
import xml.etree.ElementTree as ET

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SIM_HOST = os.path.join(ROOT, "demo", "sim_host")



def load(name):
    # Under a private name: tests/doubles holds modules called Drovane and Live_Graph too.
    spec = importlib.util.spec_from_file_location(f"sim_{name}", os.path.join(SIM_HOST, f"{name}.py"))
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


Drovane = load("Drovane")
Live_Graph = load("Live_Graph")
with open(os.path.join(ROOT, "demo", "answers", "tables.json"), encoding="utf-8") as f:
    TABLES = json.load(f)
CASINO, TABLE = "Demo_Casino", "Roulette_1"


class Clock:
    def __init__(self):
        self.slept = []

    def sleep(self, seconds):
        self.slept.append(seconds)


def open_table(name=TABLE, balance=100, **kw):
    return Drovane.open_table(TABLES[name], balance, **kw)


def place(table, click, stake, currency="EUR"):
    """Put a stake on the layout as the strategy does, by whichever answer the table gives."""
    casino, name = table.casino, table.name
    answer = Drovane.optimize_bet_placement(casino, name, currency, 1, stake, "v")
    if answer == "Old way":
        for chip, count in Drovane.find_best_combination(casino, name, currency, stake, "v").items():
            Drovane.click_at_base_unit(casino, name, currency, chip, 0, 0, "v")
            for _ in range(count):
                click(casino, name)
    else:
        bets, doubles = answer
        for chip, times in zip(bets, doubles):
            if chip != 0:
                Drovane.click_at_base_unit(casino, name, currency, chip, 0, 0, "v")
                click(casino, name)
            for _ in range(times):
                Drovane.click_at_double(casino, name, 0, "v")
    return answer


class SpinFileTest(unittest.TestCase):
    def read(self, text):
        with tempfile.NamedTemporaryFile("wb", suffix=".txt", delete=False) as f:
            f.write(text.encode() if isinstance(text, str) else text)
        self.addCleanup(os.remove, f.name)
        return Drovane.read_spin_file(f.name)

    def test_files_as_players_have_them(self):
        cases = [("byte-order mark", b"\xef\xbb\xbf20\n5\n", [20, 5]),
                 ("utf-16 with its mark", "\ufeff3\n4\n".encode("utf-16-le"), [3, 4]),
                 ("semicolons", b"1;2;3\n", [1, 2, 3]), ("tabs", b"1\t2\t3\n", [1, 2, 3]),
                 ("a latin-1 comment", b"# caf\xe9\n8\n", [8]), ("quoted fields", b'"12";"0"\n', [12, 0])]
        for name, raw, numbers in cases:
            with self.subTest(name):
                self.assertEqual(self.read(raw), numbers)

    def test_an_unreadable_line_is_quoted_shortened(self):
        cases = [("long line", ";".join(["1"] * 300) + ";x\n", r"line 1 \('1;1;1;.{20,40}\.\.\.'\): 'x' is not"),
                 ("binary", b"\x7fELF\x00\x01\x02", "not a text file"),
                 ("undecodable on a number line", b"7\n1\xe9\n", r"line 2 \('1\ufffd'\)")]
        for name, raw, shown in cases:
            with self.subTest(name), self.assertRaises(ValueError) as caught:
                self.read(raw)
            self.assertRegex(str(caught.exception), shown)
            self.assertLess(len(str(caught.exception)), 160)

    def test_accepted_layouts(self):
        cases = [("one per line", "0\n36\n7\n", [0, 36, 7]),
                 ("spaces and commas", "1 2, 3\n\n4,5 ,6\n", [1, 2, 3, 4, 5, 6]),
                 ("csv rows and comments", "# table 4, evening\n17,0,17\n# end\n", [17, 0, 17]),
                 ("leading zero", "07\n", [7])]
        for name, text, numbers in cases:
            with self.subTest(name):
                self.assertEqual(self.read(text), numbers)

    def test_refused_contents(self):
        cases = [("word", "1\nred\n", "'red'"), ("above 36", "5 37", "'37'"), ("negative", "-1", "'-1'"),
                 ("double zero", "00", "'00'"), ("decimal", "1.5", "'1.5'"), ("empty", "", "no spins"),
                 ("comments only", "# nothing\n", "no spins")]
        for name, text, shown in cases:
            with self.subTest(name), self.assertRaises(ValueError) as caught:
                self.read(text)
            self.assertIn(shown, str(caught.exception))
        with self.assertRaisesRegex(ValueError, "line 2"):
            self.read("1\n2 x\n")


class WindowsTest(unittest.TestCase):
    def test_replayed_spins_come_out_in_order(self):
        spins = [(7 * i) % 37 for i in range(20)]
        table = open_table(spins=spins)
        shown = [Drovane.result_check(CASINO, TABLE, p) for p in range(13, 0, -1)]
        self.assertEqual(shown, [str(n) for n in spins[:13]])
        played = []
        while True:
            try:
                Drovane.can_I_bet(CASINO, TABLE)
                Drovane.bet_time_closed(CASINO, TABLE)
            except Drovane.SpinsExhausted:
                break
            played.append(int(Drovane.result_check(CASINO, TABLE, 1)))
            self.assertEqual(Drovane.result_check(CASINO, TABLE, 2), str(spins[12 + len(played) - 1]))
        self.assertEqual(played, spins[13:])
        self.assertEqual([r["number"] for r in table.rounds], spins[13:])

    def test_betting_windows_follow_each_other(self):
        clock = Clock()
        table = open_table(spins=list(range(13)) + [21, 22, 23], clock=clock)
        self.assertEqual(table.phase, "closed")
        for question in (Drovane.bet_time_closed, Drovane.bet_time_closed):
            self.assertIs(question(CASINO, TABLE), True)  # still the last result on show
        self.assertEqual(Drovane.result_check(CASINO, TABLE, 1), "12")
        with self.assertRaises(Drovane.TableError):
            Drovane.click_at_base_unit(CASINO, TABLE, "EUR", 1, 0, 0, "v")
        for rnd, number in enumerate([21, 22], 1):
            self.assertIs(Drovane.can_I_bet(CASINO, TABLE), True)
            self.assertIs(Drovane.can_I_bet(CASINO, TABLE), True)
            self.assertEqual(table.phase, "open")
            self.assertEqual(len(table.rounds), rnd - 1)  # no spin while the window is open
            self.assertIs(Drovane.bet_time_closed(CASINO, TABLE), True)
            self.assertIs(Drovane.bet_time_closed(CASINO, TABLE), True)
            self.assertEqual(table.phase, "closed")
            self.assertEqual(Drovane.result_check(CASINO, TABLE, 1), str(number))
            self.assertEqual(len(table.rounds), rnd)
            with self.assertRaises(Drovane.TableError):
                Drovane.click_on_red(CASINO, TABLE)
        # One wait for the window to close and one for the wheel, per round.
        self.assertEqual(clock.slept, [20, 15, 20, 15])

    def test_seeded_wheel_repeats_and_leaves_the_shared_generator_alone(self):
        def session(seed):
            table = open_table(seed=seed)
            for _ in range(30):
                Drovane.can_I_bet(CASINO, TABLE)
                Drovane.bet_time_closed(CASINO, TABLE)
            return table.history

        random.seed(99)
        state = random.getstate()
        first = session(5)
        self.assertEqual(random.getstate(), state)
        random.random()
        self.assertEqual(session(5), first)
        self.assertNotEqual(session(6), first)
        self.assertEqual(len(first), 43)
        self.assertTrue(all(0 <= n <= 36 for n in first))

    def test_light_then_dark(self):
        open_table()
        self.assertEqual([Drovane.is_light(CASINO, TABLE) for _ in range(4)], [True, True, False, False])

    def test_result_positions(self):
        open_table(seed=1)
        for position in (0, 14):
            with self.subTest(position), self.assertRaises(Drovane.TableError):
                Drovane.result_check(CASINO, TABLE, position)


class ChipsAndLedgerTest(unittest.TestCase):
    CLICKS = {"red": Drovane.click_on_red, "black": Drovane.click_on_black, "even": Drovane.click_on_even,
              "odd": Drovane.click_on_odd, "low": Drovane.click_on_first_half, "high": Drovane.click_on_second_half}

    def test_placed_chips_add_up_and_are_settled(self):
        answers = set()
        for name, stakes in (("Roulette_1", [1, 2, 3, 4, 4.0, 6, 8, 12, 16.5, 137, 0.5, 1000]),
                             ("Speed_Roulette", [0.1, 0.3, 0.7, 4, 12, 24.9, 25])):
            for stake in stakes:
                for area, click in self.CLICKS.items():
                    with self.subTest(table=name, stake=stake, area=area):
                        table = open_table(name, balance=2000, spins=list(range(13)) + [17, 0])
                        Drovane.can_I_bet(table.casino, table.name)
                        answer = place(table, click, stake)
                        answers.add((name, answer == "Old way"))
                        self.assertEqual(table.bets, {area: Drovane.cents(stake)})
                        self.assertEqual(table.balance, 200000 - Drovane.cents(stake))
                        Drovane.bet_time_closed(table.casino, table.name)  # 17: black, odd, low
                        won = area in ("black", "odd", "low")
                        self.assertEqual(table.balance, 200000 + (1 if won else -1) * Drovane.cents(stake))
                        self.assertEqual(table.bets, {})
        # Both of the host's answers occur; a table without the double control never doubles.
        self.assertEqual(answers, {("Roulette_1", True), ("Roulette_1", False), ("Speed_Roulette", True)})

    def test_double_answer_shape(self):
        open_table()
        # A zero stake (a zero entry of the progression) puts no chip down.
        self.assertEqual(Drovane.optimize_bet_placement(CASINO, TABLE, "EUR", 1, 0, "v"), "Old way")
        self.assertEqual(Drovane.find_best_combination(CASINO, TABLE, "EUR", 0.0, "v"), {})
        self.assertEqual(Drovane.optimize_bet_placement(CASINO, TABLE, "EUR", 1, 12, "v"), ([5, 1], [0, 1]))
        self.assertEqual(Drovane.optimize_bet_placement(CASINO, TABLE, "EUR", 1, 6, "v"), "Old way")
        self.assertEqual(Drovane.find_best_combination(CASINO, TABLE, "EUR", 137.5, "v"),
                         {100: 1, 25: 1, 5: 2, 1: 2, 0.5: 1})

    def test_refusals(self):
        def chip(value, currency="EUR"):
            return lambda: Drovane.click_at_base_unit(CASINO, TABLE, currency, value, 0, 0, "v")

        def stake(amount):
            return lambda: place(Drovane._table(CASINO, TABLE), Drovane.click_on_red, amount)

        cases = [("stake not made of chips", stake(0.3)), ("unknown chip", chip(2)),
                 ("other currency", chip(1, "USD")), ("above the table maximum", stake(1000.5)),
                 ("more than the balance", stake(1500)), ("click without a chip", lambda: Drovane.click_on_red(CASINO, TABLE)),
                 ("unknown table", lambda: Drovane.max_bets(CASINO, "Roulette_9"))]
        for name, action in cases:
            with self.subTest(name):
                table = open_table(balance=1200)
                Drovane.can_I_bet(CASINO, TABLE)
                with self.assertRaises(Drovane.TableError):
                    action()


class HostServicesTest(unittest.TestCase):
    def test_format_time(self):
        for seconds, shown in [(0, "0:00:00"), (59, "0:00:59"), (61, "0:01:01"), (3600, "1:00:00"),
                               (3661, "1:01:01"), (36000 + 59 * 60 + 59, "10:59:59")]:
            with self.subTest(seconds):
                self.assertEqual(Drovane.format_time(seconds), shown)

    def test_storage_appends_to_the_output_folder(self):
        with tempfile.TemporaryDirectory() as out:
            Drovane.setup(out, say=None)
            record = ["07/03/2025", CASINO, "Varnel", 1, 100, 20, 120.0, "Won", "0:10:00"]
            for _ in range(2):
                Drovane.save_balance([0, 1])
                Drovane.save_data(record)
                Drovane.send_email(CASINO, TABLE, "a@b.c", "Won", "EUR", 1, 100, 120.0, 20, "0:10:00",
                                   "Varnel", from_addr="s@d.e")
            with open(os.path.join(out, "balance.txt")) as f:
                self.assertEqual(f.read(), "[0, 1]\n[0, 1]\n")
            with open(os.path.join(out, Drovane.RECORD_FILE)) as f:
                rows = f.read().splitlines()
            self.assertEqual(rows, [",".join(Drovane.RECORD_FIELDS)] + [",".join(map(str, record))] * 2)
            with open(os.path.join(out, "outbox.txt")) as f:
                mail = f.read()
            self.assertEqual(mail.count("From: s@d.e\nTo: a@b.c\n"), 2)
            self.assertIn("Balance 100.00 -> 120.00 EUR (goal +20.00)", mail)
            # Many sessions keep what they store in memory and write only what is asked for.
            Drovane.setup(out, say=None, store=False, mail=False)
            Drovane.save_balance([0, 2])
            Drovane.save_data(record)
            Drovane.send_email(CASINO, TABLE, "a@b.c", "Won", "EUR", 1, 100, 120.0, 20, "0:10:00",
                               "Varnel", from_addr="s@d.e")
            self.assertEqual((len(Drovane.saved["balance"]), len(Drovane.saved["data"]), len(Drovane.saved["mail"])),
                             (1, 1, 1))
            with open(os.path.join(out, "balance.txt")) as f:
                self.assertEqual(f.read(), "[0, 1]\n[0, 1]\n")
            with open(os.path.join(out, "outbox.txt")) as f:
                self.assertEqual(f.read(), mail)


class ChartTest(unittest.TestCase):
    def test_one_point_per_graph_point_and_the_three_lines(self):
        with tempfile.TemporaryDirectory() as out:
            path = os.path.join(out, "chart.svg")
            Live_Graph.configure(path, goal=20, max_loss=50, currency="EUR")
            graph = Live_Graph.LiveGraph("Live Stats", "Varnel", "icon.ico", 100)
            graph.update_graph("Varnel", [0], [100], 0)
            xs, ys = [0, 1, 2, 3, 3], [100, 99.0, 97.0, 101.0, 101.0]
            graph.update_graph("Varnel", xs, ys, 0)
            xs.append(4)  # the session's lists keep growing after an update
            graph.keep_alive()
            graph.run()
            root = ET.parse(path).getroot()
        ns = {"s": "http://www.w3.org/2000/svg"}
        self.assertEqual(root.tag, "{http://www.w3.org/2000/svg}svg")
        points = root.find(".//s:polyline[@id='balance']", ns).get("points").split()
        self.assertEqual(len(points), 5)
        heights = {ident: float(root.find(f".//s:line[@id='{ident}']", ns).get("y1"))
                   for ident in ("goal", "start", "floor")}
        self.assertLess(heights["goal"], heights["start"])  # SVG y grows downwards
        self.assertLess(heights["start"], heights["floor"])
        start_y = float(points[0].split(",")[1])
        self.assertAlmostEqual(start_y, heights["start"], places=1)
        self.assertEqual(root.find(".//*[@id='final-label']", ns).text, "final 101.00 EUR: Table Limit")

    def test_label_of_the_final_balance(self):
        for final, label in [(120, "Won"), (121.5, "Won"), (49.99, "Lost"), (50, "Table Limit"), (100, "Tied"),
                             (100.5, "Table Limit")]:
            with self.subTest(final):
                self.assertEqual(Live_Graph.label_of(final, 100, 20, 50), label)

    def test_ticks_are_round_and_cover_the_range(self):
        from demo.render import charts
        for low, high in [(50, 120), (0.5, 3.7), (-51.2, 20), (100, 100), (0, 9000)]:
            with self.subTest((low, high)):
                ticks = charts.nice_ticks(low, high)
                self.assertLessEqual(ticks[0], low)
                self.assertGreaterEqual(ticks[-1], high)
                steps = {round(b - a, 9) for a, b in zip(ticks, ticks[1:])}
                self.assertEqual(len(steps), 1)
                self.assertRegex(f"{steps.pop():g}", r"^(1|2|5)(0*|e\+\d+)$|^0\.0*(1|2|5)$")


if __name__ == "__main__":
    unittest.main()
