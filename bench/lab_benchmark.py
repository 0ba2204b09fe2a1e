"""The cost of studying a setting over many sessions: varnel_lab's native table
on one thread and on every core, beside the same sessions played through
Varnel against the demo's Python table. The sessions must agree outcome for
outcome, whatever the threads, or the benchmark fails."""
import argparse
import os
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
    args = p.parse_args()
    sys.path.insert(0, args.modules)
    import varnel_lab

    s = SETTING

    def timed(threads):
        best, rows = float("inf"), None
        for _ in range(5):
            start = time.perf_counter()
            rows = varnel_lab.play_sessions(s["mode"], s["progression"], s["base_unit"], s["balance"], s["goal"],
                                            s["loss_limit"], s["table_max"], args.seed, args.sessions,
                                            threads=threads)
            best = min(best, time.perf_counter() - start)
        return best, rows

    one_thread, lab_one = timed(1)
    best, lab = timed(None)
    if lab != lab_one:
        sys.exit("varnel_lab's sessions differ between one thread and every core")
    spins = sum(row[4] for row in lab)

    n = min(args.varnel_sessions, args.sessions)
    rows, varnel_seconds = varnel_sessions.run(s, range(args.seed, args.seed + n), args.modules)
    if [(r[0], r[1], r[2], r[3], r[4]) for r in rows] != [(l[0], l[1], l[3], l[4], l[5]) for l in lab[:n]]:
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


if __name__ == "__main__":
    main()
