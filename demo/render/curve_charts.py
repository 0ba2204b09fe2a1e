"""The curves behind the inverse answers: a figure of the player's strategy against the
loss limit or the goal, bold play's beside it (dashed) as the ceiling, and one or two
settings' laws of the net result on one chart."""
from . import formats
from .charts import BLUE, GREEN, GREY, RED, Frame
from .report_charts import vertical

# (key in a point's figures, scale, axis words, whether 0 % is the floor of the axis)
FIGURES = {"p_goal": (100, "chance of the goal (%)", True), "expected_net": (1, "expected net result ({cur})", False)}


def _line(f, ident, xs, ys, colour, dashed=False):
    dash = ' stroke-dasharray="6 4"' if dashed else ""
    points = " ".join(f"{f.px(x):.1f},{f.py(y):.1f}" for x, y in zip(xs, ys))
    f.out.append(f'<polyline id="{ident}" points="{points}" fill="none" stroke="{colour}" stroke-width="2"{dash}/>')


def curve_chart(points, field, key, own, currency, answer=None):
    """One figure against every whole amount of a field: the player's line, bold play's
    dashed line, the player's own amount marked, and the answer's amount if there is one."""
    scale, y_label, from_zero = FIGURES[key]
    y_label = y_label.format(cur=currency)
    mine = [(p[field], scale * p["yours"][key]) for p in points if p["yours"] is not None]
    bold = [(p[field], scale * p["bold"][key]) for p in points if p["bold"] is not None]
    xs = [x for x, _ in mine + bold] or [0, 1]
    ys = [y for _, y in mine + bold] + ([0] if from_zero else []) or [0, 1]
    what = "Chance of the goal" if key == "p_goal" else "Expected net result"
    f = Frame(f"{what} against the {field.replace('_', ' ')}", f"{field.replace('_', ' ')} ({currency})", y_label,
              xs, ys, ident=f"curve-{field}-{key}".replace("_", "-"))
    if bold:
        _line(f, "bold", *zip(*bold), GREY, dashed=True)
    if mine:
        _line(f, "yours", *zip(*mine), BLUE)
    vertical(f, "own", own, GREEN)
    bold_name = "bold play (the ceiling)" if key == "p_goal" else "bold play"
    items = [("yours-label", "your progression", BLUE, False), ("bold-label", bold_name, GREY, True),
             ("own-label", f"yours: {formats.unit(own)}", GREEN, True)]
    if answer is not None and answer != own:
        vertical(f, "answer", answer, RED)
        items.append(("answer-label", f"answer: {formats.unit(answer)}", RED, True))
    f.legend(items)
    return f.svg()


def laws_chart(laws, names, currency):
    """Two settings' laws of the net result on one chart: the chance of ending at or below
    each net, a step for each net a law holds."""
    from demo.answers.versus import at_or_below  # the arithmetic on a law lives with the answers

    steps = [at_or_below(law or []) for law in laws]
    xs = [x for s in steps for x, _ in s] or [0, 1]
    f = Frame("Both settings: chance of ending at or below a net result", f"net result of a session ({currency})",
              "chance of ending at or below (%)", xs, [0, 100], ident="versus-laws")
    for ident, s, colour, dashed in (("first", steps[0], BLUE, False), ("second", steps[1], RED, True)):
        if s:
            points = [(s[0][0], 0.0)] + [q for (x, p), (x2, _) in zip(s, s[1:] + [(s[-1][0], None)])
                                         for q in ((x, 100 * p), (x2, 100 * p))]
            _line(f, ident, *zip(*points), colour, dashed)
    f.legend([(f"{ident}-label", name, colour, dashed) for ident, name, colour, dashed in
              (("first", names[0], BLUE, False), ("second", names[1], RED, True))])
    return f.svg()
