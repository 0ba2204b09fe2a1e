"""The scripted host itself: a session that runs past its script fails at
once with a clear message instead of hanging the suite."""
import unittest

import Varnel
from Drovane import ScriptedHost, ScriptExhausted, typed

ARGS = ("Casino", "T1", "USD", 1.0, 100.0, 10.0, 50.0, ["red", [1]], "user@example.org", "v1", False)


class ScriptedHostTest(unittest.TestCase):
    def test_an_unscripted_question_ends_the_session(self):
        host = ScriptedHost()
        host.answer("is_light", False)
        with host.install(Varnel), self.assertRaises(ScriptExhausted) as caught:
            Varnel.Varnel_Strategy(*ARGS)
        self.assertIn("bet_time_closed call #1", str(caught.exception))
        self.assertEqual(host.names(), ["time.time", "is_light", "bet_time_closed"])

    def test_call_limit_stops_an_endless_session(self):
        # A table that never lets a bet in and never closes: the session keeps asking.
        host = ScriptedHost(max_calls=500)
        host.always("is_light", False)
        host.always("bet_time_closed", False)
        host.always("can_I_bet", False)
        host.always("max_bets", [0, 0, 0, 0, 0, 0, 100])
        with host.install(Varnel), self.assertRaises(ScriptExhausted):
            Varnel.Varnel_Strategy(*ARGS)
        self.assertEqual(len(host.log), 500)

    def test_answers_fallbacks_failures_and_restore(self):
        host = ScriptedHost()
        error = KeyError("x")
        host.answer("format_time", "a", "b").respond("format_time", lambda seconds: seconds * 2)
        host.fail("format_time", error, call=2)
        self.assertEqual(host.format_time(1), "a")
        with self.assertRaises(KeyError) as caught:
            host.format_time(2)
        self.assertIs(caught.exception, error)
        self.assertEqual([host.format_time(3), host.format_time(4)], ["b", 8])
        self.assertIsNone(host.click_on_red("c", "t"))
        with self.assertRaises(AttributeError):
            host.click_on_green
        with self.assertRaises(ValueError):
            host.answer("click_on_green", 1)
        original = Varnel.Drovane, Varnel.Live_Graph, Varnel.time, Varnel.datetime
        with host.install(Varnel):
            self.assertIs(Varnel.Drovane, host)
        self.assertEqual((Varnel.Drovane, Varnel.Live_Graph, Varnel.time, Varnel.datetime), original)

    def test_log_snapshots_and_typed(self):
        host = ScriptedHost()
        points = [0]
        host.save_balance(points)
        points.append(1)
        self.assertEqual(host.calls("save_*"), [("save_balance", ([0],))])
        self.assertIs(host.log[0].raw_args[0], points)
        self.assertNotEqual(typed([7, True]), typed([7.0, 1]))


if __name__ == "__main__":
    unittest.main()
