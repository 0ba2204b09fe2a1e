"""Two settings side by side: the second given as changes to the first (the fields the
player changed), both worked out by the same exact engine, their figures in one table
with the differences, and both laws of the net result for one chart.

    second = versus.second_setting(first, {"goal": "30"})     # or inputs.Invalid
    data = versus.side_by_side(first, first_odds, second, second_odds)
"""
from . import inputs

# (key, scale to show, what it is): the figures compared, each a session's.
FIGURES = (("p_goal", 100, "reach the goal (%)"), ("p_behind", 100, "end behind (%)"),
           ("p_loss_limit", 100, "stop at the loss limit (%)"), ("expected_net", 1, "expected net ({cur})"),
           ("expected_staked", 1, "expected staked ({cur})"), ("expected_spins", 1, "expected spins"))
# The fields a second setting may change, as the command line names them.
FIELDS = tuple(f for f in inputs.DEFAULTS if f not in ("seed", "compare", "want_goal_chance", "want_behind_at_most"))


def second_setting(first_fields, changes):
    """The second setting: the first's fields as typed, with the changes. Raises
    inputs.Invalid for a field that cannot be played, or that is not one of FIELDS."""
    unknown = {k: f"not a field of a setting: {', '.join(FIELDS)}" for k in changes if k not in FIELDS}
    if unknown:
        raise inputs.Invalid(unknown)
    return inputs.validate({**first_fields, **changes})


def figures(odds):
    """The compared figures of one setting's exact odds."""
    net_law = odds.get("net_law")
    return {"p_behind": sum(p for net, p in net_law if net < 0) if net_law else None,
            **{key: odds[key] for key, _, _ in FIGURES if key in odds}}


def side_by_side(first, first_odds, second, second_odds, names=("yours", "other")):
    """Both settings' figures, the differences (second minus first), what changed, both
    laws of the net result, and what a reader calls each setting."""
    a, b = figures(first_odds), figures(second_odds)
    changed = [f for f in FIELDS if first.get(f) != second.get(f)]
    return {"changed": changed, "first": a, "second": b, "names": list(names),
            "difference": {k: None if a.get(k) is None or b.get(k) is None else b[k] - a[k] for k, _, _ in FIGURES},
            "laws": [first_odds.get("net_law"), second_odds.get("net_law")]}


def at_or_below(net_law):
    """(net, chance of ending at or below it) at every net the law holds: for a line chart."""
    total, out = 0.0, []
    for net, p in net_law:
        total += p
        out.append((net, min(total, 1.0)))
    return out
