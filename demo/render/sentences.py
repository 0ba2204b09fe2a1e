"""The sentences and tables the terminal, the report page and the lab page all show, each
worded once here from the answers' data (never working a figure out); every amount,
share and interval in them is formatted by formats.py. A table is (head, rows) of plain
text, which each renderer lays out its own way."""
import math
import re

from demo.answers import figures, stops

from . import formats


def plain(path, text, scale=1):
    """How a sentence shows a figure by default: as it is. A page passes its own mark, to
    tag each figure with the place of its value in the answers (path) and its scale."""
    return text


def chance(path, p, mark, sessions=None):
    """A chance in percent, tagged with its place in the answers; with its interval when
    it comes from a sample of that many sessions."""
    return mark(path, formats.chance_in(p, sessions), 100)


def net(path, amount, mark):
    """A net amount with its sign, tagged with its place in the answers."""
    return mark(path, formats.money(amount, sign=True))


HOST_ESTIMATE_TITLE = "The host's own estimate, of a different bet"
HOST_ESTIMATE_BET = "it simulates eight single numbers on a fixed 27-step ladder, not your even-chance progression"


def capital(sentence):
    return sentence[0].upper() + sentence[1:]


def progression(entries):
    return ",".join(formats.entry(x) for x in entries)


def setting_line(st):
    return (f"mode {st['mode']}, progression {progression(st['progression'])}, base unit "
            f"{formats.unit(st['base_unit'])}, balance {formats.unit(st['balance'])}, goal "
            f"{formats.unit(st['goal'])}, loss limit {formats.unit(st['loss_limit'])}, table maximum "
            f"{formats.unit(st['table_max'])} {st['currency']}")


def method(odds):
    if odds["method"] == "exact":
        return (f"exact: every way a session can go, counted over its {odds['states']:,} states (each a balance "
                "and a step of the progression)")
    return (f"sampled: {odds['sessions']:,} seeded sessions, each figure rounded to what its 95 % interval "
            f"supports; {exact_status(odds.get('exact'))}")


def exact_status(exact):
    """Why a sample stands where exact figures were asked, and how to get them."""
    state = (exact or {}).get("state")
    if state == "pending":
        return "the exact figures are being worked out"
    if state == "timed_out":
        took = f"the exact figures took more than the {formats.unit(exact['budget'])} s given to them"
        if exact["needs"] is None:
            return (f"{took}, and the work done does not tell how long they would need: demo/run with a larger "
                    "--exact-seconds waits longer for them")
        return f"{took} and would need about {formats.duration(exact['needs'])}: {wait_for(exact['needs'])}"
    if state == "out_of_reach" and exact.get("needs"):
        return (f"the exact figures would need about {formats.duration(exact['needs'])} of work, more than the "
                f"{formats.unit(exact['budget'])} s given to them, so they were not begun: {wait_for(exact['needs'])}")
    return "no exact method fits this setting: its chain is past what the exact engine takes"


def wait_for(needs):
    """The demo's option that gives exact figures the time they need, with a half more for a slow machine."""
    return f"demo/run --exact-seconds {max(1, math.ceil(1.5 * needs))} waits for them"


NO_SAMPLE = ("No sample yet: not two sessions of this setting end within half a second. The exact figures are "
             "being worked out.")


def rests_on_sample(odds, what):
    """That figures worked out from the strategy's law rest on a sample of it, or None."""
    if odds.get("method") == "exact":
        return None
    return f"{what} rest on a sample of {odds['sessions']:,} sessions, not on the exact law"


def stop_detail(s, st, labelled=True):
    """Why one session stopped, with the stake that stopped it, and the host's label unless
    the reader has it beside (labelled=False)."""
    words, cur = stops.WORDS.get(s["stop"], "not worked out"), st["currency"]
    stake = s.get("next_stake")
    if s["stop"] == "loss_limit" and stake is not None:
        words += (f": {formats.money(stake)} {cur} would take the balance of {formats.money(s['final'])} below the "
                  f"loss floor of {formats.money(st['balance'] - st['loss_limit'])}")
    elif s["stop"] == "table_max" and stake is not None:
        words += (f": {formats.money(stake)} {cur} against a maximum of {formats.unit(st['table_max'])} on an even "
                  "chance")
    label = s["outcome"] if s["stop"] in stops.HOST_LABEL and labelled else None
    return f"{words} (the host labels this {label})" if label else words


def best_base_unit(best, cur, mark=plain):
    """The player's best base unit, by chance of the goal and by expected net result."""
    by_goal, by_net = (mark(f"best_base_unit.{k}", formats.unit(best[k])) for k in ("by_goal", "by_net"))
    p_goal = chance("best_base_unit.p_goal", best["p_goal"], mark)
    nets = net("best_base_unit.expected_net", best["expected_net"], mark)
    if best["by_goal"] == best["by_net"]:
        return [f"base unit {by_goal} is best both ways: {p_goal} of sessions reach the goal, and a session "
                f"nets {nets} {cur} on average"]
    return [f"by chance of the goal: base unit {by_goal}, {p_goal} of sessions reach the goal ("
            f"{net('best_base_unit.by_goal_expected_net', best['by_goal_expected_net'], mark)} {cur} "
            "a session on average)",
            f"by expected net result: base unit {by_net}, {nets} {cur} a session on average ("
            f"{chance('best_base_unit.by_net_p_goal', best['by_net_p_goal'], mark)} reach the goal)"]


def yours_at(curve, unit, cur, mark=plain):
    i = next((i for i, c in enumerate(curve) if c["base_unit"] == unit), None)
    if i is None:
        return None
    return (f"base unit {formats.unit(unit)}: {chance(f'base_unit_odds.{i}.p_goal', curve[i]['p_goal'], mark)} of "
            f"sessions reach the goal, {net(f'base_unit_odds.{i}.expected_net', curve[i]['expected_net'], mark)} "
            f"{cur} a session on average")


def money(m, mark=plain):
    staked = formats.sampled(m["expected_staked"], m.get("expected_staked_halfwidth"))
    keeps = formats.sampled(m["house_keeps"], m.get("house_keeps_halfwidth"))
    return (f"on average a session stakes {mark('money.expected_staked', staked)} "
            f"{m['currency']}; at {m['house_share'][0]}/{m['house_share'][1]} the house keeps "
            f"{mark('money.house_keeps', keeps)} of it")


VERDICT_TITLE = "What a session of your setting does"


def verdict_source(odds):
    return "from the exact law of its net result" if odds["method"] == "exact" else \
        f"from a sample of {odds['sessions']:,} sessions, each figure with its 95 % interval"


def verdict(v, cur, mark=plain):
    """What a session does, in three lines: how often it wins and by how much, how often it
    ends behind and by how much, and what it costs on average."""
    lines = []
    if v["has_law"]:
        ahead, behind = v["ahead"], v["behind"]
        lines.append("no session ends ahead" if ahead is None else
                     f"{chance('verdict.ahead.chance', ahead['chance'], mark, v.get('sessions'))} of sessions win, "
                     f"{net('verdict.ahead.mean', ahead['mean'], mark)} {cur} on average "
                     f"({formats.money(ahead['least'])} to {formats.money(ahead['most'])})")
        lines.append("no session ends behind" if behind is None else
                     f"{chance('verdict.behind.chance', behind['chance'], mark, v.get('sessions'))} end behind, losing "
                     f"{mark('verdict.behind.mean', formats.money(behind['mean']))} {cur} on average "
                     f"({formats.money(behind['least'])} to {formats.money(behind['most'])})"
                     + (f"; {chance('verdict.level', v['level'], mark, v.get('sessions'))} end level" if v["level"] else ""))
    exact = v["method"] == "exact"
    expected = net("verdict.expected_net", v["expected_net"], mark) if exact else odds_figure(v, "verdict",
                                                                                              "expected_net", mark=mark)
    staked = odds_figure(v, "verdict", "expected_staked", mark=mark)
    lines.append(f"{expected} {cur} a session on average: the house's {v['house_share'][0]}/{v['house_share'][1]} "
                 f"of the {staked} {cur} a session stakes, which no mode or progression changes")
    return lines


def loss_risk(risk, st, mark=plain):
    """How likely a session is to end behind, and to lose at least a quarter, half and all
    of the loss limit. A session stops before a stake that would pass the loss floor, so
    few lose the whole limit: the sentence says so, lest that read as safety."""
    cur, n = st["currency"], risk.get("sessions")
    levels = "; ".join(f"{formats.money(row['amount'])} {cur} or more "
                       f"({LOSS_SHARE_WORDS[row['share']]}): {chance(f'risk.losing_at_least.{i}.chance', row['chance'], mark, n)}"
                       for i, row in enumerate(risk["losing_at_least"]))
    return (f"{chance('risk.p_behind', risk['p_behind'], mark, n)} of sessions end behind. The chance of losing "
            f"{levels}. A session stops before a stake that would take it below the loss floor, so losing all "
            "of the limit is rare even where ending behind is common")


LOSS_SHARE_WORDS = {0.25: "a quarter of the loss limit", 0.5: "half of it", 1: "all of it"}


def length(risk, st, mark=plain):
    spins = formats.sampled(risk["expected_spins"], risk.get("expected_spins_halfwidth"), 1)
    text = (f"{mark('risk.expected_spins', spins)} spins on average, about "
            f"{formats.duration(risk['expected_seconds'])} at this table's pace of {risk['seconds_per_spin']:g} s "
            f"a spin ({st['betting_seconds']:g} s to bet, {st['spin_seconds']:g} s for the wheel and the result)")
    ladder, n = risk.get("spins_ladder"), risk.get("spins_ladder_sessions")
    if ladder:
        text += "; the chance of lasting more than " + ", ".join(
            f"{row['spins']:,} spins ({formats.duration(row['seconds'])}): "
            + (formats.percent(1e-9) if row["below"] and n is None
               else chance(f"risk.spins_ladder.{i}.chance", row["chance"], mark, n))
            for i, row in enumerate(ladder))
        if n is not None and risk.get("sessions") is None:
            text += (f" (these lengths from a sample of {n:,} sessions: exact ones are followed spin by spin "
                     "only for settings about the size of the default)")
    return text


def many(row, i, cur, mark=plain):
    grouped = (f" (worked out with each session's net rounded to steps of {formats.money(row['grouped_to'])} {cur}, "
               "to keep the sum quick)" if row["grouped_to"] else "")
    return (f"after {row['sessions']:,} sessions: ahead in total with a chance of "
            f"{chance(f'many_sessions.{i}.p_ahead', row['p_ahead'], mark)}, expected total "
            f"{net(f'many_sessions.{i}.expected_total', row['expected_total'], mark)} {cur}{grouped}")


def mode_note(note):
    won, of = note["win_chance"]
    return (f"The mode cannot change these figures: every even-chance side wins {won}/{of} on every spin, "
            "whatever came before.")


def short_entries(text, shown=6):
    """A long list of entries as its first few, '...', the last and their count:
    1,2,3,4,5,...,31 (31 entries)."""
    def cut(m):
        entries = m.group(0).split(",")
        if len(entries) <= shown + 1:
            return m.group(0)
        return ",".join(entries[:shown - 1] + ["...", entries[-1]]) + f" ({len(entries)} entries)"
    return re.sub(r"[\d.]+(?:,[\d.]+)+", cut, text)


def comparison_name(row):
    sampled = "" if row["method"] == "exact" else " (sampled)"
    if row["yours"]:
        return short_entries(f"yours: {progression(row['progression'])}") + sampled
    if row["name"].startswith("your candidate"):
        return short_entries(f"{row['name']}: {progression(row['progression'])}") + sampled
    return short_entries(row["name"]) + sampled


BOLD_PLAY = ("bold play: stake all you need or all you may still lose, whichever is smaller: the most any staking "
             "can reach")


def best_possible_name(best):
    return f"best possible ({best['policy']})"


def host_differs(est, best, curve, cur, mark=plain):
    """One line when the host's pick is not the player's best base unit, or None."""
    if not est.get("differs_from_yours"):
        return None
    pick = est["best_base_unit"]
    i = next((i for i, c in enumerate(curve) if c["base_unit"] == pick), None)
    at = (f": with your strategy {formats.unit(pick)} reaches the goal in "
          f"{chance(f'base_unit_odds.{i}.p_goal', curve[i]['p_goal'], mark)} of sessions and nets "
          f"{net(f'base_unit_odds.{i}.expected_net', curve[i]['expected_net'], mark)} {cur} on average"
          if i is not None else "")
    return (f"The host's pick, base unit {formats.unit(pick)}, is not your best base unit, "
            f"{formats.unit(best['by_goal'])}{at}.")


def labels_played(label_stops):
    """The host's labels that occurred, each with the stop it stood for."""
    return "; ".join(f"{r['label']} {r['count']:,}: {r['text']}" for r in label_stops)


def estimate_share(percentage, runs):
    """A percentage of the host's estimate with its 95 % interval."""
    return formats.pm(percentage, figures.share_halfwidth(round(percentage * runs / 100), runs), "%")


def host_noise(est):
    """Whether the host's pick leads the other base units by more than the noise of its runs."""
    best, close = est["best_base_unit"], est["close_to_best"]
    if not close:
        return f"the lead of {formats.unit(best)} is larger than the noise of the estimates"
    names = ", ".join(formats.unit(c["base_unit"]) for c in close)
    widest, lead = max(c["halfwidth"] for c in close), max(c["lead"] for c in close)
    lead, widest = formats.number(lead, 2), formats.number(widest, 2)
    measure = (f"it leads by {lead} percentage points, where chance alone moves the difference of two such "
               f"estimates by up to ± {widest}" if len(close) == 1 else
               f"it leads by up to {lead} percentage points, where chance alone moves the differences of such "
               f"estimates by up to ± {widest}")
    return f"the lead of {formats.unit(best)} over {names} is within the noise ({measure}): " \
           "the estimate does not tell them apart"


def setting_at(st):
    """The setting a comparison holds fixed."""
    return (f"base unit {formats.unit(st['base_unit'])}, balance {formats.unit(st['balance'])}, goal "
            f"{formats.unit(st['goal'])}, loss limit {formats.unit(st['loss_limit'])} {st['currency']}")


def odds_left_out(reason):
    """Why the strategy's own figures are missing: the run skipped them, or the build has no varnel_lab."""
    if reason == "no_exact":
        return "these figures come from the varnel_lab module, which the run was told to skip (--no-exact)"
    if reason == "too_long":
        return ("its sessions are too long for a sample to end two of them in half a second, and the exact "
                "figures took more than their time: demo/run with a larger --exact-seconds waits longer for them")
    return ("these figures come from the varnel_lab module, which this build does not have "
            "(cmake --build <build> --target varnel_lab)")


def base_units_scope(summary):
    """What the best base unit was chosen from, and how its figures were worked out."""
    st = summary["setting"]
    units = ", ".join(formats.unit(c["base_unit"]) for c in summary["base_unit_odds"])
    how = "exact" if summary["base_units_exact"] else "estimated where the chain is too large"
    return f"your mode ({st['mode']}) and progression ({progression(st['progression'])}) at base units {units}; {how}"


def units_left_out(units):
    return (f"left out: base unit {', '.join(formats.unit(u) for u in units)}, whose odds took the analysis "
            "module too long")


def units_not_taken(units):
    return (f"not tried: base unit {', '.join(formats.unit(u) for u in units)}, at which a stake of your progression "
            "is not payable in the table's chips or above its maximum")


def host_pick(est):
    return f"its pick, base unit {formats.unit(est['best_base_unit'])}"


def session_facts(s, st, path, mark=plain):
    """One session played (path: its place in the answers): (name, text) rows."""
    cur = st["currency"]
    ledger = ""
    if "ledger_agrees" in s:
        ledger = (" (table ledger agrees)" if s["ledger_agrees"] else
                  f" (table ledger DIFFERS: {formats.money(s['table_balance'])})")
    spins = mark(f"{path}.spins", f"{s['spins']:,}")
    if "stakes" in s:
        spins += f" ({s['stakes']} staked)"
    if "duration" in s:
        spins += f", session time {s['duration']}"
    rows = [("outcome", s["outcome"] + ("" if s["outcome"] == "Spins ran out" else " (the host's label)")),
            ("stopped because", stop_detail(s, st, labelled=False)),
            ("final balance", f"{mark(f'{path}.final', formats.money(s['final']))} {cur}{ledger}"),
            ("net result", f"{mark(f'{path}.net', formats.money(s['net'], sign=True))} {cur}"),
            ("spins", spins),
            ("max drawdown", f"{mark(f'{path}.drawdown', formats.money(s['drawdown']))} {cur}")]
    if s.get("mismatch"):
        rows.append(("replay", f"DIFFERS from the staking rule: {s['mismatch']}"))
    return rows


def odds_figure(odds, path, key, scale=1, digits=2, unit="", mark=plain):
    return mark(f"{path}.{key}", formats.figure(odds, key, scale, digits, unit), scale)


def session_stops(summary, mark=plain):
    """How a session of the strategy stops: a table."""
    odds = summary["odds"]
    rows = [[odds_figure(odds, "odds", "p_" + r["stop"], 100, 2, "%", mark), r["text"]] for r in summary["stops"]]
    return ["share of sessions", "why it stopped"], rows


def strategy_figures(summary, mark=plain):
    """The strategy's expected figures a session: (name, text) rows."""
    odds, cur = summary["odds"], summary["setting"]["currency"]
    return [("expected net result", odds_figure(odds, "odds", "expected_net", 1, 2, cur, mark) + " a session"),
            ("expected spins", odds_figure(odds, "odds", "expected_spins", 1, 1, mark=mark) + " a session"),
            ("expected total staked", odds_figure(odds, "odds", "expected_staked", 1, 2, cur, mark) + " a session")]


def alternatives(summary, mark=plain):
    """The player's progression beside the others and the best possible: a table, each
    row with its kind ("yours", "best" or "")."""
    cur = summary["setting"]["currency"]
    rows = []
    for i, r in enumerate(summary["comparison"]):
        path = f"comparison.{i}"
        rows.append(("yours" if r["yours"] else "", [
            comparison_name(r), odds_figure(r, path, "p_goal", 100, 2, "%", mark),
            odds_figure(r, path, "expected_net", 1, 2, mark=mark),
            odds_figure(r, path, "expected_spins", 1, 1, mark=mark),
            odds_figure(r, path, "expected_staked", 1, 2, mark=mark)]))
    best = summary["best_possible"]
    if best:
        rows.append(("best", [best_possible_name(best), chance("best_possible.p_goal", best["p_goal"], mark),
                              mark("best_possible.expected_net", formats.money(best["expected_net"])),
                              mark("best_possible.expected_spins", formats.number(best["expected_spins"], 1)),
                              mark("best_possible.expected_staked", formats.money(best["expected_staked"]))]))
    return ["progression", "reach the goal", f"expected net ({cur})", "spins", f"staked ({cur})"], rows


def played_stops(summary, mark=plain):
    """How the sessions played stopped, beside the strategy's own figures when there are some: a table."""
    odds, n = summary.get("odds"), summary["sessions"]
    beside = "exact" if odds and odds["method"] == "exact" else "Monte Carlo" if odds else ""
    rows = [[r["text"], mark(f"stops_played.{i}.share", formats.share(r["count"], n)),
             odds_figure(odds, "odds", "p_" + r["stop"], 100, 2, "%", mark) if odds else ""]
            for i, r in enumerate(summary["stops_played"])]
    return ["how the sessions stopped", "share, 95 % interval", beside], rows


def played_net(summary, mark=plain):
    cur = summary["setting"]["currency"]
    return f"mean {mark('mean_net', formats.pm(summary['mean_net'], summary['mean_net_halfwidth'], cur))} a session"


def played_spins(summary, mark=plain):
    return (f"mean {mark('mean_spins', formats.pm(summary['mean_spins'], summary['mean_spins_halfwidth']))}, "
            f"median {summary['median_spins']:g}")


def worst_drawdown(summary, mark=plain):
    return f"{mark('worst_drawdown', formats.money(summary['worst_drawdown']))} {summary['setting']['currency']}"


def _not_monotone(drops, what):
    """Where a chance moves against its usual way, for a reader to know the search looked."""
    if not drops:
        return ""
    shown = ", ".join(f"{formats.unit(a)} to {formats.unit(b)}" for a, b, _, _ in drops[:4])
    more = f" and {len(drops) - 4} more" if len(drops) > 4 else ""
    return f"; the chance is not monotone in the {what}: it moves the other way from {shown}{more}"


def _left_out(amounts, what):
    """The amounts the search could not work out in its time, so that no answer claims more."""
    if not amounts:
        return ""
    shown = ", ".join(formats.unit(a) for a in amounts[:3]) + (f" and {len(amounts) - 3} more" if len(amounts) > 3
                                                               else "")
    return f" (not worked out in time: {what} {shown})"


def _found(a, answer, who, field, key, mark):
    """The amount an answer found (who: 'found' or 'bold') and its chance, tagged."""
    place = f"inverse.{answer}.{who}"
    return (mark(f"{place}.{field}", formats.unit(a[who][field])), chance(f"{place}.{key}", a[who][key], mark))


def _up_to(a, st):
    """How far the search went: the balance, or the last amount worked out in time."""
    cur = st["currency"]
    if not a["left_out"]:
        return f"up to the balance ({formats.unit(st['balance'])} {cur})"
    return f"up to {formats.unit(min(a['left_out']) - 1)} {cur}, where the search ran out of time,"


def _searched(a, what):
    return _not_monotone(a["not_monotone"], what) + _left_out(a["left_out"], what)


def want_loss_limit(a, st, mark=plain):
    """The smallest loss limit for the chosen chance of the goal, in one sentence."""
    cur, want, goal = st["currency"], formats.percent(a["share"]), formats.unit(st["goal"])
    if a["found"]:
        amount, p = _found(a, "loss_limit_for", "found", "loss_limit", "p_goal", mark)
        below = a["below"]
        below = f"; {chance('inverse.loss_limit_for.below.p_goal', below['p_goal'], mark)} at " \
                f"{formats.unit(below['loss_limit'])}" if below else ""
        text = (f"for a {want} chance of the goal ({goal} {cur}), your strategy needs a loss limit of {amount} {cur} "
                f"({p}{below})")
    else:
        text = f"no loss limit {_up_to(a, st)} gives your strategy a {want} chance of the goal ({goal} {cur}); "
        if a["bold"]:
            amount, p = _found(a, "loss_limit_for", "bold", "loss_limit", "p_goal", mark)
            text += f"bold play would need {amount} {cur} ({p})"
        else:
            text += "not even bold play reaches it"
    return text + _searched(a, "loss limit")


def want_goal(a, st, mark=plain):
    """The largest goal that keeps the chosen chance, in one sentence."""
    cur, want, limit = st["currency"], formats.percent(a["share"]), formats.unit(st["loss_limit"])
    if a["found"]:
        amount, p = _found(a, "goal_for", "found", "goal", "p_goal", mark)
        text = f"the largest goal your strategy reaches {want} of the time at a loss limit of {limit} {cur} is " \
               f"{amount} {cur} ({p})"
    else:
        text = f"no goal {_up_to(a, st)} is reached {want} of the time by your strategy at a loss limit of {limit} {cur}; "
        if a["bold"]:
            amount, p = _found(a, "goal_for", "bold", "goal", "p_goal", mark)
            text += f"bold play reaches goals up to {amount} {cur} so often ({p})"
        else:
            text += "not even bold play does"
    return text + _searched(a, "goal")


def want_behind(a, st, mark=plain):
    """The largest base unit that keeps the chance of ending behind within the share."""
    cur, want = st["currency"], formats.percent(a["share"])
    if a["found"]:
        amount, p = _found(a, "base_unit_for", "found", "base_unit", "p_behind", mark)
        text = f"the largest base unit that keeps your chance of ending behind at or below {want} is {amount} {cur} " \
               f"({p} behind)"
    else:
        text = f"none of the base units tried keeps your chance of ending behind at or below {want}; "
        if a["bold"]:
            amount, p = _found(a, "base_unit_for", "bold", "goal", "p_behind", mark)
            text += (f"bold play, which ends behind whenever it misses the goal, keeps it there with a goal of at "
                     f"most {amount} {cur} ({p} behind)")
        else:
            text += "not even bold play at any goal up to the balance does"
    return text + _searched(a, "base unit")


def versus_change(v, st):
    """What the second setting changes, as the player would say it."""
    second = st["versus"]
    shown = {"progression": progression, "mode": str, "table": str}
    return ", ".join(f"{name.replace('_', ' ')} {shown.get(name, formats.unit)(second[name])} in place of "
                     f"{shown.get(name, formats.unit)(st[name])}" for name in v["changed"]) or "nothing"


def versus_table(summary, mark=plain):
    """Both settings' figures and the differences: a table."""
    from demo.answers.versus import FIGURES  # the figures compared, in their order

    v, cur = summary["versus"], summary["setting"]["currency"]
    rows = []
    for key, scale, name in FIGURES:
        a, b, d = v["first"].get(key), v["second"].get(key), v["difference"].get(key)
        digits = 1 if key == "expected_spins" else 2
        cells = [mark(f"versus.{side}.{key}", "-" if x is None else formats.number(scale * x, digits), scale)
                 for side, x in (("first", a), ("second", b))]
        diff = "-" if d is None else f"{scale * d:+,.{digits}f}"
        rows.append([name.format(cur=cur), *cells, mark(f"versus.difference.{key}", diff, scale)])
    return ["figure", *v["names"], "change"], rows
