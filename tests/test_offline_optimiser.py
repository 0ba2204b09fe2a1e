"""The base-unit choice, held to the plain-Python reference: same pick and
percentage from the same seed, same generator state, only its own wait line."""
import contextlib
import io
import random
import types
import unittest

import Varnel
from bench import reference
from helpers import observe

OPTIMAL_LINE = "Please wait while calculating the optimal base unit ...\n"


class UnitsHost:
    """Answers get_base_units with a fixed value and records what it was asked."""

    def __init__(self, units, error=None):
        self.units, self.error, self.asked = units, error, []

    def get_base_units(self, casino, table, currency):
        self.asked.append((casino, table, currency))
        if self.error is not None:
            raise self.error
        return self.units() if callable(self.units) else self.units


@contextlib.contextmanager
def hosts(mine, theirs):
    saved = getattr(Varnel, "Drovane", None), reference.Drovane
    Varnel.Drovane, reference.Drovane = mine, theirs
    try:
        yield
    finally:
        Varnel.Drovane, reference.Drovane = saved


def side_by_side(units, money, seed=7, error=None):
    mine, theirs = UnitsHost(units, error), UnitsHost(units, error)
    args = ("Casino A", "Table 3", "EUR") + money
    with hosts(mine, theirs):
        random.seed(seed)
        expected = observe(reference.Varnel_Optimal_Base_Unit, args)
        random.seed(seed)
        actual = observe(Varnel.Varnel_Optimal_Base_Unit, args)
    return expected, actual, mine.asked


class OptimalBaseUnit(unittest.TestCase):
    def test_picks_as_the_reference_does(self):
        cases = [([0.1, 0.25, 0.5, 1, 2], (20, 4, 20)),
                 ([1, 2, 5], (40, 5, 30)),
                 ((0.5, 1), (20.5, 3.335, 20)),          # a tuple of units, float money
                 ([1, 1], (20, 4, 20)),                  # a tie goes to the first
                 ([30, 1, 40], (20, 4, 20))]             # ineligible units score 0.0
        for units, money in cases:
            with self.subTest(units=units, money=money):
                expected, actual, asked = side_by_side(units, money)
                self.assertEqual(actual, expected)
                self.assertEqual(actual[0][0], "result")
                self.assertEqual(actual[1], OPTIMAL_LINE)
                self.assertEqual(asked, [("Casino A", "Table 3", "EUR")])

    def test_no_eligible_unit_costs_no_run(self):
        random.seed(5)
        before = random.getstate()
        expected, actual, _ = side_by_side([50, 30], (20, 4, 20), seed=5)
        self.assertEqual(actual, expected)
        self.assertEqual(actual[0], ("result", "(50, 0.0)"))
        self.assertEqual(actual[2], before)

    def test_failures_after_the_wait_line(self):
        cases = {"empty list": ([], None),
                 "generator": (lambda: (u for u in [1, 2]), None),
                 "host error": ([1], ConnectionError("table closed")),
                 "unit not comparable": (["1"], None)}
        for name, (units, error) in cases.items():
            with self.subTest(name):
                expected, actual, _ = side_by_side(units, (20, 4, 20), error=error)
                self.assertEqual(actual, expected)
                self.assertEqual(actual[0][0], "error")
                self.assertEqual(actual[1], OPTIMAL_LINE)
        self.assertEqual(side_by_side([], (20, 4, 20))[1][0][1], ValueError)

    def test_host_looked_up_at_each_call(self):
        first, second = UnitsHost([40]), UnitsHost([50])
        with hosts(first, None):
            with contextlib.redirect_stdout(io.StringIO()):
                Varnel.Varnel_Optimal_Base_Unit("c", "t", "u", 20, 4, 20)
                Varnel.Drovane = second
                Varnel.Varnel_Optimal_Base_Unit("c", "t", "u", 20, 4, 20)
        self.assertEqual((len(first.asked), len(second.asked)), (1, 1))

    def test_host_without_the_operation(self):
        with hosts(types.SimpleNamespace(), None):
            with contextlib.redirect_stdout(io.StringIO()):
                with self.assertRaises(AttributeError):
                    Varnel.Varnel_Optimal_Base_Unit("c", "t", "u", 20, 4, 20)


if __name__ == "__main__":
    unittest.main()
