"""What the lab asks of the player's answers (demo/answers/): the form, the check of a
setting, and each part of the page, worked out there and rendered by lab/sections.py.
The server and the page never work a figure out themselves.

A part is what one request of the page asks for. The figures a player looks at first
come in a part of their own, so that they never wait for the slower ones, and before
them, in a part of its own too, a sample of them that takes half a second whatever the
setting: the page shows it in their place until they come."""
from demo import answers
from demo.answers import inputs, versus

from . import sections

# Lab part -> the parts of the answers it shows.
PARTS = {
    "sample": ("odds", "verdict", "stops", "money", "risk"),
    "strategy": ("odds", "verdict", "stops", "money", "risk"),
    "base_units": ("base_units",),
    "alternatives": ("comparison",),
    "grid": ("grid",),
    "many": ("many_sessions",),
    "path": ("path",),
    "curves": ("inverse",),
    "versus": ("odds",),  # of the pinned setting and of the one on the form
}
PIN = "pin_"  # a pinned setting's fields come beside the form's, each name after this
# The form's fields, in its order: the command line's options, less those of a run.
FIELDS = ("table", "mode", "progression", "base_unit", "balance", "goal", "loss_limit", "table_max", "compare",
          "want_goal_chance", "want_behind_at_most", "seed")


def form():
    """What the page's form offers: each table with its base units and maximum, the modes,
    the command line's defaults."""
    tables = {name: {"currency": t["currency"], "base_units": t["base_units"], "chips": t["chips"],
                     "table_max": t["maxima"][inputs.EVEN_CHANCE]} for name, t in inputs.TABLES.items()}
    return {"tables": tables, "modes": list(inputs.MODES), "fields": list(FIELDS),
            "defaults": {f: "; ".join(inputs.DEFAULTS[f]) if f == "compare" else inputs.DEFAULTS[f] for f in FIELDS}}


def validate(fields):
    """(setting, {}) or (None, {field: the command line's words for it}). A pinned setting
    sent beside (pin_ fields) is checked too and held under 'pinned'; its faults are named
    pin_ and the field."""
    try:
        setting = inputs.validate({f: fields.get(f) for f in FIELDS})
    except inputs.Invalid as e:
        return None, e.errors
    if any(name.startswith(PIN) for name in fields):
        try:
            setting["pinned"] = inputs.validate({f: fields.get(PIN + f) for f in FIELDS})
        except inputs.Invalid as e:
            return None, {PIN + f: message for f, message in e.errors.items()}
    return setting, {}


def compute(part, setting, progress, exact_seconds):
    """One part of the answers, as data and as the page's HTML of it; the exact figures
    within exact_seconds, past which their sample stands, marked."""
    if part == "sample":
        data = answers.compute(setting, PARTS[part], progress, exact_seconds=0)
    elif part == "versus":
        data = pinned_beside(setting, progress, exact_seconds)
    else:  # the page shows the sample part meanwhile
        data = answers.compute(setting, PARTS[part], progress, exact_seconds=exact_seconds, sample_first=False)
    return {"answers": data, "html": sections.render(part, data)}


def pinned_beside(setting, progress, exact_seconds):
    """The pinned setting's figures beside the form's, as the command line's --versus gives
    them: the pinned one first, and the differences of the form's from it."""
    if "pinned" not in setting:
        raise ValueError("pin a setting first: the comparison needs the pinned setting's fields")
    now = {k: v for k, v in setting.items() if k != "pinned"}
    pinned = setting["pinned"]
    first = answers.compute(pinned, PARTS["versus"], progress, exact_seconds=exact_seconds / 2)["odds"]
    second = answers.compute(now, PARTS["versus"], progress, exact_seconds=exact_seconds / 2)["odds"]
    return {"setting": {**pinned, "versus": now},
            "versus": versus.side_by_side(pinned, first, now, second, names=("pinned", "now"))}
