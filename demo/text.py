"""The answers and the sessions played, as the lines the terminal shows."""
import figures
import sentences

COLUMN = 52  # where figures start in the strategy's rows


def header(st, source):
    return [f"Varnel at {st['casino']} / {st['table']}, {source}", f"  {sentences.setting_line(st)}"]


def left_out(no_exact):
    if no_exact:
        return ["Your strategy: the analysis module's figures left out (--no-exact)"]
    return ["Your strategy: its figures need the varnel_lab module, which this build does not have "
            "(cmake --build <build> --target varnel_lab)"]


def best_base_unit(summary):
    best, st = summary.get("best_base_unit"), summary["setting"]
    if not best:
        return []
    curve = summary["base_unit_odds"]
    exact = all(c["method"] == "exact" for c in curve)
    units = ", ".join(figures.unit(c["base_unit"]) for c in curve)
    lines = [f"Your best base unit (your mode and progression at base units {units}; "
             f"{'exact' if exact else 'estimated where the chain is too large'}):"]
    lines += [f"  {line}" for line in sentences.best_base_unit(best, st["currency"])]
    if st["base_unit"] not in (best["by_goal"], best["by_net"]):
        lines.append(f"  yours, {sentences.yours_at(curve, st['base_unit'], st['currency'])}")
    if summary["base_units_left_out"]:
        lines.append(f"  left out: base unit {', '.join(figures.unit(u) for u in summary['base_units_left_out'])}, "
                     "whose odds took the analysis module too long")
    return lines


def strategy(summary):
    odds, st = summary["odds"], summary["setting"]
    cur = st["currency"]
    lines = [f"Your strategy at base unit {figures.unit(st['base_unit'])} ({sentences.method(odds)}):",
             "  how a session stops, share of sessions:"]
    for row in summary["stops"]:
        lines.append(f"    {sentences.figure(odds, 'p_' + row['stop'], 100, 2, '%'):>9}  {row['text']}")
    lines.append(f"  {'expected net result':<{COLUMN}} {sentences.figure(odds, 'expected_net', 1, 2, cur)} a session")
    lines.append(f"  {'expected spins':<{COLUMN}} {sentences.figure(odds, 'expected_spins', 1, 1)} a session")
    risk = summary["risk"]
    lines += [f"  Money          {sentences.money(summary['money'])}",
              f"  Risk           {sentences.loss_at_limit(risk, st)}",
              f"  Length         {sentences.length(risk, st)}",
              "  Many sessions  " + "\n                 ".join(sentences.many(r, i, cur)
                                              for i, r in enumerate(summary["many_sessions"])),
              f"  {sentences.mode_note(summary['mode_note'])}"]
    return lines


def alternatives(summary):
    st, cur = summary["setting"], summary["setting"]["currency"]
    best = summary["best_possible"]
    names = [sentences.comparison_name(row) for row in summary["comparison"]] + [sentences.best_possible_name(best)]
    width = max(len(n) for n in names)
    lines = [f"Alternatives (base unit {figures.unit(st['base_unit'])}, balance {figures.unit(st['balance'])}, "
             f"goal {figures.unit(st['goal'])}, loss limit {figures.unit(st['loss_limit'])} {cur}):",
             f"  {'progression':<{width}} {'reach the goal':>16} {'expected net':>14} {'spins':>8} {'staked':>9}"]
    for name, row in zip(names, summary["comparison"]):
        lines.append(f"  {name:<{width}} {sentences.figure(row, 'p_goal', 100, 2, '%'):>16} "
                     f"{sentences.figure(row, 'expected_net', 1, 2):>14} {sentences.figure(row, 'expected_spins', 1, 1):>8} "
                     f"{row['expected_staked']:>9.2f}")
    lines.append(f"  {names[-1]:<{width}} {sentences.percent(best['p_goal']):>16} "
                 f"{best['expected_net']:>14.2f} {best['expected_spins']:>8.1f}")
    grid = summary.get("grid")
    if grid:
        lines.append(f"  Chance of the goal (%), your progression: goal down, loss limit across ({cur}):")
        lines.append("  " + f"{'':>10}" + "".join(f"{figures.unit(x):>8}" for x in grid["loss_limits"]))
        for goal, row in zip(grid["goals"], grid["cells"]):
            cells = "".join(f"{'-':>8}" if c is None else f"{100 * c['p_goal']:>8.1f}" for c in row)
            lines.append(f"  {figures.unit(goal):>10}{cells}")
        if any(c is None for row in grid["cells"] for c in row):
            lines.append("  (-: too large a setting to work out here)")
    return lines


def session(s, st):
    cur = st["currency"]
    agrees = "agrees" if round(s["table_balance"], 2) == round(s["final"], 2) else f"DIFFERS: {s['table_balance']:.2f}"
    lines = [f"Outcome         {s['outcome']}" + ("" if s["outcome"] == "Spins ran out" else " (the host's label)"),
             f"Stopped because {sentences.stop_detail(s, st)}",
             f"Final balance   {s['final']:.2f} {cur} (table ledger {agrees})",
             f"Net result      {s['net']:+.2f} {cur}",
             f"Spins           {s['spins']} ({s['stakes']} staked), session time {s['duration']}",
             f"Max drawdown    {s['drawdown']:.2f} {cur}"]
    if s["mismatch"]:
        lines.append(f"Replay          DIFFERS from the staking rule: {s['mismatch']}")
    return lines


def played(summary):
    """Many sessions: how they stopped, beside the exact figures when there are some."""
    st, odds, n = summary["setting"], summary.get("odds"), summary["sessions"]
    cur = st["currency"]
    exact_col = "exact" if odds and odds["method"] == "exact" else "Monte Carlo" if odds else ""
    lines = [f"{'How the sessions stopped':<80} {'share, 95 % interval':<34} {exact_col}"]
    for row in summary["stops_played"]:
        beside = sentences.figure(odds, "p_" + row["stop"], 100, 2, "%") if odds else ""
        lines.append(f"  {row['text']:<78} {figures.share(row['count'], n):<34} {beside}")
    lines.append(f"Host's labels   {sentences.labels_played(summary['label_stops'])}")
    beside_net = f"expected {sentences.figure(odds, 'expected_net', 1, 2, cur)}" if odds else ""
    beside_spins = f"expected {sentences.figure(odds, 'expected_spins', 1, 1)}" if odds else ""
    net = f"Net result      mean {figures.pm(summary['mean_net'], summary['mean_net_halfwidth'], cur)} a session"
    spins = (f"Spins           mean {figures.pm(summary['mean_spins'], summary['mean_spins_halfwidth'])}, "
             f"median {summary['median_spins']:g}")
    lines += [f"{net:<80} {beside_net}", f"{spins:<80} {beside_spins}",
              f"Worst drawdown  {summary['worst_drawdown']:.2f} {cur} (largest fall from a session's peak)"]
    if summary["played_by"] == "Varnel":
        if summary["ledger_mismatches"] or summary["replay_mismatches"]:
            lines.append(f"Check           DIFFERS: table ledger in {summary['ledger_mismatches']}, staking rule "
                         f"in {summary['replay_mismatches']} sessions")
    else:
        first = summary["first_session"]
        lines.append(f"Check           seed {first['seed']} played through Varnel "
                     + ("agrees with varnel_lab" if summary["first_session_agrees"] else
                        f"DIFFERS from varnel_lab: {first['outcome']} {first['final']:.2f} after {first['spins']} spins"))
    return lines


def estimate(est, st):
    lines = [f"{sentences.HOST_ESTIMATE_TITLE} "
             f"({est['runs']} simulated runs each, seed {est['seed']}):",
             f"  base unit {figures.unit(st['base_unit'])}: {sentences.estimate_share(est['estimate'], est['runs'])} "
             "of runs reach the goal"]
    if est["best_base_unit"] is None:
        lines.append(f"  its pick: none of the table's base units "
                     f"({', '.join(figures.unit(u['base_unit']) for u in est['per_unit'])}) fits the goal, "
                     "balance and loss limit")
        return lines
    shown = [f"{figures.unit(u['base_unit'])}: " + (sentences.estimate_share(u["percentage"], est["runs"])
                                                   if u["eligible"] else "not eligible") for u in est["per_unit"]]
    lines.append(f"  its pick, base unit {figures.unit(est['best_base_unit'])}, among {'; '.join(shown)}")
    lines.append(f"  {sentences.host_noise(est)}")
    return lines


def summary_lines(summary, source, no_exact):
    st = summary["setting"]
    lines = header(st, source)
    if summary.get("odds"):
        lines += [""] + best_base_unit(summary) + [""] + strategy(summary)
    else:
        lines += [""] + left_out(no_exact)
    if "session" in summary:
        lines += ["", f"This session ({source}):"] + session(summary["session"], st)
    else:
        lines += [""] + played(summary)
    if summary.get("comparison"):
        lines += [""] + alternatives(summary)
    est = summary.get("estimates")
    if est:
        lines += [""] + estimate(est, st)
        differs = sentences.host_differs(est, summary.get("best_base_unit"), summary.get("base_unit_odds") or [], st["currency"])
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
