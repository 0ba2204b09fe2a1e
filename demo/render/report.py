"""out/report.html: the answers and the sessions played, as one self-contained page
(inline SVG, no script, nothing fetched): sentences and tables first, each chart
captioned with what it measures. Every figure shown is tagged with the place of its
value in summary.json (data-path) and the scale it is shown at (data-scale)."""
import html
import re

from . import charts, formats, report_charts, sentences

STYLE = """
body { font-family: sans-serif; max-width: 760px; margin: 24px auto; padding: 0 12px; color: #1f2328;
       line-height: 1.45; }
h1 { font-size: 22px; } h2 { font-size: 17px; margin-top: 32px; } h3 { font-size: 15px; }
figure { margin: 12px 0; } figcaption { font-size: 13px; color: #57606a; margin: 4px 0 0 4px; }
/* Charts are drawn 720 wide and scale to the page; a wide table scrolls within itself. */
svg { display: block; width: 100%; max-width: 720px; height: auto; }
table { border-collapse: collapse; margin: 8px 0; font-size: 14px; display: block; overflow-x: auto; max-width: 100%; }
th, td { padding: 3px 10px; border-bottom: 1px solid #d0d7de; text-align: left; vertical-align: top;
         overflow-wrap: break-word; }
td:first-child { min-width: 9em; }
td.n, th.n { text-align: right; white-space: nowrap; }
tr.yours td { font-weight: bold; } tr.best td { font-style: italic; }
p.note { color: #57606a; font-size: 14px; } p.missing { color: #9a6700; }
p.differs { font-weight: bold; color: #9a3412; }
ul.verdict { font-size: 16px; }
/* On a phone the charts show at about half their size: their words grow to stay readable,
   as on the lab's page. */
@media (max-width: 760px) {
  svg text { font-size: 14px; } svg > text:first-of-type { font-size: 20px; }
  svg > text[fill]:not([id]) { font-size: 12px; } svg #x-axis text, svg #y-axis text { font-size: 18px; }
}
"""


class Marks:
    """Tags the figures of a sentence: sentences call it in place of sentences.plain, and
    html() turns the sentence into escaped HTML with each figure in its own span."""

    def __init__(self):
        self.items = []

    def __call__(self, path, text, scale=1):
        self.items.append((path, text, scale))
        return f"\x00{len(self.items) - 1}\x00"

    def html(self, sentence):
        return re.sub("\x00(\\d+)\x00", lambda m: fig(*self.items[int(m.group(1))]), html.escape(sentence))


def fig(path, text, scale=1):
    return f'<span class="fig" data-path="{path}" data-scale="{scale}">{html.escape(text)}</span>'


def say(build, *args):
    """A sentence of sentences.py, in HTML with its figures tagged."""
    marks = Marks()
    result = build(*args, mark=marks)
    if result is None:
        return None
    return [marks.html(line) for line in result] if isinstance(result, list) else marks.html(result)


def sentence_table(build, *args, numeric=None):
    """A table of sentences.py, in HTML with its figures tagged; the columns numeric names
    (by default all but the first) align right."""
    marks = Marks()
    head, rows = build(*args, mark=marks)
    rows = [(kind, [marks.html(c) for c in cells]) for kind, cells in
            (r if isinstance(r, tuple) else ("", r) for r in rows)]
    return table(head, rows, head[1:] if numeric is None else numeric)


def facts_table(heading, build, *args):
    """(name, text) rows of sentences.py as a two-column table, figures tagged."""
    marks = Marks()
    rows = [[html.escape(name), marks.html(text)] for name, text in build(*args, mark=marks)]
    return table(["", heading], rows)


def table(head, rows, numeric=()):
    """rows are lists of HTML cells; columns named in numeric align right."""
    th = "".join(f'<th class="{"n" if h in numeric else ""}">{html.escape(h)}</th>' for h in head)
    body = []
    for row in rows:
        cls, cells = row if isinstance(row, tuple) else ("", row)
        td = "".join(f'<td class="{"n" if head[i] in numeric else ""}">{c}</td>' for i, c in enumerate(cells))
        body.append(f'<tr class="{cls}">{td}</tr>')
    return f"<table><tr>{th}</tr>{''.join(body)}</table>"


def figure_html(svg, caption):
    return f"<figure>{svg}<figcaption>{html.escape(caption)}</figcaption></figure>"


def verdict_section(summary):
    """The three lines a player reads first."""
    lines = say(sentences.verdict, summary["verdict"], summary["setting"]["currency"])
    return "".join([f"<h2>{html.escape(sentences.VERDICT_TITLE)}</h2>",
                    f"<p class=\"note\">{html.escape(sentences.capital(sentences.verdict_source(summary['odds'])))}.</p>",
                    '<ul class="verdict">', *(f"<li>{line}</li>" for line in lines), "</ul>"])


def best_section(summary):
    best, st = summary.get("best_base_unit"), summary["setting"]
    if not best:
        return ""
    cur = st["currency"]
    parts = ["<h2>Your best base unit</h2>", f"<p>For {html.escape(sentences.base_units_scope(summary))}:</p><ul>"]
    parts += [f"<li>{line}</li>" for line in say(sentences.best_base_unit, best, cur)]
    if not best["yours_is_best"]:
        parts.append(f"<li>yours, {say(sentences.yours_at, summary['base_unit_odds'], st['base_unit'], cur)}</li>")
    parts.append("</ul>")
    parts.append(base_unit_charts(summary))
    return "".join(parts)


def base_unit_charts(summary):
    curve, st = summary["base_unit_odds"], summary["setting"]
    exact = summary["base_units_exact"]

    def half(c, key, scale):
        return None if c["method"] == "exact" else c["ci"][key] * scale

    goal_pts = [(c["base_unit"], 100 * c["p_goal"], half(c, "p_goal", 100)) for c in curve]
    net_pts = [(c["base_unit"], c["expected_net"], half(c, "expected_net", 1)) for c in curve]
    kind = "exact" if exact else "estimated"
    cur = st["currency"]
    goal_svg = charts.points_chart(goal_pts, f"Chance of reaching the goal ({kind})", f"base unit ({cur})",
                                   "sessions that reach the goal (%)", "p-goal", highlight=st["base_unit"],
                                   from_zero=True)
    net_svg = charts.points_chart(net_pts, f"Expected net result of a session ({kind})", f"base unit ({cur})",
                                  f"expected net result ({cur})", "expected-net", zero_line=True,
                                  highlight=st["base_unit"])
    how = ("worked out exactly over every way a session can go" if exact else
           "exact where the chain is small enough, otherwise from simulated sessions with 95 % bars")
    caption = (f"Your mode and progression with each base unit; the open circle is yours. Balance "
               f"{formats.unit(st['balance'])}, goal {formats.unit(st['goal'])}, loss limit "
               f"{formats.unit(st['loss_limit'])} {cur}; {how}.")
    if summary["base_units_left_out"]:
        caption += f" {sentences.capital(sentences.units_left_out(summary['base_units_left_out']))}."
    if summary.get("base_units_not_taken"):
        caption += f" {sentences.capital(sentences.units_not_taken(summary['base_units_not_taken']))}."
    return (figure_html(goal_svg, caption) + figure_html(
        net_svg, f"Expected final balance minus start, a session, in {cur}. Below the line the strategy loses "
                 "money on average."))


def strategy_section(summary):
    odds, st = summary["odds"], summary["setting"]
    marks = Marks()
    figures_rows = [[html.escape(name), marks.html(text)] for name, text in sentences.strategy_figures(summary, marks)]
    return "".join([
        f"<h2>Your strategy at base unit {formats.unit(st['base_unit'])}</h2>",
        f"<p class=\"note\">{html.escape(sentences.method(odds))}.</p>",
        "<h3>How a session stops</h3>", sentence_table(sentences.session_stops, summary, numeric={"share of sessions"}),
        table(["figure", "value"], figures_rows, {"value"}),
        f"<p>Money: {say(sentences.money, summary['money'])}.</p>",
        f"<p>{html.escape(sentences.mode_note(summary['mode_note']))}</p>"])


def risk_section(summary):
    return one_session_risk(summary) + "<h3>Many sessions</h3>" + many_sessions_table(summary)


def one_session_risk(summary):
    risk, st = summary["risk"], summary["setting"]
    loss_svg = report_charts.loss_chart(risk["loss_curve"], st["loss_limit"], st["currency"])
    return "".join([
        "<h2>Risk</h2>", f"<p>{sentences.capital(say(sentences.loss_risk, risk, st))}.</p>",
        figure_html(loss_svg, "The chance that one session loses at least the amount on the axis, from the exact "
                              "law of the net result; the dashed line is the loss limit."),
        f"<p>A session lasts {say(sentences.length, risk, st)}.</p>"])


def many_sessions_table(summary):
    cur = summary["setting"]["currency"]
    many_rows = [[f"{r['sessions']:,}", fig(f"many_sessions.{i}.p_ahead", formats.percent(r["p_ahead"]), 100),
                  fig(f"many_sessions.{i}.expected_total", formats.money(r["expected_total"], sign=True))]
                 for i, r in enumerate(summary["many_sessions"])]
    return "".join([
        table(["sessions", "chance of being ahead in total", f"expected total ({cur})"], many_rows,
              {"sessions", "chance of being ahead in total", f"expected total ({cur})"}),
        "<p class=\"note\">The exact law of one session's net result, added up over that many independent "
        "sessions.</p>"])


def distribution_section(summary):
    st, odds = summary["setting"], summary.get("odds")
    cur = st["currency"]
    parts = ["<h2>The net result of a session</h2>"]
    exact = summary.get("risk", {}).get("distribution")
    played = summary.get("played_distribution")
    if not (exact or played):
        return ""
    tops = [100 * max(d["shares"]) for d in (exact, played) if d]
    ticks = report_charts.percent_ticks(tops) if tops else None  # one scale for both, so they compare
    expected = odds and ("expected", f"expected {formats.money(odds['expected_net'], sign=True)}", odds["expected_net"],
                         charts.RED)
    if exact:
        kind = "exact" if odds["method"] == "exact" else "from simulated sessions"
        marks = [expected]
        svg = report_charts.bars("net-law", f"Net result of a session ({kind})", f"net result ({cur})",
                                 exact["edges"], exact["shares"], marks, y_ticks=ticks)
        parts.append(figure_html(svg, f"The share of all sessions that end with each net result, final balance "
                                      f"minus start, in {cur} ({kind})."))
    if played:
        n = summary["sessions"]
        mean, half = summary["mean_net"], summary["mean_net_halfwidth"]
        marks = [("mean", f"mean {formats.pm(mean, half)}", mean, charts.BLUE)]
        if odds:
            marks.append(expected)
        svg = report_charts.bars("histogram", f"Net results of the {n:,} sessions played", f"net result ({cur})",
                                 played["edges"], played["shares"], marks, y_ticks=ticks)
        seeds = summary["seeds"]
        parts.append(figure_html(svg, f"The share of the {n:,} sessions played (seeds {seeds[0]} to {seeds[1]}) "
                                      f"that ended with each net result, on the same bars and scale as above. "
                                      f"Mean {formats.pm(mean, half, cur)} (95 % interval)."))
    elif exact and "session" in summary:  # not on the lab's page, which plays none
        parts.append("<p class=\"note\">One session was played. <code>demo/run --sessions 10000</code> plays ten "
                     "thousand and shows here how their net results spread beside the exact law.</p>")
    return "".join(parts)


def alternatives_section(summary):
    parts = ["<h2>Alternatives</h2>",
             f"<p>Your progression beside your candidates, the classic ones and the best that any way of staking "
             f"even chances can reach, each at {html.escape(sentences.setting_at(summary['setting']))}:</p>",
             sentence_table(sentences.alternatives, summary)]
    if summary.get("best_possible"):
        parts.append(f"<p class=\"note\">{html.escape(sentences.capital(sentences.BOLD_PLAY))}.</p>")
    if summary.get("grid"):
        parts.append(grid_figure(summary))
    return "".join(parts)


def grid_figure(summary):
    st = summary["setting"]
    svg = report_charts.heat_map(summary["grid"], st["goal"], st["loss_limit"], st["currency"])
    return figure_html(svg, "Your progression and base unit with other goals and loss limits: the chance "
                            "of reaching the goal; the outlined cell is your setting.")


def session_section(summary):
    st = summary["setting"]
    if "session" in summary:
        s, what = summary["session"], "The session"
        body = facts_table("this session", sentences.session_facts, s, st, "session")
    else:
        s = summary["first_session"]
        what = f"The {summary['sessions']:,} sessions played"
        body = "".join([
            sentence_table(sentences.played_stops, summary),
            f"<p>The host's labels: {html.escape(sentences.labels_played(summary['label_stops']))}.</p>",
            f"<p>Net result: {say(sentences.played_net, summary)}; spins: {say(sentences.played_spins, summary)}; "
            f"worst drawdown {say(sentences.worst_drawdown, summary)}.</p>"])
    xs = s["xs"] if s["xs"] is not None else list(range(len(s["ys"])))
    seed_text = "the session" if "session" in summary else f"the first session (seed {s['seed']})"
    note = sentences.stop_detail(s, st) if "session" in summary else s["outcome"]
    label = sentences.stop_detail(s, st) if s["stop"] else s["outcome"]
    return "".join([f"<h2>{what}</h2>", body, f"<h3>The balance of {seed_text}</h3>",
                    balance_figure(xs, s["ys"], s["final"], st, label, note)])


def balance_figure(xs, ys, final, st, label, note):
    """The balance of one session, the final balance labelled, captioned with how it ended."""
    cur = st["currency"]
    svg = charts.balance_chart(xs, ys, st["balance"], st["goal"], st["loss_limit"], cur, label)
    return figure_html(svg, f"Balance in {cur} before each stake and at the end, against the spin number; dashed "
                            f"lines: start, goal and loss floor. It ended at {formats.money(final)} {cur}: "
                            f"{note}.")


def estimate_section(summary):
    est, st = summary.get("estimates"), summary["setting"]
    if not est:
        return ""
    rows = [[formats.unit(u["base_unit"]),
             fig(f"estimates.per_unit.{i}.percentage", sentences.estimate_share(u["percentage"], est["runs"]))
             if u["eligible"] else "not eligible"] for i, u in enumerate(est["per_unit"])]
    parts = [f"<h2>{html.escape(sentences.HOST_ESTIMATE_TITLE)}</h2>",
             f"<p>{html.escape(sentences.capital(sentences.HOST_ESTIMATE_BET))}.</p>",
             f"<p class=\"note\">The share of {est['runs']} simulated runs that reach the goal, seed {est['seed']}, "
             "± its 95 % interval.</p>",
             table(["base unit", "runs that reach the goal"], rows, {"runs that reach the goal"})]
    if est["best_base_unit"] is not None:
        parts.append(f"<p>{html.escape(sentences.capital(sentences.host_pick(est)))}; "
                     f"{html.escape(sentences.host_noise(est))}.</p>")
    differs = say(sentences.host_differs, est, summary.get("best_base_unit"), summary.get("base_unit_odds") or [],
                  st["currency"])
    if differs:
        parts.append(f"<p class=\"differs\">{differs}</p>")
    return "".join(parts)


def missing_section(summary):
    if summary.get("odds"):
        return ""
    return (f"<h2>Your strategy</h2><p class=\"missing\">Left out: "
            f"{html.escape(sentences.odds_left_out(summary['odds_left_out']))}.</p>")


def page(summary):
    st = summary["setting"]
    title = f"Varnel at {st['casino']} / {st['table']}"
    body = [verdict_section(summary), best_section(summary), strategy_section(summary),
            risk_section(summary)] if summary.get("odds") else \
        [missing_section(summary)]
    body += [distribution_section(summary)]
    if summary.get("comparison"):
        body.append(alternatives_section(summary))
    body += [session_section(summary), estimate_section(summary)]
    return "\n".join([
        "<!DOCTYPE html>", '<html lang="en"><head><meta charset="utf-8">',
        '<meta name="viewport" content="width=device-width, initial-scale=1">',
        f"<title>{html.escape(title)}</title><style>{STYLE}</style></head><body>",
        f"<h1>{html.escape(title)}</h1>", f"<p>{html.escape(sentences.setting_line(st))}</p>",
        *body, "</body></html>", ""])
