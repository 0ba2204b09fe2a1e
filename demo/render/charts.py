"""Small SVG charts drawn in Python, so pages and files show them with no network:
a frame with labelled axes and a grid, and the marks the demo needs on it."""
import math
from xml.sax.saxutils import escape

from . import formats

WIDTH, HEIGHT = 720, 380
LEFT, RIGHT, TOP, BOTTOM = 78, 112, 48, 56
LEGEND_Y = 38  # the row between the title and the plot, where marks are named clear of the lines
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
    """An axis value with no trailing zeros: 2,500, 0.5."""
    return formats.money(value).rstrip("0").rstrip(".") if value != int(value) else f"{int(value):,}"


class Frame:
    """A plot area with axes: x and y ranges map to pixels, ticks and grid drawn once."""

    def __init__(self, title, x_label, y_label, xs, ys, x_ticks=None, ident="chart", x_names=None, y_ticks=None):
        self.y_ticks = y_ticks or nice_ticks(min(ys), max(ys))
        self.x_ticks = x_ticks or nice_ticks(min(xs), max(xs), 8)
        self.x0, self.x1 = min(self.x_ticks[0], min(xs)), max(self.x_ticks[-1], max(xs))
        self.y0, self.y1 = self.y_ticks[0], self.y_ticks[-1]
        self.out = [f'<svg xmlns="http://www.w3.org/2000/svg" id="{ident}" width="{WIDTH}" height="{HEIGHT}" '
                    f'viewBox="0 0 {WIDTH} {HEIGHT}" font-family="sans-serif" font-size="12">',
                    f"<title>{escape(title)}</title>",
                    f'<rect width="{WIDTH}" height="{HEIGHT}" fill="white"/>',
                    f'<text x="{LEFT}" y="20" font-size="15">{escape(title)}</text>',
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

    def legend(self, items):
        """Marks named in a row above the plot, each after a short sample of its line:
        (ident, text, colour, dashed); ident names the text, for tests and styles."""
        x = LEFT
        for ident, text, colour, dashed in items:
            dash = ' stroke-dasharray="4 3"' if dashed else ""
            self.out.append(f'<line x1="{x}" x2="{x + 18}" y1="{LEGEND_Y - 4}" y2="{LEGEND_Y - 4}" stroke="{colour}" '
                            f'stroke-width="2"{dash}/>')
            self.out.append(f'<text id="{ident}" x="{x + 22}" y="{LEGEND_Y}" fill="{colour}">{escape(text)}</text>')
            x += 22 + 7 * len(text) + 16

    def svg(self):
        return "\n".join(self.out + ["</svg>\n"])


def balance_chart(xs, ys, start, goal, max_loss, currency, note, title="Balance over the session"):
    """The balance before each stake and at the end, the start, goal and loss floor marked,
    and the final balance labelled with the note (the outcome)."""
    xs, ys = list(xs) or [0], list(ys) or [start]
    marks = [("start", f"start {formats.money(start)}", start, GREY)]
    if goal is not None:
        marks.append(("goal", f"goal {formats.money(start + goal)}", start + goal, GREEN))
    if max_loss is not None:
        marks.append(("floor", f"loss floor {formats.money(start - max_loss)}", start - max_loss, RED))
    f = Frame(title, "spin", f"balance ({currency})", xs, ys + [m[2] for m in marks])
    for mark in marks:
        f.hline(*mark)
    points = " ".join(f"{f.px(x):.1f},{f.py(y):.1f}" for x, y in zip(xs, ys))
    f.out.append(f'<polyline id="balance" points="{points}" fill="none" stroke="{BLUE}" stroke-width="2"/>')
    fx, fy = f.px(xs[-1]), f.py(ys[-1])
    f.out.append(f'<circle id="final" cx="{fx:.1f}" cy="{fy:.1f}" r="5" fill="{BLUE}"/>')
    f.legend([("final-label", f"final {formats.money(ys[-1])} {currency}: {note}", BLUE, False)])
    return f.svg()


def points_chart(points, title, x_label, y_label, ident, zero_line=False, highlight=None, from_zero=False):
    """Values for a few choices (the base units), evenly spaced and joined by a line:
    (x, y, half-width or None) per point; the highlighted choice is drawn open. A share
    (from_zero) keeps its axis from 0, so that small differences look small."""
    ys = [p[1] for p in points]
    spread = [p[1] + s * (p[2] or 0) for p in points for s in (-1, 1)] + ([0] if zero_line or from_zero else [])
    pad = (max(spread) - min(spread)) * 0.12 or 1  # room for the value labels
    slots = list(range(len(points)))
    low = 0 if from_zero else min(spread) - pad
    f = Frame(title, x_label, y_label, [-0.5, len(points) - 0.5], [low, max(spread) + pad],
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
        lx, ly, anchor = value_label_place(ys, i, f.px(i), f.py(y))
        f.out.append(f'<text class="value" x="{lx:.1f}" y="{ly:.1f}" text-anchor="{anchor}" stroke="white" '
                     f'stroke-width="3" paint-order="stroke">{formats.number(y, 2)}</text>')
    return f.svg()


def value_label_place(ys, i, px, py):
    """Where a point's value goes so that the line through it does not cross it: above a
    peak, below a dip, and on a slope on the side the line is not (the upper left of a
    rise, the upper right of a fall)."""
    before = ys[i - 1] if i > 0 else None
    after = ys[i + 1] if i + 1 < len(ys) else None
    y = ys[i]
    neighbours = [n for n in (before, after) if n is not None]
    if not any(n > y for n in neighbours):
        return px, py - 12, "middle"
    if not any(n < y for n in neighbours):
        return px, py + 20, "middle"
    if after > y:  # a rise: the line leaves to the upper right
        return px - 8, py - 8, "end"
    return px + 8, py - 8, "start"  # a fall: the line leaves to the lower right
