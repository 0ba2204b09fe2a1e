"""The offline estimates timed in one process: the plain-Python reference beside
the module, on the same cases from the same seed. Both must give the same result
and leave the shared generator in the same state, or the run fails."""
import argparse
import contextlib
import io
import os
import random
import sys
import time
import types

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


class UnitsHost:
    """The host's base units for a table, as a double of its get_base_units."""

    def __init__(self, units):
        self.units = units

    def get_base_units(self, casino, table, currency):
        return list(self.units)


CASES = [
    ("Varnel_Percentage(1, 1000, 100, 1000)", "Varnel_Percentage", (1, 1000, 100, 1000)),
    ("Varnel_Percentage(0.25, 500, 100, 500)", "Varnel_Percentage", (0.25, 500, 100, 500)),
    ("Varnel_Optimal_Base_Unit, 5 base units", "Varnel_Optimal_Base_Unit",
     ("Bench casino", "Table 1", "EUR", 500, 100, 500)),
]
BASE_UNITS = [0.1, 0.25, 0.5, 1, 2.5]


def timed(function, args, seed):
    random.seed(seed)
    with contextlib.redirect_stdout(io.StringIO()):
        start = time.perf_counter()
        result = function(*args)
        elapsed = time.perf_counter() - start
    return result, random.getstate(), elapsed


def spins(varnel, name, args, seed):
    """Spins one call draws, counted through a replaced generator (not timed)."""
    count = 0

    def randint(a, b):
        nonlocal count
        count += 1
        return random.randint(a, b)

    saved = varnel.random
    varnel.random = types.SimpleNamespace(randint=randint)
    try:
        timed(getattr(varnel, name), args, seed)
    finally:
        varnel.random = saved
    return count


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--modules", default=os.path.join(ROOT, "build", "modules"),
                        help="folder of the built modules (default: build/modules)")
    parser.add_argument("--seed", type=int, default=2024, help="seed of both runs (default: %(default)s)")
    parser.add_argument("--repeat", type=int, default=5,
                        help="runs of the module per case, the best counted (default: %(default)s)")
    options = parser.parse_args(argv)
    # The module imports the host's modules; the demo's simulated table stands in.
    sys.path[:0] = [options.modules, os.path.join(ROOT, "demo", "sim_host"), ROOT]
    import Varnel
    from bench import reference

    host = UnitsHost(BASE_UNITS)
    Varnel.Drovane = reference.Drovane = host

    print(f"seed {options.seed}; base units of the optimiser case: {BASE_UNITS}; "
          f"module: best of {options.repeat} runs")
    header = f"{'case':42} {'reference s':>12} {'module s':>10} {'ratio':>8} {'ref ns/spin':>12} {'mod ns/spin':>12} {'spins':>11}"
    print(header)
    print("-" * len(header))
    failed = False
    for label, name, args in CASES:
        expected, expected_state, reference_s = timed(getattr(reference, name), args, options.seed)
        # The module's runs are short enough to be noisy: the best of a few.
        runs = [timed(getattr(Varnel, name), args, options.seed) for _ in range(options.repeat)]
        actual, actual_state, module_s = min(runs, key=lambda run: run[2])
        count = spins(Varnel, name, args, options.seed)
        print(f"{label:42} {reference_s:12.3f} {module_s:10.4f} {reference_s / module_s:7.1f}x "
              f"{reference_s / count * 1e9:12.1f} {module_s / count * 1e9:12.2f} {count:11,}")
        if any(run[:2] != (expected, expected_state) for run in runs):
            failed = True
            print(f"  MISMATCH: reference gave {expected!r}, module gave {actual!r}"
                  f"{'' if actual_state == expected_state else ', generator states differ'}")
        else:
            print(f"  both: {actual!r}, generator left in the same state")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
