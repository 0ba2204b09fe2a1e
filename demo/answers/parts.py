"""The player's answers, worked out once as plain data: what summary.json writes, what
the terminal, the report page and the lab page render. Nothing here formats text for
a reader; every figure and every fact a renderer shows is in this data.

    from demo import answers, sim_host
    sim_host.install(module_dir)  # the built modules, after the simulated host's
    setting = answers.validate({"balance": "100", "mode": "FTW color", ...})  # or Invalid
    data = answers.compute(setting)                       # every part
    data = answers.compute(setting, parts=("odds", "money", "risk"))

Needs the built modules importable (varnel_lab; Varnel for the progression and the
host's estimate, with the simulated host's Drovane): sim_host.install does that.
"""
import random
import time

from . import inputs, inverse, law, stops

PARTS = ("odds", "verdict", "stops", "money", "risk", "many_sessions", "comparison", "grid", "base_units", "estimates", "path",
         "inverse")
WITHOUT_LAB = {"estimates"}  # the parts that need only the host's modules, not varnel_lab
# Parts that read the strategy's own odds.
NEEDS_ODDS = {"verdict", "stops", "money", "risk", "many_sessions", "comparison", "grid", "base_units"}
MANY = (10, 100, 365)  # sessions added up in many_sessions
HOUSE_SHARE = (1, 37)  # of every stake on an even chance, on a single-zero wheel: the zero
GOAL_FACTORS = (0.25, 0.5, 1, 2, 4)
LOSS_FACTORS = (0.25, 0.5, 0.75, 1, 1.5, 2)
LOSS_SHARES = (0.25, 0.5, 1)  # of the loss limit: the losses whose chance the risk part gives
BASE_UNIT_SECONDS = 2.0  # each base unit's own time budget
PER_SESSION_KEYS = ("method", "solver", "states", "sessions", "p_goal", "p_loss_limit", "p_table_max", "p_floor",
                    "expected_net", "expected_spins", "expected_staked", "ci", "exact")
SAMPLE_SECONDS = 0.5  # the sample a player sees at once
EXACT_SECONDS = 10.0  # the exact figures' time budget, unless told otherwise; 0: the sample alone
PATH_POINTS = 2000  # balances kept of a seeded session's path
SPIN_LADDER = (50, 100, 200, 500)  # the lengths every setting's chance of lasting longer is given for
# Every even-chance side wins on 18 of the 37 pockets, on every spin, whatever came before.
WIN_CHANCE = (18, 37)


def _lab():
    import varnel_lab  # found once the caller has put the built modules on the path
    return varnel_lab


def _args(setting, progression=None):
    """The setting as the analysis module takes it, with another progression if given."""
    return (setting["mode"], setting["progression"] if progression is None else progression, setting["base_unit"],
            setting["balance"], setting["goal"], setting["loss_limit"], setting["table_max"])


def _figures(odds):
    """One session's figures without its laws: for rows of tables."""
    return {k: odds[k] for k in PER_SESSION_KEYS if k in odds}


class _Progress:
    """Maps each step's own progress onto the whole: progress(what, done_fraction, seconds_left)."""

    def __init__(self, report, steps):
        self.report, self.steps, self.done = report, steps, 0

    def step(self, what):
        index = self.done
        self.done += 1

        def within(fraction, seconds_left=None):
            if self.report:
                self.report(what, (index + fraction) / self.steps, seconds_left)
        within(0.0)
        return within


def compute(setting, parts=PARTS, progress=None, exact_seconds=EXACT_SECONDS, sample_first=True):
    """The answers for a setting from validate(); parts picks which (see PARTS). The
    strategy's own odds are sampled first, then worked out exactly within exact_seconds
    (each alternative progression within its share of them); past it, the sample stands,
    and says so. A caller that shows a sample of its own passes sample_first=False."""
    parts = set(parts)
    unknown = parts - set(PARTS)
    if unknown:
        raise ValueError(f"no such part: {', '.join(sorted(unknown))}")
    if parts & NEEDS_ODDS:
        parts.add("odds")
    lab = _lab() if parts - WITHOUT_LAB else None
    steps = _Progress(progress, len(parts & {"odds", "many_sessions", "comparison", "grid", "base_units",
                                             "estimates", "path", "inverse"}))
    out = {"setting": setting,
           "mode_note": {"mode_matters": False, "win_chance": list(WIN_CHANCE)}}
    if "odds" in parts:
        # Taken before the exact work, so that the player has figures whatever that work takes.
        early = sample_of(lab, _args(setting)) if sample_first else None
        odds = anytime_odds(lab, _args(setting), exact_seconds, sample=early,
                            progress=steps.step(odds_step(lab, setting, exact_seconds)))
        if odds is None:  # neither a sample nor the exact figures within their time
            out.update(odds=None, odds_left_out="too_long")
            parts -= NEEDS_ODDS
        else:
            odds["base_unit"] = setting["base_unit"]
            out["odds"] = odds
    if "verdict" in parts:
        out["verdict"] = verdict(odds)
    if "stops" in parts:
        out["stops"] = stop_shares(odds)
    if "money" in parts:
        out["money"] = money(odds, setting)
    if "risk" in parts:
        # Past the states the exact lengths are followed for, a sample tells them.
        lengths = None if "spins_over" in odds else early or sample_of(lab, _args(setting))
        out["risk"] = risk(odds, setting, lengths)
    if "many_sessions" in parts:
        steps.step("what many sessions add up to")
        out["many_sessions"] = law.totals(odds["net_law"], MANY)
    if "comparison" in parts:
        out["comparison"], out["best_possible"] = comparison(lab, setting, odds, steps.step("the other progressions"),
                                                             exact_seconds)
    if "grid" in parts:
        steps.step("the goal and loss-limit grid")
        out["grid"] = grid(lab, setting, out.get("odds"), exact_seconds)
    if "base_units" in parts:
        steps.step("the table's base units")
        out.update(base_units(lab, setting, out.get("odds")))
    if "estimates" in parts:
        steps.step("the host's estimate")
        from . import estimates  # needs Varnel and the simulated host's Drovane
        out["estimates"] = estimates.host_estimate(setting)
        best = out.get("best_base_unit")
        if best and out["estimates"]["best_base_unit"] is not None:
            out["estimates"]["differs_from_yours"] = out["estimates"]["best_base_unit"] != best["by_goal"]
    if "path" in parts:
        steps.step("one seeded session")
        out["path"] = seeded_path(lab, setting)
    if "inverse" in parts:
        steps.step("the curves of loss limits and goals")
        # Within the exact figures' budget, so that a large setting's curves never hold up the rest.
        out["inverse"] = inverse.answers(lab, setting, setting.get("want_goal_chance"),
                                         setting.get("want_behind_at_most"), exact_seconds or inverse.CURVES_SECONDS)
    return out


def verdict(odds):
    """What a session of the setting does, from the exact law: how often it ends ahead and
    by how much, how often behind and by how much, and its expected net result, which is
    the house's share of the expected stakes whatever the mode or progression. Without a
    law of the net result, only the expected figures."""
    staked, net_law = odds["expected_staked"], odds.get("net_law")
    return {"ahead": law.side(net_law, ahead=True) if net_law else None,
            "behind": law.side(net_law, ahead=False) if net_law else None,
            "level": sum(p for net, p in net_law if net == 0) if net_law else None,
            # From simulated sessions, the expected figures carry their intervals.
            "method": odds["method"], "sessions": odds.get("sessions"), "ci": {k: v for k, v in odds.get("ci", {}).items()
                                             if k in ("expected_net", "expected_staked")},
            "has_law": bool(net_law), "expected_net": odds["expected_net"], "expected_staked": staked,
            "house_share": list(HOUSE_SHARE), "house_keeps": staked * HOUSE_SHARE[0] / HOUSE_SHARE[1]}


def odds_step(lab, setting, exact_seconds):
    """What working out the strategy's odds will do, told before the work starts: a setting
    past the exact engine's bounds is sampled, and the player learns so at once."""
    if exact_seconds and lab.plan_odds(*_args(setting), seconds=exact_seconds)["method"] != "exact":
        return "the odds of your strategy, from a sample: the exact work is past the engine's bound"
    return "the odds of your strategy"


def sample_of(lab, args):
    """A sample of SAMPLE_SECONDS, or None when its sessions are too long to end in that time."""
    try:
        return dict(lab.sample_odds(*args, seconds=SAMPLE_SECONDS))
    except TimeoutError:
        return None


def exact_within(lab, args, seconds, progress=None):
    """exact_odds within seconds, reporting progress(fraction, seconds_left) with the time
    left bounded by the budget; None past it, with the share of the work done by then."""
    started, done = time.monotonic(), [0.0]

    def report(fraction, seconds_left):
        done[0] = fraction
        if progress:
            budget_left = max(0.0, seconds - (time.monotonic() - started))
            progress(fraction, min(seconds_left, budget_left) if seconds_left >= 0 else None)
    try:
        odds = dict(lab.exact_odds(*args, seconds=seconds, progress=report))
    except TimeoutError:
        return None, done[0]
    if odds["method"] != "exact":  # past the exact engine's bounds: its own sample
        odds["exact"] = {"state": "out_of_reach", "budget": seconds, "needs": odds.get("seconds_needed")}
    return odds, 1.0


def anytime_odds(lab, args, exact_seconds, sample=None, progress=None):
    """The exact odds within exact_seconds (0: none asked); past it, the sample (taken then
    unless given), which says under "exact" why it stands: the exact figures are still to
    come ("pending"), or took longer than their budget ("timed_out", with about how long
    they would need, or None when the work done tells nothing). None when there is neither."""
    odds, done = exact_within(lab, args, exact_seconds, progress) if exact_seconds else (None, 0.0)
    if odds is not None:
        return odds
    sample = sample or sample_of(lab, args)
    if sample is not None:
        sample["exact"] = {"state": "timed_out", "budget": exact_seconds,
                           "needs": exact_seconds / done if done > 0 else None} if exact_seconds else \
            {"state": "pending"}
    return sample


def stop_shares(odds):
    """How sessions stop, each stop in its one wording with the host's label beside it."""
    rows = []
    for stop in stops.STOPS:
        row = {"stop": stop, "words": stops.WORDS[stop], "host_label": stops.HOST_LABEL[stop],
               "text": stops.describe(stop), "share": odds["p_" + stop]}
        if "ci" in odds:
            row["halfwidth"] = odds["ci"]["p_" + stop]
        rows.append(row)
    return rows


def money(odds, setting):
    """Where a session's money goes: the stakes placed and the house's share of them."""
    staked = odds["expected_staked"]
    out = {"expected_staked": staked, "house_share": list(HOUSE_SHARE),
           "house_keeps": staked * HOUSE_SHARE[0] / HOUSE_SHARE[1], "expected_net": odds["expected_net"],
           "currency": setting["currency"]}
    if "ci" in odds:
        half = odds["ci"]["expected_staked"]
        out.update(expected_staked_halfwidth=half, house_keeps_halfwidth=half * HOUSE_SHARE[0] / HOUSE_SHARE[1])
    return out


def risk(odds, setting, lengths=None):
    """What a session can lose, and how long it lasts in spins and at the table's pace; the
    chance of lasting more than each length from the odds, or else from the sample lengths."""
    net_law = odds["net_law"]
    over, over_sessions = odds.get("spins_over"), odds.get("sessions")
    if over is None and lengths is not None:
        over, over_sessions = lengths["spins_over"], lengths["sessions"]
    edges = law.bins([net for net, _ in net_law])
    return {"loss_curve": law.loss_curve(net_law),
            "distribution": {"edges": edges, "shares": law.shares_in(edges, net_law)},
            "p_behind": sum(p for net, p in net_law if net < 0),
            "losing_at_least": [{"share": share, "amount": round(setting["loss_limit"] * share, 2),
                                 "chance": law.losing_at_least(net_law, round(setting["loss_limit"] * share, 2))}
                                for share in LOSS_SHARES],
            "p_ahead": sum(p for net, p in net_law if net > 0),
            "expected_spins": odds["expected_spins"], "spins_over": over,
            "spins_ladder": spins_ladder(over, setting["seconds_per_spin"]),
            "spins_ladder_sessions": over_sessions if over else None,
            "seconds_per_spin": setting["seconds_per_spin"],
            "expected_seconds": odds["expected_spins"] * setting["seconds_per_spin"], **sampled_from(odds)}


def sampled_from(odds):
    """What a figure drawn from a sampled law says of its sample: its count and the mean
    spins' half-width; nothing for an exact law."""
    if "ci" not in odds:
        return {}
    return {"sessions": odds["sessions"], "expected_spins_halfwidth": odds["ci"]["expected_spins"]}


def spins_ladder(spins_over, seconds_per_spin):
    """The chance of lasting more than each length of SPIN_LADDER, where the law of lengths
    gives it. The engine gives a chance below 1e-12 as 0, so a 0 reads as under 0.01 %."""
    if not spins_over:
        return []
    over = dict(spins_over)
    tiny = max(over) < SPIN_LADDER[-1]
    return [{"spins": n, "chance": over.get(n, 0.0), "below": not over.get(n),
             "seconds": n * seconds_per_spin} for n in SPIN_LADDER if n in over or tiny]


def comparison(lab, setting, own, progress, exact_seconds=EXACT_SECONDS):
    """The player's progression beside their candidates, the classic ones and the best
    that any way of staking even chances can reach; each candidate exact within its share
    of exact_seconds, or sampled past it."""
    rows = [{"name": "yours", "progression": setting["progression"], "yours": True, **_figures(own)}]
    candidates = [(f"your candidate {i + 1}", p) for i, p in enumerate(setting["compare"])]
    candidates += [tuple(c) for c in lab.classic_progressions(setting["base_unit"], setting["loss_limit"])]
    for i, (name, progression) in enumerate(candidates):
        progress(i / (len(candidates) + 1))
        odds = anytime_odds(lab, _args(setting, progression=progression), exact_seconds / len(candidates))
        if odds is None:
            continue  # too long a session to sample or solve in its time: left out of the table
        rows.append({"name": name, "progression": list(progression), "yours": False, **_figures(odds)})
    best = lab.best_possible(setting["balance"], setting["goal"], setting["loss_limit"], setting["table_max"])
    if best is not None:
        best = dict(best)
        # What bold play stakes on average: the house keeps its share of every stake.
        best["expected_staked"] = -best["expected_net"] * HOUSE_SHARE[1] / HOUSE_SHARE[0]
    return rows, best


def grid_axes(setting):
    """Goals and loss limits around the player's own, each loss limit within the balance."""
    goals = sorted({round(setting["goal"] * f, 2) for f in GOAL_FACTORS})
    limits = sorted({round(min(setting["loss_limit"] * f, setting["balance"]), 2) for f in LOSS_FACTORS})
    return [g for g in goals if g > 0], [x for x in limits if x > 0]


def grid(lab, setting, own, seconds=EXACT_SECONDS):
    """The chance of the goal over goals and loss limits around the player's own; a cell too
    large for the grid's budget, or not worked out within seconds, is None, except the
    player's own when its exact odds are known."""
    goals, limits = grid_axes(setting)
    cells = lab.goal_loss_grid(setting["mode"], setting["progression"], setting["base_unit"], setting["balance"],
                               goals, limits, setting["table_max"], seconds=seconds or None)
    cells = [[None if c is None else dict(c) for c in row] for row in cells]
    mine = (goals.index(round(setting["goal"], 2)), limits.index(round(setting["loss_limit"], 2)))
    if own is not None and own["method"] == "exact" and cells[mine[0]][mine[1]] is None:
        cells[mine[0]][mine[1]] = {"p_goal": own["p_goal"], "expected_net": own["expected_net"]}
    return {"goals": goals, "loss_limits": limits, "cells": cells}


def base_units(lab, setting, own):
    """The player's own strategy at each of the table's base units, and the best of them
    by chance of the goal and by expected net result. A base unit whose stakes the table
    cannot take (inputs.table_takes) is not tried."""
    profile = inputs.TABLES[setting["table"]]
    units = sorted(set(setting["base_units"]) | {setting["base_unit"]})
    not_taken = [u for u in units if inputs.table_takes({**setting, "base_unit": u}, profile)]
    units = [u for u in units if u not in not_taken]
    others = [u for u in units if own is None or u != setting["base_unit"]]
    found = dict(lab.base_unit_odds(setting["mode"], setting["progression"], others, setting["balance"],
                                    setting["goal"], setting["loss_limit"], setting["table_max"],
                                    seconds_each=BASE_UNIT_SECONDS))
    if own is not None:
        found[setting["base_unit"]] = own
    curve = [{"base_unit": u, **_figures(found[u])} for u in units if found.get(u) is not None]
    left_out = [u for u in units if found.get(u) is None]
    best = None
    if curve:
        by_goal = max(curve, key=lambda c: c["p_goal"])
        by_net = max(curve, key=lambda c: c["expected_net"])
        best = {"by_goal": by_goal["base_unit"], "p_goal": by_goal["p_goal"],
                "by_goal_expected_net": by_goal["expected_net"], "by_net": by_net["base_unit"],
                "expected_net": by_net["expected_net"], "by_net_p_goal": by_net["p_goal"],
                "yours": setting["base_unit"], "yours_is_best": setting["base_unit"] in (by_goal["base_unit"],
                                                                                   by_net["base_unit"])}
    return {"base_unit_odds": curve, "base_units_left_out": left_out, "base_units_not_taken": not_taken,
            "base_units_exact": all(c["method"] == "exact" for c in curve), "best_base_unit": best}


def replay(lab, args, numbers):
    """varnel_lab.replay's answer by field name: the session the numbers play."""
    r = lab.replay(*args, numbers)
    return {"outcome": r.outcome, "stop": r.stop, "final": r.final_balance, "spins": r.spins,
            "drawdown": r.max_drawdown, "next_stake": r.next_stake, "stakes": r.stakes, "balances": r.balances}


def seeded_path(lab, setting):
    """The balance of the session the seed plays on the native wheel, before each stake
    and at the end: the same session the host's table plays for that seed."""
    args = _args(setting)
    count = 1000
    while True:
        wheel = random.Random(setting["seed"])
        # The table's shown results, the one drawn while the session reads it, then the spins.
        numbers = [wheel.randint(0, 36) for _ in range(lab.HISTORY + 1 + count)]
        end = replay(lab, args, numbers)
        if end["stop"] != stops.RAN_OUT:
            break
        count *= 4
    # A long session keeps every step-th balance, which is all a chart can show.
    spins, final = end["spins"], end["final"]
    step = -(-spins // PATH_POINTS) or 1
    xs = list(range(0, spins, step)) + ([spins] if spins else [])
    balances = [float(setting["balance"])] + [end["balances"][k - 1] for k in xs[1:]]
    return {"seed": setting["seed"], "outcome": end["outcome"], "stop": end["stop"],
            "text": stops.describe(end["stop"], end["outcome"]), "final": final, "net": final - setting["balance"],
            "spins": spins, "drawdown": end["drawdown"], "next_stake": end["next_stake"], "xs": xs,
            "balances": balances}
