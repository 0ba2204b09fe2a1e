"""How a live session puts a stake on the table: the two placement answers of
the host with their clicks and pauses, the side clicks, and the table-limit
test of every stake."""
import unittest

import Varnel
from Drovane import ScriptedHost, typed

C, T = "Casino", "T1"
ARGS = dict(casino=C, table=T, currency="USD", base_unit=1.0, initial_balance=100.0, goal=1000.0,
            max_loss=1000.0, number=["red", [1]], to_addr="user@example.org", version="v1", liveStats=False)


def even_chance(limit):
    return [0, 0, 0, 0, 0, 0, limit]


def one_stake(*answers, limit=1000):
    """A host that allows one stake and shows no result; the next pass finds
    the table maximum at 0 and the session ends. `answers` are the host's
    answers to optimize_bet_placement, in order."""
    host = ScriptedHost()
    host.answer("is_light", False)
    host.answer("bet_time_closed", False, False, False)
    host.answer("can_I_bet", True)
    host.answer("max_bets", even_chance(limit))
    host.always("max_bets", even_chance(0))
    host.answer("optimize_bet_placement", *answers)
    host.always("format_time", "0")
    return host


def play(host, **overrides):
    with host.install(Varnel):
        return Varnel.Varnel_Strategy(**{**ARGS, **overrides})


def placement(host):
    """The calls of the first placement: from the first placement question to
    the question whether betting has closed."""
    calls = host.calls()
    start = host.names().index("optimize_bet_placement")
    end = host.names().index("bet_time_closed", start)
    return calls[start:end]


def saved_balances(host):
    return host.calls("save_balance")[1][1][0]


AFTER_CLICK = ("time.sleep", (0.05,))


def ask(casino=C):
    return ("optimize_bet_placement", (casino, T, "USD", 1, 1.0, "v1"))


def chip(value, casino=C):
    return ("click_at_base_unit", (casino, T, "USD", value, 100.0, 100.0, "v1"))


def red(casino=C):
    return [("click_on_red", (casino, T)), AFTER_CLICK]


def double(pause, casino=C):
    return [("time.sleep", (pause,)), ("click_at_double", (casino, T, 100.0, "v1"))]


class ChipCounts(unittest.TestCase):
    def test_old_way(self):
        cases = [
            ({5: 2, 1: 3}, [chip(5), *red() * 2, chip(1), *red() * 3]),
            ({5: 0, 1: 1}, [chip(5), chip(1), *red()]),  # a count of 0 still selects the chip
            ({}, []),
            ({0.5: True}, [chip(0.5), *red()]),         # a bool counts as the int it is
        ]
        for counts, clicks in cases:
            with self.subTest(counts=counts):
                host = one_stake("Old way")
                host.answer("find_best_combination", counts)
                play(host)
                find = ("find_best_combination", (C, T, "USD", 1.0, "v1"))
                self.assertEqual(typed(placement(host)), typed([ask(), find, *clicks]))
                self.assertEqual(saved_balances(host), [100.0, 99.0])


class ChipsAndDoubles(unittest.TestCase):
    def test_answers_and_pauses(self):
        S = "Stake_us"
        cases = [
            # casino, second answer, clicks after the two questions
            (C, ([5, 0, 1], [0, 2, 0]), [chip(5), *red(), *double(0.2) * 2, chip(1), *red()]),
            (S, ([5, 0, 1], [0, 2, 0]), [chip(5, S), *red(S), *double(0.5, S) * 2, chip(1, S), *red(S)]),
            ("stake_us", ([0], [1]), double(0.2, "stake_us")),  # compared exactly
            (C, ([0.0, 2], [0, 0.0]), [chip(2), *red()]),  # 0.0 counts as 0
            (C, ([3], [1]), [chip(3), *red(), *double(0.2)]),  # presses follow the chip
            (C, ([], []), []),
            (C, [(1, 2), [0, 0]], [chip(1), *red(), chip(2), *red()]),  # any two sequences
        ]
        for casino, answer, clicks in cases:
            with self.subTest(casino=casino, answer=answer):
                host = one_stake(([9], [9]), answer)  # the first answer is only compared
                play(host, casino=casino)
                self.assertEqual(typed(placement(host)), typed([ask(casino), ask(casino), *clicks]))
                self.assertEqual(saved_balances(host), [100.0, 99.0])  # debited even with nothing clicked
                self.assertEqual(host.names("find_best_combination"), [])

    def test_chip_operations_see_the_balance_before_the_stake(self):
        host = ScriptedHost()
        host.answer("is_light", False)
        host.answer("bet_time_closed", False, False, True, False)
        host.answer("can_I_bet", True, True, True)
        host.answer("result_check", 2)  # a loss on red
        host.answer("max_bets", even_chance(1000), even_chance(1000))
        host.always("max_bets", even_chance(0))
        host.answer("optimize_bet_placement", "x", ([1], [1]), "x", ([2], [1]))
        host.always("format_time", "0")
        play(host, number=["red", [1, 2, 3]], initial_balance=100.004, version=("v", 2), currency="EUR")
        self.assertEqual(typed(host.calls("click_at_base_unit", "click_at_double", "optimize_bet_placement")), typed([
            ("optimize_bet_placement", (C, T, "EUR", 1, 1.0, ("v", 2))),
            ("optimize_bet_placement", (C, T, "EUR", 1, 1.0, ("v", 2))),
            ("click_at_base_unit", (C, T, "EUR", 1, 100.0, 100.0, ("v", 2))),
            ("click_at_double", (C, T, 100.0, ("v", 2))),
            ("optimize_bet_placement", (C, T, "EUR", 1, 2.0, ("v", 2))),
            ("optimize_bet_placement", (C, T, "EUR", 1, 2.0, ("v", 2))),
            ("click_at_base_unit", (C, T, "EUR", 2, 99.0, 100.0, ("v", 2))),
            ("click_at_double", (C, T, 100.0, ("v", 2))),
        ]))


class PlacementFaults(unittest.TestCase):
    def test_bad_answers_end_the_session(self):
        class NotPairs:
            def items(self):
                return [(1, 2, 3)]

        cases = [
            ("three values", ["x", ([1], [0], [0])], None, ValueError),
            ("one value", ["x", ([1],)], None, ValueError),
            ("not iterable", ["x", 5], None, TypeError),
            ("doubles shorter", ["x", ([1, 1], [0])], None, IndexError),
            ("press count not an int", ["x", ([1], [2.0])], None, TypeError),
            ("bets without a length", ["x", (iter([1]), [0])], None, TypeError),
            ("click count not an int", ["Old way"], {1: 1.5}, TypeError),
            ("no items", ["Old way"], [(1, 1)], AttributeError),
            ("items not pairs", ["Old way"], NotPairs(), ValueError),
        ]
        for name, answers, counts, error in cases:
            with self.subTest(name):
                host = one_stake(*answers)
                if counts is not None:
                    host.answer("find_best_combination", counts)
                with self.assertRaises(error):
                    play(host)
                # after the reading steps, no question and nothing saved or mailed
                self.assertEqual(host.names("bet_time_closed", "save_*", "send_email"), ["bet_time_closed"] * 2)

    def test_click_error_is_the_hosts_own(self):
        error = LookupError("side not found on screen")
        host = one_stake("x", ([1, 1], [0, 0]))
        host.fail("click_on_red", error, call=2)
        with self.assertRaises(LookupError) as caught:
            play(host)
        self.assertIs(caught.exception, error)
        self.assertEqual(host.log[-1].name, "click_on_red")
        self.assertEqual(len(host.calls("click_at_base_unit")), 2)


class SideClicks(unittest.TestCase):
    def test_each_side_clicks_its_area_with_casino_and_table_as_given(self):
        cases = [("red", "click_on_red"), ("black", "click_on_black"), ("even", "click_on_even"),
                 ("odd", "click_on_odd"), ("high", "click_on_second_half"), ("low", "click_on_first_half"),
                 ("Blue", "click_on_red")]
        casino, table = object(), ["table", 7]
        for mode, operation in cases:
            with self.subTest(mode=mode):
                host = one_stake("Old way")
                host.answer("find_best_combination", {1.0: 2})
                play(host, number=[mode, [1]], casino=casino, table=table)
                clicks = [c for c in host.log if c.name.startswith("click_on_")]
                self.assertEqual([c.name for c in clicks], [operation] * 2)
                for click in clicks:
                    self.assertEqual(len(click.raw_args), 2)
                    self.assertIs(click.raw_args[0], casino)
                    self.assertIs(click.raw_args[1], table)


class TableLimits(unittest.TestCase):
    def test_stake_against_the_even_chance_maximum(self):
        cases = [
            # base unit, maximum, stake placed (None: refused before the stake)
            (5.0, 5, 5.0),
            (4.999, 5, 5.0),    # rounded to 5.0
            (5.01, 5, None),
            (5.004, 5.0, 5.0),
            (2.675, 2.67, 2.67),  # 2.675 is stored below, so 2.67 and not 2.68
            (2.68, 2.67, None),
            (7, 7, 7),          # an int stake against an int maximum
        ]
        for base_unit, limit, placed in cases:
            with self.subTest(base_unit=base_unit, limit=limit):
                host = one_stake("Old way", limit=limit)
                host.respond("find_best_combination", lambda c, t, cur, stake, v: {stake: 1})
                play(host, base_unit=base_unit, number=["red", [1]] if isinstance(base_unit, float) else ["red", []])
                stakes = [args[4] for _, args in host.calls("optimize_bet_placement")]
                self.assertEqual(typed(stakes), typed([placed] if placed is not None else []))
                self.assertEqual(host.calls("max_bets")[0], ("max_bets", (C, T)))
                label = host.calls("save_data")[0][1][0][7]
                self.assertEqual(label, "Table Limit" if placed is not None else "Tied")


if __name__ == "__main__":
    unittest.main()
