"""The cost of studying a setting over many sessions: varnel_lab's native table
on one thread and on every core, beside the same sessions played through
Varnel against the demo's Python table; and the cost of a spin on one thread
in the loop over whole cents beside the session's rules loop it replaced. The
sessions must agree outcome for outcome, whatever the threads and the loop,
or the benchmark fails."""
import argparse
import json
import os
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import varnel_sessions  # noqa: E402

SETTING = dict(mode="ftw color", progression=[1.0, 2.0, 3.0, 4.0, 5.0, 6.0], base_unit=1, balance=100, goal=20,
               loss_limit=50, table_max=1000)


def main():
    p = argparse.ArgumentParser(description=__doc__)
    p.add_argument("--modules", required=True, help="folder of the built modules")
    p.add_argument("--sessions", type=int, default=10_000, help="sessions on the native table")
    p.add_argument("--varnel-sessions", type=int, default=1_000,
                   help="sessions through Varnel and the Python table (about 4 ms each)")
    p.add_argument("--seed", type=int, default=1)
    p.add_argument("--native-bench", help="the native loops' benchmark program (bench/native)")
    p.add_argument("--loop-sessions", type=int, default=20_000, help="sessions for each native loop")
    args = p.parse_args()
    sys.path.insert(0, args.modules)
    import varnel_lab

    s = SETTING

    def timed(threads):
        best, columns = float("inf"), None
        for _ in range(5):
            start = time.perf_counter()
            columns = varnel_lab.play_sessions(s["mode"], s["progression"], s["base_unit"], s["balance"], s["goal"],
                                               s["loss_limit"], s["table_max"], args.seed, args.sessions,
                                               threads=threads)
            best = min(best, time.perf_counter() - start)
        return best, columns

    one_thread, lab_one = timed(1)
    best, lab = timed(None)
    if lab != lab_one:
        sys.exit("varnel_lab's sessions differ between one thread and every core")
    spins = sum(lab["spins"])

    n = min(args.varnel_sessions, args.sessions)
    rows, varnel_seconds = varnel_sessions.run(s, range(args.seed, args.seed + n), args.modules)
    outcome = lab["outcome_labels"]
    if [(r[0], r[1], r[2], r[3], r[4]) for r in rows] != [
            (lab["seed"][i], outcome[lab["outcome"][i]], lab["final_balance"][i], lab["spins"][i],
             lab["max_drawdown"][i]) for i in range(n)]:
        sys.exit("varnel_lab and Varnel disagree on these sessions")

    per_lab = best / args.sessions
    per_varnel = varnel_seconds / n
    print(f"setting: {s['mode']}, progression 1..6, base unit 1, balance 100, goal 20, loss limit 50")
    print(f"{'engine':<42} {'sessions':>9} {'seconds':>9} {'µs/session':>11} {'ns/spin':>8}")
    print(f"{'varnel_lab, one thread (best of 5)':<42} {args.sessions:>9,} {one_thread:>9.3f} "
          f"{one_thread / args.sessions * 1e6:>11.1f} {one_thread / spins * 1e9:>8.1f}")
    cores = f"varnel_lab, {os.cpu_count()} cores (best of 5)"
    print(f"{cores:<42} {args.sessions:>9,} {best:>9.3f} {per_lab * 1e6:>11.1f} {best / spins * 1e9:>8.1f}")
    print(f"{'Varnel + Python table':<42} {n:>9,} {varnel_seconds:>9.3f} {per_varnel * 1e6:>11.1f}")
    print(f"every core is {one_thread / best:.2f}x as fast as one thread, with identical sessions")
    print(f"identical outcomes, balances, spins and drawdowns for the first {n:,} sessions; "
          f"varnel_lab is {per_varnel / per_lab:,.0f}x faster "
          f"({args.sessions:,} sessions through Varnel would take about {per_varnel * args.sessions:.0f} s)")
    if args.native_bench:
        loops(args.native_bench, s, args.loop_sessions)


def loops(program, s, sessions):
    """A spin on one thread, in the loop over cents and in the rules loop, on the same sessions."""
    command = [program, str(sessions), s["mode"], *(str(s[k]) for k in ("base_unit", "balance", "goal",
                                                                         "loss_limit", "table_max"))]
    proc = subprocess.run(command + [str(e) for e in s["progression"]], capture_output=True, text=True, check=False)
    if proc.returncode != 0:
        sys.exit(f"the native loops' benchmark failed: {proc.stderr.strip()}")
    figures = json.loads(proc.stdout)
    spins = figures["spins"]
    print(f"\none thread, {figures['sessions']:,} sessions, {spins:,} spins (best of 5; CPU time is what a "
          f"loaded machine cannot inflate)")
    print(f"{'session loop':<42} {'wall ns/spin':>13} {'CPU ns/spin':>12}")
    for name, key in (("rules loop (floats, before)", "rules"), ("loop over whole cents (now)", "cents")):
        print(f"{name:<42} {figures[key]['wall'] / spins * 1e9:>13.1f} {figures[key]['cpu'] / spins * 1e9:>12.1f}")
    print(f"identical sessions; the loop over cents is {figures['rules']['cpu'] / figures['cents']['cpu']:.1f}x "
          f"as fast in CPU time")


if __name__ == "__main__":
    main()
