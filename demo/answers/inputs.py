"""A player's setting as typed, checked once: validate(fields) gives the setting as plain
data, or raises Invalid with one message per field at fault.

These messages are the only wording of bad input: the command line prints them after
the option's name, a page shows them beside the field.
"""
import json
import math
import os

with open(os.path.join(os.path.dirname(os.path.abspath(__file__)), "tables.json"), encoding="utf-8") as f:
    TABLES = json.load(f)
# The modes the host's form offers, in its order.
MODES = ("red", "black", "low", "high", "even", "odd", "ftw color", "ftw parity", "ftw range")
EVEN_CHANCE = 6  # index of the even-chance maximum in a table's maxima
MAX_AMOUNT = 1_000_000  # far above any table maximum; larger is a typing slip
MAX_SEED = 10 ** 9
DEFAULTS = {"table": "Roulette_1", "mode": "ftw color", "progression": "1,2,3,4,5,6", "balance": "100",
            "goal": "20", "loss_limit": "50", "base_unit": "1", "table_max": "", "seed": "1", "compare": []}


class Invalid(Exception):
    """Fields that cannot be played: {field: message}, in the order of the form."""

    def __init__(self, errors):
        super().__init__("; ".join(f"{k}: {v}" for k, v in errors.items()))
        self.errors = errors


class Bad(Exception):
    """One field's fault, worded for the player."""


def amount(text):
    """A money amount as typed: 100 stays an exact int, 0.5 is a float; whole cents only."""
    text = str(text).strip()
    try:
        value = int(text)
    except ValueError:
        try:
            value = float(text)
        except ValueError:
            raise Bad(f"{text!r} is not an amount") from None
    if not math.isfinite(value):
        raise Bad(f"{text!r} is not a finite amount")
    if value < 0 or value > MAX_AMOUNT:
        raise Bad(f"{text!r} is not an amount from 0 to {MAX_AMOUNT:,}")
    if round(value, 2) != value:
        raise Bad(f"{text!r} has more than two decimals: the table counts whole cents")
    return value


def above_zero(text):
    value = amount(text)
    if not value > 0:
        raise Bad(f"{str(text).strip()!r} must be above 0")
    return value


def whole_number(text, low, high):
    try:
        value = int(str(text).strip())
    except ValueError:
        raise Bad(f"{text!r} is not a whole number") from None
    if not low <= value <= high:
        raise Bad(f"{text!r} is not from {low:,} to {high:,}")
    return value


def mode(text):
    """Any letter case and spacing: 'FTW  Color' is 'ftw color'."""
    name = " ".join(str(text).lower().split())
    if name not in MODES:
        raise Bad(f"{text!r} is not a mode: {', '.join(MODES)}")
    return name


def table(text):
    if text not in TABLES:
        raise Bad(f"{text!r} is not a table of demo/answers/tables.json: {', '.join(sorted(TABLES))}")
    return text


def progression(text):
    """The progression exactly as the strategy reads it from the saved form."""
    import Varnel  # found once the caller has put the built modules on the path

    try:
        _, entries = Varnel.process_varnel_data({"varnel_mode": "red", "varnel_progression": text})
    except (ValueError, TypeError, SyntaxError, MemoryError, RecursionError) as e:
        raise Bad(f"{text!r} is not a list of numbers such as 1,2,3 ({e})") from None
    if not all(math.isfinite(x) for x in entries):
        raise Bad(f"{text!r}: every entry must be a finite number")
    if any(x < 0 for x in entries):
        raise Bad(f"{text!r}: an entry below 0 would stake a negative amount")
    if not any(x > 0 for x in entries):
        raise Bad(f"{text!r}: needs an entry above 0, or no stake is ever placed")
    return list(entries)


def loss_limit(text, balance):
    value = amount(text)
    if value == 0:
        raise Bad("0 allows no loss at all: every stake could take the balance below the start, so a session "
                  "would stop before its first stake and play nothing; give the most you accept to lose")
    if balance is not None and value > balance:
        raise Bad(f"{text!r}: the loss limit can be at most the balance, {balance:g}: the table lends no money")
    return value


def validate(fields):
    """The setting as plain data, from fields as typed (strings; missing ones take DEFAULTS).

    Raises Invalid with every field at fault."""
    raw = {**DEFAULTS, **{k: v for k, v in fields.items() if v is not None}}
    errors, setting = {}, {}

    def check(name, parse, *extra):
        try:
            setting[name] = parse(raw[name], *extra)
        except Bad as e:
            errors[name] = str(e)

    check("table", table)
    check("mode", mode)
    check("progression", progression)
    for name in ("balance", "goal", "base_unit"):
        check(name, above_zero)
    check("loss_limit", loss_limit, setting.get("balance"))
    if str(raw["table_max"]).strip():
        check("table_max", above_zero)
    check("seed", whole_number, 0, MAX_SEED)
    compare = []
    for text in raw["compare"]:
        try:
            compare.append(progression(text))
        except Bad as e:
            errors.setdefault("compare", str(e))
    if errors:
        raise Invalid(errors)
    profile = TABLES[setting["table"]]
    setting.setdefault("table_max", profile["maxima"][EVEN_CHANCE])
    setting.update(casino=profile["casino"], currency=profile["currency"], base_units=list(profile["base_units"]),
                   betting_seconds=profile["betting_seconds"], spin_seconds=profile["spin_seconds"],
                   seconds_per_spin=profile["betting_seconds"] + profile["spin_seconds"], compare=compare)
    return setting


def profile_of(setting):
    """The table profile the simulated host plays, with the setting's even-chance maximum."""
    profile = dict(TABLES[setting["table"]])
    profile["maxima"] = list(profile["maxima"])
    profile["maxima"][EVEN_CHANCE] = setting["table_max"]
    return profile
