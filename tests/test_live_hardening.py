"""A live session under a hostile host: results that are int subclasses with
comparisons of their own, a module that loses Drovane mid-session, and names
that the module's own code must read as its globals and then the interpreter's
builtins, never the calling frame's."""
import builtins
import unittest

import Varnel
from test_live_session import ARGS, WIN, money_in_python, outcome, play, record, table


class Reads(int):
    """A 2 (black) that calls itself 1 (red): a Python session, which keeps the
    host's int as it is, sees a win on red."""

    def __eq__(self, other):
        return int(other) == 1 if isinstance(other, int) else NotImplemented

    def __ne__(self, other):
        result = self.__eq__(other)
        return result if result is NotImplemented else not result

    def __hash__(self):
        return hash(1)


class HostAnswersTest(unittest.TestCase):
    def test_result_check_keeps_the_hosts_int_with_its_own_comparisons(self):
        host = table([Reads(2)])
        play(host, goal=1.0)
        _, _, final = money_in_python(1.0, [1.0, 2.0, 3.0], 100.0, [True])
        self.assertEqual(outcome(host), "Won")
        self.assertEqual(record(host)[6], final)

    def test_a_module_that_lost_drovane_raises_name_error(self):
        host = table([WIN])
        saved = Varnel.Drovane

        def vanish(*args):
            del Varnel.Drovane
            return False

        host.reset("is_light")
        host.respond("is_light", vanish)
        try:
            with self.assertRaises(NameError) as caught:
                play(host)
        finally:
            Varnel.Drovane = saved
        self.assertEqual(str(caught.exception), "name 'Drovane' is not defined")


class GlobalsTest(unittest.TestCase):
    def test_a_round_set_on_the_module_shadows_the_builtin(self):
        calls = []

        def counting_round(x, nd=None):
            calls.append(x)
            return builtins.round(x, nd)

        Varnel.round = counting_round
        try:
            play(table([WIN]), goal=1.0)
        finally:
            del Varnel.round
        self.assertGreater(len(calls), 0)

    def test_the_calling_frames_builtins_change_nothing(self):
        results = []
        # __import__ stays: the interpreter's own strftime imports through the calling frame.
        imports = {"__import__": builtins.__import__}
        for name, frame_builtins in [("no print, no round", imports),
                                     ("a round of its own", dict(imports, round=lambda *a: 0))]:
            with self.subTest(name):
                host = table([WIN])
                host.install(Varnel)
                try:
                    exec("Varnel.Varnel_Strategy(**args)", {"__builtins__": frame_builtins, "Varnel": Varnel,
                                                            "args": dict(ARGS, goal=1.0)})
                finally:
                    host.uninstall()
                results.append((outcome(host), record(host)[6]))
        self.assertEqual(results, [("Won", 101.0)] * 2)


if __name__ == "__main__":
    unittest.main()
