"""The lab page's sections: the report's own renderings of the same answers (each figure
tagged with its place in the data), one section for each part of the page."""
import html

from demo.render import report, sentences


def strategy(data):
    if not data.get("odds"):
        return report.missing_section(data)
    return (report.verdict_section(data) + report.strategy_section(data) + report.one_session_risk(data)
            + report.distribution_section(data))


def sample(data):
    """The strategy's figures from a sample, shown until the exact ones come."""
    if not data.get("odds"):
        return (f"<h2>Your strategy</h2><p class=\"missing\">{html.escape(sentences.NO_SAMPLE)}</p>")
    return strategy(data)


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


RENDER = {"sample": sample, "strategy": strategy, "base_units": base_units, "alternatives": report.alternatives_section,
          "grid": grid, "many": many, "path": path, "curves": report.curves_section, "versus": report.versus_section}


def render(part, data):
    return RENDER[part](data)
