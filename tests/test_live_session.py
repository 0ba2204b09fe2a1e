"""Varnel_Strategy played against the scripted host: the session start, the
light wait, the window, the reading of recent results, the betting loop with
its stop conditions, and the close-out with its record and report."""
import datetime
import gc
import os
import sys
import unittest

import Varnel
import rules_reference as rules
from Drovane import ScriptedHost, typed

SENDER = os.environ.get("VARNEL_SENDER_ADDRESS", "support@halvick-roulette.example")

ARGS = dict(casino="Casino", table="T1", currency="USD", base_unit=1.0, initial_balance=100.0,
            goal=1000.0, max_loss=1000.0, number=["red", [1, 2, 3]], to_addr="user@example.org",
            version="v1", liveStats=False)

def EVEN_CHANCE_ONLY(limit):
    """Table maxima with `limit` for even chances, the only kind asked about."""
    return [0, 0, 0, 0, 0, 0, limit]


# Results for a stake on red.
WIN, LOSS, ZERO, UNREADABLE = 1, 2, 0, "unreadable"


def table(results=(), *, limit=1000):
    """A host that stakes in every pass and then shows that pass's result from
    `results`. Once the results are used up the table maximum drops to 0, so
    the next pass stops before its stake (unless another stop came first)."""
    host = ScriptedHost()
    host.answer("is_light", False)
    host.answer("bet_time_closed", False, False)  # nothing to read before the loop
    for result in results:
        host.answer("can_I_bet", True, True)
        host.answer("bet_time_closed", True)
        host.answer("result_check", result)
    host.answer("max_bets", *[EVEN_CHANCE_ONLY(limit)] * len(results))
    host.always("max_bets", EVEN_CHANCE_ONLY(0))
    host.respond("optimize_bet_placement", lambda *args: "Old way")
    host.respond("find_best_combination", lambda casino, table, currency, stake, version: {stake: 1})
    host.always("format_time", "0:01:00")
    return host


def play(host, **overrides):
    host.install(Varnel)
    try:
        return Varnel.Varnel_Strategy(**{**ARGS, **overrides})
    finally:
        host.uninstall()


def stakes(host):
    return [args[4] for _, args in host.calls("optimize_bet_placement")]


def saved_lists(host):
    return [args[0] for _, args in host.calls("save_balance")]


def record(host):
    (_, (data,)), = host.calls("save_data")
    return data


def outcome(host):
    return record(host)[7]


def money_in_python(base_unit, progression, balance, wins):
    """The stakes, the graph balances and the final balance of a session that
    stakes once per result, by the rules' plain-Python reference."""
    setting = rules.Setting("red", progression, base_unit, balance, 1000.0, 1000.0, 1000)
    session = rules.play(setting, [LOSS] * 14 + [WIN if won else LOSS for won in wins])
    return session.stakes, session.balances, session.final_balance


class WorkedExample(unittest.TestCase):
    # base unit 1.0, progression 1, 2, 3, balance 100.0: four losses (a zero and
    # an unreadable result among them), three wins, and a win at stake 1.0 that
    # reaches the goal.
    RESULTS = [LOSS, ZERO, UNREADABLE, LOSS, WIN, WIN, WIN, WIN]

    def play_example(self, live_stats):
        host = table(self.RESULTS)
        self.assertIsNone(play(host, goal=1.0, liveStats=live_stats))
        return host

    def test_stakes_graph_and_saved_balances(self):
        host = self.play_example(False)
        self.assertEqual(typed(stakes(host)), typed([1.0, 2.0, 3.0, 2.0, 4.0, 2.0, 2.0, 1.0]))
        chips = [args[3] for _, args in host.calls("click_at_base_unit")]
        self.assertEqual(typed(chips), typed([1.0, 2.0, 3.0, 2.0, 4.0, 2.0, 2.0, 1.0]))
        balances = [100.0, 99.0, 97.0, 94.0, 92.0, 96.0, 98.0, 100.0, 101.0]
        self.assertEqual(typed(saved_lists(host)), typed([list(range(9)), balances]))
        self.assertEqual(outcome(host), "Won")
        self.assertEqual(typed(record(host)[6]), ("float", 101.0))

    def test_window_sees_every_point(self):
        host = self.play_example(True)
        balances = [100.0, 99.0, 97.0, 94.0, 92.0, 96.0, 98.0, 100.0, 101.0]
        staked = [1.0, 2.0, 3.0, 2.0, 4.0, 2.0, 2.0, 1.0]
        expected = [("LiveGraph.update_graph", ("Varnel", [0], [100.0], 0))]
        for i, stake in enumerate(staked):
            expected.append(("LiveGraph.update_graph", ("Varnel", list(range(i + 1)), balances[:i + 1], stake)))
        expected.append(("LiveGraph.update_graph", ("Varnel", list(range(9)), balances, 0)))
        self.assertEqual(typed(host.calls("LiveGraph.update_graph")), typed(expected))
        window_calls = host.names("LiveGraph*")
        self.assertEqual(window_calls[0], "LiveGraph")
        self.assertEqual(window_calls[1:-1], ["LiveGraph.update_graph", "LiveGraph.keep_alive"] * 10)
        self.assertEqual(window_calls[-1], "LiveGraph.run")

    def test_fractional_money_to_the_last_digit(self):
        cases = [
            # base unit, number, initial balance, wins per pass
            (0.1, ["red", [1, 2, 3]], 10.0, [0, 0, 0, 1, 0, 1, 1, 0, 0, 0, 0, 1]),
            (0.15, ["red", [1, 2.5, 4]], 7.77, [0, 0, 1, 0, 0, 0, 1, 1, 1]),
            (0.07, ["red", [3]], 1.03, [0, 0, 0, 0, 1, 1, 0, 1]),
            (1, ["red", []], 100, [0, 0, 0, 0, 0, 0, 0, 1, 0, 1, 1]),  # ints stay ints
        ]
        for base_unit, number, balance, wins in cases:
            with self.subTest(base_unit=base_unit, number=number):
                progression = [float(x) for x in number[1]] or [1, 2, 3, 4, 5, 6]
                staked, points, final = money_in_python(base_unit, progression, round(balance, 2), wins)
                host = table([WIN if w else LOSS for w in wins])
                play(host, base_unit=base_unit, number=number, initial_balance=balance)
                self.assertEqual(typed(stakes(host)), typed(staked))
                self.assertEqual(typed(saved_lists(host)), typed([list(range(len(wins) + 1)), points]))
                self.assertEqual(typed(record(host)[6]), typed(final))


class StopConditions(unittest.TestCase):
    def test_every_stop_with_its_label(self):
        cases = [
            # name, results, overrides, label, stakes placed
            ("goal reached after a result", [WIN], dict(goal=1.0), "Won", [1.0]),
            ("goal reached exactly", [LOSS, WIN], dict(goal=1.0), "Won", [1.0, 2.0]),
            ("later stake beyond the loss floor", [LOSS], dict(max_loss=2.5), "Table Limit", [1.0]),
            # 97.0 sits exactly on the floor: not lost, the 3.0 stake is refused.
            ("balance exactly on the floor", [LOSS, LOSS], dict(max_loss=3.0), "Table Limit", [1.0, 2.0]),
            ("back at the start when the maximum stops", [LOSS, WIN], dict(number=["red", [1, 1]]), "Tied",
             [1.0, 1.0]),
            ("later stake above the table maximum", [LOSS], dict(), "Table Limit", [1.0]),
            # The floor 1.0 - 0.18 is 0.8200000000000001: the stake of 0.18 reaches it
            # exactly, and the balance rounded after the loss, 0.82, lies below it.
            ("balance below the floor after a result", [LOSS],
             dict(initial_balance=1.0, max_loss=0.18, base_unit=0.18, number=["red", [1]]), "Lost", [0.18]),
            # Entries carry no sign check: a won negative stake lowers the balance.
            ("a result takes the balance below the floor", [WIN],
             dict(max_loss=0.5, number=["red", [-1]]), "Lost", [-1.0]),
        ]
        for name, results, overrides, label, placed in cases:
            with self.subTest(name):
                host = table(results)
                self.assertIsNone(play(host, **overrides))
                self.assertEqual(outcome(host), label)
                self.assertEqual(stakes(host), placed)
                self.assertEqual(host.pending("result_check"), [])

    def test_stops_before_any_stake(self):
        cases = [
            # name, overrides, label, whether the table maximum is asked
            ("goal 0", dict(goal=0), "Won", False),
            ("negative goal", dict(goal=-5.0), "Won", False),
            ("goal 0 and a first stake beyond the loss floor", dict(goal=0, max_loss=0.5), "Won", False),
            ("first stake beyond the loss floor", dict(max_loss=0.5), "Tied", False),
            ("first stake beyond the loss floor, max_loss 0", dict(max_loss=0), "Tied", False),
            ("first stake above the table maximum", dict(), "Tied", True),
        ]
        for name, overrides, label, asks_maximum in cases:
            with self.subTest(name):
                host = table([WIN], limit=0.5 if asks_maximum else 1000)  # a table ready to take a stake
                play(host, **overrides)
                self.assertEqual(outcome(host), label)
                self.assertEqual(host.names("max_bets"), ["max_bets"] if asks_maximum else [])
                self.assertEqual(host.names("can_I_bet", "optimize_bet_placement", "result_check"), [])
                self.assertEqual(saved_lists(host), [[0], [100.0]])

    def test_a_stake_equal_to_the_distance_to_the_floor_is_placed(self):
        host = table([LOSS])
        play(host, max_loss=1.0, goal=5.0)
        self.assertEqual(stakes(host), [1.0])
        self.assertEqual(outcome(host), "Table Limit")  # 99.0 on the floor; 2.0 is refused

    def test_maxima_are_asked_afresh_in_every_pass(self):
        host = table([LOSS, LOSS])
        play(host)
        # two passes that stake, then the pass that finds the maximum at 0
        self.assertEqual(len(host.calls("max_bets")), 3)
        self.assertEqual(host.names("max_bets", "optimize_bet_placement"),
                         ["max_bets", "optimize_bet_placement"] * 2 + ["max_bets"])


class CallOrder(unittest.TestCase):
    def test_short_session_from_first_question_to_run(self):
        host = ScriptedHost()
        host.answer("time.time", 1000.25, 1060.0)
        host.answer("datetime.now", datetime.datetime(2025, 3, 7, 23, 59))
        host.answer("is_light", True, False)
        host.answer("bet_time_closed", True, False, True)
        host.answer("can_I_bet", True, True, True)
        host.respond("result_check", lambda casino, table, position: position + 2)  # 3 (red) newest
        host.answer("max_bets", EVEN_CHANCE_ONLY(50))
        host.answer("optimize_bet_placement", "Old way")
        host.answer("find_best_combination", {1.0: 1})
        host.answer("format_time", "0:00:59")
        self.assertIsNone(play(host, number=["ftw color", [1]], goal=1.0, liveStats=True))

        C, T = "Casino", "T1"
        expected = [
            ("time.time", ()),
            ("is_light", (C, T)), ("mute", (C, T)), ("speak_message", ()), ("time.sleep", (7,)),
            ("speak_message", ()), ("is_light", (C, T)),
            ("LiveGraph", ("Live Stats", "Varnel", "assets/Drovane_logo.ico", 100.0)),
            ("LiveGraph.update_graph", ("Varnel", [0], [100.0], 0)), ("LiveGraph.keep_alive", ()),
            ("bet_time_closed", (C, T)), ("time.sleep", (0.2,)), ("can_I_bet", (C, T)),
            *[("result_check", (C, T, p)) for p in range(13, 0, -1)],
            ("bet_time_closed", (C, T)),
            ("max_bets", (C, T)),
            ("can_I_bet", (C, T)),
            ("LiveGraph.update_graph", ("Varnel", [0], [100.0], 1.0)), ("LiveGraph.keep_alive", ()),
            ("optimize_bet_placement", (C, T, "USD", 1, 1.0, "v1")),
            ("find_best_combination", (C, T, "USD", 1.0, "v1")),
            ("click_at_base_unit", (C, T, "USD", 1.0, 100.0, 100.0, "v1")),
            ("click_on_red", (C, T)), ("time.sleep", (0.05,)),
            ("bet_time_closed", (C, T)), ("time.sleep", (0.2,)), ("can_I_bet", (C, T)),
            ("result_check", (C, T, 1)),
            ("LiveGraph.update_graph", ("Varnel", [0, 1], [100.0, 101.0], 0)), ("LiveGraph.keep_alive", ()),
            ("time.time", ()),
            ("format_time", (59,)),
            ("datetime.now", ()),
            ("save_balance", ([0, 1],)),
            ("save_balance", ([100.0, 101.0],)),
            ("save_data", (["07/03/2025", C, "Varnel", 1.0, 100.0, 1.0, 101.0, "Won", "0:00:59"],)),
            ("send_email", (C, T, "user@example.org", "Won", "USD", 1.0, 100.0, 101.0, 1.0, "0:00:59", "Varnel"),
             {"from_addr": SENDER}),
            ("LiveGraph.run", ()),
        ]
        self.assertEqual(typed(host.calls()), typed(expected))

    def test_arguments_by_name_in_any_order_play_the_same_session(self):
        args = {**ARGS, "goal": 1.0, "liveStats": True}
        positional, by_name = table([LOSS, WIN]), table([LOSS, WIN])
        with positional.install(Varnel):
            Varnel.Varnel_Strategy(*args.values())
        with by_name.install(Varnel):
            Varnel.Varnel_Strategy(**dict(reversed(args.items())))
        self.assertEqual(typed(by_name.calls()), typed(positional.calls()))


class SessionStart(unittest.TestCase):
    def test_money_settings_are_rounded_once_base_unit_never(self):
        host = table([WIN])
        play(host, base_unit=0.999, initial_balance=100.004, goal=2.675, max_loss=50.005)
        self.assertEqual(stakes(host), [1.0])
        data = record(host)
        # base unit as given; initial balance and goal rounded (2.675 is stored below, so 2.67)
        self.assertEqual(typed(data[3:7]), typed([0.999, 100.0, 2.67, 101.0]))
        (_, report, _), = host.calls("send_email")
        self.assertEqual(typed(report[5:9]), typed((0.999, 100.0, 101.0, 2.67)))

    def test_duration_is_whole_seconds_cut_toward_zero(self):
        for start, end, seconds in [(1000.0, 1059.99, 59), (1000.0, 1000.7, 0), (5.5, 3605.4, 3599)]:
            with self.subTest(start=start, end=end):
                host = table([WIN])
                host.answer("time.time", start, end)
                host.answer("format_time", {"kept": "as is"})
                play(host, goal=1.0)
                self.assertEqual(typed(host.calls("format_time")), typed([("format_time", (seconds,))]))
                self.assertEqual(record(host)[8], {"kept": "as is"})
                self.assertEqual(host.calls("send_email")[0][1][9], {"kept": "as is"})

    def test_date_is_day_month_year(self):
        host = table([WIN])
        host.answer("datetime.now", datetime.datetime(2031, 12, 1, 0, 0, 1))
        play(host, goal=1.0)
        self.assertEqual(record(host)[0], "01/12/2031")

    def test_report_and_record(self):
        host = table([LOSS])
        play(host, casino="Stake_us", table=("T", 9), currency="EUR", to_addr="a@b.c", version=3)
        self.assertEqual(record(host), ["07/03/2025", "Stake_us", "Varnel", 1.0, 100.0, 1000.0, 99.0,
                                        "Table Limit", "0:01:00"])
        self.assertEqual(host.calls("send_email"), [
            ("send_email", ("Stake_us", ("T", 9), "a@b.c", "Table Limit", "EUR", 1.0, 100.0, 99.0, 1000.0,
                            "0:01:00", "Varnel"), {"from_addr": SENDER})])

    def test_graph_lists_are_the_sessions_own(self):
        host = table([LOSS, WIN])
        play(host, liveStats=True)
        updates = [c for c in host.log if c.name == "LiveGraph.update_graph"]
        first_xs, first_ys = updates[0].raw_args[1:3]
        spins, balances = (c.raw_args[0] for c in host.log if c.name == "save_balance")
        for update in updates[1:]:
            self.assertIs(update.raw_args[1], spins)
            self.assertIs(update.raw_args[2], balances)
        self.assertIsNot(first_xs, spins)
        self.assertIsNot(first_ys, balances)
        self.assertEqual((first_xs, first_ys), ([0], [100.0]))  # never grown
        self.assertEqual(len(spins), len(balances))


class LightWait(unittest.TestCase):
    def test_light_answers(self):
        C, T = "Casino", "T1"
        told = [("mute", (C, T)), ("speak_message", ()), ("time.sleep", (7,)), ("speak_message", ())]
        cases = [
            ([False], [("is_light", (C, T))]),
            ([True, False], [("is_light", (C, T)), *told, ("is_light", (C, T))]),
            ([True, True, True, False], [("is_light", (C, T)), *told, *[("is_light", (C, T))] * 3]),
        ]
        for answers, expected in cases:
            with self.subTest(answers=answers):
                host = table([WIN])
                host.reset("is_light").answer("is_light", *answers)
                play(host, goal=1.0)
                names = host.names()
                self.assertEqual(typed(host.calls()[1:names.index("bet_time_closed")]), typed(expected))


class RecentResults(unittest.TestCase):
    def session(self, closed, can_bet, results, mode="ftw color"):
        """One stake after the reading steps; the side of that stake shows
        the newest non-zero result the session knows."""
        host = ScriptedHost()
        host.answer("is_light", False)
        host.answer("bet_time_closed", *closed, False)
        host.answer("can_I_bet", *can_bet, True)
        host.answer("result_check", *results)
        host.answer("max_bets", EVEN_CHANCE_ONLY(50))
        host.always("max_bets", EVEN_CHANCE_ONLY(0))
        host.answer("optimize_bet_placement", ([], []))
        host.answer("optimize_bet_placement", ([1.0], [0]))
        host.always("format_time", "0")
        play(host, number=[mode, [1]])
        self.assertEqual(host.pending("result_check"), [])
        return host

    def test_reading_steps(self):
        thirteen = [2] * 12 + [3]  # position 1, the newest, is red 3
        cases = [
            # name, bet_time_closed answers, can_I_bet answers, results, clicked side
            ("nothing to read", [False, False], [], [], "click_on_red"),
            ("thirteen, oldest first", [True, False], [True], thirteen, "click_on_red"),
            ("newest first in time is oldest in list", [True, False], [True], [3] + [2] * 12, "click_on_black"),
            ("zero newest: last non-zero wins", [True, False], [True], [2] * 12 + [0], "click_on_black"),
            ("second step only", [False, True], [True], [2], "click_on_black"),
            ("second step adds a newer result", [True, True], [True, True], thirteen + [2], "click_on_black"),
            ("closed but not readable", [True, True], [False, False], [], "click_on_red"),
        ]
        for name, closed, can_bet, results, click in cases:
            with self.subTest(name):
                host = self.session(closed, can_bet, results)
                self.assertEqual(host.names("click_on_*"), [click])
                positions = [args[2] for _, args in host.calls("result_check")]
                expected = ([*range(13, 0, -1)] if len(results) >= 13 else []) + [1] * (len(results) % 13)
                self.assertEqual(positions, expected)
                self.assertEqual(host.calls("time.sleep")[:closed.count(True)], [("time.sleep", (0.2,))] * closed.count(True))


class LoopReading(unittest.TestCase):
    def test_result_without_a_stake_steers_the_side_only(self):
        host = ScriptedHost()
        host.answer("is_light", False)
        host.answer("bet_time_closed", False, False)
        # pass 1: no stake, a result (black 2) is read; pass 2: stake and win on black 4
        host.answer("can_I_bet", False, True, True, True)
        host.answer("bet_time_closed", True, True)
        host.answer("result_check", 2, 4)
        host.answer("max_bets", EVEN_CHANCE_ONLY(50), EVEN_CHANCE_ONLY(50))
        host.answer("optimize_bet_placement", "Old way")
        host.answer("find_best_combination", {1.0: 1})
        host.always("format_time", "0")
        play(host, number=["ftw color", [1, 2]], goal=1.0)
        self.assertEqual(host.names("click_on_*"), ["click_on_black"])
        self.assertEqual(stakes(host), [1.0])  # the first entry: the unstaked result moved nothing
        self.assertEqual(saved_lists(host), [[1, 2], [100.0, 101.0]])
        self.assertEqual(outcome(host), "Won")

    def test_stake_without_a_result_stays_debited_and_unsettled(self):
        host = ScriptedHost()
        host.answer("is_light", False)
        host.answer("bet_time_closed", False, False)
        # pass 1: stake, nothing read; pass 2: stake, a loss read; pass 3: above maximum
        host.answer("can_I_bet", True, True, True)
        host.answer("bet_time_closed", False, True)
        host.answer("result_check", LOSS)
        host.answer("max_bets", EVEN_CHANCE_ONLY(50), EVEN_CHANCE_ONLY(50))
        host.always("max_bets", EVEN_CHANCE_ONLY(0))
        host.respond("optimize_bet_placement", lambda *args: "Old way")
        host.respond("find_best_combination", lambda c, t, cur, stake, v: {stake: 1})
        host.always("format_time", "0")
        play(host)
        self.assertEqual(stakes(host), [1.0, 1.0])
        # both stakes taken out; only the second was settled, as a loss, so the next stake is 2.0
        self.assertEqual(saved_lists(host), [[0, 0, 1], [100.0, 99.0, 98.0]])
        self.assertEqual(host.calls("click_at_base_unit")[1][1][4], 99.0)  # balance before the stake


class Window(unittest.TestCase):
    def test_live_stats_false_touches_no_window(self):
        for flag in (False, 0, "", None):
            with self.subTest(liveStats=flag):
                host = table([LOSS, WIN])
                host.install(Varnel)
                Varnel.Live_Graph = None  # any use would fail
                try:
                    Varnel.Varnel_Strategy(**{**ARGS, "liveStats": flag})
                finally:
                    host.uninstall()
                self.assertEqual(host.names("LiveGraph*"), [])
                self.assertEqual(saved_lists(host), [[0, 1, 2], [100.0, 99.0, 101.0]])

    def test_truthy_live_stats_shows_the_window(self):
        host = table([WIN])
        play(host, liveStats="yes", goal=1.0)
        self.assertEqual(host.names("LiveGraph")[:1], ["LiveGraph"])
        self.assertEqual(host.names()[-1], "LiveGraph.run")
        self.assertEqual(len(host.windows), 1)

    def test_window_class_is_read_when_the_window_is_made(self):
        made = []

        class OtherWindow:
            def __init__(self, *args):
                made.append(args)

            def update_graph(self, *args):
                pass

            def keep_alive(self):
                pass

            def run(self):
                made.append("run")

        host = table([WIN])
        host.install(Varnel)
        Varnel.Live_Graph.LiveGraph = OtherWindow
        try:
            Varnel.Varnel_Strategy(**{**ARGS, "liveStats": True, "goal": 1.0})
        finally:
            host.uninstall()
        self.assertEqual(made, [("Live Stats", "Varnel", "assets/Drovane_logo.ico", 100.0), "run"])

    def test_live_stats_turning_true_without_a_window_fails(self):
        class Flips:
            answers = [False, True]

            def __bool__(self):
                return self.answers.pop(0) if self.answers else True

        host = table([WIN])
        with self.assertRaises(UnboundLocalError):
            play(host, liveStats=Flips(), goal=1.0)
        self.assertEqual(host.names("save_*", "send_email", "LiveGraph*"), [])


class Boom(Exception):
    pass


class Errors(unittest.TestCase):
    """Nothing is caught: the host's own exception object comes out, and the
    failing call is the last thing the session did."""

    def test_host_and_window_errors_end_the_session(self):
        cases = [
            "is_light", "mute", "speak_message", "bet_time_closed", "can_I_bet", "result_check",
            "max_bets", "optimize_bet_placement", "find_best_combination", "click_at_base_unit",
            "click_on_red", "format_time", "save_balance", "save_data", "send_email",
            "LiveGraph", "LiveGraph.update_graph", "LiveGraph.keep_alive", "LiveGraph.run",
            "time.sleep", "time.time", "datetime.now",
        ]
        for failing in cases:
            with self.subTest(failing):
                # light on, thirteen results read, one stake that reaches the goal
                host = table([WIN])
                host.reset("is_light").answer("is_light", True, False)
                host.reset("bet_time_closed").answer("bet_time_closed", True, False, True)
                host.reset("can_I_bet").answer("can_I_bet", True, True, True)
                host.reset("result_check").answer("result_check", *[LOSS] * 13, WIN)
                error = Boom(failing)
                host.fail(failing, error)
                with self.assertRaises(Boom) as caught:
                    play(host, goal=1.0, liveStats=True)
                self.assertIs(caught.exception, error)
                self.assertEqual(host.log[-1].name, failing)
                self.assertEqual(sum(c.name == failing for c in host.log), 1)

    def test_later_failures_in_the_close_out(self):
        # A failing save keeps the mail from going; a failing mail keeps the window from running.
        for failing, absent in [("save_balance", ["save_data", "send_email", "LiveGraph.run"]),  # the 2nd
                                ("save_data", ["send_email", "LiveGraph.run"]),
                                ("send_email", ["LiveGraph.run"])]:
            with self.subTest(failing):
                host = table([WIN])
                error = Boom()
                host.fail(failing, error, call=2 if failing == "save_balance" else 1)
                with self.assertRaises(Boom) as caught:
                    play(host, goal=1.0, liveStats=True)
                self.assertIs(caught.exception, error)
                self.assertEqual(host.names(*absent), [])

    def test_arithmetic_errors_propagate(self):
        error = Boom("arithmetic")

        class Money(float):
            def __round__(self, ndigits=None):
                return self

            def __sub__(self, other):
                raise error

        cases = [
            ("base unit that cannot be multiplied", dict(base_unit=object()), TypeError, None),
            ("balance that cannot be subtracted from", dict(initial_balance=Money(100.0)), Boom, error),
            ("goal that cannot be rounded", dict(goal="ten"), TypeError, None),
        ]
        for name, overrides, kind, same in cases:
            with self.subTest(name):
                host = table([WIN])
                with self.assertRaises(kind) as caught:
                    play(host, **overrides)
                if same is not None:
                    self.assertIs(caught.exception, same)
                self.assertEqual(host.names("can_I_bet", "save_*", "send_email"), [])

    def test_table_maxima_errors_propagate(self):
        cases = [
            ([1, 2, 3], IndexError),       # too short for the even-chance entry
            ([0] * 6 + [None], TypeError),  # a limit that does not compare with a number
        ]
        for maxima, kind in cases:
            with self.subTest(maxima=maxima):
                host = table()
                host.reset("max_bets").answer("max_bets", maxima)
                with self.assertRaises(kind):
                    play(host)
                self.assertEqual(host.log[-1].name, "max_bets")


class References(unittest.TestCase):
    def test_a_session_keeps_no_reference_to_its_arguments(self):
        # Played to its end, and ended by a host error in the middle of a placement.
        for fail in (None, "click_at_double"):
            with self.subTest(fail=fail):
                values = {name: type("Value", (), {})() for name in ("casino", "table", "currency", "version",
                                                                     "to_addr")}
                before = {name: sys.getrefcount(v) for name, v in values.items()}
                host = table([LOSS, WIN])
                host.reset("optimize_bet_placement").always("optimize_bet_placement", ([1.0], [1]))
                if fail:
                    host.fail(fail, Boom(), call=2)
                try:
                    play(host, liveStats=True, **values)
                except Boom:
                    pass
                del host
                gc.collect()  # the host's log holds the arguments, in a cycle with its recorders
                self.assertEqual({name: sys.getrefcount(v) for name, v in values.items()}, before)


if __name__ == "__main__":
    unittest.main()
