"""The exact engine on a ladder of setting sizes: the solver by excursions beside
the general chain (the solver it replaced as the default) on the same setting,
each in a fresh interpreter so its peak memory is its own. Prints states, seconds,
ns a state, bytes a state (the growth of the process's peak memory over the
interpreter's own, shared by the states) and the whole process's peak, and fails
unless both give the same figures."""
import argparse
import json
import os
import subprocess
import sys

LADDER = [  # (base unit, balance, goal, loss limit), progression 1..6, no binding maximum
    (1, 100, 20, 50),
    (1, 200, 40, 100),
    (1, 400, 80, 200),
    (1, 1000, 200, 500),
    (0.1, 100, 20, 50),
    (1, 1000, 500, 1000),
]
CHAIN_CAP = 5_000_000

MEASURE = r'''
import json, resource, sys, time, varnel_lab
setting, general = json.loads(sys.argv[1]), sys.argv[2] == "1"
before = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
start = time.perf_counter()
odds = varnel_lab.exact_odds("ftw color", [1.0, 2.0, 3.0, 4.0, 5.0, 6.0], *setting, 10**9, general=general,
                             max_states=10**10, mc_sessions=1)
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
        return f"{name:>11}: not run (its bound passes the chain's {CHAIN_CAP:,}-state cap)"
    if m["method"] != "exact":
        return f"{name:>11}: not solved exactly"
    ns = m["seconds"] * 1e9 / max(m["states"], 1)
    per = m["bytes"] / max(m["states"], 1)
    return (f"{name:>11}: {m['states']:>12,} states  {m['seconds']:8.3f} s  {ns:7.1f} ns/state  "
            f"{per:8.1f} B/state  peak {m['peak'] / 2**20:6.1f} MB  (bound {m['bound']:.3g})")


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--modules", required=True)
    args = parser.parse_args()
    failed = False
    for setting in LADDER:
        print(f"progression 1..6, base unit {setting[0]}, balance {setting[1]}, goal {setting[2]}, "
              f"loss limit {setting[3]}")
        new = measure(args.modules, setting, general=False)
        old = measure(args.modules, setting, general=True) if new["bound"] <= CHAIN_CAP else None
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
