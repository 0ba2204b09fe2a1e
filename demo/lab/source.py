"""Where the lab takes its form and its figures from: the one place to change when the
player's answers move. The server and the page never work a figure out themselves.

form(): what the page's form offers (tables with their base units and maximum, modes,
the command line's defaults). validate(fields): the setting, or the command line's own
message for each field it cannot take. compute(part, setting, progress): one part of
the answers, as data."""
import argparse
import os

DEMO = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
PARTS = ("own", "session", "compare", "curve", "grid")
MODES = ["red", "black", "even", "odd", "low", "high", "ftw color", "ftw parity", "ftw range"]
FIELDS = ["mode", "progression", "base_unit", "balance", "goal", "loss_limit", "table", "seed"]
AMOUNTS = ["base_unit", "balance", "goal", "loss_limit"]


def _play():
    import play  # the command line's own parsing, so the page says what it says
    return play


def form():
    play = _play()
    defaults = vars(play.parse_args([]))
    tables = {name: {"currency": t["currency"], "base_units": t["base_units"], "table_max": t["maxima"][6]}
              for name, t in play.TABLES.items()}
    return {"tables": tables, "modes": MODES, "defaults": {f: str(defaults[f]) for f in FIELDS}}


def validate(fields):
    play = _play()
    setting, errors = {}, {}
    for name in FIELDS:
        text = fields.get(name, "")
        try:
            if name in AMOUNTS:
                setting[name] = play.amount(text)
            elif name == "seed":
                setting[name] = play.bounded_int(0, play.MAX_SEED)(text)
            elif name == "table" and text not in play.TABLES:
                raise argparse.ArgumentTypeError(f"invalid choice: {text!r}")
            elif name == "progression":
                import Varnel
                setting[name] = play.parse_progression(Varnel, text)
            elif name == "mode" and text not in MODES:
                raise argparse.ArgumentTypeError(f"{text!r}: the page offers {', '.join(MODES)}")
            else:
                setting[name] = text
        except argparse.ArgumentTypeError as e:
            errors[name] = f"argument --{name.replace('_', '-')}: {e}"
        except play.Refused as e:
            errors[name] = str(e)
    return setting, errors


def compute(part, setting, progress):
    import varnel_lab
    if part != "own":
        raise NotImplementedError(f"the {part} answers come from demo/answers.py, not yet merged")
    table_max = _play().TABLES[setting["table"]]["maxima"][6]
    return varnel_lab.exact_odds(setting["mode"], setting["progression"], setting["base_unit"], setting["balance"],
                                 setting["goal"], setting["loss_limit"], table_max)
