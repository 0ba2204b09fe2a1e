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
    if value < 0 or value > MAX_AMOUNT:  # 0 gets its callers' own words
        raise Bad(f"{text!r} is not an amount above 0 and up to {MAX_AMOUNT:,}")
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
    """A table's name in any letter case, as the modes are."""
    name = next((t for t in TABLES if t.lower() == str(text).strip().lower()), None)
    if name is None:
        raise Bad(f"{text!r} is not a table of demo/answers/tables.json: {', '.join(sorted(TABLES))}")
    return name


def progression(text):
    """The progression exactly as the strategy reads it from the saved form."""
    import Varnel  # found once the caller has put the built modules on the path

    if "," in text and any(not entry.strip() for entry in text.strip().strip("[]()").split(",")):
        raise Bad(f"{text!r} has an empty entry between commas: write every entry, such as 1,2,3")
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


def candidates(texts, own):
    """The progressions to compare, each once and none the player's own."""
    if isinstance(texts, str):  # as one field holds them: separated by ;
        texts = [t for t in texts.split(";") if t.strip()]
    out = []
    for text in texts:
        entries = progression(text)
        if entries != own and entries not in out:
            out.append(entries)
    return out


def payable(amount, chips):
    """Whether the table's chips make the amount, largest first, as a table counts them out."""
    left = round(amount * 100)
    for chip in sorted(chips, reverse=True):
        left %= round(chip * 100)
    return left == 0


def table_takes(setting, profile):
    """What a table takes, checked before any work: each stake of the first cycle must be
    payable in the table's chips, and the first stake within the table maximum.
    Returns {field: message} for the field at fault, or {}."""
    unit, cur, chips = setting["base_unit"], profile["currency"], profile["chips"]
    chip_list = ", ".join(f"{c:g}" for c in chips)
    for entry in setting["progression"]:
        stake = round(entry * unit, 2)
        if stake and not payable(stake, chips):
            field = "base_unit" if entry == int(entry) else "progression"
            return {field: f"the stake of entry {entry:g} at base unit {unit:g}, {stake:,.2f} {cur}, cannot be made "
                           f"from the table's chips ({chip_list} {cur})"}
    first = round(next(x for x in setting["progression"] if x > 0) * unit, 2)
    if first > setting["table_max"]:
        return {"table_max": f"{setting['table_max']:g} is below the first stake, {first:,.2f} {cur}: not one stake "
                             "could be placed"}
    return {}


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
    check("compare", candidates, setting.get("progression"))
    if errors:
        raise Invalid(errors)
    profile = TABLES[setting["table"]]
    setting.setdefault("table_max", profile["maxima"][EVEN_CHANCE])
    errors = table_takes(setting, profile)
    if errors:
        raise Invalid(errors)
    setting.update(casino=profile["casino"], currency=profile["currency"], base_units=list(profile["base_units"]),
                   betting_seconds=profile["betting_seconds"], spin_seconds=profile["spin_seconds"],
                   seconds_per_spin=profile["betting_seconds"] + profile["spin_seconds"])
    return setting


def profile_of(setting):
    """The table profile the simulated host plays, with the setting's even-chance maximum."""
    profile = dict(TABLES[setting["table"]])
    profile["maxima"] = list(profile["maxima"])
    profile["maxima"][EVEN_CHANCE] = setting["table_max"]
    return profile
