"""Simulated runs and the success rate, held to the plain-Python reference
draw for draw: same answers from the same seed, same generator state after."""
import builtins
import contextlib
import io
import random
import types
import unittest
from decimal import Decimal
from fractions import Fraction
from unittest import mock

import Varnel
from bench import reference

INF = float("inf")
NAN = float("nan")
PROBABILITY_LINE = "Please wait while calculating the probability ...\n"


class SubInt(int):
    pass


class SubFloat(float):
    pass


class RefusedPayout(int):
    """An int whose payout product fails: the error comes after spins were drawn."""

    def __rmul__(self, other):
        if other == 36:
            raise ArithmeticError("payout refused")
        return int(self) * other


def observe(function, args, kwargs=None):
    """What a call shows from outside: result (by repr, so 0 and 0.0 differ) or
    error, what it printed, and the generator state afterwards."""
    out = io.StringIO()
    with contextlib.redirect_stdout(out):
        try:
            shown = ("result", repr(function(*args, **(kwargs or {}))))
        except Exception as error:  # the interpreter's own error, compared by type and text
            shown = ("error", type(error), str(error))
    return shown, out.getvalue(), random.getstate()


def side_by_side(name, args, seed):
    random.seed(seed)
    expected = observe(getattr(reference, name), args)
    random.seed(seed)
    actual = observe(getattr(Varnel, name), args)
    return expected, actual


# Amounts of every kind a host may pass, with awkward cents and the edges of a run.
SIMULATOR_CASES = [
    (1, 1000, 100, 1000),
    (5, 200, 50, 300),
    (1, 100, 10, 100),
    (3, 1000, 5000, 10 ** 6),        # long runs, ladder exhaustion
    (0, 100, 10, 50),                # base unit 0: 27 misses, None
    (1, 100, 0, 50),                 # goal 0: "yes" with no draw
    (1, 100, -5, 50),
    (10, 100, 50, 70),               # first stake 80 above the loss limit: "no"
    (1, 100, 10, 8),                 # first stake exactly at the limit: played
    (-1, 100, 50, 100),              # negative base unit
    (1, 100, 10, -5),
    (0.1, 100, 7.77, 50.005),
    (0.25, 500, 100, 500),
    (0.1, 10.005, 2.675, 9.995),
    (0.15, 33.333, 1.115, 20.125),
    (0.07, 0.3, 0.125, 0.29),
    (0.01, 1e6, 0.005, 1e6),
    (1, 100.5, 10, 50),              # mixed ints and floats
    (0.5, 100, 10, 50),
    (1, 100, 10.25, 50),
    (2, 100, 10, 49.99),
    (1, 100, 1e300, 1e300),          # int balance against float limits
    (2 ** 70, 2 ** 75, 2 ** 72, 2 ** 74),   # ints beyond 64 bits
    (1, 2 ** 64 + 1, 100, 2 ** 64),
    (2 ** 41, 2 ** 50, 2 ** 44, 2 ** 50),    # ints past the native bounds
    (0.5, 2 ** 51, 10, 100),
    (True, 100, 10, 50),
    (1, 100, True, 50),
    (SubInt(2), 100, 10, 50),
    (SubFloat(0.5), 100, 10, 50),
    (1, SubFloat(100.125), 10, 50),
    (Fraction(1, 3), 100, 10, 50),
    (Fraction(1, 2), Fraction(201, 2), Fraction(21, 4), 50),
    (Decimal("0.5"), 100, 10, 50),
    (Decimal("0.25"), Decimal("50.005"), Decimal("2.675"), 40),
    (Fraction(1, 2), 100, 10, Decimal("50")),   # Fraction and Decimal compare
    (NAN, 100, 10, 50),
    (1, 100, NAN, 50),
    (1, NAN, 10, 50),
    (INF, 100, 10, 50),
    (1, INF, 10, 50),
    (1, 100, INF, 50),
    (1, 100, 10, INF),
    (1, 100, -INF, 50),
    (-0.001, 100, 10, 50),
]

ERROR_CASES = [
    ("x", 100, 10, 50),
    (1, "x", 10, 50),
    (1, 100, None, 50),
    (1, 100, 10, []),
    (Decimal("0.5"), 100.0, 10, 50),   # float - Decimal
    (1, Decimal("100"), 10.5, 50),      # Decimal + float
    (RefusedPayout(1), 100, 10, 1000),  # fails at the first hit, after draws
]


class SimulatorAgainstReference(unittest.TestCase):
    def test_every_case_for_many_seeds(self):
        for args in SIMULATOR_CASES:
            for seed in range(40):
                with self.subTest(args=args, seed=seed):
                    expected, actual = side_by_side("Varnel_Simulator", args, seed)
                    self.assertEqual(actual, expected)

    def test_float_amounts_from_a_fixed_sweep(self):
        """Float money counted natively in whole cents: amounts with stray
        digits, units whose payouts sit at or near half a cent, sizes up to
        where the cents stop being exact, against the reference."""
        sweep = random.Random(1234)
        units = [0.01, 0.05, 0.1, 0.15, 0.2, 0.3, 1 / 3, 0.00125, 0.005, 0.0125, 0.035, 2.675, 0.015, 7.77]
        cases = []
        for _ in range(100):
            unit = sweep.choice(units) * sweep.choice([1, 1, 3, 10 ** sweep.randint(0, 9)])
            start = round(sweep.uniform(1, 500) * 10 ** sweep.randint(0, 8), sweep.randint(0, 4))
            goal = round(sweep.uniform(0.001, 0.3) * start, sweep.randint(0, 4))
            loss = round(sweep.uniform(0.01, 1.0) * start, sweep.randint(0, 4))
            cases.append((unit, start, goal, loss))
        for args in cases:
            for seed in range(2):
                with self.subTest(args=args, seed=seed):
                    expected, actual = side_by_side("Varnel_Simulator", args, seed)
                    self.assertEqual(actual, expected)

    def test_errors_are_the_interpreters_own(self):
        for args in ERROR_CASES:
            for seed in range(3):
                with self.subTest(args=args, seed=seed):
                    expected, actual = side_by_side("Varnel_Simulator", args, seed)
                    self.assertEqual(expected[0][0], "error")
                    self.assertEqual(actual, expected)

    def test_edges_named_by_the_rules(self):
        cases = [((1, 100, 0, 50), "'yes'", False),      # goal 0: no draw
                 ((10, 100, 50, 70), "'no'", False),     # first stake above the limit
                 ((0, 100, 10, 50), "None", True)]       # base unit 0: 27 misses
        for args, result, draws in cases:
            with self.subTest(args=args):
                random.seed(3)
                before = random.getstate()
                shown, printed, after = observe(Varnel.Varnel_Simulator, args)
                self.assertEqual(shown, ("result", result))
                self.assertEqual(printed, "")
                self.assertEqual(after != before, draws)

    def test_keywords_bind_like_positions(self):
        random.seed(11)
        by_position = observe(Varnel.Varnel_Simulator, (0.25, 100, 10, 50))
        random.seed(11)
        by_name = observe(Varnel.Varnel_Simulator, (),
                          dict(max_loss=50, goal=10, initial_balance=100, base_unit=0.25))
        self.assertEqual(by_name, by_position)


class CentsPathEdges(unittest.TestCase):
    """Float money is counted in whole cents only while every balance of a run
    stays below a bound and no payout lies near half a cent; elsewhere it is
    played in doubles. Held to the reference on both sides of each edge, and
    where whole cents would drift from the interpreter's own rounding."""

    def assert_like_reference(self, cases, seeds):
        for args in cases:
            for seed in seeds:
                with self.subTest(args=args, seed=seed):
                    expected, actual = side_by_side("Varnel_Simulator", args, seed)
                    self.assertEqual(actual, expected)
            with self.subTest(args=args, estimate="Varnel_Percentage"):
                expected, actual = side_by_side("Varnel_Percentage", args, 0)
                self.assertEqual(actual, expected)

    def test_at_the_balance_bound_from_both_sides(self):
        self.assert_like_reference([
            # The largest balance a run can reach (goal, last stake and last payout above the
            # start) is a hundredth of a cent below 2^40, then a fiftieth of a cent above it.
            (0.01, 1099511627562.54, 0.05, 100.0),
            (0.01, 1099511627562.55, 0.05, 100.0),
            # Near 2^45 a double is a hundredth of a cent apart from its neighbours: a
            # stake taken off in whole cents lands a cent away from the interpreter's.
            (0.01, 39934655010330.48, 3.98, 150.02),
        ], range(8))

    def test_at_the_half_cent_margin_from_both_sides(self):
        self.assert_like_reference([
            # 36 * b * 375 lies just over a tenth of a cent from a half (counted in cents) ...
            (0.003704, 1099511600000.0, 0.5, 50.0),
            # ... 36 * b just under a tenth (played in doubles), both next to the bound.
            (0.011, 1099511600000.0, 0.5, 50.0),
            # 36 * b lies 0.0108 cents below a half. After the first stake, this balance plus
            # that payout rounds up to the next cent, where whole cents round down: with a
            # first spin that wins (seed 1) the goal is reached, or missed by a cent.
            (0.043747, 1099511625809.16, 1.23, 1000.0),
        ], range(8))

    def test_27_misses_in_a_row_leave_the_last_stake_as_the_bet(self):
        # Seed 1698 draws 27 misses first. Each loss limit takes all 27 stakes (2137 times
        # the first) and leaves a balance at or above the floor plus the first stake and
        # below the floor plus the last: "no", judged on the last stake.
        random.seed(1698)
        self.assertFalse({random.randint(0, 36) for _ in range(27)} & {8, 11, 17, 20, 27, 30, 31, 34})
        cases = [
            (1, 20000, 50, 8 * 2138),             # ints: exactly the floor plus the first stake
            (1, 20000, 50, 8 * (2137 + 485) - 1),  # ints: one below the floor plus the last
            (0.25, 5000.5, 12.5, 4474.0),         # floats, in whole cents
            (0.25, 2.0 ** 42 + 0.5, 12.5, 4474.0),  # floats beyond the cents bound, in doubles
            (Fraction(1, 4), 5000, 12, 4474),     # through the interpreter's operators
        ]
        for args in cases:
            with self.subTest(args=args):
                expected, actual = side_by_side("Varnel_Simulator", args, 1698)
                self.assertEqual(actual, expected)
                self.assertEqual(actual[0], ("result", "'no'"))


class PercentageAgainstReference(unittest.TestCase):
    def test_cases_and_seeds(self):
        cases = [((1, 100, 10, 100), range(3)),
                 ((0.1, 20, 2.675, 10.005), range(2)),
                 ((1, 100.5, 10, 50), range(2)),
                 ((0.25, 50, 5, 50), range(2)),
                 ((2 ** 70, 2 ** 75, 2 ** 72, 2 ** 74), range(1)),
                 ((Fraction(1, 2), 20, 4, 20), range(1)),
                 ((Decimal("0.5"), 20, 4, 20), range(1)),
                 ((True, 20, 4, 20), range(1)),
                 ((1, 100, 0, 50), range(1)),      # 100.0, no draw
                 ((10, 100, 50, 70), range(1))]    # 0.0, no draw
        for args, seeds in cases:
            for seed in seeds:
                with self.subTest(args=args, seed=seed):
                    expected, actual = side_by_side("Varnel_Percentage", args, seed)
                    self.assertEqual(actual, expected)
                    self.assertEqual(actual[1], PROBABILITY_LINE)
                    self.assertIsInstance(eval(actual[0][1]), float)

    def test_error_after_the_message_with_state_as_drawn(self):
        for args in [("x", 100, 10, 50), (RefusedPayout(1), 100, 10, 1000)]:
            with self.subTest(args=args):
                expected, actual = side_by_side("Varnel_Percentage", args, 5)
                self.assertEqual(actual, expected)
                self.assertEqual(actual[0][0], "error")
                self.assertEqual(actual[1], PROBABILITY_LINE)


class ScriptedRandom:
    """A stand-in for the module's `random`: hands out scripted spins, records calls."""

    def __init__(self, numbers):
        self.numbers = list(numbers)
        self.calls = []

    def randint(self, a, b):
        self.calls.append((a, b))
        if not self.numbers:
            raise LookupError("script ran out")
        return self.numbers.pop(0)


@contextlib.contextmanager
def random_attribute(module_value, reference_value):
    saved = Varnel.random, reference.random
    Varnel.random, reference.random = module_value, reference_value
    try:
        yield
    finally:
        Varnel.random, reference.random = saved


@contextlib.contextmanager
def replaced_code(function, code):
    # mock.patch cannot put __code__ back (it tries to delete it), so by hand.
    saved = function.__code__
    function.__code__ = code
    try:
        yield
    finally:
        function.__code__ = saved


class ReplacedGenerator(unittest.TestCase):
    def test_scripted_spins_are_used_one_per_spin(self):
        # Misses at steps 0-4, a hit at step 5 (pays 36 * 2), then misses to the end of the ladder.
        script = [0] * 5 + [8] + [0] * 30
        mine, theirs = ScriptedRandom(script), ScriptedRandom(script)
        with random_attribute(mine, theirs):
            result = Varnel.Varnel_Simulator(1, 100, 10, 10 ** 6)
            self.assertEqual(result, reference.Varnel_Simulator(1, 100, 10, 10 ** 6))
        self.assertIsNone(result)
        self.assertEqual(len(mine.calls), 6 + 27)
        self.assertEqual(set(mine.calls), {(0, 36)})
        self.assertEqual(mine.calls, theirs.calls)

    def test_spin_values_are_tested_as_list_membership(self):
        # 8.0 and Fraction(11) equal covered numbers; "8", True and 2**70 + 8 do not.
        for spins in [[8.0] * 3, [Fraction(11)] * 3, ["8"] * 27, [True] * 27, [2 ** 70 + 8] * 27,
                      [0, 0, 34, 0, 31] + [36] * 40, [-1] * 27]:
            for args in [(1, 100, 10, 1000), (0.5, 100, 10, 1000), (Fraction(1, 2), 100, 10, 1000)]:
                with self.subTest(spins=spins, args=args):
                    mine, theirs = ScriptedRandom(spins), ScriptedRandom(spins)
                    with random_attribute(mine, theirs):
                        expected = observe(reference.Varnel_Simulator, args)
                        actual = observe(Varnel.Varnel_Simulator, args)
                    self.assertEqual(actual, expected)
                    self.assertEqual(len(mine.calls), len(theirs.calls))

    def test_a_failing_randint_ends_the_run_with_its_error(self):
        mine, theirs = ScriptedRandom([0, 0]), ScriptedRandom([0, 0])
        with random_attribute(mine, theirs):
            expected = observe(reference.Varnel_Percentage, (1, 100, 10, 1000))
            actual = observe(Varnel.Varnel_Percentage, (1, 100, 10, 1000))
        self.assertEqual(actual, expected)
        self.assertEqual(actual[0], ("error", LookupError, "script ran out"))

    def test_replacements_anywhere_on_the_path_of_randint(self):
        """Every piece randint runs through, replaced: the replacement is called."""
        generator = random.randint.__self__
        patches = {
            "module randint": lambda: mock.patch.object(random, "randint",
                                                        lambda a, b: (a + b) // 2 + 1),
            "class randrange": lambda: mock.patch.object(random.Random, "randrange",
                                                         lambda self, a, b: 17),
            "class _randbelow": lambda: mock.patch.object(random.Random, "_randbelow",
                                                          lambda self, n: n - 1),
            "class getrandbits": lambda: mock.patch.object(random.Random, "getrandbits",
                                                           lambda self, k: 20, create=True),
            "instance _randbelow": lambda: mock.patch.object(generator, "_randbelow",
                                                             lambda n: 8, create=True),
            "randrange code": lambda: replaced_code(random.Random.randrange,
                                                    (lambda self, a, b=None, c=1: 31).__code__),
            "operator index": lambda: mock.patch.dict(random.Random.randrange.__globals__,
                                                      {"_index": lambda v: v + 8}),
        }
        for name, make_patch in patches.items():
            for args in [(1, 100, 10, 1000), (0.25, 100, 10, 1000)]:
                with self.subTest(name, args=args):
                    random.seed(8)
                    with make_patch():
                        expected = observe(reference.Varnel_Simulator, args)
                    random.seed(8)
                    with make_patch():
                        actual = observe(Varnel.Varnel_Simulator, args)
                    self.assertEqual(actual, expected)
        # Nothing left behind: the standard generator is native again and exact.
        expected, actual = side_by_side("Varnel_Percentage", (1, 100, 10, 100), 9)
        self.assertEqual(actual, expected)

    def test_other_generator_objects(self):
        """The module's `random` bound to another generator, or to a namespace."""
        makers = [lambda: random.Random(99),
                  lambda: types.SimpleNamespace(randint=random.Random(99).randint),
                  lambda: type("Seeded", (random.Random,), {})(99)]
        for make in makers:
            with self.subTest(make=make):
                mine, theirs = make(), make()
                with random_attribute(mine, theirs):
                    expected = observe(reference.Varnel_Percentage, (1, 100, 10, 100))[:2]
                    actual = observe(Varnel.Varnel_Percentage, (1, 100, 10, 100))[:2]
                self.assertEqual(actual, expected)
                owner = getattr(mine.randint, "__self__", mine)
                self.assertEqual(owner.getstate(), getattr(theirs.randint, "__self__", theirs).getstate())

    def test_generator_restored_in_the_middle_of_an_estimate(self):
        """Looked up at each spin: a replacement that puts the standard one back midway."""
        def make(target):
            calls = []

            def randint(a, b):
                calls.append(1)
                if len(calls) == 500:
                    target.random = random
                return random.randint(a, b)
            return types.SimpleNamespace(randint=randint)

        shown = []
        for target in (reference, Varnel):
            random.seed(12)
            target.random = make(target)
            try:
                shown.append(observe(target.Varnel_Percentage, (1, 100, 10, 100)))
            finally:
                target.random = random
        self.assertEqual(shown[1], shown[0])

    def test_replaced_round_is_called_exactly_as_in_the_reference(self):
        original = builtins.round
        for args in [(1, 100, 10, 100), (0.1, 20, 2.675, 10.005)]:
            counts = []
            for name in ("reference", "module"):
                calls = []

                def counting_round(x, n=None):
                    calls.append((type(x), n))
                    return original(x, n)
                random.seed(4)
                with mock.patch.object(builtins, "round", counting_round):
                    function = (reference if name == "reference" else Varnel).Varnel_Simulator
                    shown = observe(function, args)
                counts.append((shown, calls))
            with self.subTest(args=args):
                self.assertEqual(counts[1], counts[0])
                self.assertGreater(len(counts[0][1]), 4)


if __name__ == "__main__":
    unittest.main()
