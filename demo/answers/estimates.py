"""The host's own estimate, which simulates a different bet: eight single numbers on a
fixed 27-step ladder, not the player's even-chance progression. It is shown for what it
is, beside the player's own figures, never in their place.

Needs Varnel and the simulated host's Drovane importable (demo.sim_host.install)."""
import contextlib
import io
import random

from . import figures, inputs

RUNS = 10000  # runs behind each of the host's percentages


def host_estimate(setting):
    """The host's success percentage for the setting's base unit and for each of the table's.

    Each is the share of RUNS runs that reach the goal, drawn from the shared generator
    seeded with the setting's seed, in the optimiser's order, so that the optimiser's pick
    and percentage are among the figures listed. The strategy's own lines while it works
    ("Please wait ...") are the host's chatter, and are not shown."""
    import Drovane
    import Varnel

    balance, goal, loss_limit, seed = setting["balance"], setting["goal"], setting["loss_limit"], setting["seed"]
    table = Drovane.open_table(inputs.profile_of(setting), balance, seed=seed)  # the optimiser asks its base units
    random.seed(seed)
    per_unit, states = [], {}
    with contextlib.redirect_stdout(io.StringIO()):
        for u in setting["base_units"]:
            eligible = u <= goal and u <= balance and u <= loss_limit
            states.setdefault(u, random.getstate())
            per_unit.append({"base_unit": u, "eligible": eligible,
                             "percentage": Varnel.Varnel_Percentage(u, balance, goal, loss_limit) if eligible else None})
        # One figure per base unit: the setting's own comes from the same draws as in the list.
        own = next((u for u in per_unit if u["eligible"] and u["base_unit"] == setting["base_unit"]), None)
        random.setstate(states[own["base_unit"]]) if own else random.seed(seed)
        pct = Varnel.Varnel_Percentage(setting["base_unit"], balance, goal, loss_limit)
        random.seed(seed)
        best_unit, best_pct = Varnel.Varnel_Optimal_Base_Unit(table.casino, table.name, table.currency, balance,
                                                              goal, loss_limit)
    eligible = [u for u in per_unit if u["eligible"]]
    return {"runs": RUNS, "seed": seed, "estimate": pct, "best_base_unit": best_unit if eligible else None,
            "best_percentage": best_pct, "per_unit": per_unit, "close_to_best": close_to_best(best_unit, best_pct,
                                                                                                eligible)}


def close_to_best(best, best_pct, eligible):
    """The base units whose percentage is within the noise of the pick's: (unit, lead, half-width)."""
    close = []
    for u in eligible:
        if u["base_unit"] == best:
            continue
        diff, half = figures.within_noise(best_pct, u["percentage"], RUNS, RUNS)
        if diff <= half:
            close.append({"base_unit": u["base_unit"], "lead": diff, "halfwidth": half})
    return close
