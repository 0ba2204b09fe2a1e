"""out/report.html: the run in pictures, one self-contained page (inline SVG, no script,
nothing fetched), each chart captioned with what it measures."""
import html

import charts
import figures
import stops

STYLE = """
body { font-family: sans-serif; max-width: 760px; margin: 24px auto; color: #1f2328; }
h1 { font-size: 22px; } h2 { font-size: 17px; margin-top: 32px; }
figure { margin: 0; } figcaption { font-size: 13px; color: #57606a; margin: 4px 0 0 4px; }
pre { background: #f6f8fa; padding: 10px; font-size: 12px; white-space: pre-wrap; }
p.missing { color: #9a6700; }
"""


def balance_section(s, st, seed_text):
    ys = s["ys"]
    xs = s["xs"] if s["xs"] is not None else list(range(len(ys)))
    note = f"{s['outcome']}, {stops.WORDS.get(s['stop'], 'stop not worked out')}"
    svg = charts.balance_chart(xs, ys, st.balance, st.goal, st.loss_limit, st.currency, note)
    return (f"<h2>The balance of {seed_text}</h2><figure>{svg}<figcaption>Balance in {st.currency} before each "
            f"stake and at the end, against the spin number; dashed lines: start, goal and loss floor. "
            f"The dot is the final balance, {s['final']:.2f} {st.currency}.</figcaption></figure>")


def histogram_section(summary, rows, st):
    if len(rows) < 2:
        return ("<h2>Net results over many sessions</h2><p>One session was played. "
                "<code>demo/run --sessions 10000</code> plays ten thousand and shows here how their net "
                "results spread.</p>")
    nets = [r["net"] for r in rows]
    mean, half = summary["mean_net"], summary["mean_net_halfwidth"]
    marks = [("mean", f"mean {figures.pm(mean, half)}", mean, charts.BLUE)]
    odds = summary.get("odds")
    if odds:
        marks.append(("expected", f"expected {odds['expected_net']:+.2f}", odds["expected_net"], charts.RED))
    svg = charts.histogram(nets, st.currency, f"Net results of {len(rows):,} sessions", marks)
    seeds = summary["seeds"]
    caption = (f"How many of the {len(rows):,} sessions (seeds {seeds[0]} to {seeds[1]}) ended with each net "
               f"result, final balance minus start, in {st.currency}. Mean {figures.pm(mean, half, st.currency)} "
               "(95 % interval)")
    caption += f"; expected over all sessions {odds['expected_net']:+.2f} {st.currency}." if odds else "."
    return f"<h2>Net results over the sessions played</h2><figure>{svg}<figcaption>{html.escape(caption)}</figcaption></figure>"


def base_unit_section(curve, st, left_out=()):
    if not curve:
        return ("<h2>Odds against the base unit</h2><p class=\"missing\">Left out: these come from the "
                "varnel_lab module, which this build does not have or the run was told to skip (--no-exact).</p>")
    exact = all(c["method"] == "exact" for c in curve)

    def half(c, key, scale):
        return None if c["method"] == "exact" else c["ci"][key] * scale

    goal_pts = [(c["base_unit"], 100 * c["p_goal"], half(c, "p_goal", 100)) for c in curve]
    net_pts = [(c["base_unit"], c["expected_net"], half(c, "expected_net", 1)) for c in curve]
    kind = "exact" if exact else "estimated"
    goal_svg = charts.points_chart(goal_pts, f"Chance of reaching the goal ({kind})", f"base unit ({st.currency})",
                                   "sessions that reach the goal (%)", "p-goal", highlight=st.base_unit)
    net_svg = charts.points_chart(net_pts, f"Expected net result of a session ({kind})", f"base unit ({st.currency})",
                                  f"expected net result ({st.currency})", "expected-net", zero_line=True,
                                  highlight=st.base_unit)
    how = ("worked out exactly over every way a session can go" if exact else
           "exact where the chain is small enough, otherwise from simulated sessions with 95 % bars")
    caption = (f"Your mode ({st.mode}) and progression ({', '.join(figures.unit(x) for x in st.progression)}) "
               f"with the table's base units; the open circle is yours. Balance {st.balance:g}, goal "
               f"{st.goal:g}, loss limit {st.loss_limit:g} {st.currency}; {how}.")
    if left_out:
        caption += (f" Left out: base unit {', '.join(figures.unit(u) for u in left_out)}, whose odds took the "
                    "analysis module too long.")
    return (f"<h2>Odds against the base unit</h2><figure>{goal_svg}<figcaption>{html.escape(caption)}"
            f"</figcaption></figure><figure>{net_svg}<figcaption>Expected final balance minus start, a "
            f"session, in {st.currency}. Below the line the strategy loses money on average.</figcaption></figure>")


def page(summary, rows, st, lines):
    if "session" in summary:
        s, seed_text = summary["session"], "the session"
    else:
        s = summary["first_session"]
        seed_text = f"the first session (seed {s['seed']})"
    title = f"Varnel at {st.profile['casino']} / {st.profile['table']}"
    return "\n".join([
        "<!DOCTYPE html>", '<html lang="en"><head><meta charset="utf-8">',
        f"<title>{html.escape(title)}</title><style>{STYLE}</style></head><body>",
        f"<h1>{html.escape(title)}</h1>",
        f"<pre>{html.escape(chr(10).join(lines))}</pre>",
        balance_section(s, st, seed_text),
        histogram_section(summary, rows, st),
        base_unit_section(summary.get("base_unit_odds"), st, summary.get("base_units_left_out")),
        "</body></html>", ""])
