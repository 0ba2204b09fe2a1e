"""Play the Varnel strategy against a simulated roulette table.

Patches a copy of the sample host page with Add_strategy_Varnel, saves the chosen
settings as the host's form would, plays one live session of Varnel_Strategy against
the simulated table in demo/sim_host (pauses compressed by a virtual clock), runs the
offline estimates for the same table and prints a summary. With --sessions N it plays
N sessions (seeds s, s+1, ...) and prints how they ended.
"""
import argparse
import html.parser
import json
import os
import random
import shutil
import statistics
import subprocess
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
DEMO = os.path.join(ROOT, "demo")
with open(os.path.join(DEMO, "tables.json"), encoding="utf-8") as f:
    TABLES = json.load(f)
LABELS = ["Won", "Lost", "Tied", "Table Limit"]
RAN_OUT = "Spins ran out"
# What the demo writes into its output folder; only these are cleared at the start.
OUTPUTS = ["sessions.csv", "balance.txt", "outbox.txt", "balance.svg", "summary.json",
           "host_page", "appdata"]
PLAYER = "player@example.com"
VERSION = "demo"


def amount(text):
    """A money amount as typed: 100 stays an exact int, 0.5 is a float."""
    try:
        return int(text)
    except ValueError:
        try:
            return float(text)
        except ValueError:
            raise argparse.ArgumentTypeError(f"{text!r} is not an amount") from None


def parse_args(argv):
    p = argparse.ArgumentParser(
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
    p.add_argument("--seed", type=int, default=1, help="seed of the table and the estimates (default: %(default)s)")
    p.add_argument("--spin-file", help="replay recorded results instead of the seeded wheel")
    p.add_argument("--sessions", type=int, metavar="N", help="play N sessions and show how they ended")
    p.add_argument("--no-estimates", action="store_true", help="skip the offline estimates")
    p.add_argument("--trace", action="store_true", help="print one line per spin")
    p.add_argument("--out", default=os.path.join(ROOT, "out"), help="output folder (default: out/)")
    p.add_argument("--modules", default=os.environ.get("VARNEL_MODULE_DIR", os.path.join(ROOT, "build", "modules")),
                   help="folder of the built Varnel and Add_strategy_Varnel modules")
    args = p.parse_args(argv)
    if not (args.balance > 0 and args.goal > 0 and args.base_unit > 0):
        p.error("balance, goal and base unit must be above 0")
    if not 0 <= args.loss_limit <= args.balance:
        p.error("the loss limit must be from 0 to the balance: the table lends no money")
    if args.sessions is not None and args.sessions < 1:
        p.error("--sessions needs at least 1")
    if args.sessions and args.spin_file:
        p.error("a spin file replays one history: use --sessions with the seeded wheel")
    return args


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
        sys.exit(f"Installing the strategy into the page failed:\n{run.stderr.strip()}")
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
        sys.exit("The patched page does not offer Varnel and its two settings; see the installer's lines above.")
    modes = [m for m in form.options["varnel_mode"] if m]  # not the "Select ..." placeholder
    if mode not in modes:
        sys.exit(f"--mode {mode!r}: the page offers {', '.join(modes)}")
    form.values.update({strategy: "Varnel", "varnel_mode": mode, "varnel_progression": progression})
    return form.values


def write_settings(appdata, form):
    folder = os.path.join(appdata, "Halvick_Roulette")
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "form_data.txt"), "w", encoding="utf-8") as f:
        json.dump(form, f)


def load_modules(module_dir):
    # The simulated host comes first: no other Drovane (a test double) may win.
    sys.path[:0] = [os.path.join(DEMO, "sim_host"), module_dir]
    try:
        import Drovane
        import Live_Graph
        import Varnel
    except ImportError as e:
        sys.exit(f"{e}\nBuild the modules first (demo/run does), or name their folder with --modules.")
    if os.path.dirname(os.path.abspath(Drovane.__file__)) != os.path.join(DEMO, "sim_host"):
        sys.exit(f"Drovane was imported from {Drovane.__file__}, not the simulated host")
    return Varnel, Drovane, Live_Graph


def money(cents):
    return f"{cents / 100:.2f}"


def max_drawdown(balances):
    peak, worst = balances[0], 0
    for b in balances:
        peak = max(peak, b)
        worst = max(worst, peak - b)
    return worst


class Progress:
    def __init__(self, trace, currency):
        self.live = sys.stdout.isatty()
        self.trace, self.currency = trace, currency

    def __call__(self, table, rnd):
        bet = ", ".join(f"{area} {money(c)}" for area, c in rnd["bets"].items()) or "no bet"
        # Numbered as the strategy counts: round 1 turns up while it reads the table.
        line = (f"spin {rnd['spin'] - 1:4}  result {rnd['number']:2}  {bet:<16}  "
                f"balance {money(rnd['balance'])} {self.currency}")
        if self.trace:
            print(line)
        elif self.live:
            print(f"\r{line}   ", end="", flush=True)

    def done(self):
        if self.live and not self.trace:
            print("\r" + " " * 70 + "\r", end="", flush=True)


def play_session(mods, args, profile, seed, spins, form, live_stats, say, on_result=None):
    """One live session; returns what the summary needs."""
    Varnel, Drovane, Live_Graph = mods
    appdata = os.path.join(args.out, "appdata")
    write_settings(appdata, form)
    os.environ["APPDATA"] = appdata
    clock = VirtualClock()
    Varnel.time = clock
    Drovane.setup(args.out, say=say)
    chart = os.path.join(args.out, "balance.svg") if live_stats else None
    Live_Graph.configure(chart, goal=args.goal, max_loss=args.loss_limit)
    table = Drovane.open_table(profile, args.balance, seed=seed, spins=spins, clock=clock, on_result=on_result)
    start = table.balance
    try:
        Varnel.Varnel_Strategy(table.casino, table.name, table.currency, args.base_unit, args.balance,
                               args.goal, args.loss_limit, 0, PLAYER, VERSION, live_stats)
    except Drovane.SpinsExhausted:
        # No close-out: take the story from the table's own rounds.
        ledger = [start] + [r["balance"] for r in table.rounds]
        return {"outcome": RAN_OUT, "final": table.balance, "table": table.balance,
                # The first round turns up while the strategy reads the table's results.
                "spins": len(table.rounds) - 1, "stakes": sum(1 for r in table.rounds if r["staked"]),
                "drawdown": max_drawdown(ledger), "duration": Drovane.format_time(clock.time()),
                "record": None}
    xs, ys = Drovane.saved["balance"][-2:]
    record = Drovane.saved["data"][-1]
    return {"outcome": record[7], "final": Drovane.cents(record[6]), "table": table.balance,
            "spins": xs[-1], "stakes": len(xs) - 1,
            "drawdown": Drovane.cents(max_drawdown(ys)), "duration": record[8], "record": record,
            "chart_points": len(xs)}


def estimates(mods, args, profile):
    Varnel = mods[0]
    random.seed(args.seed)  # the estimates draw from the shared generator
    pct = Varnel.Varnel_Percentage(args.base_unit, args.balance, args.goal, args.loss_limit)
    best = Varnel.Varnel_Optimal_Base_Unit(profile["casino"], profile["table"], profile["currency"],
                                           args.balance, args.goal, args.loss_limit)
    return {"estimate": pct, "best_base_unit": best[0], "best_percentage": best[1]}


def show(path):
    rel = os.path.relpath(path)
    return rel if not rel.startswith("..") else path


def single(mods, args, profile, form):
    spins = None
    if args.spin_file:
        try:
            spins = mods[1].read_spin_file(args.spin_file)
        except (OSError, ValueError) as e:
            sys.exit(f"--spin-file: {e}")
    progress = Progress(args.trace, profile["currency"])
    try:
        s = play_session(mods, args, profile, args.seed, spins, form, True, print, progress)
    finally:
        progress.done()
    s.update({} if args.no_estimates else estimates(mods, args, profile))
    cur = profile["currency"]
    agrees = "agrees" if s["table"] == s["final"] else f"DIFFERS: {money(s['table'])}"
    lines = [
        f"Varnel at {profile['casino']} / {profile['table']}, "
        + (f"spins from {args.spin_file}" if spins else f"seed {args.seed}"),
        f"  mode {args.mode}, progression {args.progression}, base unit {args.base_unit}, "
        f"balance {args.balance}, goal {args.goal}, loss limit {args.loss_limit} {cur}",
        f"Outcome         {s['outcome']}",
        f"Final balance   {money(s['final'])} {cur} (table ledger {agrees})",
        f"Spins           {s['spins']} ({s['stakes']} staked), session time {s['duration']}",
        f"Max drawdown    {money(s['drawdown'])} {cur}",
    ]
    if "estimate" in s:
        lines += [f"Estimate        {s['estimate']:.2f} % of runs reach the goal (8-number ladder, "
                  f"base unit {args.base_unit})",
                  f"Best base unit  {s['best_base_unit']} ({s['best_percentage']:.2f} %)"]
    if s["record"] is not None:
        lines += [f"Record          {show(os.path.join(args.out, 'sessions.csv'))}",
                  f"Report          {show(os.path.join(args.out, 'outbox.txt'))}",
                  f"Chart           {show(os.path.join(args.out, 'balance.svg'))}"]
    return s, lines


def many(mods, args, profile, form):
    runs, bar = [], sys.stderr.isatty()
    for i in range(args.sessions):
        runs.append(play_session(mods, args, profile, args.seed + i, None, form, False, None))
        if bar:
            done = (i + 1) * 30 // args.sessions
            print(f"\r[{'#' * done}{'.' * (30 - done)}] {i + 1}/{args.sessions}", end="", file=sys.stderr, flush=True)
    if bar:
        print(file=sys.stderr)
    counts = {label: sum(r["outcome"] == label for r in runs) for label in LABELS}
    shares = {label: n * 100 / len(runs) for label, n in counts.items()}
    s = {"sessions": len(runs), "seeds": [args.seed, args.seed + len(runs) - 1], "counts": counts,
         "shares": shares, "median_spins": statistics.median(r["spins"] for r in runs),
         "worst_drawdown": max(r["drawdown"] for r in runs),
         "ledger_mismatches": sum(r["table"] != r["final"] for r in runs)}
    s.update({} if args.no_estimates else estimates(mods, args, profile))
    cur = profile["currency"]
    lines = [f"Varnel at {profile['casino']} / {profile['table']}, {len(runs)} sessions, "
             f"seeds {args.seed} to {args.seed + len(runs) - 1}",
             f"  mode {args.mode}, progression {args.progression}, base unit {args.base_unit}, "
             f"balance {args.balance}, goal {args.goal}, loss limit {args.loss_limit} {cur}"]
    lines += [f"{label:<15} {shares[label]:5.1f} %  ({counts[label]})" for label in LABELS]
    lines += [f"Median spins    {s['median_spins']:g}",
              f"Worst drawdown  {money(s['worst_drawdown'])} {cur}"]
    if s["ledger_mismatches"]:
        lines.append(f"Table ledger    DIFFERS in {s['ledger_mismatches']} sessions")
    if "estimate" in s:
        lines.append(f"Estimate        {s['estimate']:.2f} % (8-number ladder); best base unit "
                     f"{s['best_base_unit']} ({s['best_percentage']:.2f} %)")
    lines.append(f"Records         {show(os.path.join(args.out, 'sessions.csv'))}")
    return s, lines


def main(argv=None):
    args = parse_args(argv)
    args.out, args.modules = os.path.abspath(args.out), os.path.abspath(args.modules)
    profile = TABLES[args.table]
    os.makedirs(args.out, exist_ok=True)
    for name in OUTPUTS:
        path = os.path.join(args.out, name)
        if os.path.isdir(path):
            shutil.rmtree(path)
        elif os.path.exists(path):
            os.remove(path)
    mods = load_modules(args.modules)
    page = patch_page(args.modules, args.out)
    form = settings_form(page, args.mode, args.progression)
    try:
        summary, lines = (many if args.sessions else single)(mods, args, profile, form)
    except mods[1].TableError as e:
        sys.exit(f"The simulated table refused: {e}")
    with open(os.path.join(args.out, "summary.json"), "w", encoding="utf-8") as f:
        json.dump({k: v for k, v in summary.items() if k != "record"}, f, indent=1)
    print("\n".join(lines))


if __name__ == "__main__":
    main()
