"""The lab page's sections: the report's own renderings of the same answers (each figure
tagged with its place in the data), one section for each part of the page."""
from demo.render import report, sentences


def strategy(data):
    return report.verdict_section(data) + report.strategy_section(data) + report.one_session_risk(data) + report.distribution_section(data)


def base_units(data):
    return report.best_section(data) or (
        "<h2>Your best base unit</h2><p class=\"missing\">None of the table's base units could be worked out "
        "in time.</p>")


def grid(data):
    return "<h2>Other goals and loss limits</h2>" + report.grid_figure(data)


def many(data):
    return "<h2>Many sessions</h2>" + report.many_sessions_table(data)


def path(data):
    p, st = data["path"], data["setting"]
    return "".join([report.facts_table(f"seed {p['seed']}", sentences.session_facts, p, st, "path"),
                    report.balance_figure(p["xs"], p["balances"], p["final"], st, p["text"], p["text"])])


RENDER = {"strategy": strategy, "base_units": base_units, "alternatives": report.alternatives_section, "grid": grid,
          "many": many, "path": path}


def render(part, data):
    return RENDER[part](data)
