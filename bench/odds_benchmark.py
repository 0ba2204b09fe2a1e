"""The exact engine on a ladder of setting sizes: the solver by excursions beside
the general chain (the solver it replaced as the default) on the same setting,
each in a fresh interpreter so its peak memory is its own. Prints states, seconds,
ns a state, bytes a state (the growth of the process's peak memory over the
interpreter's own, shared by the states) and the whole process's peak, and fails
unless both give the same figures.

--grid: what a player gets, as exact_odds answers by default, over a table of
progressions x sizes (balance / base unit) x (goal, loss limit) as shares of the
balance: the method, seconds, states and peak memory of each, each in a fresh
interpreter stopped after --cell-seconds, and a last line with the share exact
within a second and the worst time to an answer."""
import argparse
import json
import os
import subprocess
import sys

RISING = [1.0, 2.0, 3.0, 4.0, 5.0, 6.0]
LADDER = [  # (progression, base unit, balance, goal, loss limit), no binding maximum
    (RISING, 1, 100, 20, 50),
    (RISING, 1, 200, 40, 100),
    (RISING, 1, 400, 80, 200),
    (RISING, 1, 1000, 200, 500),
    (RISING, 0.1, 100, 20, 50),
    (RISING, 1, 1000, 500, 1000),
    # Stakes that fall: a multiplier's states solved as one banded system.
    ([1.0, 3.0, 2.0, 6.0], 1, 100, 20, 50),
    ([1.0, 3.0, 2.0, 6.0], 1, 300, 60, 150),
    ([1.0, 2.0, 3.0, 2.0, 1.0], 1, 300, 60, 150),
    ([3.0, 1.0, 2.0], 1, 1000, 200, 500),
]
CHAIN_CAP = 5_000_000

GRID_PROGRESSIONS = ["1,2,3,4,5,6", "1,1,2,3,5,8", "1,2,4,8,16", "1,3,2,6", "1,2,3,2,1", "1"]
GRID_UNITS = [100, 300, 1000, 3000, 10000]
GRID_SHARES = [(0.2, 0.5), (0.1, 1.0)]  # (goal, loss limit) as shares of the balance

GRID_CELL = r'''
import json, resource, sys, time, varnel_lab
progression, units, goal, loss = json.loads(sys.argv[1])
start = time.perf_counter()
odds = varnel_lab.exact_odds("red", progression, 1, units, goal * units, loss * units, 10**9)
seconds = time.perf_counter() - start
method = odds["method"] if odds["method"] != "exact" else "exact " + odds["solver"]
print(json.dumps(dict(method=method, seconds=seconds, states=odds.get("states", odds.get("sessions", 0)),
                      peak=resource.getrusage(resource.RUSAGE_SELF).ru_maxrss * 1024)))
'''

MEASURE = r'''
import json, resource, sys, time, varnel_lab
(progression, *setting), general = json.loads(sys.argv[1]), sys.argv[2] == "1"
before = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
start = time.perf_counter()
odds = varnel_lab.exact_odds("ftw color", progression, *setting, 10**9, general=general, max_states=10**10,
                             mc_sessions=1, spins_law=False)
seconds = time.perf_counter() - start
grown = (resource.getrusage(resource.RUSAGE_SELF).ru_maxrss - before) * 1024
peak = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss * 1024
print(json.dumps(dict(method=odds["method"], states=odds.get("states", 0), seconds=seconds, bytes=grown, peak=peak,
                      p_goal=odds["p_goal"], expected_net=odds["expected_net"], bound=odds.get("states_bound", 0))))
'''


def measure(modules, setting, general):
    env = dict(os.environ, PYTHONPATH=modules)
    done = subprocess.run([sys.executable, "-c", MEASURE, json.dumps(setting), "1" if general else "0"],
                          capture_output=True, text=True, env=env, check=True)
    return json.loads(done.stdout)


def row(name, m):
    if m is None:
        return f"{name:>11}: not run (the setting has more states than the chain's {CHAIN_CAP:,}-state cap)"
    if m["method"] != "exact":
        return f"{name:>11}: not solved exactly"
    ns = m["seconds"] * 1e9 / max(m["states"], 1)
    per = m["bytes"] / max(m["states"], 1)
    return (f"{name:>11}: {m['states']:>12,} states  {m['seconds']:8.3f} s  {ns:7.1f} ns/state  "
            f"{per:8.1f} B/state  peak {m['peak'] / 2**20:6.1f} MB  (bound {m['bound']:.3g})")


def grid(modules, cell_seconds):
    env = dict(os.environ, PYTHONPATH=modules)
    print(f"{'progression':>12} {'units':>6} {'goal/loss':>9}  {'method':<17} {'seconds':>8} {'states':>14} "
          f"{'peak MB':>8}")
    exact_in_a_second = cells = 0
    worst = 0.0
    for progression in GRID_PROGRESSIONS:
        entries = [float(e) for e in progression.split(",")]
        for units in GRID_UNITS:
            for goal, loss in GRID_SHARES:
                cells += 1
                shares = f"{goal:.0%}/{loss:.0%}"
                try:
                    done = subprocess.run([sys.executable, "-c", GRID_CELL, json.dumps([entries, units, goal, loss])],
                                          capture_output=True, text=True, env=env, check=True, timeout=cell_seconds)
                except subprocess.TimeoutExpired:
                    worst = max(worst, float(cell_seconds))
                    print(f"{progression:>12} {units:>6} {shares:>9}  {'no answer':<17} {'>' + str(cell_seconds):>8}",
                          flush=True)
                    continue
                m = json.loads(done.stdout)
                worst = max(worst, m["seconds"])
                if m["method"].startswith("exact") and m["seconds"] <= 1:
                    exact_in_a_second += 1
                print(f"{progression:>12} {units:>6} {shares:>9}  {m['method']:<17} {m['seconds']:8.3f} "
                      f"{m['states']:>14,} {m['peak'] / 2**20:8.1f}", flush=True)
    worst_text = f"{worst:.1f} s" if worst < cell_seconds else f"over {cell_seconds} s"
    print(f"exact within 1 s: {exact_in_a_second} of {cells} ({exact_in_a_second / cells:.0%}); "
          f"worst time to an answer: {worst_text}")


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--modules", required=True)
    parser.add_argument("--grid", action="store_true", help="the coverage table instead of the ladder")
    parser.add_argument("--cell-seconds", type=int, default=60, help="--grid: a cell's time before it is stopped")
    args = parser.parse_args()
    if args.grid:
        grid(args.modules, args.cell_seconds)
        return 0
    failed = False
    for setting in LADDER:
        entries = ",".join(f"{e:g}" for e in setting[0])
        print(f"progression {entries}, base unit {setting[1]}, balance {setting[2]}, goal {setting[3]}, "
              f"loss limit {setting[4]}")
        new = measure(args.modules, setting, general=False)
        # The chain meets the same states as the excursions: past its cap it would only give up.
        old = measure(args.modules, setting, general=True) if new["states"] <= CHAIN_CAP else None
        print(row("excursions", new))
        print(row("chain", old))
        if old is not None and old["method"] == "exact":
            for key in ("p_goal", "expected_net"):
                if abs(new[key] - old[key]) > 1e-9 * max(1, abs(old[key])):
                    print(f"  DIFFERENT {key}: {new[key]!r} against {old[key]!r}")
                    failed = True
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
