"""The staking and stop rules, held to the plain-Python reference of
rules_reference.py on one table of settings: the live session through the
host doubles, the native table (recorded numbers and seeded sessions) and the
exact odds. The C++ session core is the same on the first two sides, so only
the reference, written from the rules in words, can show a wrong rule."""
import random
import unittest

import Varnel
import varnel_lab
from Drovane import ScriptedHost

import rules_reference as rules
from rules_reference import Setting

WIN, LOSS = 1, 2  # for a stake on red: red 1, black 2
QUIET = [0] * 14  # a history and a read that steer no side

SETTINGS = {
    "wins at steps 2 and 3 below the peak": Setting("red", [1.0, 2.0, 3.0, 4.0], 1, 20, 5, 12, 100),
    "a zero entry first": Setting("red", [0.0, 5.0], 1, 10, 5, 5, 1000),
    "a zero entry between": Setting("ftw parity", [2.0, 0.0, 3.0], 0.5, 10, 3, 6, 1000),
    "repeated entries": Setting("black", [1.0, 1.0, 2.0, 2.0], 1, 15, 4, 10, 1000),
    "not rising: states come back": Setting("even", [3.0, 1.0, 2.0], 0.5, 10, 2.5, 6, 1000),
    "cycles of a raised multiplier": Setting("low", [1.0, 2.0], 1, 20, 3, 15, 1000),
    "a binding table maximum": Setting("ftw color", [1.0, 2.0, 4.0, 8.0], 1, 30, 5, 25, 4),
    "base unit 0.1": Setting("ftw range", [1.0, 2.0, 3.0], 0.1, 2, 0.5, 1.2, 1000),
    "base unit 0.25, a half cent and a maximum": Setting("high", [1.0, 3.0, 2.0], 0.25, 5.005, 1.1, 2.6, 0.75),
    # The floor 1.0 - 0.18 is 0.8200000000000001; a lost 0.18 leaves 0.82, below it.
    "a result below the floor": Setting("red", [1.0, 1.0], 0.18, 1.0, 0.36, 0.18, 1000),
    # Stakes that fall from one step to the next: a win can raise the deficit's phi.
    "1,3,2,6": Setting("red", [1.0, 3.0, 2.0, 6.0], 1, 20, 5, 12, 1000),
    "2,1,3,1 with a binding maximum": Setting("ftw color", [2.0, 1.0, 3.0, 1.0], 1, 20, 4, 12, 4),
    "5,3,1 at base unit 0.2": Setting("odd", [5.0, 3.0, 1.0], 0.2, 6, 1, 3, 1000),
    "1,2,3,2,1": Setting("black", [1.0, 2.0, 3.0, 2.0, 1.0], 1, 20, 4, 10, 1000),
}

# Numbers chosen to walk a path the seeds may not: the history and the read, then one per stake.
SCRIPTED = {
    "wins at steps 2 and 3 below the peak": QUIET + [LOSS, LOSS, LOSS, WIN, LOSS, WIN, WIN, LOSS, WIN, WIN, WIN],
    "a zero entry first": QUIET + [WIN, WIN, LOSS, LOSS, WIN, LOSS],
    "cycles of a raised multiplier": QUIET + [5, 23, 30, 2, 12, 1, 3],
}
SEEDS = range(1, 26)


def seeded(seed):
    """The endless numbers of a table seeded as random.Random(seed)."""
    wheel = random.Random(seed)
    return iter(lambda: wheel.randint(0, 36), None)


def sessions_of(name):
    """(label, numbers, the reference's session) for every session of a setting:
    its scripted numbers, and as many numbers of each seed as its session takes."""
    setting = SETTINGS[name]
    out = []
    if name in SCRIPTED:
        out.append(("scripted", SCRIPTED[name], rules.play(setting, SCRIPTED[name])))
    for seed in SEEDS:
        session = rules.play(setting, seeded(seed))
        wheel = seeded(seed)
        numbers = [next(wheel) for _ in range(rules.HISTORY + 1 + session.spins)]
        out.append((f"seed {seed}", numbers, session))
    return out


def live_session(setting, numbers):
    """Varnel_Strategy at a host that shows `numbers` as the native table does:
    the betting window open at every spin. Returns (outcome, final balance,
    spins, stakes)."""
    host = ScriptedHost(max_calls=10**6)
    host.answer("is_light", False)
    host.always("bet_time_closed", True)
    host.always("can_I_bet", True)
    host.answer("result_check", *numbers)
    host.always("max_bets", [setting.table_max] * 7)
    host.respond("optimize_bet_placement", lambda *args: "Old way")
    host.respond("find_best_combination", lambda casino, table, currency, stake, version: {stake: 1})
    host.always("format_time", "0:00:00")
    with host.install(Varnel):
        Varnel.Varnel_Strategy("Casino", "T1", "EUR", setting.base_unit, setting.balance, setting.goal,
                               setting.loss_limit, [setting.mode, setting.progression], "player@example.org",
                               "v1", False)
    (_, (record,)), = host.calls("save_data")
    (_, (spins,)), _ = host.calls("save_balance")
    return record[7], record[6], spins[-1], [args[4] for _, args in host.calls("optimize_bet_placement")]


def close(got, want):
    return abs(got - want) <= 1e-12 * max(1.0, abs(want))


class ReferenceTest(unittest.TestCase):
    """The reference itself, on the worked examples of the rules in words."""

    def test_worked_examples(self):
        cases = [
            # With 1,2,3 and a base unit of 1, six losses in a row stake 1, 2, 3, then 2, 4, 6.
            (Setting("red", [1, 2, 3], 1, 100, 10, 50, 1000), QUIET + [LOSS] * 6, [1, 2, 3, 2, 4, 6]),
            # Three losses, a win at the fourth entry below the peak steps back to the third,
            # and a win that lifts the balance to a new high starts again from the first.
            (Setting("red", [1, 2, 3, 4], 1, 20, 5, 12, 100), QUIET + [LOSS, LOSS, LOSS, WIN, LOSS, WIN, WIN, WIN],
             [1, 2, 3, 4, 3, 4, 3, 1]),
            # A win below the peak at the first entry keeps the raised multiplier.
            (Setting("red", [1, 2], 1, 100, 10, 50, 1000), QUIET + [LOSS, LOSS, WIN, WIN], [1, 2, 2, 2]),
        ]
        for setting, numbers, stakes in cases:
            with self.subTest(setting=setting):
                self.assertEqual(rules.play(setting, numbers).stakes, stakes)

    def test_stops_and_labels(self):
        setting = Setting("red", [1, 2, 4], 1, 10, 2, 3, 1000)
        cases = [
            (QUIET + [WIN, WIN], "Won", "goal", 12),
            (QUIET + [LOSS, LOSS], "Table Limit", "loss_limit", 7),  # 4 would pass the floor of 7
            (QUIET + [LOSS, WIN, WIN], "Won", "goal", 12),
            (QUIET + [LOSS], None, "ran_out", 9),
        ]
        for numbers, outcome, stop, final in cases:
            with self.subTest(numbers=numbers[14:]):
                session = rules.play(setting, numbers)
                self.assertEqual((session.outcome, session.stop, session.final_balance), (outcome, stop, final))
        self.assertEqual(rules.play(setting._replace(table_max=0.5), QUIET).outcome, "Tied")


class LiveSessionTest(unittest.TestCase):
    def test_sessions_through_the_host_follow_the_rules(self):
        for name, setting in SETTINGS.items():
            for label, numbers, want in sessions_of(name):
                with self.subTest(name, session=label):
                    self.assertEqual(live_session(setting, numbers),
                                     (want.outcome, want.final_balance, want.spins, want.stakes))


class NativeTableTest(unittest.TestCase):
    def test_replayed_numbers_follow_the_rules(self):
        for name, setting in SETTINGS.items():
            for label, numbers, want in sessions_of(name):
                with self.subTest(name, session=label):
                    got = varnel_lab.replay(*setting, numbers)
                    self.assertEqual((got[0], got[1], got[2], got[3], got[6]),
                                     (want.outcome, want.stop, want.final_balance, want.spins, want.stakes))
                    if want.spins:  # one number fewer: the table runs out before the last stake
                        short = rules.play(setting, numbers[:-1])
                        got = varnel_lab.replay(*setting, numbers[:-1])
                        self.assertEqual((got[0], got[1], got[2], got[3]),
                                         (short.outcome, short.stop, short.final_balance, short.spins))

    def test_seeded_sessions_follow_the_rules(self):
        for name, setting in SETTINGS.items():
            with self.subTest(name):
                got = varnel_lab.play_sessions(*setting, SEEDS[0], len(SEEDS))
                want = [rules.play(setting, seeded(seed)) for seed in SEEDS]
                self.assertEqual([row[1:5] for row in got],
                                 [(w.outcome, w.stop, w.final_balance, w.spins) for w in want])


class ExactOddsTest(unittest.TestCase):
    # The engine's own choice of solver, and the general chain over every state.
    SOLVERS = {"chosen": {}, "general chain": {"general": True}}

    @classmethod
    def setUpClass(cls):
        cls.results = [(name, solver, varnel_lab.exact_odds(*setting, **options), rules.exact_odds(setting))
                       for name, setting in SETTINGS.items() for solver, options in cls.SOLVERS.items()]

    def assertClose(self, got, want, what):
        self.assertTrue(close(got, want), f"{what}: {got!r}, the reference {want!r}")

    def skip_without(self, got, key):
        if key not in got:
            self.skipTest(f"exact_odds gives no {key!r} with its {got.get('solver')!r} solver")

    def test_odds_follow_the_rules(self):
        for name, solver, got, want in self.results:
            with self.subTest(name, solver=solver):
                self.assertEqual(got["method"], "exact")
                for key in ("p_goal", "p_loss_limit", "p_table_max", "p_floor", "expected_net", "expected_spins"):
                    self.assertClose(got[key], want[key], f"{key} ({got.get('solver')})")
                if got.get("solver", "chain") == "chain":
                    self.assertEqual(got["states"], want["states"])

    def test_expected_staked_follows_the_rules(self):
        for name, solver, got, want in self.results:
            with self.subTest(name, solver=solver):
                self.skip_without(got, "expected_staked")
                self.assertClose(got["expected_staked"], want["expected_staked"],
                                 f"expected_staked ({got.get('solver')})")

    def test_net_law_follows_the_rules(self):
        for name, solver, got, want in self.results:
            with self.subTest(name, solver=solver):
                self.skip_without(got, "net_law")
                law = [(float(net), float(p)) for net, p in got["net_law"]]
                self.assertEqual(len(law), len(want["net_law"]), law)
                for (net, p), (want_net, want_p) in zip(law, want["net_law"]):
                    self.assertAlmostEqual(net, want_net, delta=1e-9)
                    self.assertClose(p, want_p, f"p of net {want_net} ({got.get('solver')})")


if __name__ == "__main__":
    unittest.main()
