"""A simulated Live_Graph: instead of a window, run() draws the balance curve as an SVG file.

The host's window is built from four fixed arguments, so the demo tells the module
beforehand where to write and which goal and loss limit to mark: configure().
"""
from xml.sax.saxutils import escape

_chart = {"path": None, "goal": None, "max_loss": None}
WIDTH, HEIGHT, MARGIN = 720, 360, 56


def configure(path, goal=None, max_loss=None):
    _chart.update(path=path, goal=goal, max_loss=max_loss)


class LiveGraph:
    def __init__(self, title, label, icon, initial_balance):
        self.title, self.label, self.initial_balance = title, label, initial_balance
        self.xs, self.ys = [], []

    def update_graph(self, label, xs, ys, stake):
        # The session keeps growing the same lists: keep a copy of what was shown.
        self.label, self.xs, self.ys = label, list(xs), list(ys)

    def keep_alive(self):
        pass

    def run(self):
        if _chart["path"]:
            with open(_chart["path"], "w", encoding="utf-8") as f:
                f.write(self.svg())

    def svg(self):
        start = self.initial_balance
        marks = [("start", "start balance", start, "#555")]
        if _chart["goal"] is not None:
            marks.append(("goal", "goal", start + _chart["goal"], "#1a7f37"))
        if _chart["max_loss"] is not None:
            marks.append(("floor", "loss floor", start - _chart["max_loss"], "#cf222e"))
        xs = self.xs or [0]
        ys = self.ys or [start]
        low = min(min(ys), *(m[2] for m in marks))
        high = max(max(ys), *(m[2] for m in marks))
        span_x = (max(xs) - min(xs)) or 1
        span_y = (high - low) or 1

        def px(x):
            return MARGIN + (x - min(xs)) * (WIDTH - 2 * MARGIN) / span_x

        def py(y):
            return HEIGHT - MARGIN - (y - low) * (HEIGHT - 2 * MARGIN) / span_y

        out = [f'<svg xmlns="http://www.w3.org/2000/svg" width="{WIDTH}" height="{HEIGHT}" '
               f'viewBox="0 0 {WIDTH} {HEIGHT}" font-family="sans-serif" font-size="12">',
               f'<title>{escape(f"{self.title}: {self.label}")}</title>',
               f'<rect width="{WIDTH}" height="{HEIGHT}" fill="white"/>',
               f'<text x="{MARGIN}" y="24" font-size="15">{escape(self.label)} balance</text>',
               f'<text x="{WIDTH / 2:.0f}" y="{HEIGHT - 14}" text-anchor="middle">spin</text>',
               f'<path d="M{MARGIN} {MARGIN - 8}V{HEIGHT - MARGIN}H{WIDTH - MARGIN}" fill="none" stroke="#888"/>',
               f'<text x="{MARGIN}" y="{HEIGHT - MARGIN + 16}" text-anchor="middle">{min(xs)}</text>',
               f'<text x="{WIDTH - MARGIN}" y="{HEIGHT - MARGIN + 16}" text-anchor="middle">{max(xs)}</text>']
        for ident, name, y, colour in marks:
            out.append(f'<line id="{ident}" x1="{MARGIN}" x2="{WIDTH - MARGIN}" y1="{py(y):.1f}" '
                       f'y2="{py(y):.1f}" stroke="{colour}" stroke-dasharray="5 4"/>')
            out.append(f'<text x="{MARGIN + 4}" y="{py(y) - 5:.1f}" fill="{colour}">'
                       f'{escape(name)} {y:g}</text>')
        points = " ".join(f"{px(x):.1f},{py(y):.1f}" for x, y in zip(xs, ys))
        out.append(f'<polyline id="balance" points="{points}" fill="none" stroke="#0969da" stroke-width="2"/>')
        out.append("</svg>\n")
        return "\n".join(out)
