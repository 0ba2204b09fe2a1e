"""Why a live session stopped, worked out from what the simulated table saw.

Replaying the table's numbers through varnel_lab, which runs the strategy's own rules,
gives the state the strategy ended in, and so the check that ended it (answers/stops.py
words it). The replay also checks every stake the table took against the one the rules
placed, so a summary built on it cannot silently describe a different game.
"""
from demo.answers import parts
from demo.render import formats


class ReplayMismatch(Exception):
    """The table took a stake the staking rule does not give: the summary would be wrong."""


def replay(mode, progression, base_unit, balance, goal, loss_limit, maxima, history, rounds):
    """The session's end as the strategy saw it: stop code, final balance, next stake.

    history is what the table showed before the session (oldest first); rounds are the
    table's rounds, the first drawn while the strategy read the table, each later one a
    staked pass. The session is played again by varnel_lab on those numbers, with the
    strategy's own rules, and every stake the table took must be the one it placed."""
    import varnel_lab  # found, as the simulated host's Drovane, once the host is installed
    from Drovane import EVEN_CHANCE, HISTORY

    numbers = list(history[:HISTORY]) + [r["number"] for r in rounds]
    end = parts.replay(varnel_lab, (mode, progression, base_unit, balance, goal, loss_limit, maxima[EVEN_CHANCE]),
                       numbers)
    stop, stakes, staked = end["stop"], end["stakes"], rounds[1:]
    for i, rnd in enumerate(staked):
        rule = formats.money(stakes[i]) if i < len(stakes) else "no stake (the session had stopped)"
        if i >= len(stakes) or round(stakes[i] * 100) != rnd["staked"]:
            raise ReplayMismatch(f"pass {i + 1}: the table took {rnd['bets']}, the rule gives {rule}")
    if len(stakes) > len(staked):
        raise ReplayMismatch(f"pass {len(staked) + 1}: the rule stakes {formats.money(stakes[len(staked)])}, "
                             "the table took none")
    return {"stop": stop, "balance": end["final"],
            "next_stake": None if stop in ("goal", "floor") else end["next_stake"]}
