"""How a session takes its settings: the settings file's life cycle, and a
directly given [mode, progression]."""
import json
import os
import tempfile
import types
import unittest

import Varnel
from Drovane import ScriptedHost, typed

FOLDER = "Halvick_Roulette"


def one_stake_host():
    """A host that takes one stake and reports its result; then the table's
    maximum drops to 0, which ends the session at the next stake."""
    host = ScriptedHost()
    host.answer("is_light", False)
    host.answer("bet_time_closed", False, False, True)
    host.answer("can_I_bet", True, True)
    host.answer("max_bets", [0, 0, 0, 0, 0, 0, 1000])
    host.always("max_bets", [0, 0, 0, 0, 0, 0, 0])
    host.answer("optimize_bet_placement", "Old way")
    host.respond("find_best_combination", lambda casino, table, currency, stake, version: {stake: 1})
    host.answer("result_check", 2)  # black, even, low: wins for those sides only
    host.always("format_time", "0:00:00")
    return host


def play(host, number, *, base_unit=1, goal=1):
    host.install(Varnel)
    try:
        return Varnel.Varnel_Strategy("Casino", "T1", "USD", base_unit, 100, goal, 50, number,
                                      "user@example.org", "v1", False)
    finally:
        host.uninstall()


def first_stake(host):
    """(side clicked, the stake asked for, typed) of the session's first placement."""
    clicks = [c[0] for c in host.calls("click_on_*")]
    stake = host.calls("optimize_bet_placement")[0][1][4]
    return clicks[0], typed(stake)


class DirectSettings(unittest.TestCase):
    def test_number_carries_mode_and_progression(self):
        cases = [
            ([" Odd ", ["3", 6]], "click_on_odd", ("float", 3.0)),
            (("black", (2, 4)), "click_on_black", ("float", 2.0)),
            (["red", "1,2"], "click_on_red", ("float", 1.0)),  # a string is not a list
            (["red", ["word"]], "click_on_red", ("int", 1)),    # falls back to the int list
            (["red", []], "click_on_red", ("int", 1)),
            ([], "click_on_red", ("float", 1.0)),               # ftw color, no result yet
            (7, "click_on_red", ("float", 1.0)),
            (["Blue", [1]], "click_on_red", ("float", 1.0)),    # an unknown mode bets red
            (["LOW", [1]], "click_on_first_half", ("float", 1.0)),
            (["ftw parity"], "click_on_even", ("float", 1.0)),
        ]
        for number, click, stake in cases:
            with self.subTest(number=number):
                host = one_stake_host()
                play(host, number)
                self.assertEqual(first_stake(host), (click, stake))


class SettingsFile(unittest.TestCase):
    def setUp(self):
        folder = tempfile.TemporaryDirectory()
        self.addCleanup(folder.cleanup)
        self.appdata = folder.name
        self.path = os.path.join(self.appdata, FOLDER, "form_data.txt")
        saved = os.environ.get("APPDATA")
        os.environ["APPDATA"] = self.appdata
        self.addCleanup(self.restore_env, saved)

    @staticmethod
    def restore_env(saved):
        if saved is None:
            os.environ.pop("APPDATA", None)
        else:
            os.environ["APPDATA"] = saved

    def write(self, text):
        os.makedirs(os.path.dirname(self.path), exist_ok=True)
        with open(self.path, "w") as f:
            f.write(text)

    def content(self):
        with open(self.path) as f:
            return f.read()

    def watch_size_queries(self, on_query):
        """Replaces Varnel.os so that each size query of the settings file first
        calls on_query(n) with its 1-based count."""
        real_os = Varnel.os
        count = [0]

        def getsize(path):
            count[0] += 1
            on_query(count[0])
            return real_os.path.getsize(path)

        fake_path = types.SimpleNamespace(join=real_os.path.join, getsize=getsize)
        Varnel.os = types.SimpleNamespace(getenv=real_os.getenv, makedirs=real_os.makedirs,
                                          path=fake_path)
        self.addCleanup(setattr, Varnel, "os", real_os)
        return count

    def test_settings_used_once_then_emptied(self):
        self.write(json.dumps({"varnel_mode": " FTW Parity ", "varnel_progression": "1;2;4",
                               "other_strategy_key": 3}))
        host = one_stake_host()
        self.assertIsNone(play(host, 0))
        self.assertEqual(first_stake(host), ("click_on_even", ("float", 1.0)))
        self.assertEqual(self.content(), "")

    def test_empty_object_gives_the_float_default(self):
        self.write("{}")
        host = one_stake_host()
        play(host, 0.0)  # numeric equality with 0
        self.assertEqual(first_stake(host), ("click_on_red", ("float", 1.0)))

    def test_empty_or_null_file_is_read_again_until_the_host_writes(self):
        for initial in ("", "null"):
            with self.subTest(initial=initial):
                self.write(initial)
                settings = json.dumps({"varnel_mode": "black", "varnel_progression": [2]})

                def host_writes_on_third_query(n):
                    if n == 3:
                        self.write(settings)

                count = self.watch_size_queries(host_writes_on_third_query)
                host = one_stake_host()
                play(host, False, base_unit=0.5)
                self.assertEqual(count[0], 3)
                self.assertEqual(first_stake(host), ("click_on_black", ("float", 1.0)))
                # emptied once, right after the first read: the host's later write stays
                self.assertEqual(self.content(), settings)

    def test_failures_reach_the_caller_before_any_host_call(self):
        cases = [
            ("not JSON", "{broken", json.JSONDecodeError, "{broken"),
            ("white space only", "  ", json.JSONDecodeError, "  "),
            ("JSON but not an object", "[1, 2]", AttributeError, ""),
            ("unreadable progression", '{"varnel_progression": "2 4 6"}', ValueError, ""),
        ]
        for label, text, error, left in cases:
            with self.subTest(label):
                self.write(text)
                host = one_stake_host()
                with self.assertRaises(error):
                    play(host, 0)
                self.assertEqual(host.calls(), [])
                self.assertEqual(self.content(), left)

    def test_missing_file_is_not_created(self):
        host = one_stake_host()
        with self.assertRaises(FileNotFoundError):
            play(host, 0)
        self.assertTrue(os.path.isdir(os.path.join(self.appdata, FOLDER)))  # the folder is made
        self.assertFalse(os.path.exists(self.path))
        self.assertEqual(host.calls(), [])

    def test_file_deleted_while_waiting(self):
        self.write("")
        self.watch_size_queries(lambda n: n == 2 and os.remove(self.path))
        with self.assertRaises(FileNotFoundError):
            play(one_stake_host(), 0)

    def test_appdata_not_set(self):
        del os.environ["APPDATA"]
        with self.assertRaises(TypeError):
            play(one_stake_host(), 0)


if __name__ == "__main__":
    unittest.main()
