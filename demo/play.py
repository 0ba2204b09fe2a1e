"""Play the Varnel strategy against a simulated roulette table.

Patches a copy of the sample host page with Add_strategy_Varnel, saves the chosen
settings as the host's form would, plays one live session of Varnel_Strategy against
the simulated table in demo/sim_host (pauses compressed by a virtual clock), and prints
what happened, why it stopped and what the strategy can be expected to do, with the
host's own estimates named for what they measure. With --sessions N it plays N sessions
(seeds s, s+1, ...) and prints how they ended. out/report.html shows it in pictures.
"""
import argparse
import contextlib
import csv
import html.parser
import json
import math
import os
import random
import shutil
import statistics
import subprocess
import sys
import threading
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
DEMO = os.path.join(ROOT, "demo")
SIM_HOST = os.path.join(DEMO, "sim_host")
sys.path.insert(0, SIM_HOST)  # the simulated host comes first: no other Drovane may win

import figures  # noqa: E402
import report  # noqa: E402
import stops  # noqa: E402

with open(os.path.join(DEMO, "tables.json"), encoding="utf-8") as f:
    TABLES = json.load(f)
LABELS = stops.LABELS
# What the demo writes into its output folder; only these are cleared at the start.
OUTPUTS = ["sessions.csv", "report.html", "summary.json", "balance.svg", "balance.txt", "host_records.csv",
           "outbox.txt", "host_page", "appdata"]
PLAYER = "player@example.com"
VERSION = "demo"
MAX_AMOUNT = 1_000_000  # far above any table maximum; larger is a typing slip
MAX_SESSIONS = 1_000_000
MAX_SEED = 10 ** 9
CHUNK = 500  # sessions per call of the analysis module, so the progress bar moves
ESTIMATE_RUNS = 10000  # runs behind each of the host's percentages
CSV_FIELDS = ["seed", "casino", "table", "currency", "mode", "progression", "base_unit", "balance", "goal",
              "loss_limit", "outcome", "stop_reason", "spins", "final_balance", "net_result", "max_drawdown"]


class Refused(Exception):
    """Input the demo cannot play: one line for the user, exit code 2."""


class Failed(Exception):
    """Something of the demo's own went wrong: one line, exit code 1."""


class Parser(argparse.ArgumentParser):
    def error(self, message):
        raise Refused(message)


def amount(text):
    """A money amount as typed: 100 stays an exact int, 0.5 is a float; whole cents only."""
    try:
        value = int(text)
    except ValueError:
        try:
            value = float(text)
        except ValueError:
            raise argparse.ArgumentTypeError(f"{text!r} is not an amount") from None
    if not math.isfinite(value):
        raise argparse.ArgumentTypeError(f"{text!r} is not a finite amount")
    if value < 0 or value > MAX_AMOUNT:
        raise argparse.ArgumentTypeError(f"{text!r} is not an amount from 0 to {MAX_AMOUNT:,}")
    if round(value, 2) != value:
        raise argparse.ArgumentTypeError(f"{text!r} has more than two decimals: the table counts whole cents")
    return value


def bounded_int(low, high):
    def parse(text):
        try:
            value = int(text)
        except ValueError:
            raise argparse.ArgumentTypeError(f"{text!r} is not a whole number") from None
        if not low <= value <= high:
            raise argparse.ArgumentTypeError(f"{text!r} is not from {low:,} to {high:,}")
        return value
    return parse


def parse_args(argv):
    p = Parser(
        prog="demo/run", description=__doc__.split("\n\n")[0],
        epilog="A spin file is plain text or CSV of numbers 0 to 36 (# starts a comment). "
               "Its first 13 numbers are the table's history before the session; the rest "
               "are played in order (the first of them while the strategy reads the table, "
               "before its first stake), and the session ends early if they run out.")
    p.add_argument("--mode", default="ftw color",
                   help="red, black, even, odd, low, high, ftw color, ftw parity or ftw range (default: %(default)s)")
    p.add_argument("--progression", default="1,2,3,4,5,6",
                   help="unit multiples, as typed into the host's form (default: %(default)s)")
    p.add_argument("--balance", type=amount, default=100, help="start balance (default: %(default)s)")
    p.add_argument("--goal", type=amount, default=20, help="profit to stop at (default: %(default)s)")
    p.add_argument("--loss-limit", type=amount, default=50, help="loss to stop before (default: %(default)s)")
    p.add_argument("--base-unit", type=amount, default=1, help="stake of one unit (default: %(default)s)")
    p.add_argument("--table", choices=sorted(TABLES), default="Roulette_1",
                   help="table profile from demo/tables.json (default: %(default)s)")
    p.add_argument("--seed", type=bounded_int(0, MAX_SEED), default=1,
                   help="seed of the table and the estimates (default: %(default)s)")
    p.add_argument("--spin-file", help="replay recorded results instead of the seeded wheel")
    p.add_argument("--sessions", type=bounded_int(1, MAX_SESSIONS), metavar="N",
                   help="play N sessions (seeds s, s+1, ...) and show how they ended")
    p.add_argument("--through-varnel", action="store_true",
                   help="with --sessions: play every session through Varnel against the simulated Python "
                        "table, as the host would (slow), instead of the native analysis module")
    p.add_argument("--mail", action="store_true",
                   help="with --sessions: write every session's mailed report to outbox.txt")
    p.add_argument("--no-estimates", action="store_true", help="skip the host's offline estimates")
    p.add_argument("--no-exact", action="store_true",
                   help="skip the exact odds (large settings can take the analysis module a minute)")
    p.add_argument("--trace", action="store_true", help="print one line per spin")
    p.add_argument("--out", default=os.path.join(ROOT, "out"), help="output folder (default: out/)")
    p.add_argument("--lab", action="store_true", help="serve the strategy lab: a page on 127.0.0.1 that answers as you type")
    p.add_argument("--port", type=bounded_int(1, 65535), help="with --lab: the port (default: a free one)")
    p.add_argument("--modules", default=os.environ.get("VARNEL_MODULE_DIR", os.path.join(ROOT, "build", "modules")),
                   help="folder of the built modules")
    args = p.parse_args(argv)
    if not (args.balance > 0 and args.goal > 0 and args.base_unit > 0):
        p.error("balance, goal and base unit must be above 0")
    if args.loss_limit > args.balance:
        p.error("the loss limit must be from 0 to the balance: the table lends no money")
    if args.sessions and args.spin_file:
        p.error("a spin file replays one history: use --sessions with the seeded wheel")
    if args.sessions and args.seed + args.sessions - 1 > MAX_SEED:
        p.error(f"seeds run from --seed to --seed + N - 1, at most {MAX_SEED:,}")
    if (args.through_varnel or args.mail) and not args.sessions:
        p.error("--through-varnel and --mail go with --sessions N")
    if args.port and not args.lab:
        p.error("--port goes with --lab")
    return args


def parse_progression(Varnel, text):
    """The progression exactly as the strategy will read it from the saved form."""
    try:
        _, progression = Varnel.process_varnel_data({"varnel_mode": "red", "varnel_progression": text})
    except (ValueError, TypeError, SyntaxError, MemoryError, RecursionError) as e:
        raise Refused(f"--progression {text!r}: not a list of numbers such as 1,2,3 ({e})") from None
    if not all(math.isfinite(x) for x in progression):
        raise Refused(f"--progression {text!r}: every entry must be a finite number")
    if any(x < 0 for x in progression):
        raise Refused(f"--progression {text!r}: an entry below 0 would stake a negative amount")
    if not any(x > 0 for x in progression):
        raise Refused(f"--progression {text!r}: needs an entry above 0, or no stake is ever placed")
    return list(progression)


def progression_text(progression):
    return ",".join(figures.unit(x) for x in progression)


class VirtualClock:
    """Stands in for the time module: sleeping only moves the clock on.

    Whole microseconds from 0, so that durations come out the same on every run."""

    def __init__(self):
        self.us = 0

    def time(self):
        return self.us / 1e6

    def sleep(self, seconds):
        self.us += round(seconds * 1e6)


class Form(html.parser.HTMLParser):
    """The named controls of the host page with their initial values, and each select's options."""

    def __init__(self):
        super().__init__()
        self.values, self.options, self.ids = {}, {}, {}
        self._select = None

    def handle_starttag(self, tag, attrs):
        a = dict(attrs)
        if tag in ("input", "select", "textarea") and a.get("name"):
            self.values.setdefault(a["name"], a.get("value") or "")
            self.ids[a.get("id")] = a["name"]
        if tag == "select":
            self._select = a.get("name")
            self.options.setdefault(self._select, [])
        elif tag == "option" and self._select:
            if not self.options[self._select] or "selected" in a:  # what the browser would send
                self.values[self._select] = a.get("value", "")
            self.options[self._select].append(a.get("value", ""))

    def handle_endtag(self, tag):
        if tag == "select":
            self._select = None


def patch_page(module_dir, out):
    """A copy of demo/host_page, patched by importing the installer in a fresh interpreter."""
    page = os.path.join(out, "host_page")
    shutil.copytree(os.path.join(DEMO, "host_page"), page)
    # The installer patches the folder a frozen host names in sys._MEIPASS.
    code = "import sys; sys._MEIPASS = sys.argv[1]; sys.path.insert(0, sys.argv[2]); import Add_strategy_Varnel"
    run = subprocess.run([sys.executable, "-c", code, page, module_dir], capture_output=True, text=True)
    if run.returncode != 0:
        last = (run.stderr.strip().splitlines() or ["no message"])[-1]
        sys.exit(f"demo/run: installing the strategy into the page failed: {last}")
    for line in run.stdout.splitlines():
        print(f"installer: {line}")
    return page


def settings_form(page, mode, progression):
    """The host's form as it would save it with Varnel chosen: every field of the page."""
    form = Form()
    with open(os.path.join(page, "index.html"), encoding="utf-8") as f:
        form.feed(f.read())
    strategy = form.ids.get("option_menu_strategy")
    missing = [n for n in ("varnel_mode", "varnel_progression") if n not in form.values]
    if strategy is None or "Varnel" not in form.options.get(strategy, []) or missing:
        sys.exit("demo/run: the patched page does not offer Varnel and its two settings; see the installer's lines above")
    modes = [m for m in form.options["varnel_mode"] if m]  # not the "Select ..." placeholder
    if mode not in modes:
        raise Refused(f"--mode {mode!r}: the page offers {', '.join(modes)}")
    form.values.update({strategy: "Varnel", "varnel_mode": mode, "varnel_progression": progression})
    return form.values


def write_settings(appdata, form):
    folder = os.path.join(appdata, "Halvick_Roulette")
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "form_data.txt"), "w", encoding="utf-8") as f:
        json.dump(form, f)


def load_modules(module_dir):
    sys.path.insert(1, module_dir)
    try:
        import Drovane
        import Live_Graph
        import Varnel
    except ImportError as e:
        sys.exit(f"demo/run: {e}; build the modules first (demo/run does), or name their folder with --modules")
    if os.path.dirname(os.path.abspath(Drovane.__file__)) != SIM_HOST:
        sys.exit(f"demo/run: Drovane was imported from {Drovane.__file__}, not the simulated host")
    try:
        import varnel_lab
    except ImportError:
        varnel_lab = None
    return Varnel, Drovane, Live_Graph, varnel_lab


class Progress:
    """The live line of a single session: one line per spin with --trace."""

    def __init__(self, trace, currency):
        self.live = sys.stdout.isatty()
        self.trace, self.currency = trace, currency

    def __call__(self, table, rnd):
        bet = ", ".join(f"{area} {c / 100:.2f}" for area, c in rnd["bets"].items()) or "no bet"
        # Numbered as the strategy counts: round 1 turns up while it reads the table.
        line = (f"spin {rnd['spin'] - 1:4}  result {rnd['number']:2}  {bet:<16}  "
                f"balance {rnd['balance'] / 100:.2f} {self.currency}")
        if self.trace:
            print(line)
        elif self.live:
            print(f"\r{line}   ", end="", flush=True)

    def done(self):
        if self.live and not self.trace:
            print("\r" + " " * 70 + "\r", end="", flush=True)


class Bar:
    """A progress bar with the time left, on a terminal only, for work of more than a moment."""

    def __init__(self, total, what):
        self.total, self.what = total, what
        self.live = sys.stderr.isatty()
        self.started = time.monotonic()
        self.shown = False

    def update(self, done):
        elapsed = time.monotonic() - self.started
        if not self.live or elapsed < 0.3:
            return
        left = elapsed * (self.total - done) / max(done, 1)
        filled = done * 30 // self.total
        print(f"\r[{'#' * filled}{'.' * (30 - filled)}] {done:,}/{self.total:,} {self.what}, "
              f"{int(left) // 60}:{int(left) % 60:02} left ", end="", file=sys.stderr, flush=True)
        self.shown = True

    def close(self):
        if self.shown:
            print("\r" + " " * 79 + "\r", end="", file=sys.stderr, flush=True)


class Settings:
    """One session's settings, as the strategy and the analysis module take them."""

    def __init__(self, args, profile, progression):
        self.mode, self.progression = args.mode, progression
        self.base_unit, self.balance = args.base_unit, args.balance
        self.goal, self.loss_limit = args.goal, args.loss_limit
        self.profile, self.currency = profile, profile["currency"]
        self.table_max = profile["maxima"][6]

    def lab_args(self, base_unit=None):
        return (self.mode, self.progression, self.base_unit if base_unit is None else base_unit,
                self.balance, self.goal, self.loss_limit, self.table_max)


def play_session(mods, args, st, form, seed, spins=None, live_stats=False, on_result=None, say=None,
                 store=False, mail=False):
    """One live session of Varnel_Strategy against the simulated table."""
    Varnel, Drovane, Live_Graph, _ = mods
    appdata = os.path.join(args.out, "appdata")
    write_settings(appdata, form)
    os.environ["APPDATA"] = appdata
    clock = VirtualClock()
    Varnel.time = clock
    Drovane.setup(args.out, say=say, store=store, mail=mail)
    Live_Graph.configure(os.path.join(args.out, "balance.svg") if live_stats else None,
                         goal=args.goal, max_loss=args.loss_limit, currency=st.currency)
    table = Drovane.open_table(st.profile, args.balance, seed=seed, spins=spins, clock=clock, on_result=on_result)
    start = table.balance
    ran_out = False
    try:
        Varnel.Varnel_Strategy(table.casino, table.name, table.currency, args.base_unit, args.balance,
                               args.goal, args.loss_limit, 0, PLAYER, VERSION, live_stats)
    except Drovane.SpinsExhausted:
        ran_out = True  # no close-out: the story comes from the table's own rounds
    try:
        end = stops.replay(st.mode, st.progression, st.base_unit, st.balance, st.goal, st.loss_limit,
                           st.profile["maxima"], table.history, table.rounds)
    except stops.ReplayMismatch as e:
        end = {"stop": None, "mismatch": str(e), "next_stake": None}
    s = {"seed": None if spins else seed, "table_balance": table.balance / 100, "start": start / 100,
         "stop": stops.RAN_OUT if ran_out else end["stop"], "next_stake": end.get("next_stake"),
         "mismatch": end.get("mismatch")}
    if ran_out:
        ledger = [start / 100] + [r["balance"] / 100 for r in table.rounds]
        s.update(outcome="Spins ran out", final=table.balance / 100, spins=len(table.rounds) - 1,
                 drawdown=figures.max_drawdown(ledger), duration=Drovane.format_time(clock.time()), xs=None, ys=ledger)
    else:
        xs, ys = Drovane.saved["balance"][-2:]
        record = Drovane.saved["data"][-1]
        s.update(outcome=record[7], final=float(record[6]), spins=xs[-1], drawdown=float(figures.max_drawdown(ys)),
                 duration=record[8], xs=list(xs), ys=list(ys))
    s["net"] = s["final"] - s["start"]
    s["stakes"] = sum(1 for r in table.rounds[1:] if r["staked"])
    return s


# --- the host's estimates (a fixed 8-number ladder) and the analysis module

def host_estimates(mods, args, st):
    """The host's success percentage for the session's base unit and for each of the table's.

    Each is the share of 10000 runs of the host's fixed 8-number ladder that reach the goal,
    drawn from the shared generator seeded with --seed, in the optimiser's order, so that the
    optimiser's pick and percentage are among the figures listed."""
    Varnel = mods[0]
    random.seed(args.seed)
    per_unit, states = [], {}
    with contextlib.redirect_stdout(None):
        for u in st.profile["base_units"]:
            eligible = u <= args.goal and u <= args.balance and u <= args.loss_limit
            states.setdefault(u, random.getstate())
            per_unit.append({"base_unit": u, "eligible": eligible,
                             "percentage": Varnel.Varnel_Percentage(u, args.balance, args.goal, args.loss_limit)
                             if eligible else None})
    # One figure per base unit: the session's own comes from the same draws as in the list.
    own = next((u for u in per_unit if u["eligible"] and u["base_unit"] == args.base_unit), None)
    random.setstate(states[own["base_unit"]]) if own else random.seed(args.seed)
    pct = Varnel.Varnel_Percentage(args.base_unit, args.balance, args.goal, args.loss_limit)
    random.seed(args.seed)
    best_unit, best_pct = Varnel.Varnel_Optimal_Base_Unit(st.profile["casino"], st.profile["table"],
                                                          st.currency, args.balance, args.goal, args.loss_limit)
    return {"estimate": pct, "best_base_unit": best_unit, "best_percentage": best_pct, "per_unit": per_unit}


def estimate_lines(est, args, cur):
    n = ESTIMATE_RUNS
    half = figures.share_halfwidth(round(est["estimate"] * n / 100), n)
    lines = ["Host's estimate (its fixed 8-number ladder, not your mode or progression; "
             f"{n} simulated runs each, seed {args.seed}):",
             f"  base unit {figures.unit(args.base_unit)}: {figures.pm(est['estimate'], half, '%')} of runs "
             "reach the goal"]
    eligible = [u for u in est["per_unit"] if u["eligible"]]
    if not eligible:
        lines.append(f"  best base unit: none of the table's base units "
                     f"({', '.join(figures.unit(u['base_unit']) for u in est['per_unit'])}) fits the goal, "
                     "balance and loss limit")
        return lines
    best = est["best_base_unit"]
    shown = []
    for u in est["per_unit"]:
        if not u["eligible"]:
            shown.append(f"{figures.unit(u['base_unit'])}: not eligible")
            continue
        h = figures.share_halfwidth(round(u["percentage"] * n / 100), n)
        shown.append(f"{figures.unit(u['base_unit'])}: {figures.pm(u['percentage'], h, '%')}")
    lines.append(f"  best base unit {figures.unit(best)}, among {'; '.join(shown)}")
    close = []
    for u in eligible:
        if u["base_unit"] == best:
            continue
        diff, half = figures.within_noise(est["best_percentage"], u["percentage"], n, n)
        if diff <= half:
            close.append((u["base_unit"], diff, half))
    if close:
        names = ", ".join(figures.unit(u) for u, _, _ in close)
        widest = max(h for _, _, h in close)
        lead = max(d for _, d, _ in close)
        measure = (f"a lead of {lead:.2f} points against noise of ± {widest:.2f} on the difference"
                   if len(close) == 1 else
                   f"leads of up to {lead:.2f} points against noise of up to ± {widest:.2f} on the differences")
        lines.append(f"  the lead of {figures.unit(best)} over {names} is within the noise ({measure}): "
                     "the estimate does not tell them apart")
    else:
        lines.append(f"  the lead of {figures.unit(best)} is larger than the noise of the estimates")
    return lines


class ExactOdds:
    """The analysis module's exact odds for the session's base unit, then each of the table's,
    worked out in a second process while this one plays.

    A large setting can take the module minutes; the session's own figures are waited for
    with the time shown, the other base units only for CURVE_WAIT seconds more."""
    CURVE_WAIT = 15

    def __init__(self, modules, st):
        self.own_unit = st.base_unit
        self.units = [st.base_unit] + sorted(set(st.profile["base_units"]) - {st.base_unit})
        setting = {"units": self.units, "mode": st.mode, "progression": st.progression, "balance": st.balance,
                   "goal": st.goal, "loss_limit": st.loss_limit, "table_max": st.table_max}
        self.proc = subprocess.Popen([sys.executable, os.path.join(DEMO, "exact_worker.py"), modules,
                                      json.dumps(setting)], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                     text=True)
        self.results, self.error = [], None
        self.changed = threading.Condition()
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()

    def _read(self):
        for line in self.proc.stdout:
            with self.changed:
                self.results.append(json.loads(line))
                self.changed.notify_all()
        err = self.proc.stderr.read()
        with self.changed:
            if self.proc.wait() != 0:
                self.error = (err.strip().splitlines() or ["no message"])[-1]
            self.results.append(None)  # the end
            self.changed.notify_all()

    def _wait_for(self, count, limit=None, what=None):
        """Waits until count results (or the end) are in, at most limit seconds."""
        started, shown = time.monotonic(), False
        with self.changed:
            while len(self.results) < count and None not in self.results:
                waited = time.monotonic() - started
                if limit is not None and waited >= limit:
                    break
                if what and waited >= 1 and sys.stderr.isatty():
                    print(f"\r{what}: {int(waited)} s so far ", end="", file=sys.stderr, flush=True)
                    shown = True
                self.changed.wait(0.5)
        if shown:
            print("\r" + " " * 60 + "\r", end="", file=sys.stderr, flush=True)
        if self.error:
            raise Failed(f"working out the exact odds failed: {self.error}")
        done = [r for r in self.results if r is not None]
        if done and "error" in done[0]:
            raise Refused(f"varnel_lab refused the settings: {done[0]['error']}")
        return done

    def own(self):
        return self._wait_for(1, what="working out the exact odds of your strategy")[0]

    def curve(self):
        """Odds by base unit, in the order of the units; those not ready in time are left out."""
        done = self._wait_for(len(self.units), limit=self.CURVE_WAIT)
        self.stop()
        return sorted(done, key=lambda o: o["base_unit"]), [u for u in self.units[len(done):]]

    def stop(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()


def odds_figure(odds, key, scale=1.0, digits=2, unit=""):
    """An exact figure, or a Monte Carlo one with its interval when the chain was too large."""
    value = odds[key] * scale
    if odds.get("method") == "exact":
        return f"{value:.{digits}f}{' ' + unit if unit else ''}"
    if key.startswith("p_"):
        return figures.share(round(odds[key] * odds["sessions"]), odds["sessions"])
    return figures.pm(value, odds["ci"][key] * scale, unit)


def strategy_lines(odds, st, cur, skipped=False):
    if odds is None:
        return (["Your strategy: exact odds left out (--no-exact)"] if skipped else
                ["Your strategy: its exact odds need the varnel_lab module, which this build does not have "
                 "(cmake --build <build> --target varnel_lab)"])
    how = (f"exact, over all {odds['states']:,} states of the session" if odds["method"] == "exact"
           else f"Monte Carlo over {odds['sessions']:,} sessions, with 95 % intervals: the exact chain is too large")
    words = {"goal": "reaches the goal", "loss_limit": "stops as the next stake would pass the loss limit",
             "table_max": "stops at a stake above the table maximum",
             "floor": "stops with the balance below the loss floor"}
    lines = [f"Your strategy ({st.mode}, progression {progression_text(st.progression)}, base unit "
             f"{figures.unit(st.base_unit)}; {how}):"]
    for stop in stops.STOPS:
        lines.append(f"  {words[stop]:<52} {odds_figure(odds, 'p_' + stop, 100, 2, '%')}")
    lines.append(f"  {'expected net result':<52} {odds_figure(odds, 'expected_net', 1, 2, cur)} a session")
    lines.append(f"  {'expected spins':<52} {odds_figure(odds, 'expected_spins', 1, 1)} a session")
    return lines


def lab_sessions(lab, st, seed, n):
    """n sessions from the analysis module's native table, in chunks so that the bar moves."""
    rows, bar = [], Bar(n, "sessions")
    try:
        for offset in range(0, n, CHUNK):
            count = min(CHUNK, n - offset)
            for seed_i, outcome, stop, final, spins, drawdown in lab.play_sessions(
                    *st.lab_args(), seed + offset, count):
                rows.append({"seed": seed_i, "outcome": outcome, "stop": stop, "final": final,
                             "net": final - st.balance, "spins": spins, "drawdown": drawdown})
            bar.update(len(rows))
    finally:
        bar.close()
    return rows


# --- one session, many sessions

def single(mods, args, st, form, exact):
    spins = None
    if args.spin_file:
        try:
            spins = mods[1].read_spin_file(args.spin_file)
        except (OSError, ValueError) as e:
            raise Refused(f"--spin-file: {e}") from None
        if len(spins) <= mods[1].HISTORY:
            raise Refused(f"--spin-file {args.spin_file}: {len(spins)} numbers; needs more than "
                          f"{mods[1].HISTORY}: the first {mods[1].HISTORY} are the table's history, "
                          "the rest are played")
    progress = Progress(args.trace, st.currency)
    try:
        s = play_session(mods, args, st, form, args.seed, spins, live_stats=True, on_result=progress,
                         say=print, store=True, mail=True)
    finally:
        progress.done()
    cur = st.currency
    summary = {"session": s, "settings": settings_dict(args, st)}
    odds = exact.own() if exact else None
    summary["odds"] = odds
    est = None if args.no_estimates else host_estimates(mods, args, st)
    summary["estimates"] = est
    agrees = "agrees" if round(s["table_balance"], 2) == round(s["final"], 2) else f"DIFFERS: {s['table_balance']:.2f}"
    lines = [header(args, st, spins and f"spins from {args.spin_file}" or f"seed {args.seed}"),
             f"Outcome         {s['outcome']}" + ("" if s["outcome"] == "Spins ran out" else " (the host's label)"),
             f"Stopped because {stop_words(s, st)}",
             f"Final balance   {s['final']:.2f} {cur} (table ledger {agrees})",
             f"Net result      {s['net']:+.2f} {cur}",
             f"Spins           {s['spins']} ({s['stakes']} staked), session time {s['duration']}",
             f"Max drawdown    {s['drawdown']:.2f} {cur}"]
    if s["mismatch"]:
        lines.append(f"Replay          DIFFERS from the staking rule: {s['mismatch']}")
    lines += [""] + strategy_lines(odds, st, cur, skipped=args.no_exact)
    if est:
        lines += [""] + estimate_lines(est, args, cur)
    return summary, lines, [dict(s)]


def stop_words(s, st):
    words = stops.WORDS.get(s["stop"], "not worked out")
    stake = s.get("next_stake")
    if s["stop"] == "loss_limit":
        words += (f": {stake:.2f} {st.currency} would take the balance of {s['final']:.2f} below the "
                  f"loss floor of {st.balance - st.loss_limit:.2f}")
    elif s["stop"] == "table_max":
        words += f": {stake:.2f} {st.currency} against a maximum of {st.table_max:g} on an even chance"
    return words


def header(args, st, source):
    return (f"Varnel at {st.profile['casino']} / {st.profile['table']}, {source}\n"
            f"  mode {st.mode}, progression {progression_text(st.progression)}, base unit "
            f"{figures.unit(args.base_unit)}, balance {figures.unit(args.balance)}, goal {figures.unit(args.goal)}, "
            f"loss limit {figures.unit(args.loss_limit)} {st.currency}")


def settings_dict(args, st):
    return {"casino": st.profile["casino"], "table": st.profile["table"], "currency": st.currency,
            "mode": st.mode, "progression": st.progression, "base_unit": args.base_unit, "balance": args.balance,
            "goal": args.goal, "loss_limit": args.loss_limit, "table_max": st.table_max, "seed": args.seed}


def through_varnel(mods, args, st, form, n):
    rows, bar = [], Bar(n, "sessions through Varnel")
    try:
        for i in range(n):
            # The first session draws the balance chart.
            s = play_session(mods, args, st, form, args.seed + i, live_stats=i == 0, mail=args.mail)
            rows.append(s)
            bar.update(i + 1)
    finally:
        bar.close()
    return rows


def many(mods, args, st, form, exact):
    lab = mods[3]
    n, cur = args.sessions, st.currency
    use_lab = lab is not None and not args.through_varnel
    if not use_lab and not args.through_varnel:
        print("varnel_lab is not built: every session is played through Varnel (slower)", file=sys.stderr)
    rows = lab_sessions(lab, st, args.seed, n) if use_lab else through_varnel(mods, args, st, form, n)
    # The first session once more through Varnel, for its balance chart and as a check.
    first = play_session(mods, args, st, form, args.seed, live_stats=True) if use_lab else rows[0]
    odds = exact.own() if exact else None
    est = None if args.no_estimates else host_estimates(mods, args, st)
    counts = {label: sum(r["outcome"] == label for r in rows) for label in LABELS}
    stop_counts = {stop: sum(r["stop"] == stop for r in rows) for stop in stops.STOPS}
    nets, spins = [r["net"] for r in rows], [r["spins"] for r in rows]
    mean_net, mean_spins = statistics.fmean(nets), statistics.fmean(spins)
    net_half, spins_half = figures.mean_halfwidth(nets), figures.mean_halfwidth(spins)
    summary = {"settings": settings_dict(args, st), "sessions": n, "seeds": [args.seed, args.seed + n - 1],
               "played_by": "varnel_lab" if use_lab else "Varnel", "counts": counts, "stop_counts": stop_counts,
               "shares": {k: v * 100 / n for k, v in counts.items()},
               "mean_net": mean_net, "mean_net_halfwidth": net_half, "mean_spins": mean_spins,
               "mean_spins_halfwidth": spins_half, "median_spins": statistics.median(spins),
               "worst_drawdown": max(r["drawdown"] for r in rows), "odds": odds, "estimates": est,
               "first_session": first}
    if not use_lab:
        summary["ledger_mismatches"] = sum(round(r["table_balance"], 2) != round(r["final"], 2) for r in rows)
        summary["replay_mismatches"] = sum(bool(r["mismatch"]) for r in rows)
    by = ("the native table of varnel_lab" if use_lab else "Varnel against the simulated table")
    lines = [header(args, st, f"{n:,} sessions, seeds {args.seed} to {args.seed + n - 1}, played by {by}")]
    exact_col = "exact" if odds and odds["method"] == "exact" else "Monte Carlo" if odds else ""
    lines.append(f"{'How the sessions stopped':<44} {'share of sessions, 95 % interval':<34} {exact_col}")
    names = {"goal": "reached the goal (Won)", "loss_limit": "next stake would pass the loss limit",
             "table_max": "next stake above the table maximum", "floor": "a result below the loss floor (Lost)"}
    for stop in stops.STOPS:
        beside = odds_figure(odds, "p_" + stop, 100, 2, "%") if odds else ""
        lines.append(f"  {names[stop]:<42} {figures.share(stop_counts[stop], n):<34} {beside}")
    lines.append("Host's labels   " + ", ".join(f"{label} {counts[label]:,}" for label in LABELS))
    beside_net = f"expected {odds_figure(odds, 'expected_net', 1, 2, cur)}" if odds else ""
    beside_spins = f"expected {odds_figure(odds, 'expected_spins', 1, 1)}" if odds else ""
    lines.append(f"{'Net result      mean ' + figures.pm(mean_net, net_half, cur) + ' a session':<80} {beside_net}")
    lines.append(f"{'Spins           mean ' + figures.pm(mean_spins, spins_half) + ', median ' + format(summary['median_spins'], 'g'):<80} "
                 f"{beside_spins}")
    lines.append(f"Worst drawdown  {summary['worst_drawdown']:.2f} {cur} (largest fall from a session's peak)")
    if not use_lab:
        if summary["ledger_mismatches"] or summary["replay_mismatches"]:
            lines.append(f"Check           DIFFERS: table ledger in {summary['ledger_mismatches']}, staking rule "
                         f"in {summary['replay_mismatches']} sessions")
    else:
        lab_first = rows[0]
        same = (lab_first["outcome"] == first["outcome"] and lab_first["spins"] == first["spins"]
                and round(lab_first["final"], 2) == round(first["final"], 2))
        lines.append(f"Check           seed {args.seed} played through Varnel "
                     + ("agrees with varnel_lab" if same else
                        f"DIFFERS from varnel_lab: {first['outcome']} {first['final']:.2f} after {first['spins']} spins"))
    if odds is None:
        lines.append("Exact odds      left out (--no-exact)" if args.no_exact else
                     "Exact odds      need the varnel_lab module, which this build does not have")
    if est:
        lines += [""] + estimate_lines(est, args, cur)
    return summary, lines, rows


# --- files

def write_records(path, rows, st):
    with open(path, "w", newline="", encoding="utf-8") as f:
        w = csv.writer(f)
        w.writerow(CSV_FIELDS)
        fixed = [st.profile["casino"], st.profile["table"], st.currency, st.mode,
                 ";".join(figures.unit(x) for x in st.progression), f"{st.base_unit:.2f}",
                 f"{st.balance:.2f}", f"{st.goal:.2f}", f"{st.loss_limit:.2f}"]
        for r in rows:
            w.writerow(["" if r["seed"] is None else r["seed"], *fixed, r["outcome"], r["stop"] or "",
                        r["spins"], f"{r['final']:.2f}", f"{r['net']:.2f}", f"{r['drawdown']:.2f}"])


def prepare_out(out):
    if os.path.exists(out) and not os.path.isdir(out):
        raise Refused(f"--out {out}: a file of that name is in the way; name a folder")
    try:
        os.makedirs(out, exist_ok=True)
        for name in OUTPUTS:
            path = os.path.join(out, name)
            if os.path.isdir(path) and not os.path.islink(path):
                shutil.rmtree(path)
            elif os.path.lexists(path):
                os.remove(path)
        probe = os.path.join(out, ".write-test")
        with open(probe, "w"):
            pass
        os.remove(probe)
    except OSError as e:
        raise Refused(f"--out {out}: cannot write there ({e.strerror or e})") from None


def run(argv):
    args = parse_args(argv)
    args.out, args.modules = os.path.abspath(args.out), os.path.abspath(args.modules)
    if args.lab:
        from lab import server
        return server.serve(args.modules, args.port or 0)
    profile = TABLES[args.table]
    mods = load_modules(args.modules)
    progression = parse_progression(mods[0], args.progression)
    prepare_out(args.out)
    page = patch_page(args.modules, args.out)
    form = settings_form(page, args.mode, args.progression)
    st = Settings(args, profile, progression)
    exact = ExactOdds(args.modules, st) if mods[3] and not args.no_exact else None
    try:
        summary, lines, rows = (many if args.sessions else single)(mods, args, st, form, exact)
        if exact:
            summary["base_unit_odds"], summary["base_units_left_out"] = exact.curve()
        else:
            summary["base_unit_odds"], summary["base_units_left_out"] = None, []
    except mods[1].TableError as e:
        raise Refused(f"the simulated table refused: {e}") from None
    except ValueError as e:
        if mods[3] is None:
            raise
        raise Refused(f"varnel_lab refused the settings: {e}") from None
    finally:
        if exact:
            exact.stop()  # a run that ended early does not want the odds
    write_records(os.path.join(args.out, "sessions.csv"), rows, st)
    report_path = os.path.join(args.out, "report.html")
    with open(report_path, "w", encoding="utf-8") as f:
        f.write(report.page(summary, rows, st, lines))
    with open(os.path.join(args.out, "summary.json"), "w", encoding="utf-8") as f:
        json.dump(summary, f, indent=1)
    lines += ["", f"Records         {show(os.path.join(args.out, 'sessions.csv'))} (one row per session)",
              f"Report          {show(report_path)} (charts; opens in any browser)"]
    if not args.sessions or args.mail:
        lines.append(f"Mail            {show(os.path.join(args.out, 'outbox.txt'))}")
    lines.append(f"Chart           {show(os.path.join(args.out, 'balance.svg'))} (the host window's balance chart"
                 + (", first session)" if args.sessions else ")"))
    print("\n".join(lines))
    return 0


def show(path):
    rel = os.path.relpath(path)
    return rel if not rel.startswith("..") else path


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
