"""Play the Varnel strategy against a simulated roulette table.

Patches a copy of the sample host page with Add_strategy_Varnel, saves the chosen
settings as the host's form would, plays one live session of Varnel_Strategy against
the simulated table in demo/sim_host (pauses compressed by a virtual clock), and prints
what the player's own strategy can be expected to do (demo/answers, worked out in a second
process meanwhile), then what happened in the session and the host's own estimate, named
for what it measures. With --sessions N it plays N sessions (seeds s, s+1, ...) and shows
how they ended. out/report.html shows the same answers in pictures; out/summary.json
holds them as data.
"""
import os
import sys

from demo import answers
from demo.render import report, text

from . import cli, host, records, sessions
from .cli import Failed, Refused
from .progress import Progress
from .worker import Crash, Refusal, Worker


def parts_for(args, lab):
    """The answers this run shows: the seeded path only for the seeded wheel."""
    skip = {"estimates"} if args.no_estimates else set()
    if args.spin_file:
        skip.add("path")
    if lab is None or args.no_exact:
        skip |= set(answers.PARTS) - answers.WITHOUT_LAB
    return [p for p in answers.PARTS if p not in skip]


def wait_for(worker):
    if worker is None:
        return {}
    shown = Progress("working out the answers")
    try:
        return worker.result(shown.update)
    finally:
        shown.close()


def single(mods, args, st, form):
    Drovane = mods[1]
    spins = None
    if args.spin_file:
        try:
            spins = Drovane.read_spin_file(args.spin_file)
        except OSError as e:
            raise Refused(f"--spin-file {args.spin_file}: cannot be read: {(e.strerror or str(e)).lower()}") from None
        except ValueError as e:
            raise Refused(f"--spin-file: {e}") from None
        if len(spins) <= Drovane.HISTORY:
            raise Refused(f"--spin-file {args.spin_file}: {len(spins)} numbers; needs more than "
                          f"{Drovane.HISTORY}: the first {Drovane.HISTORY} are the table's history, "
                          "the rest are played")
    line = sessions.SpinLine(args.trace, st["currency"])
    try:
        s = sessions.play_session(mods, args.out, st, form, st["seed"], spins, live_stats=True, on_result=line,
                                  say=print if args.trace else None, store=True, mail=True)
    finally:
        line.done()
    source = f"spins from {args.spin_file}" if spins else f"seed {st['seed']}"
    return {"session": s}, [dict(s)], source


def many(mods, args, st, form):
    lab, n = mods[3], args.sessions
    use_lab = lab is not None and not args.through_varnel
    if not use_lab and not args.through_varnel:
        print("varnel_lab is not built: every session is played through Varnel (slower)", file=sys.stderr)
    if use_lab:
        rows = sessions.lab_sessions(lab, st, st["seed"], n)
        # The first session once more through Varnel, for its balance chart and as a check.
        first = sessions.play_session(mods, args.out, st, form, st["seed"], live_stats=True)
    else:
        rows = sessions.through_varnel(mods, args.out, st, form, n, args.mail)
        first = rows[0]
    played = {**sessions.tally(rows, st), "played_by": "varnel_lab" if use_lab else "Varnel", "first_session": first}
    if use_lab:
        played["first_session_agrees"] = (rows[0]["outcome"] == first["outcome"] and rows[0]["spins"] == first["spins"]
                                          and round(rows[0]["final"], 2) == round(first["final"], 2))
    else:
        played["ledger_mismatches"] = sum(not r["ledger_agrees"] for r in rows)
        played["replay_mismatches"] = sum(bool(r["mismatch"]) for r in rows)
    by = "the native table of varnel_lab" if use_lab else "Varnel against the simulated table"
    return played, rows, f"{n:,} sessions, seeds {st['seed']} to {st['seed'] + n - 1}, played by {by}"


def run(argv):
    args = cli.parse_args(argv)
    args.out, args.modules = os.path.abspath(args.out), os.path.abspath(args.modules)
    if args.lab:
        from demo.lab import server
        return server.serve(args.modules, args.port)
    mods = host.load_modules(args.modules)
    st = cli.setting(args)
    records.prepare_out(args.out)
    page = host.patch_page(args.modules, args.out)
    form = host.settings_form(page, st["mode"], args.progression)
    parts = parts_for(args, mods[3])
    worker = Worker(args.modules, st, parts) if parts else None
    try:
        played, rows, source = (many if args.sessions else single)(mods, args, st, form)
        found = wait_for(worker)
    except mods[1].TableError as e:
        raise Refused(f"the simulated table refused: {e}") from None
    except Refusal as e:
        raise Refused(f"varnel_lab refused the settings: {e}") from None
    except Crash as e:
        raise Failed(f"working out the answers failed: {e}") from None
    finally:
        if worker:
            worker.stop()  # a run that ended early does not want the answers
    summary = {"setting": st, "odds": None, "estimates": None, "base_unit_odds": None, "base_units_left_out": [],
               "odds_left_out": "no_exact" if args.no_exact else None if mods[3] else "not_built",
               **found, **played}
    if args.sessions:
        exact = summary.get("risk", {}).get("distribution")
        summary["played_distribution"] = sessions.played_distribution(rows, exact and exact["edges"])
    lines = text.summary_lines(summary, source)
    records.write_sessions(os.path.join(args.out, "sessions.csv"), rows, st)
    with open(os.path.join(args.out, "report.html"), "w", encoding="utf-8") as f:
        f.write(report.page(summary))
    records.write_summary(os.path.join(args.out, "summary.json"), summary)
    lines += [""] + text.files(records.paths(args.out), args.sessions, args.mail)
    print("\n".join(line.rstrip() for line in lines))
    return 0


def main(argv=None):
    try:
        return run(argv)
    except Refused as e:
        print(f"demo/run: {e}", file=sys.stderr)
        return 2
    except Failed as e:
        print(f"demo/run: {e}", file=sys.stderr)
        return 1
    except BrokenPipeError:
        # The reader went away (| head): say so once, and keep the exit quiet.
        os.dup2(os.open(os.devnull, os.O_WRONLY), sys.stdout.fileno())
        print("demo/run: the output was closed before the end", file=sys.stderr)
        return 2
    except KeyboardInterrupt:
        print("\ndemo/run: interrupted", file=sys.stderr)
        return 130
    except OSError as e:
        print(f"demo/run: {e.filename or ''}: {e.strerror or e}", file=sys.stderr)
        return 2


if __name__ == "__main__":
    sys.exit(main())
