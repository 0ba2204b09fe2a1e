"""Why a Varnel session stopped, worked out from what the simulated table saw.

The strategy's record says only "Won", "Lost", "Tied" or "Table Limit"; the last two
cover two different stops. Replaying the table's numbers through varnel_lab, which runs
the strategy's own rules, gives the state the strategy ended in, and so the check that
ended it. The replay also checks every stake the table took against the one the rules
placed, so a summary built on it cannot silently describe a different game.
"""
from Drovane import EVEN_CHANCE, HISTORY

# The host's four labels, in the order the summary lists them.
LABELS = ["Won", "Lost", "Tied", "Table Limit"]
# Stop codes, shared with varnel_lab, in the order the summary lists them.
STOPS = ["goal", "loss_limit", "table_max", "floor"]
RAN_OUT = "ran_out"
# The one wording of each stop, for the summary, the records, the charts and the data.
WORDS = {
    "goal": "the balance reached the goal",
    "loss_limit": "the next stake would pass the loss limit",
    "table_max": "the next stake is above the table maximum",
    "floor": "a result left the balance below the loss floor",
    RAN_OUT: "the spin file ran out",
}
# What the host's record calls each stop. A stake check that stops the session with the
# balance back at the start is labelled Tied instead.
HOST_LABEL = {"goal": "Won", "loss_limit": "Table Limit", "table_max": "Table Limit", "floor": "Lost"}


def describe(stop, label=None):
    """The stop in plain words with the host's label beside it, for reference."""
    label = label or HOST_LABEL.get(stop)
    words = WORDS.get(stop, "not worked out")
    return f"{words} (the host labels this {label})" if label else words


class ReplayMismatch(Exception):
    """The table took a stake the staking rule does not give: the summary would be wrong."""


def replay(mode, progression, base_unit, balance, goal, loss_limit, maxima, history, rounds):
    """The session's end as the strategy saw it: stop code, final balance, next stake.

    history is what the table showed before the session (oldest first); rounds are the
    table's rounds, the first drawn while the strategy read the table, each later one a
    staked pass. The session is played again by varnel_lab on those numbers, with the
    strategy's own rules, and every stake the table took must be the one it placed."""
    import varnel_lab  # found once the demo has put the built modules on the path

    numbers = list(history[:HISTORY]) + [r["number"] for r in rounds]
    _, stop, final, _, _, next_stake, stakes = varnel_lab.replay(
        mode, progression, base_unit, balance, goal, loss_limit, maxima[EVEN_CHANCE], numbers)
    staked = rounds[1:]
    for i, rnd in enumerate(staked):
        rule = f"{stakes[i]:.2f}" if i < len(stakes) else "no stake (the session had stopped)"
        if i >= len(stakes) or round(stakes[i] * 100) != rnd["staked"]:
            raise ReplayMismatch(f"pass {i + 1}: the table took {rnd['bets']}, the rule gives {rule}")
    if len(stakes) > len(staked):
        raise ReplayMismatch(f"pass {len(staked) + 1}: the rule stakes {stakes[len(staked)]:.2f}, the table took none")
    return {"stop": stop, "balance": final, "next_stake": None if stop in ("goal", "floor") else next_stake}
