"""Why a Varnel session stopped, worked out from what the simulated table saw.

The strategy's record says only "Won", "Lost", "Tied" or "Table Limit"; the last two
cover two different stops. Replaying the table's rounds with the strategy's staking
rule gives the state the strategy ended in, and so the check that ended it. The replay
also checks every stake the table took against the rule, so a summary built on it
cannot silently describe a different game.
"""
from Drovane import AREAS, EVEN_CHANCE, HISTORY

# The host's four labels, in the order the summary lists them.
LABELS = ["Won", "Lost", "Tied", "Table Limit"]
# Stop codes, shared with varnel_lab, in the order the summary lists them.
STOPS = ["goal", "loss_limit", "table_max", "floor"]
RAN_OUT = "ran_out"
WORDS = {
    "goal": "the balance reached the goal",
    "loss_limit": "the next stake would pass the loss limit",
    "table_max": "the next stake is above the table maximum",
    "floor": "a result left the balance below the loss floor",
    RAN_OUT: "the spin file ran out",
}
FIXED_SIDES = ("red", "black", "even", "odd", "high", "low")
FOLLOW = {"ftw color": ("red", "black"), "ftw parity": ("even", "odd"), "ftw range": ("high", "low")}


class ReplayMismatch(Exception):
    """The table took a stake the staking rule does not give: the summary would be wrong."""


def choose_side(mode, recent):
    if mode in FIXED_SIDES:
        return mode
    newest = next((n for n in reversed(recent) if 1 <= n <= 36), None)
    if mode not in FOLLOW:
        return "red"
    first, second = FOLLOW[mode]
    return first if newest is None or newest in AREAS[first] else second


def next_stake(base_unit, progression, step, cycle):
    return round(base_unit * progression[step] * cycle, 2)


def replay(mode, progression, base_unit, balance, goal, loss_limit, maxima, history, rounds):
    """The session's end as the strategy saw it: stop code, final balance, next stake.

    history is what the table showed before the session (oldest first); rounds are the
    table's rounds, the first drawn while the strategy read the table, each later one a
    staked pass. Limits compare rounded values, in the strategy's order."""
    start = round(balance, 2)
    loss_limit, goal = round(loss_limit, 2), round(goal, 2)
    floor, target = start - loss_limit, start + goal
    recent = list(history[:HISTORY])
    if rounds and (not recent or recent[-1] != rounds[0]["number"]):
        recent.append(rounds[0]["number"])
    bal, peak, step, cycle = start, start, 0, 1
    staked = rounds[1:]
    for i, rnd in enumerate(staked):
        side = choose_side(mode, recent)
        stake = next_stake(base_unit, progression, step, cycle)
        if round(stake * 100) != rnd["staked"] or set(rnd["bets"]) - {side}:
            raise ReplayMismatch(f"pass {i + 1}: the table took {rnd['bets']}, the rule gives {stake} on {side}")
        bal = round(bal - stake, 2)
        number = rnd["number"]
        recent.append(number)
        if 1 <= number <= 36 and number in AREAS[side]:
            bal = round(bal + round(2 * stake, 2), 2)
            step = max(step - 1, 0)
            if bal >= peak:
                peak, cycle, step = bal, 1, 0
        elif step < len(progression) - 1:
            step += 1
        else:
            cycle, step = cycle + 1, 0
        stop = "floor" if bal < floor else "goal" if bal >= target else None
        if stop and i < len(staked) - 1:
            raise ReplayMismatch(f"pass {i + 1}: the session should have stopped ({stop})")
        if stop:
            return {"stop": stop, "balance": bal, "next_stake": None}
    stake = next_stake(base_unit, progression, step, cycle)
    if bal - stake < floor:
        stop = "loss_limit"
    elif bal >= target:
        stop = "goal"
    elif round(float(stake), 2) > maxima[EVEN_CHANCE]:
        stop = "table_max"
    else:
        stop = RAN_OUT
    return {"stop": stop, "balance": bal, "next_stake": stake}

