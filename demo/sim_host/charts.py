"""Small SVG charts drawn in Python, so pages and files show them with no network:
a frame with labelled axes and a grid, and the marks the demo needs on it."""
import math
from xml.sax.saxutils import escape

WIDTH, HEIGHT = 720, 380
LEFT, RIGHT, TOP, BOTTOM = 78, 112, 44, 56
BLUE, GREEN, RED, GREY = "#0969da", "#1a7f37", "#cf222e", "#57606a"


def nice_ticks(low, high, count=6):
    """Round tick values covering low..high: steps of 1, 2 or 5 times a power of ten."""
    if high <= low:
        low, high = low - 1, high + 1
    raw = (high - low) / count
    power = 10 ** math.floor(math.log10(raw))
    step = next(m * power for m in (1, 2, 5, 10) if m * power >= raw)
    first = math.floor(low / step) * step
    ticks, t = [], first
    while t < high + step * 0.999:
        ticks.append(round(t, 10))
        t += step
    return ticks


def label(value):
    return f"{value:,.2f}".rstrip("0").rstrip(".") if value != int(value) else f"{int(value):,}"


class Frame:
    """A plot area with axes: x and y ranges map to pixels, ticks and grid drawn once."""

    def __init__(self, title, x_label, y_label, xs, ys, x_ticks=None, ident="chart", x_names=None):
        self.y_ticks = nice_ticks(min(ys), max(ys))
        self.x_ticks = x_ticks or nice_ticks(min(xs), max(xs), 8)
        self.x0, self.x1 = min(self.x_ticks[0], min(xs)), max(self.x_ticks[-1], max(xs))
        self.y0, self.y1 = self.y_ticks[0], self.y_ticks[-1]
        self.out = [f'<svg xmlns="http://www.w3.org/2000/svg" id="{ident}" width="{WIDTH}" height="{HEIGHT}" '
                    f'viewBox="0 0 {WIDTH} {HEIGHT}" font-family="sans-serif" font-size="12">',
                    f"<title>{escape(title)}</title>",
                    f'<rect width="{WIDTH}" height="{HEIGHT}" fill="white"/>',
                    f'<text x="{LEFT}" y="24" font-size="15">{escape(title)}</text>',
                    f'<text x="{(LEFT + WIDTH - RIGHT) / 2:.0f}" y="{HEIGHT - 12}" '
                    f'text-anchor="middle">{escape(x_label)}</text>',
                    f'<text transform="translate(16 {(TOP + HEIGHT - BOTTOM) / 2:.0f}) rotate(-90)" '
                    f'text-anchor="middle">{escape(y_label)}</text>']
        self.out.append('<g id="grid" stroke="#d0d7de" stroke-width="1">')
        for t in self.y_ticks:
            self.out.append(f'<line x1="{LEFT}" x2="{WIDTH - RIGHT}" y1="{self.py(t):.1f}" y2="{self.py(t):.1f}"/>')
        for t in self.x_ticks:
            self.out.append(f'<line x1="{self.px(t):.1f}" x2="{self.px(t):.1f}" y1="{TOP}" y2="{HEIGHT - BOTTOM}"/>')
        self.out.append("</g>")
        self.out.append('<g id="y-axis" text-anchor="end">')
        for t in self.y_ticks:
            self.out.append(f'<text x="{LEFT - 6}" y="{self.py(t) + 4:.1f}">{label(t)}</text>')
        self.out.append('</g><g id="x-axis" text-anchor="middle">')
        for t in self.x_ticks:
            name = x_names[t] if x_names else label(t)
            self.out.append(f'<text x="{self.px(t):.1f}" y="{HEIGHT - BOTTOM + 16}">{escape(name)}</text>')
        self.out.append("</g>")
        self.out.append(f'<path d="M{LEFT} {TOP}V{HEIGHT - BOTTOM}H{WIDTH - RIGHT}" fill="none" stroke="{GREY}"/>')

    def px(self, x):
        return LEFT + (x - self.x0) * (WIDTH - LEFT - RIGHT) / ((self.x1 - self.x0) or 1)

    def py(self, y):
        return HEIGHT - BOTTOM - (y - self.y0) * (HEIGHT - TOP - BOTTOM) / ((self.y1 - self.y0) or 1)

    def hline(self, ident, text, y, colour):
        self.out.append(f'<line id="{ident}" x1="{LEFT}" x2="{WIDTH - RIGHT}" y1="{self.py(y):.1f}" '
                        f'y2="{self.py(y):.1f}" stroke="{colour}" stroke-width="1.5" stroke-dasharray="6 4"/>')
        # Named in the right margin, clear of the curve.
        self.out.append(f'<text x="{WIDTH - RIGHT + 6}" y="{self.py(y) + 4:.1f}" '
                        f'fill="{colour}">{escape(text)}</text>')

    def svg(self):
        return "\n".join(self.out + ["</svg>\n"])


def balance_chart(xs, ys, start, goal, max_loss, currency, note, title="Balance over the session"):
    """The balance before each stake and at the end, the start, goal and loss floor marked,
    and the final balance labelled with the note (the outcome)."""
    xs, ys = list(xs) or [0], list(ys) or [start]
    marks = [("start", f"start {start:,.2f}", start, GREY)]
    if goal is not None:
        marks.append(("goal", f"goal {start + goal:,.2f}", start + goal, GREEN))
    if max_loss is not None:
        marks.append(("floor", f"loss floor {start - max_loss:,.2f}", start - max_loss, RED))
    f = Frame(title, "spin", f"balance ({currency})", xs, ys + [m[2] for m in marks])
    for mark in marks:
        f.hline(*mark)
    points = " ".join(f"{f.px(x):.1f},{f.py(y):.1f}" for x, y in zip(xs, ys))
    f.out.append(f'<polyline id="balance" points="{points}" fill="none" stroke="{BLUE}" stroke-width="2"/>')
    fx, fy = f.px(xs[-1]), f.py(ys[-1])
    anchor = "end" if fx > WIDTH / 2 else "start"
    dx = -8 if anchor == "end" else 8
    f.out.append(f'<circle id="final" cx="{fx:.1f}" cy="{fy:.1f}" r="5" fill="{BLUE}"/>')
    f.out.append(f'<text id="final-label" x="{fx + dx:.1f}" y="{fy + (22 if fy < TOP + 40 else -12):.1f}" '
                 f'text-anchor="{anchor}" font-weight="bold" stroke="white" stroke-width="4" paint-order="stroke">'
                 f'{escape(f"final {ys[-1]:,.2f} {currency}: {note}")}</text>')
    return f.svg()


def histogram(values, currency, title, marks=()):
    """Counts of net results in equal bins; marks are (ident, text, x, colour) vertical lines."""
    low, high = min(values), max(values)
    ticks = nice_ticks(low, high, 10)
    step = ticks[1] - ticks[0]
    edges = [ticks[0] + i * step for i in range(len(ticks))]
    if edges[-1] <= high:
        edges.append(edges[-1] + step)
    counts = [0] * (len(edges) - 1)
    for v in values:
        counts[min(int((v - edges[0]) // step), len(counts) - 1)] += 1
    f = Frame(title, f"net result of a session ({currency})", "sessions", edges, [0] + counts, x_ticks=edges,
              ident="histogram")
    f.out.append('<g id="bars" fill="#54aeff" stroke="white">')
    for i, c in enumerate(counts):
        x0, x1 = f.px(edges[i]), f.px(edges[i + 1])
        f.out.append(f'<rect x="{x0:.1f}" y="{f.py(c):.1f}" width="{x1 - x0:.1f}" height="{f.py(0) - f.py(c):.1f}">'
                     f"<title>{label(edges[i])} to {label(edges[i + 1])}: {c} sessions</title></rect>")
    f.out.append("</g>")
    for i, (ident, text, x, colour) in enumerate(marks):
        f.out.append(f'<line id="{ident}" x1="{f.px(x):.1f}" x2="{f.px(x):.1f}" y1="{TOP}" y2="{HEIGHT - BOTTOM}" '
                     f'stroke="{colour}" stroke-width="2" stroke-dasharray="6 4"/>')
        # One row per mark, so that close marks keep readable labels.
        f.out.append(f'<text x="{f.px(x) + 4:.1f}" y="{TOP + 12 + 15 * i}" fill="{colour}" '
                     f'stroke="white" stroke-width="3" paint-order="stroke">{escape(text)}</text>')
    return f.svg()


def points_chart(points, title, x_label, y_label, ident, zero_line=False, highlight=None):
    """Values for a few choices (the base units), evenly spaced and joined by a line:
    (x, y, half-width or None) per point; the highlighted choice is drawn open."""
    ys = [p[1] for p in points]
    spread = [p[1] + s * (p[2] or 0) for p in points for s in (-1, 1)] + ([0] if zero_line else [])
    pad = (max(spread) - min(spread)) * 0.12 or 1  # room for the value labels
    slots = list(range(len(points)))
    f = Frame(title, x_label, y_label, [-0.5, len(points) - 0.5], [min(spread) - pad, max(spread) + pad],
              x_ticks=slots, ident=ident, x_names=[label(p[0]) for p in points])
    if zero_line:
        f.hline("zero", "0", 0, GREY)
    path = " ".join(f"{f.px(i):.1f},{f.py(y):.1f}" for i, y in zip(slots, ys))
    f.out.append(f'<polyline points="{path}" fill="none" stroke="{BLUE}" stroke-width="1.5"/>')
    for i, (x, y, half) in enumerate(points):
        if half:
            f.out.append(f'<line x1="{f.px(i):.1f}" x2="{f.px(i):.1f}" y1="{f.py(y - half):.1f}" '
                         f'y2="{f.py(y + half):.1f}" stroke="{BLUE}"/>')
        big = x == highlight
        f.out.append(f'<circle class="point" cx="{f.px(i):.1f}" cy="{f.py(y):.1f}" r="{6 if big else 4}" '
                     f'fill="{"white" if big else BLUE}" stroke="{BLUE}" stroke-width="2"/>')
        f.out.append(f'<text x="{f.px(i):.1f}" y="{f.py(y) - 12:.1f}" text-anchor="middle" stroke="white" '
                     f'stroke-width="3" paint-order="stroke">{y:.2f}</text>')
    return f.svg()
