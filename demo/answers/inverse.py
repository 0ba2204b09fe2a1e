"""The player's questions turned around, answered exactly: what loss limit reaches a chosen
chance of the goal, how large a goal keeps it, how large a base unit keeps the chance of
ending behind within a share. Each is searched over every whole amount (the chances need
not grow or fall steadily with the amount, and where they do not, the answer says so),
with bold play's curve beside the player's as the ceiling no way of staking passes.

    curves = inverse.curves(lab, setting)                     # the chances behind the answers
    answer = inverse.loss_limit_for(curves, 0.70)            # smallest loss limit for 70 %
"""
import math
import time
from concurrent.futures import ThreadPoolExecutor

from . import inputs

WORKERS = 2  # the solver runs without the GIL: one thread per core
# The curves' budget, shared by the three of them: the points are worked out smallest
# amount first (the cheapest), and those the budget does not reach are left out and
# named, never guessed.
CURVES_SECONDS = 15.0
CURVE_POINTS = 10_000  # the most amounts of one curve the analysis module takes


def _exact(lab, setting, deadline, **changed):
    """The exact figures of the setting with some fields changed, or None where no exact
    method fits before the deadline (the curves never mix in sampled figures)."""
    s = {**setting, **changed}
    left = deadline - time.monotonic()
    if left <= 0:
        return None
    try:
        odds = lab.exact_odds(s["mode"], s["progression"], s["base_unit"], s["balance"], s["goal"], s["loss_limit"],
                              s["table_max"], mc_sessions=1, spins_law=False, seconds=left)
    except TimeoutError:
        return None
    if odds["method"] != "exact":
        return None
    net_law = odds.get("net_law")
    return {"p_goal": odds["p_goal"], "expected_net": odds["expected_net"],
            "p_behind": sum(p for net, p in net_law if net < 0) if net_law else None}


def _bold(lab, setting, deadline, **changed):
    """Bold play's figures with some fields changed, or None past the deadline."""
    if time.monotonic() >= deadline:
        return None
    s = {**setting, **changed}
    best = lab.best_possible(s["balance"], s["goal"], s["loss_limit"], s["table_max"])
    return None if best is None else {"p_goal": best["p_goal"], "expected_net": best["expected_net"]}


def _points(lab, setting, field, amounts, yours, pool, deadline):
    """The player's figures (from one curve_odds answer) and bold play's at each amount of
    one field."""
    bold = list(pool.map(lambda a: _bold(lab, setting, deadline, **{field: a}), amounts))
    mine = [None if y is None else {k: y[k] for k in ("p_goal", "expected_net", "p_behind")} for y in yours]
    return [{field: a, "yours": m, "bold": b} for a, m, b in zip(amounts, mine, bold)]


def whole_amounts(balance):
    """1, 2, ... up to the balance, in whole currency units (the first CURVE_POINTS of them)."""
    return list(range(1, min(int(math.floor(balance)), CURVE_POINTS) + 1))


def taken_units(setting):
    """The table's base units and the player's own, each the table can take, smallest first."""
    profile = inputs.TABLES[setting["table"]]
    units = sorted(set(setting["base_units"]) | {setting["base_unit"]})
    return [u for u in units if not inputs.table_takes({**setting, "base_unit": u}, profile)]


def curves(lab, setting, seconds=CURVES_SECONDS):
    """The chance of the goal, the expected net and the chance of ending behind against the
    loss limit (at the player's goal) and against the goal (at the player's loss limit),
    each whole unit up to the balance; and against the table's base units. Bold play's
    figures stand beside every amount of the first two. Both curves of the player's come
    from one call that solves each room below a peak once for all their points."""
    amounts, units = whole_amounts(setting["balance"]), taken_units(setting)
    s = setting
    started = time.monotonic()
    with ThreadPoolExecutor(WORKERS) as pool:
        by_unit = list(pool.map(lambda u: _exact(lab, setting, started + seconds / 3, base_unit=u), units))
        left = max(0.01, started + 2 * seconds / 3 - time.monotonic())
        yours = lab.curve_odds(s["mode"], s["progression"], s["base_unit"], s["balance"], s["goal"], s["loss_limit"],
                               s["table_max"], loss_limits=amounts, goals=amounts, seconds=left)
        deadline = started + seconds
        return {"loss_limit": _points(lab, setting, "loss_limit", amounts, yours["loss_limit"], pool, deadline),
                "goal": _points(lab, setting, "goal", amounts, yours["goal"], pool, deadline),
                "base_unit": [{"base_unit": u, "yours": m} for u, m in zip(units, by_unit)]}


def not_monotone(points, field, key):
    """The amounts where the chance moves against its way from the first amount to the last,
    each as [amount before, amount, chance before, chance]; none where it never turns."""
    known = [(p[field], p["yours"][key]) for p in points if p["yours"] is not None and p["yours"][key] is not None]
    if len(known) < 2:
        return []
    rising = known[-1][1] >= known[0][1]
    return [[a, b, pa, pb] for (a, pa), (b, pb) in zip(known, known[1:])
            if (pb < pa - 1e-12 if rising else pb > pa + 1e-12)]


def _first(points, field, who, fits, last=False):
    found = [p for p in points if p[who] is not None and fits(p[who])]
    if not found:
        return None
    p = found[-1] if last else found[0]
    return {field: p[field], **p[who]}


def loss_limit_for(curve, share):
    """The smallest loss limit whose chance of the goal reaches the share, with the
    chances just below it, or None and what bold play would need instead."""
    fits = lambda f: f["p_goal"] >= share  # noqa: E731
    found = _first(curve, "loss_limit", "yours", fits)
    below = None
    if found:
        before = [p for p in curve if p["loss_limit"] < found["loss_limit"] and p["yours"] is not None]
        below = {"loss_limit": before[-1]["loss_limit"], **before[-1]["yours"]} if before else None
    return {"share": share, "found": found, "below": below,
            "bold": None if found else _first(curve, "loss_limit", "bold", fits),
            "not_monotone": not_monotone(curve, "loss_limit", "p_goal"),
            "left_out": [p["loss_limit"] for p in curve if p["yours"] is None]}


def goal_for(curve, share):
    """The largest goal whose chance of the goal stays at or above the share, or None and
    bold play's largest instead."""
    fits = lambda f: f["p_goal"] >= share  # noqa: E731
    found = _first(curve, "goal", "yours", fits, last=True)
    return {"share": share, "found": found,
            "bold": None if found else _first(curve, "goal", "bold", fits, last=True),
            "not_monotone": not_monotone(curve, "goal", "p_goal"),
            "left_out": [p["goal"] for p in curve if p["yours"] is None]}


def base_unit_for(units, goal_curve, share):
    """The largest base unit whose chance of ending behind is at or below the share. Where
    none is, bold play, which ends behind whenever it misses the goal, gives the largest
    goal that keeps it within the share (from the goal curve, at the player's loss limit)."""
    fits = lambda f: f["p_behind"] is not None and f["p_behind"] <= share  # noqa: E731
    found = _first(units, "base_unit", "yours", fits, last=True)
    bold = None
    if not found:
        bold = _first(goal_curve, "goal", "bold", lambda f: 1 - f["p_goal"] <= share, last=True)
        if bold:
            bold["p_behind"] = 1 - bold["p_goal"]
    return {"share": share, "found": found, "bold": bold,
            "not_monotone": not_monotone(units, "base_unit", "p_behind"),
            "left_out": [p["base_unit"] for p in units if p["yours"] is None or p["yours"]["p_behind"] is None]}


def answers(lab, setting, want_goal_chance=None, want_behind_at_most=None, seconds=CURVES_SECONDS):
    """The curves within seconds, and the answers to the shares asked for (fractions; None:
    not asked)."""
    c = curves(lab, setting, seconds)
    goal_chance = want_goal_chance is not None
    return {"curves": c, "want_goal_chance": want_goal_chance, "want_behind_at_most": want_behind_at_most,
            "loss_limit_for": loss_limit_for(c["loss_limit"], want_goal_chance) if goal_chance else None,
            "goal_for": goal_for(c["goal"], want_goal_chance) if goal_chance else None,
            "base_unit_for": (base_unit_for(c["base_unit"], c["goal"], want_behind_at_most)
                              if want_behind_at_most is not None else None)}
