"""The answers and the sessions played, as the lines the terminal shows."""
from . import formats, sentences

COLUMN = 52  # where figures start in the strategy's rows
LABEL = 16  # where a fact starts after its name


def header(st, source):
    return [f"Varnel at {st['casino']} / {st['table']}, {source}", f"  {sentences.setting_line(st)}"]


def facts(rows, indent="  "):
    """(name, text) rows as '  Name            text' lines, indented as every section's are."""
    return [f"{indent}{name[0].upper() + name[1:]:<{LABEL}}{text}" for name, text in rows]


def verdict(summary):
    lines = [f"{sentences.VERDICT_TITLE} ({sentences.verdict_source(summary['odds'])}):"]
    return lines + [f"  {line}" for line in sentences.verdict(summary["verdict"], summary["setting"]["currency"])]


def table(head, rows, indent="  ", numeric=True):
    """A table of sentences, each column as wide as it needs: the first to the left, the
    others to the right when they hold plain figures (numeric), else to the left too."""
    rows = [cells for _, cells in rows] if rows and isinstance(rows[0], tuple) else rows
    widths = [max(len(str(r[i])) for r in [head] + rows) for i in range(len(head))]

    def line(cells):
        return indent + "  ".join(f"{c:>{w}}" if i and numeric else f"{c:<{w}}"
                                  for i, (c, w) in enumerate(zip(cells, widths))).rstrip()
    return [line(head)] + [line(r) for r in rows]


def best_base_unit(summary):
    best, st = summary.get("best_base_unit"), summary["setting"]
    if not best:
        return []
    lines = [f"Your best base unit ({sentences.base_units_scope(summary)}):"]
    lines += [f"  {line}" for line in sentences.best_base_unit(best, st["currency"])]
    if not best["yours_is_best"]:
        lines.append(f"  yours, {sentences.yours_at(summary['base_unit_odds'], st['base_unit'], st['currency'])}")
    if summary["base_units_left_out"]:
        lines.append(f"  {sentences.units_left_out(summary['base_units_left_out'])}")
    if summary.get("base_units_not_taken"):
        lines.append(f"  {sentences.units_not_taken(summary['base_units_not_taken'])}")
    return lines


def strategy(summary):
    odds, st = summary["odds"], summary["setting"]
    cur = st["currency"]
    lines = [f"Your strategy at base unit {formats.unit(st['base_unit'])} ({sentences.method(odds)}):",
             "  how a session stops, share of sessions:"]
    lines += [f"    {share:>9}  {why}" for share, why in sentences.session_stops(summary)[1]]
    lines += [f"  {name:<{COLUMN}} {text}" for name, text in sentences.strategy_figures(summary)]
    risk = summary["risk"]
    lines += [f"  Money          {sentences.money(summary['money'])}",
              f"  Risk           {sentences.loss_risk(risk, st)}",
              f"  Length         {sentences.length(risk, st)}",
              "  Many sessions  " + "\n                 ".join(sentences.many(r, i, cur)
                                              for i, r in enumerate(summary["many_sessions"])),
              f"  {sentences.mode_note(summary['mode_note'])}"]
    return lines


def alternatives(summary):
    lines = [f"Alternatives ({sentences.setting_at(summary['setting'])}):"]
    lines += table(*sentences.alternatives(summary))
    if summary.get("best_possible"):
        lines.append(f"  {sentences.capital(sentences.BOLD_PLAY)}")
    grid = summary.get("grid")
    if grid:
        cur = summary["setting"]["currency"]
        lines.append(f"  Chance of the goal (%), your progression: goal down, loss limit across ({cur}):")
        lines.append("  " + f"{'':>10}" + "".join(f"{formats.unit(x):>8}" for x in grid["loss_limits"]))
        for goal, row in zip(grid["goals"], grid["cells"]):
            cells = "".join(f"{'-':>8}" if c is None else f"{formats.number(100 * c['p_goal'], 1):>8}" for c in row)
            lines.append(f"  {formats.unit(goal):>10}{cells}")
        if any(c is None for row in grid["cells"] for c in row):
            lines.append("  (-: too large a setting to work out here)")
    return lines


def played(summary):
    """Many sessions: how they stopped, beside the exact figures when there are some."""
    odds = summary.get("odds")
    cur = summary["setting"]["currency"]
    head, rows = sentences.played_stops(summary)
    # The heading stands out to the left of its rows.
    lines = table([head[0][0].upper() + head[0][1:], *head[1:]], [["  " + r[0], *r[1:]] for r in rows], indent="",
                  numeric=False)
    lines.append(f"Host's labels   {sentences.labels_played(summary['label_stops'])}")
    beside_net = f"expected {formats.figure(odds, 'expected_net', 1, 2, cur)}" if odds else ""
    beside_spins = f"expected {formats.figure(odds, 'expected_spins', 1, 1)}" if odds else ""
    net = f"Net result      {sentences.played_net(summary)}"
    spins = f"Spins           {sentences.played_spins(summary)}"
    lines += [f"{net:<80} {beside_net}", f"{spins:<80} {beside_spins}",
              f"Worst drawdown  {sentences.worst_drawdown(summary)} (largest fall from a session's peak)"]
    if summary["played_by"] == "Varnel":
        if summary["ledger_mismatches"] or summary["replay_mismatches"]:
            lines.append(f"Check           DIFFERS: table ledger in {summary['ledger_mismatches']}, staking rule "
                         f"in {summary['replay_mismatches']} sessions")
    else:
        first = summary["first_session"]
        lines.append(f"Check           seed {first['seed']} played through Varnel "
                     + ("agrees with varnel_lab" if summary["first_session_agrees"] else
                        f"DIFFERS from varnel_lab: {first['outcome']} {formats.money(first['final'])} after "
                        f"{first['spins']} spins"))
    return lines


def estimate(est, st):
    lines = [f"{sentences.HOST_ESTIMATE_TITLE} ({est['runs']} simulated runs each, seed {est['seed']}):",
             f"  {sentences.HOST_ESTIMATE_BET}",
             f"  base unit {formats.unit(st['base_unit'])}: {sentences.estimate_share(est['estimate'], est['runs'])} "
             "of runs reach the goal"]
    if est["best_base_unit"] is None:
        lines.append(f"  its pick: none of the table's base units "
                     f"({', '.join(formats.unit(u['base_unit']) for u in est['per_unit'])}) fits the goal, "
                     "balance and loss limit")
        return lines
    shown = [f"{formats.unit(u['base_unit'])}: " + (sentences.estimate_share(u["percentage"], est["runs"])
                                                   if u["eligible"] else "not eligible") for u in est["per_unit"]]
    lines.append(f"  {sentences.host_pick(est)}, among {'; '.join(shown)}")
    lines.append(f"  {sentences.host_noise(est)}")
    return lines


def summary_lines(summary, source):
    st = summary["setting"]
    lines = header(st, source)
    if summary.get("odds"):
        lines += [""] + verdict(summary) + [""] + best_base_unit(summary) + [""] + strategy(summary)
    else:
        lines += ["", f"Your strategy: left out, {sentences.odds_left_out(summary['odds_left_out'])}"]
    if "session" in summary:
        lines += ["", f"This session ({source}):"] + facts(sentences.session_facts(summary["session"], st, "session"))
    else:
        lines += [""] + played(summary)
    if summary.get("comparison"):
        lines += [""] + alternatives(summary)
    est = summary.get("estimates")
    if est:
        lines += [""] + estimate(est, st)
        differs = sentences.host_differs(est, summary.get("best_base_unit"), summary.get("base_unit_odds") or [],
                                         st["currency"])
        if differs:
            lines.append(differs)
    return lines


def files(paths, sessions, mail):
    lines = [f"Records         {paths['sessions.csv']} (one row per session)",
             f"Report          {paths['report.html']} (charts; opens in any browser)"]
    if not sessions or mail:
        lines.append(f"Mail            {paths['outbox.txt']}")
    lines.append(f"Chart           {paths['balance.svg']} (the host window's balance chart"
                 + (", first session)" if sessions else ")"))
    return lines
