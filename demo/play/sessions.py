"""Sessions played: one live session of Varnel_Strategy against the simulated table (as
a host would play it), many sessions on varnel_lab's native table or through Varnel,
and the tally of how many sessions ended which way."""
import os
import statistics
import sys

from demo.answers import figures, inputs, law, stops
from demo.render import formats

from . import host, replay
from .progress import Progress

PLAYER = "player@example.com"
VERSION = "demo"
CHUNK = 500  # sessions per call of the analysis module, so that the progress line moves


class SpinLine:
    """One line per spin: printed with --trace, else rewritten in place on a terminal."""

    def __init__(self, trace, currency):
        self.live = sys.stdout.isatty()
        self.trace, self.currency = trace, currency

    def __call__(self, table, rnd):
        bet = ", ".join(f"{area} {formats.money(c / 100)}" for area, c in rnd["bets"].items()) or "no bet"
        # Numbered as the strategy counts: round 1 turns up while it reads the table.
        line = (f"spin {rnd['spin'] - 1:4}  result {rnd['number']:2}  {bet:<16}  "
                f"balance {formats.money(rnd['balance'] / 100)} {self.currency}")
        if self.trace:
            print(line)
        elif self.live:
            print(f"\r{line}   ", end="", flush=True)

    def done(self):
        if self.live and not self.trace:
            print("\r" + " " * 70 + "\r", end="", flush=True)


def play_session(mods, out, st, form, seed, spins=None, live_stats=False, on_result=None, say=None,
                 store=False, mail=False):
    """One live session of Varnel_Strategy against the simulated table, and why it stopped."""
    Varnel, Drovane, Live_Graph, _ = mods
    appdata = os.path.join(out, "appdata")
    host.write_settings(appdata, form)
    os.environ["APPDATA"] = appdata
    clock = host.VirtualClock()
    Varnel.time = clock
    Drovane.setup(out, say=say, store=store, mail=mail)
    Live_Graph.configure(os.path.join(out, "balance.svg") if live_stats else None,
                         goal=st["goal"], max_loss=st["loss_limit"], currency=st["currency"])
    profile = inputs.profile_of(st)
    table = Drovane.open_table(profile, st["balance"], seed=seed, spins=spins, clock=clock, on_result=on_result)
    start = table.balance
    ran_out = False
    try:
        Varnel.Varnel_Strategy(table.casino, table.name, table.currency, st["base_unit"], st["balance"],
                               st["goal"], st["loss_limit"], 0, PLAYER, VERSION, live_stats)
    except Drovane.SpinsExhausted:
        ran_out = True  # no close-out: the story comes from the table's own rounds
    try:
        end = replay.replay(st["mode"], st["progression"], st["base_unit"], st["balance"], st["goal"],
                           st["loss_limit"], profile["maxima"], table.history, table.rounds)
    except replay.ReplayMismatch as e:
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
    # The table's cents against the strategy's own account of the session.
    s["ledger_agrees"] = round(s["table_balance"], 2) == round(s["final"], 2)
    s["stakes"] = sum(1 for r in table.rounds[1:] if r["staked"])
    s["stop_text"] = stops.describe(s["stop"], s["outcome"] if s["stop"] != stops.RAN_OUT else None)
    return s


def lab_sessions(lab, st, seed, n):
    """n sessions from the analysis module's native table, in chunks so that progress shows."""
    rows, shown = [], Progress(f"playing {n:,} sessions")
    args = (st["mode"], st["progression"], st["base_unit"], st["balance"], st["goal"], st["loss_limit"],
            st["table_max"])
    try:
        for offset in range(0, n, CHUNK):
            count = min(CHUNK, n - offset)
            c = lab.play_sessions(*args, seed + offset, count)
            outcomes, stop_labels = c["outcome_labels"], c["stop_labels"]
            for seed_i, outcome, stop, final, spins, drawdown in zip(
                    c["seed"], c["outcome"], c["stop"], c["final_balance"], c["spins"], c["max_drawdown"]):
                rows.append({"seed": seed_i, "outcome": outcomes[outcome], "stop": stop_labels[stop], "final": final,
                             "net": final - st["balance"], "spins": spins, "drawdown": drawdown})
            shown.update(len(rows) / n)
    finally:
        shown.close()
    return rows


def through_varnel(mods, out, st, form, n, mail):
    rows, shown = [], Progress(f"playing {n:,} sessions through Varnel")
    try:
        for i in range(n):
            # The first session draws the balance chart.
            rows.append(play_session(mods, out, st, form, st["seed"] + i, live_stats=i == 0, mail=mail))
            shown.update((i + 1) / n)
    finally:
        shown.close()
    return rows


def tally(rows, st):
    """How the sessions ended: each stop with its share, the host's labels with the stops
    they stood for, and the net result and spins with their 95 % intervals."""
    n = len(rows)
    stop_counts = {stop: sum(r["stop"] == stop for r in rows) for stop in stops.STOPS}
    counts = {label: sum(r["outcome"] == label for r in rows) for label in stops.LABELS}
    pairs = {}
    for r in rows:
        pairs[(r["outcome"], r["stop"])] = pairs.get((r["outcome"], r["stop"]), 0) + 1
    label_stops = [{"label": label, "stop": stop, "text": stops.WORDS[stop], "count": c}
                   for (label, stop), c in sorted(pairs.items(), key=lambda kv: (stops.LABELS.index(kv[0][0]),
                                                                                 stops.STOPS.index(kv[0][1])))]
    nets, spins = [r["net"] for r in rows], [r["spins"] for r in rows]
    return {"sessions": n, "seeds": [st["seed"], st["seed"] + n - 1], "counts": counts, "stop_counts": stop_counts,
            "stops_played": [{"stop": stop, "text": stops.describe(stop), "count": stop_counts[stop],
                              "share": stop_counts[stop] * 100 / n,
                              "halfwidth": figures.share_halfwidth(stop_counts[stop], n)} for stop in stops.STOPS],
            "label_stops": label_stops, "shares": {k: v * 100 / n for k, v in counts.items()},
            "mean_net": statistics.fmean(nets), "mean_net_halfwidth": figures.mean_halfwidth(nets),
            "mean_spins": statistics.fmean(spins), "mean_spins_halfwidth": figures.mean_halfwidth(spins),
            "median_spins": statistics.median(spins), "worst_drawdown": max(r["drawdown"] for r in rows)}


def played_distribution(rows, edges=None):
    """The share of sessions in each bar: the exact law's bars when there are some."""
    nets = [r["net"] for r in rows]
    edges = edges or law.bins(nets)
    return {"edges": edges, "shares": law.shares_in(edges, [(net, 1 / len(nets)) for net in nets])}
