"""A simulated Live_Graph: instead of a window, run() draws the balance curve as an SVG file.

The host's window is built from four fixed arguments, so the demo tells the module
beforehand where to write, which goal and loss limit to mark and the currency of the
amounts: configure().
"""
from demo.render import charts

_chart = {"path": None, "goal": None, "max_loss": None, "currency": ""}


def configure(path, goal=None, max_loss=None, currency=""):
    _chart.update(path=path, goal=goal, max_loss=max_loss, currency=currency)


def label_of(final, start, goal, max_loss):
    """The outcome label the session gives a final balance, as its close-out decides it."""
    if goal is not None and final >= start + goal:
        return "Won"
    if max_loss is not None and final < start - max_loss:
        return "Lost"
    return "Tied" if final == start else "Table Limit"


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

    def svg(self, note=None):
        start, goal, max_loss = self.initial_balance, _chart["goal"], _chart["max_loss"]
        final = self.ys[-1] if self.ys else start
        note = note or label_of(final, start, goal, max_loss)
        return charts.balance_chart(self.xs, self.ys, start, goal, max_loss, _chart["currency"], note,
                                    title=f"{self.label} balance over the session")
