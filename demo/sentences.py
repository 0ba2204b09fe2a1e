"""The sentences the terminal, the report page and the lab page all show, each worded
once here from the answers' figures (never working a figure out)."""
import re

import figures
import stops



def plain(path, text, scale=1):
    """How a sentence shows a figure by default: as it is. A page passes its own mark, to
    tag each figure with the place of its value in the answers (path) and its scale."""
    return text


HOST_ESTIMATE = ("the host's own estimate, which simulates a different bet: eight single numbers on a fixed "
                 "27-step ladder, not your even-chance progression")
HOST_ESTIMATE_TITLE = HOST_ESTIMATE[0].upper() + HOST_ESTIMATE[1:]


def progression(entries):
    return ",".join(figures.unit(x) for x in entries)


def setting_line(st):
    return (f"mode {st['mode']}, progression {progression(st['progression'])}, base unit "
            f"{figures.unit(st['base_unit'])}, balance {figures.unit(st['balance'])}, goal "
            f"{figures.unit(st['goal'])}, loss limit {figures.unit(st['loss_limit'])}, table maximum "
            f"{figures.unit(st['table_max'])} {st['currency']}")


def method(odds):
    if odds["method"] == "exact":
        return f"exact, over all {odds['states']:,} states of the session"
    return (f"Monte Carlo over {odds['sessions']:,} sessions, with 95 % intervals: "
            "the exact chain is too large")


def figure(odds, key, scale=1.0, digits=2, unit=""):
    """An exact figure, or a Monte Carlo one with its interval when the chain was too large."""
    value = odds[key] * scale
    if odds.get("method") == "exact" or key not in odds.get("ci", {}):
        return f"{value:.{digits}f}{' ' + unit if unit else ''}"
    if key.startswith("p_"):
        return figures.share(round(odds[key] * odds["sessions"]), odds["sessions"])
    return figures.pm(value, odds["ci"][key] * scale, unit)


def percent(p):
    return f"{100 * p:.2f} %"


def stop_detail(s, st):
    """Why one session stopped, with the stake that stopped it."""
    words, cur = stops.WORDS.get(s["stop"], "not worked out"), st["currency"]
    if s["stop"] == "loss_limit":
        words += (f": {s['next_stake']:.2f} {cur} would take the balance of {s['final']:.2f} below the "
                  f"loss floor of {st['balance'] - st['loss_limit']:.2f}")
    elif s["stop"] == "table_max":
        words += f": {s['next_stake']:.2f} {cur} against a maximum of {figures.unit(st['table_max'])} on an even chance"
    label = s["outcome"] if s["stop"] in stops.HOST_LABEL else None
    return f"{words} (the host labels this {label})" if label else words


def best_base_unit(best, cur, mark=plain):
    """The player's best base unit, by chance of the goal and by expected net result."""
    by_goal, by_net = (mark(f"best_base_unit.{k}", figures.unit(best[k])) for k in ("by_goal", "by_net"))
    p_goal = mark("best_base_unit.p_goal", percent(best["p_goal"]), 100)
    net = mark("best_base_unit.expected_net", f"{best['expected_net']:+.2f}")
    if best["by_goal"] == best["by_net"]:
        return [f"base unit {by_goal} is best both ways: {p_goal} of sessions reach the goal, and a session "
                f"nets {net} {cur} on average"]
    return [f"by chance of the goal: base unit {by_goal}, {p_goal} of sessions reach the goal ("
            f"{mark('best_base_unit.by_goal_expected_net', format(best['by_goal_expected_net'], '+.2f'))} {cur} "
            "a session on average)",
            f"by expected net result: base unit {by_net}, {net} {cur} a session on average ("
            f"{mark('best_base_unit.by_net_p_goal', percent(best['by_net_p_goal']), 100)} reach the goal)"]


def yours_at(curve, unit, cur, mark=plain):
    i = next((i for i, c in enumerate(curve) if c["base_unit"] == unit), None)
    if i is None:
        return None
    return (f"base unit {figures.unit(unit)}: "
            f"{mark(f'base_unit_odds.{i}.p_goal', percent(curve[i]['p_goal']), 100)} of sessions reach the goal, "
            f"{mark(f'base_unit_odds.{i}.expected_net', format(curve[i]['expected_net'], '+.2f'))} {cur} "
            "a session on average")


def money(m, mark=plain):
    return (f"on average a session stakes {mark('money.expected_staked', format(m['expected_staked'], '.2f'))} "
            f"{m['currency']}; at {m['house_share'][0]}/{m['house_share'][1]} the house keeps "
            f"{mark('money.house_keeps', format(m['house_keeps'], '.2f'))} of it")


def loss_at_limit(risk, st, mark=plain):
    cur, limit = st["currency"], st["loss_limit"]
    return (f"the chance of losing the loss limit's worth, {limit:.2f} {cur} or more: "
            f"{mark('risk.losing_the_loss_limit', percent(risk['losing_the_loss_limit']), 100)}; of losing half "
            f"of it, {limit / 2:.2f} or more: "
            f"{mark('risk.losing_half_the_loss_limit', percent(risk['losing_half_the_loss_limit']), 100)}")


def length(risk, st, mark=plain):
    text = (f"{mark('risk.expected_spins', format(risk['expected_spins'], '.1f'))} spins on average, about "
            f"{figures.duration(risk['expected_seconds'])} at this table's pace of {risk['seconds_per_spin']:g} s "
            f"a spin ({st['betting_seconds']:g} s to bet, {st['spin_seconds']:g} s for the wheel and the result)")
    long = risk.get("long_session")
    if long:
        text += (f"; more than {long['spins']:,} spins ({figures.duration(long['seconds'])}) with a chance of "
                 f"{mark('risk.long_session.chance', percent(long['chance']), 100)}")
    return text


def many(row, i, cur, mark=plain):
    grouped = (f" (nets grouped to {row['grouped_to']:.2f} {cur})" if row["grouped_to"] else "")
    return (f"after {row['sessions']:,} sessions: ahead in total with a chance of "
            f"{mark(f'many_sessions.{i}.p_ahead', percent(row['p_ahead']), 100)}, expected total "
            f"{mark(f'many_sessions.{i}.expected_total', format(row['expected_total'], '+.2f'))} {cur}{grouped}")


def mode_note(note):
    won, of = note["win_chance"]
    return (f"The mode cannot change these figures: every even-chance side wins {won}/{of} on every spin, "
            "whatever came before.")


def short_entries(text, shown=6):
    """A long list of entries as its first few, '...' and the last: 1,2,3,4,5,...,31."""
    def cut(m):
        entries = m.group(0).split(",")
        return m.group(0) if len(entries) <= shown + 1 else ",".join(entries[:shown - 1] + ["...", entries[-1]])
    return re.sub(r"[\d.]+(?:,[\d.]+)+", cut, text)


def comparison_name(row):
    if row["yours"]:
        return short_entries(f"yours: {progression(row['progression'])}")
    if row["name"].startswith("your candidate"):
        return short_entries(f"{row['name']}: {progression(row['progression'])}")
    return short_entries(row["name"])


def best_possible_name(best):
    return f"best possible ({best['policy']})"


def host_differs(est, best, curve, cur, mark=plain):
    """One line when the host's pick is not the player's best base unit, or None."""
    if not est.get("differs_from_yours"):
        return None
    pick = est["best_base_unit"]
    i = next((i for i, c in enumerate(curve) if c["base_unit"] == pick), None)
    at = (f": with your strategy {figures.unit(pick)} reaches the goal in "
          f"{mark(f'base_unit_odds.{i}.p_goal', percent(curve[i]['p_goal']), 100)} of sessions and nets "
          f"{mark(f'base_unit_odds.{i}.expected_net', format(curve[i]['expected_net'], '+.2f'))} {cur} on average"
          if i is not None else "")
    return (f"The host's pick, base unit {figures.unit(pick)}, is not your best base unit, "
            f"{figures.unit(best['by_goal'])}{at}.")


def labels_played(label_stops):
    """The host's labels that occurred, each with the stop it stood for."""
    return "; ".join(f"{r['label']} {r['count']:,}: {r['text']}" for r in label_stops)


def estimate_share(percentage, runs):
    """A percentage of the host's estimate with its 95 % interval."""
    return figures.pm(percentage, figures.share_halfwidth(round(percentage * runs / 100), runs), "%")


def host_noise(est):
    """Whether the host's pick leads the other base units by more than the noise of its runs."""
    best, close = est["best_base_unit"], est["close_to_best"]
    if not close:
        return f"the lead of {figures.unit(best)} is larger than the noise of the estimates"
    names = ", ".join(figures.unit(c["base_unit"]) for c in close)
    widest, lead = max(c["halfwidth"] for c in close), max(c["lead"] for c in close)
    measure = (f"a lead of {lead:.2f} points against noise of ± {widest:.2f} on the difference" if len(close) == 1
               else f"leads of up to {lead:.2f} points against noise of up to ± {widest:.2f} on the differences")
    return f"the lead of {figures.unit(best)} over {names} is within the noise ({measure}): " \
           "the estimate does not tell them apart"
