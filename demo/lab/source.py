"""What the lab asks of the player's answers (demo/answers/): the form, the check of a
setting, and each part of the page, worked out there and rendered by lab/sections.py.
The server and the page never work a figure out themselves.

A part is what one request of the page asks for. The figures a player looks at first
come in a part of their own, so that they never wait for the slower ones."""
from demo import answers
from demo.answers import inputs

from . import sections

# Lab part -> the parts of the answers it shows.
PARTS = {
    "strategy": ("odds", "verdict", "stops", "money", "risk"),
    "base_units": ("base_units",),
    "alternatives": ("comparison",),
    "grid": ("grid",),
    "many": ("many_sessions",),
    "path": ("path",),
}
# The form's fields, in its order: the command line's options, less those of a run.
FIELDS = ("table", "mode", "progression", "base_unit", "balance", "goal", "loss_limit", "table_max", "compare",
          "seed")


def form():
    """What the page's form offers: each table with its base units and maximum, the modes,
    the command line's defaults."""
    tables = {name: {"currency": t["currency"], "base_units": t["base_units"], "chips": t["chips"],
                     "table_max": t["maxima"][inputs.EVEN_CHANCE]} for name, t in inputs.TABLES.items()}
    return {"tables": tables, "modes": list(inputs.MODES), "fields": list(FIELDS),
            "defaults": {f: "; ".join(inputs.DEFAULTS[f]) if f == "compare" else inputs.DEFAULTS[f] for f in FIELDS}}


def validate(fields):
    """(setting, {}) or (None, {field: the command line's words for it})."""
    try:
        return inputs.validate({f: fields.get(f) for f in FIELDS}), {}
    except inputs.Invalid as e:
        return None, e.errors


def compute(part, setting, progress):
    """One part of the answers, as data and as the page's HTML of it."""
    data = answers.compute(setting, PARTS[part], progress)
    return {"answers": data, "html": sections.render(part, data)}
