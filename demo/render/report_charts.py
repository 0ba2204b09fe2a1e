"""The report page's own charts, on the chart frame of charts.py (which the simulated
host's window draws with too): bars of a distribution, the chance of losing at least an
amount, and a heat map of a grid."""
from xml.sax.saxutils import escape

from . import formats
from .charts import BLUE, BOTTOM, HEIGHT, RED, TOP, WIDTH, Frame, label, nice_ticks


def percent_ticks(values):
    """A share axis from 0 % up to a round value above the largest share."""
    return nice_ticks(0, max(max(values), 1e-9))


def vertical(f, ident, x, colour):
    f.out.append(f'<line id="{ident}" x1="{f.px(x):.1f}" x2="{f.px(x):.1f}" y1="{TOP}" y2="{HEIGHT - BOTTOM}" '
                 f'stroke="{colour}" stroke-width="2" stroke-dasharray="6 4"/>')


def bars(ident, title, x_label, edges, shares, marks=(), y_label="share of sessions (%)", y_ticks=None):
    """Shares (fractions) in the bars between edges, on an axis from 0 %; marks are
    (ident, text, x, colour) vertical lines named in the legend."""
    pct = [100 * s for s in shares]
    ticks = y_ticks or percent_ticks(pct)
    f = Frame(title, x_label, y_label, edges, [0] + pct, ident=ident, y_ticks=ticks,
              x_ticks=nice_ticks(edges[0], edges[-1], 10))
    f.out.append('<g id="bars" fill="#54aeff" stroke="white" stroke-width="0.5">')
    for i, p in enumerate(pct):
        x0, x1 = f.px(edges[i]), f.px(edges[i + 1])
        f.out.append(f'<rect x="{x0:.1f}" y="{f.py(p):.1f}" width="{max(x1 - x0, 0.5):.1f}" '
                     f'height="{f.py(0) - f.py(p):.1f}"><title>{label(edges[i])} to {label(edges[i + 1])}: '
                     f'{formats.number(p, 2)} %</title></rect>')
    f.out.append("</g>")
    for mark_ident, _, x, colour in marks:
        vertical(f, mark_ident, x, colour)
    f.legend([(f"{m[0]}-label", m[1], m[3], True) for m in marks])
    return f.svg()


def loss_chart(curve, loss_limit, currency):
    """The chance of losing x or more, a step down at each loss the law holds, from 0 %."""
    xs = [0.0] + [x for x, _ in curve]
    ys = [100 * curve[0][1] if curve else 0.0] + [100 * p for _, p in curve]
    top = max(xs[-1], loss_limit) * 1.02 or 1
    f = Frame("Chance of losing at least an amount in one session", f"loss ({currency})",
              "chance of losing at least this (%)", [0, top], [0] + ys, ident="loss-chart",
              y_ticks=percent_ticks(ys))
    # A step function: each chance holds from just above the previous loss up to its own.
    points, before = [f"{f.px(0):.1f},{f.py(ys[1] if len(ys) > 1 else 0):.1f}"], 0.0
    for x, p in curve:
        points += [f"{f.px(before):.1f},{f.py(100 * p):.1f}", f"{f.px(x):.1f},{f.py(100 * p):.1f}"]
        before = x
    points.append(f"{f.px(before):.1f},{f.py(0):.1f}")
    points.append(f"{f.px(top):.1f},{f.py(0):.1f}")
    f.out.append(f'<polyline id="loss-curve" points="{" ".join(points)}" fill="none" stroke="{BLUE}" '
                 'stroke-width="2"/>')
    vertical(f, "loss-limit", loss_limit, RED)
    f.legend([("loss-curve-label", "chance of losing at least x", BLUE, False),
              ("loss-limit-label", f"loss limit {formats.money(loss_limit)}", RED, True)])
    return f.svg()


def shade(p):
    """White at 0, deep blue at 1."""
    r, g, b = (round(255 + (c - 255) * p) for c in (9, 105, 218))
    return f"rgb({r},{g},{b})"


def heat_map(grid, own_goal, own_limit, currency):
    """The chance of the goal for each goal (rows) and loss limit (columns), in cells
    shaded by the chance; the player's own cell is outlined."""
    goals, limits, cells = grid["goals"], grid["loss_limits"], grid["cells"]
    top, left, right, bottom = 48, 90, 20, 56
    cw = (WIDTH - left - right) / len(limits)
    ch = min(40, (HEIGHT - top - bottom) / len(goals))
    height = top + ch * len(goals) + bottom
    out = [f'<svg xmlns="http://www.w3.org/2000/svg" id="heat-map" width="{WIDTH}" height="{height:.0f}" '
           f'viewBox="0 0 {WIDTH} {height:.0f}" font-family="sans-serif" font-size="12">',
           "<title>Chance of reaching the goal by goal and loss limit</title>",
           f'<rect width="{WIDTH}" height="{height:.0f}" fill="white"/>',
           f'<text x="{left}" y="20" font-size="15">Chance of reaching the goal (%) by goal and loss limit</text>',
           f'<text x="{left + (WIDTH - left - right) / 2:.0f}" y="{height - 12:.0f}" text-anchor="middle">'
           f'loss limit ({currency})</text>',
           f'<text transform="translate(16 {top + ch * len(goals) / 2:.0f}) rotate(-90)" text-anchor="middle">'
           f'goal ({currency})</text>', '<g id="cells">']
    for r, goal in enumerate(goals):
        y = top + r * ch
        out.append(f'<text x="{left - 8}" y="{y + ch / 2 + 4:.1f}" text-anchor="end">{label(goal)}</text>')
        for c, limit in enumerate(limits):
            x = left + c * cw
            cell = cells[r][c]
            own = goal == own_goal and limit == own_limit
            fill = "#eaeef2" if cell is None else shade(cell["p_goal"])
            stroke = f'stroke="{RED}" stroke-width="3"' if own else 'stroke="white" stroke-width="1"'
            out.append(f'<rect class="cell{" own" if own else ""}" x="{x:.1f}" y="{y:.1f}" width="{cw:.1f}" '
                       f'height="{ch:.1f}" fill="{fill}" {stroke}/>')
            value = "too large" if cell is None else formats.number(100 * cell["p_goal"], 1)
            ink = "white" if cell is not None and cell["p_goal"] > 0.55 else "#1f2328"
            out.append(f'<text x="{x + cw / 2:.1f}" y="{y + ch / 2 + 4:.1f}" text-anchor="middle" fill="{ink}">'
                       f'{escape(value)}</text>')
    out.append("</g>")
    for c, limit in enumerate(limits):
        out.append(f'<text x="{left + (c + 0.5) * cw:.1f}" y="{top + ch * len(goals) + 16:.1f}" '
                   f'text-anchor="middle">{label(limit)}</text>')
    out.append("</svg>\n")
    return "\n".join(out)

