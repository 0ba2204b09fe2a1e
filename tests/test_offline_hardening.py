"""The offline estimates against what Python code around them may do: names
read as the module's own code reads them, round replaced in the middle of a
run, interrupts during the native runs, and values of the wrong type."""
import builtins
import contextlib
import io
import json
import os
import random
import signal
import subprocess
import sys
import textwrap
import time
import types
import unittest

import Varnel
from bench import reference
from helpers import DOUBLES, MODULE_DIR, observe

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
PROBABILITY_LINE = "Please wait while calculating the probability ...\n"
OPTIMAL_LINE = "Please wait while calculating the optimal base unit ...\n"
ORIGINAL_ROUND = builtins.round


@contextlib.contextmanager
def globals_of_both(**values):
    """The same module globals set on the module and on the reference."""
    saved = {}
    for target in (Varnel, reference):
        for name, value in values.items():
            saved[target, name] = target.__dict__.get(name, observe)
            setattr(target, name, value)
    try:
        yield
    finally:
        for (target, name), value in saved.items():
            if value is observe:
                delattr(target, name)
            else:
                setattr(target, name, value)


def both(name, args, seed=6):
    shown = []
    for target in (reference, Varnel):
        random.seed(seed)
        shown.append(observe(getattr(target, name), args))
    return shown


class UnitsHost:
    def __init__(self, units):
        self.units = units

    def get_base_units(self, casino, table, currency):
        return self.units


def off_by_a_cent(x, n=None):
    return ORIGINAL_ROUND(x, n) - 0.01


class NamesAsTheModuleSeesThem(unittest.TestCase):
    def test_module_attributes_shadow_the_builtins(self):
        calls = []

        def recording_print(*args):
            calls.append(args)

        host = UnitsHost([0.5, 1, 2])
        cases = [("round", off_by_a_cent, "Varnel_Simulator", (1, 100, 10, 100)),
                 ("round", off_by_a_cent, "Varnel_Simulator", (0.25, 100, 10.5, 100)),
                 ("round", off_by_a_cent, "Varnel_Percentage", (1, 100, 10, 100)),
                 ("max", min, "Varnel_Optimal_Base_Unit", ("c", "t", "u", 20, 4, 20)),
                 ("print", recording_print, "Varnel_Percentage", (0.5, 20, 4, 20)),
                 ("print", recording_print, "Varnel_Optimal_Base_Unit", ("c", "t", "u", 20, 4, 20))]
        for name, value, function, args in cases:
            with self.subTest(name=name, function=function, args=args):
                calls.clear()
                with globals_of_both(Drovane=host, **{name: value}):
                    expected, actual = both(function, args)
                self.assertEqual(actual, expected)
                if name == "print":
                    self.assertEqual(actual[1], "")
                    self.assertEqual(len(calls), 2)
                    self.assertEqual(calls[0], calls[1])
        # Without the shadowing attribute the builtin is back, at the native speed's exactness.
        expected, actual = both("Varnel_Percentage", (1, 100, 10, 100))
        self.assertEqual(actual, expected)

    def test_a_callers_own_builtins_change_nothing(self):
        """Code run by exec with its own __builtins__ (no print, a wrong round,
        no max) calls the entry points: they still use the interpreter's."""
        host = UnitsHost([0.5, 1, 2])
        cases = [("Varnel_Simulator", (0.25, 100, 10.5, 100), ""),
                 ("Varnel_Percentage", (0.1, 20, 2.675, 10.005), PROBABILITY_LINE),
                 ("Varnel_Optimal_Base_Unit", ("c", "t", "u", 20, 4, 20), OPTIMAL_LINE)]
        with globals_of_both(Drovane=host):
            for function, args, line in cases:
                with self.subTest(function=function):
                    random.seed(3)
                    expected = observe(getattr(reference, function), args)
                    own = {"round": off_by_a_cent, "max": min}
                    scope = {"__builtins__": own, "call": getattr(Varnel, function), "args": args}
                    random.seed(3)
                    out = io.StringIO()
                    with contextlib.redirect_stdout(out):
                        exec("result = call(*args)", scope)
                    self.assertEqual((("result", repr(scope["result"])), out.getvalue(), random.getstate()),
                                     expected)
                    self.assertEqual(out.getvalue(), line)


def spin_then_replace(target, after, install, calls):
    """A module `random` whose randint installs a replacement after `after` spins."""
    def randint(a, b):
        calls.append(1)
        if len(calls) == after:
            install()
        return random.randint(a, b)
    return types.SimpleNamespace(randint=randint)


class RoundReplacedDuringARun(unittest.TestCase):
    def test_the_next_step_uses_the_new_round(self):
        """randint replaces round after some spins: from there on the run
        rounds as plain Python would, also in the later runs of an estimate."""
        rounds = {"ruinous": lambda x, n=None: ORIGINAL_ROUND(x, n) - 1000,
                  "a cent off": off_by_a_cent}
        cases = [("Varnel_Simulator", (1, 1000, 100, 1000), 5),
                 ("Varnel_Simulator", (0.25, 500, 100, 500), 5),
                 ("Varnel_Simulator", (1, 1000, 100, 1000), 1),
                 ("Varnel_Percentage", (1, 100, 10, 100), 40),
                 ("Varnel_Percentage", (0.5, 100, 10.5, 100), 300)]
        for where in ("builtins", "module"):
            for label, new_round in rounds.items():
                for function, args, after in cases:
                    with self.subTest(where=where, round=label, function=function, args=args, after=after):
                        shown, counts = [], []
                        for target in (reference, Varnel):
                            calls = []
                            owner = builtins if where == "builtins" else target

                            def install(owner=owner):
                                owner.round = new_round
                            random.seed(21)
                            target.random = spin_then_replace(target, after, install, calls)
                            try:
                                shown.append(observe(getattr(target, function), args))
                            finally:
                                target.random = random
                                builtins.round = ORIGINAL_ROUND
                                target.__dict__.pop("round", None)
                            counts.append(len(calls))
                        self.assertEqual(shown[1], shown[0])
                        self.assertEqual(counts[1], counts[0])
                        self.assertGreaterEqual(counts[0], after)

    def test_the_named_fault(self):
        # A round that adds 1000 to every amount from the fifth spin on: plain
        # Python ends this run one spin later with "no"; native arithmetic used
        # to go on with the builtin's rounding.
        outcomes = []
        for target in (reference, Varnel):
            calls = []
            random.seed(2024)
            target.random = spin_then_replace(
                target, 5, lambda: setattr(builtins, "round", lambda x, n=None: ORIGINAL_ROUND(x, n) + 1000), calls)
            try:
                outcomes.append((target.Varnel_Simulator(1, 1000, 100, 1000), len(calls)))
            finally:
                target.random = random
                builtins.round = ORIGINAL_ROUND
        self.assertEqual(outcomes, [("no", 6), ("no", 6)])


def child_code(*pieces):
    return "\n".join(textwrap.dedent(piece) for piece in pieces)


def child_env():
    return dict(os.environ, PYTHONPATH=os.pathsep.join([MODULE_DIR, DOUBLES, ROOT]))


def run_child(*pieces):
    return subprocess.run([sys.executable, "-c", child_code(*pieces)], capture_output=True, text=True,
                          env=child_env(), timeout=300)


# In a child: the generator state after the interrupt is the state after some
# number of randint(0, 36) draws from the seed.
STATE_CHECK = """
    import random

    def temper(y):
        y ^= y >> 11
        y ^= (y << 7) & 0x9d2c5680
        y ^= (y << 15) & 0xefc60000
        return y ^ (y >> 18)

    def drawn_from(seed, state):
        version, internal, gauss = state
        words, index = internal[:624], internal[624]
        whole = sum(temper(w) << (32 * i) for i, w in enumerate(words))
        r = random.Random(seed)
        if r.getstate() == state:
            return "no draw"
        for generation in range(10 ** 6):  # the words of some later state of the seed
            if r.getrandbits(32 * 624) == whole:
                break
        else:
            return "words never reached"
        r.setstate((version, tuple(words) + (0,), gauss))
        while r.getstate()[1][624] < index:
            r.randint(0, 36)
        return "exact" if r.getstate() == state else "between draws"
"""

SETUP = """
    import json, random, signal, sys, time, types
    import Varnel

    class Host:
        def get_base_units(self, casino, table, currency):
            return [0.01] * 30
    Varnel.Drovane = Host()
    CALLS = {
        "percentage": lambda: Varnel.Varnel_Percentage(1, 10 ** 7, 10 ** 7, 10 ** 7),
        "optimal": lambda: Varnel.Varnel_Optimal_Base_Unit("c", "t", "u", 1000, 100, 1000),
    }
"""


class Interrupts(unittest.TestCase):
    def test_an_error_from_a_signal_handler_stops_the_run(self):
        # The alarm counts the child's own processor time (a run of percentage takes about 0.12 s
        # of it, optimal seconds), so a loaded machine changes neither where in the run it comes
        # nor how late it seems.
        for call, delay in [("percentage", 0.02), ("optimal", 0.2)]:
            with self.subTest(call=call):
                done = run_child(SETUP, STATE_CHECK, f"""
                    class Stop(Exception):
                        pass

                    def handler(signum, frame):
                        raise Stop("time is up")
                    signal.signal(signal.SIGPROF, handler)
                    random.seed(77)
                    start = random.getstate()
                    due = time.process_time() + {delay}
                    signal.setitimer(signal.ITIMER_PROF, {delay})
                    try:
                        CALLS[{call!r}]()
                        outcome = "returned"
                    except Stop as error:
                        outcome = str(error)
                    late = time.process_time() - due
                    after = random.getstate()
                    print(json.dumps([outcome, late, after != start, drawn_from(77, after)]))
                """)
                self.assertEqual(done.returncode, 0, done.stderr)
                outcome, late, moved, drawn = json.loads(done.stdout.splitlines()[-1])
                print(f"{call}: stopped {late * 1000:.1f} ms of processor time after the alarm was due")
                self.assertEqual(outcome, "time is up")
                self.assertLess(late, 0.1)  # the timer's own tick makes it up to 20 ms either way
                self.assertTrue(moved)
                self.assertEqual(drawn, "exact")

    def test_sigint_raises_keyboard_interrupt_soon(self):
        child = subprocess.Popen(
            [sys.executable, "-c", child_code(SETUP, STATE_CHECK, """
                random.seed(78)
                start = random.getstate()
                print("ready", flush=True)
                try:
                    CALLS["optimal"]()
                    outcome = "returned"
                except KeyboardInterrupt:
                    outcome = "interrupted"
                stopped = time.monotonic()
                after = random.getstate()
                print(json.dumps([outcome, stopped, after != start, drawn_from(78, after)]))
            """)],
            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, env=child_env())
        try:
            self.assertEqual(child.stdout.readline().strip(), "ready")
            time.sleep(0.2)
            child.send_signal(signal.SIGINT)
            sent = time.monotonic()  # the same system-wide clock as the child's
            out, err = child.communicate(timeout=120)
        finally:
            child.kill()
            child.wait()
        self.assertEqual(child.returncode, 0, err)
        outcome, stopped, moved, drawn = json.loads(out.splitlines()[-1])
        print(f"stopped {(stopped - sent) * 1000:.0f} ms after Ctrl-C")
        self.assertEqual(outcome, "interrupted")
        self.assertLess(stopped - sent, 0.25)  # up to 32 ms seen at load 17, most of it waiting for a core
        self.assertTrue(moved)
        self.assertEqual(drawn, "exact")

    def test_a_handler_that_replaces_round_or_randint_is_followed(self):
        """A handler runs Python code between batches: what it replaces is
        called from the next spin on (here it refuses, which ends the call)."""
        for replaced in ("round", "randint"):
            with self.subTest(replaced=replaced):
                done = run_child(SETUP, f"""
                    import builtins

                    class Replaced(Exception):
                        pass

                    def refuse(*args):
                        raise Replaced({replaced!r})

                    def handler(signum, frame):
                        if {replaced!r} == "round":
                            builtins.round = refuse
                        else:
                            Varnel.random = types.SimpleNamespace(randint=refuse)
                    signal.signal(signal.SIGALRM, handler)
                    signal.setitimer(signal.ITIMER_REAL, 0.2)
                    try:
                        CALLS["optimal"]()
                        outcome = "returned"
                    except Replaced as error:
                        outcome = str(error)
                    print(json.dumps(outcome))
                """)
                self.assertEqual(done.returncode, 0, done.stderr)
                self.assertEqual(json.loads(done.stdout.splitlines()[-1]), replaced)


class ValuesOfTheWrongType(unittest.TestCase):
    """Whatever Python code hands the module (a replaced randint's result, a
    generator class that only looks standard, base units, a replaced max)
    gets the error or answer plain Python gives; each in a child, as a wrong
    read of an object could take the interpreter down."""

    def check_in_child(self, *body):
        done = run_child("""
            import contextlib, io, json, random, types
            import Varnel
            from bench import reference

            def observe(function, *args):
                random.seed(4)
                with contextlib.redirect_stdout(io.StringIO()):
                    try:
                        return ["result", repr(function(*args)), hash(random.getstate())]
                    except Exception as error:
                        return ["error", type(error).__name__, str(error)]

            def both(name, *args):
                return [observe(getattr(reference, name), *args), observe(getattr(Varnel, name), *args)]
        """, *body)
        self.assertEqual(done.returncode, 0, done.stderr)
        expected, actual = json.loads(done.stdout.splitlines()[-1])
        self.assertEqual(actual, expected)
        return actual

    def test_spins_of_any_type(self):
        spins = {"str": "'8'", "None": "None", "nan": "float('nan')", "huge": "2 ** 200 + 8",
                 "bytes": "b'8'", "raising eq": "Raising()", "list": "[8]"}
        for name, spin in spins.items():
            with self.subTest(name):
                self.check_in_child(f"""
                    class Raising:
                        def __eq__(self, other):
                            raise ArithmeticError("no comparing")
                    spin = {spin}
                    for target in (Varnel, reference):
                        target.random = types.SimpleNamespace(randint=lambda a, b: spin)
                    print(json.dumps(both("Varnel_Percentage", 1, 100, 10, 100)))
                """)

    def test_a_generator_class_that_only_looks_standard(self):
        """Named Random, over a base named _random.Random, with methods of
        the standard names: never taken for the standard generator."""
        fakes = {
            "fake base": """
                Base = type("_random.Random", (), {"getrandbits": int.bit_length, "getstate": int.bit_length,
                                                   "setstate": int.bit_length})
                Random = type("Random", (Base,), {})
            """,
            "real base, own methods": """
                import _random
                Random = type("Random", (_random.Random,), {})
            """,
        }
        for name, make in fakes.items():
            with self.subTest(name):
                self.check_in_child(make, """
                    def randint(self, a, b):
                        return 8
                    def randrange(self, start, stop=None, step=1):
                        return 8
                    def _randbelow_with_getrandbits(self, n):
                        return 8
                    for f in (randint, randrange, _randbelow_with_getrandbits):
                        f.__module__ = "random"
                        f.__qualname__ = "Random." + f.__name__
                    Random.randint, Random.randrange, Random._randbelow = (
                        randint, randrange, _randbelow_with_getrandbits)
                    fake = types.ModuleType("random")
                    fake.randint = Random().randint
                    for target in (Varnel, reference):
                        target.random = fake
                    first = both("Varnel_Percentage", 1, 100, 10, 100)
                    # The real generator afterwards is still drawn natively and exactly.
                    for target in (Varnel, reference):
                        target.random = random
                    second = both("Varnel_Percentage", 1, 100, 10, 100)
                    print(json.dumps([[first[0], second[0]], [first[1], second[1]]]))
                """)

    def test_base_units_and_max_of_any_type(self):
        cases = {
            "units not indexable": "host_units = lambda: iter([1, 2])",
            "units of str": "host_units = ['1', '2']",
            "unit comparing to a non-bool": """
                class Odd(float):
                    def __le__(self, other):
                        return NotABool()
                class NotABool:
                    def __bool__(self):
                        raise ValueError("no truth")
                host_units = [Odd(1)]
            """,
            "max returning a str": "host_units = [1, 2]\nmax_value = lambda values: 'best'",
            "max returning a tuple": "host_units = [1, 2]\nmax_value = lambda values: (1, 2)",
        }
        for name, setup in cases.items():
            with self.subTest(name):
                self.check_in_child(setup, """
                    class Host:
                        def get_base_units(self, casino, table, currency):
                            return host_units() if callable(host_units) else host_units
                    for target in (Varnel, reference):
                        target.Drovane = Host()
                        if "max_value" in globals():
                            target.max = max_value
                    print(json.dumps(both("Varnel_Optimal_Base_Unit", "c", "t", "u", 20, 4, 20)))
                """)


if __name__ == "__main__":
    unittest.main()
