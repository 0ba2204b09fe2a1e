"""A simulated Drovane: one single-zero roulette table, for trying Varnel without a casino.

The demo opens a table with open_table(); the module-level operations below are the
ones a strategy calls, with the host's argument order, and find that table by its
(casino, table) pair.

Rounds follow the strategy's own questions, not the wall clock, so that a seed always
gives the same session. The table starts with a result on show (betting closed):
  - bet_time_closed() on an open window closes it: the wheel spins, the chips on the
    layout are settled, and the number becomes result_check position 1;
  - can_I_bet() on a closed window opens the next one.
Asked again in the same phase, either answers True and changes nothing. A real host
waits on screen for these moments; the table sleeps the profile's seconds on the
clock it was given, so a virtual clock shows realistic session times.

Money is kept in whole cents, so the table's ledger is exact and can be compared with
the balance the strategy reports.
"""
import csv
import json
import os
import random
import re

from demo.render import formats  # the mail reads its amounts as the demo's pages do

RED = frozenset({1, 3, 5, 7, 9, 12, 14, 16, 18, 19, 21, 23, 25, 27, 30, 32, 34, 36})
AREAS = {
    "red": RED,
    "black": frozenset(range(1, 37)) - RED,
    "even": frozenset(range(2, 37, 2)),
    "odd": frozenset(range(1, 37, 2)),
    "low": frozenset(range(1, 19)),
    "high": frozenset(range(19, 37)),
}
HISTORY = 13  # results the table shows; result_check positions 1..13
EVEN_CHANCE = 6  # index of the even-chance maximum in max_bets()


class TableError(Exception):
    """The table refuses an action: a host would have failed the same way."""


class SpinsExhausted(Exception):
    """A replayed spin file has no result left for the round the session wants."""


def cents(amount):
    return round(amount * 100)


RESULT_NAMES = ("number", "result", "pocket", "spin result", "winning number")  # what a results column is called


SEPARATORS = re.compile(r"[,;\t]")  # what spreadsheets write between fields, by locale
SHOWN = 40  # characters of an unreadable line or entry quoted back


def _quoted(text):
    """Text quoted back to the player, cut to SHOWN characters."""
    text = repr(text.strip())
    return text if len(text) <= SHOWN else text[:SHOWN - 4] + "...'"


def _text_of(raw):
    """The file's text as players' files come: a byte-order mark (as spreadsheets write)
    says the encoding; without one, UTF-8, and any other bytes (of a comment, most often)
    kept visible as replacement marks, so that a number line is never misread."""
    for mark, encoding in ((b"\xef\xbb\xbf", "utf-8"), (b"\xff\xfe", "utf-16-le"), (b"\xfe\xff", "utf-16-be")):
        if raw.startswith(mark):
            return raw[len(mark):].decode(encoding, errors="replace")
    if b"\0" in raw:
        raise ValueError("not a text file: a spin file is plain text of numbers 0 to 36")
    return raw.decode("utf-8", errors="replace")


def read_spin_file(path):
    """Numbers 0..36 from a plain text or CSV file; blank lines and # comments are skipped.

    Fields may be separated by commas, semicolons, tabs or spaces. A table of columns (each
    line a spin number and its result, say, or a header line) is refused with the column it
    would need: a spin file is the results alone. A line that cannot be read is quoted back,
    shortened, with its number."""
    with open(path, "rb") as f:
        raw = f.read()
    try:
        text = _text_of(raw)
    except ValueError as e:
        raise ValueError(f"{path}: {e}") from None
    lines = {line_no: line for line_no, line in enumerate(text.splitlines(), 1)
             if line.strip() and not line.lstrip().startswith("#")}
    rows = [(line_no, [field.strip().strip('"') for field in SEPARATORS.split(line)])
            for line_no, line in lines.items()]
    rows = [(line_no, row) for line_no, row in rows if any(row)]
    if not rows:
        raise ValueError(f"{path}: no spins in the file")
    _refuse_columns(path, rows)
    numbers = []
    for line_no, row in rows:
        for field in row:
            for token in field.split():
                # "00" is the extra pocket of a double-zero wheel: not this table's.
                if not re.fullmatch(r"\d{1,2}", token) or token == "00" or int(token) > 36:
                    raise ValueError(f"{path}, line {line_no} ({_quoted(lines[line_no])}): {_quoted(token)} is not "
                                     "a number from 0 to 36")
                numbers.append(int(token))
    return numbers


def _refuse_columns(path, rows):
    need = "a spin file holds the results alone, numbers 0 to 36"
    line_no, first = rows[0]
    names = [field.strip() for field in first]
    if len(rows) > 1 and any(re.fullmatch(r"[A-Za-z][A-Za-z _]*", name) for name in names):
        results = [n for n in names if n.lower() in RESULT_NAMES]
        keep = f"its {results[0]!r} column" if results else "the column of results"
        raise ValueError(f"{path}, line {line_no}: a header ({', '.join(names)}): {need}: save only {keep}, "
                         "without the header")
    widths = {len(row) for _, row in rows}
    if len(rows) > 1 and len(widths) == 1 and 2 <= len(first) <= 4:
        raise ValueError(f"{path}: every line has {len(first)} columns ({', '.join(names)} on line {line_no}): "
                         f"{need}: save only the column of results")


class SimTable:
    def __init__(self, profile, balance, seed=None, spins=None, clock=None, on_result=None):
        self.profile = profile
        self.casino, self.name = profile["casino"], profile["table"]
        self.currency = profile["currency"]
        self.chips = sorted(profile["chips"], reverse=True)
        self.clock, self.on_result = clock, on_result
        if spins is not None and len(spins) <= HISTORY:
            raise ValueError(f"a spin file needs more than {HISTORY} numbers: "
                             f"the first {HISTORY} are the table's history, the rest are played")
        self._rng = random.Random(seed)  # the table's own generator, never the shared one
        self._spins, self._next = spins, 0
        self.history = [self._draw() for _ in range(HISTORY)]  # oldest first
        self.phase = "closed"
        self.light_left = profile.get("light_checks", 0)
        self.balance = cents(balance)
        self.bets = {}  # area -> cents on the layout this round
        self.chip = None
        self.rounds = []  # one dict per spin played after open_table

    # --- spins and windows
    def _draw(self):
        if self._spins is None:
            return self._rng.randint(0, 36)
        number = self._spins[self._next]
        self._next += 1
        return number

    def _spins_left(self):
        return self._spins is None or self._next < len(self._spins)

    def _wait(self, seconds):
        if self.clock is not None:
            self.clock.sleep(seconds)

    def can_bet(self):
        if self.phase == "closed":
            self._wait(self.profile.get("spin_seconds", 0))
            self.phase = "open"
            self.chip = None
        elif not self._spins_left():
            raise SpinsExhausted(f"the spin file ran out after {len(self._spins)} numbers")
        return True

    def close(self):
        if self.phase == "open":
            if not self._spins_left():
                raise SpinsExhausted(f"the spin file ran out after {len(self._spins)} numbers")
            self._wait(self.profile.get("betting_seconds", 0))
            self._spin()
            self.phase = "closed"
        return True

    def _spin(self):
        number = self._draw()
        staked = sum(self.bets.values())
        won = sum(2 * c for area, c in self.bets.items() if number in AREAS[area])
        self.balance += won
        self.history.append(number)
        round_ = {"spin": len(self.rounds) + 1, "number": number, "bets": dict(self.bets),
                  "staked": staked, "paid": won, "balance": self.balance}
        self.rounds.append(round_)
        self.bets = {}
        if self.on_result:
            self.on_result(self, round_)

    def result(self, position):
        if not 1 <= position <= HISTORY:
            raise TableError(f"result_check position {position} is not 1 to {HISTORY}")
        return str(self.history[-position])  # read off the screen as text

    # --- chips
    def _require_open(self, action):
        if self.phase != "open":
            raise TableError(f"{action} while betting is closed")

    def select_chip(self, chip, currency):
        self._require_open("chip selected")
        if currency != self.currency:
            raise TableError(f"currency {currency!r}, the table plays in {self.currency}")
        if cents(chip) not in {cents(c) for c in self.chips}:
            raise TableError(f"no chip of {chip} at this table (chips: {self.chips})")
        self.chip = cents(chip)

    def _stake(self, area, amount):
        if amount > self.balance:
            raise TableError("not enough money for this bet")
        if self.bets.get(area, 0) + amount > cents(self.profile["maxima"][EVEN_CHANCE]):
            raise TableError(f"bet on {area} above the table maximum")
        self.balance -= amount
        self.bets[area] = self.bets.get(area, 0) + amount

    def click(self, area):
        self._require_open(f"click on {area}")
        if self.chip is None:
            raise TableError(f"click on {area} with no chip selected")
        self._stake(area, self.chip)

    def double(self):
        self._require_open("double pressed")
        for area, amount in list(self.bets.items()):
            self._stake(area, amount)

    def combination(self, amount):
        """Chip -> count for an amount, largest chips first; the chip sets divide evenly."""
        left, counts = cents(amount), {}
        for chip in self.chips:
            n, left = divmod(left, cents(chip))
            if n:
                counts[chip] = n
        if left:
            raise TableError(f"{amount} {self.currency} cannot be made from the chips {self.chips}")
        return counts

    def placement(self, amount):
        """'Old way', or (chips, doubles) when fewer presses make the amount with the double control."""
        plain = self.combination(amount)
        best, presses = "Old way", sum(plain.values())
        doubles = 1
        # A zero stake (a zero entry of the progression) puts no chip down: halving it
        # would go on for ever.
        while self.profile.get("double_button") and cents(amount) > 0 and cents(amount) % 2 ** doubles == 0:
            try:
                half = self.combination(cents(amount) // 2 ** doubles / 100)
            except TableError:
                break
            if sum(half.values()) + doubles < presses:
                chips = [chip for chip, n in half.items() for _ in range(n)]
                best = (chips, [0] * (len(chips) - 1) + [doubles])
                presses = sum(half.values()) + doubles
            doubles += 1
        return best


# --- the table the demo opened, and where stored data go
_tables = {}
_out = {"dir": None, "say": print, "store": True, "mail": True}
saved = {"balance": [], "data": [], "mail": []}


def setup(out_dir, say=print, store=True, mail=True):
    """Where save_balance, save_data and send_email write, and how speech is shown.

    Everything stored or mailed is kept in `saved`; store and mail say whether it is
    also written to the files (many sessions need the record, not thousands of mails)."""
    _out.update(dir=out_dir, say=say, store=store, mail=mail)
    os.makedirs(out_dir, exist_ok=True)
    for kept in saved.values():
        kept.clear()


def open_table(profile, balance, seed=None, spins=None, clock=None, on_result=None):
    table = SimTable(profile, balance, seed, spins, clock, on_result)
    _tables[(table.casino, table.name)] = table
    return table


def _table(casino, table):
    try:
        return _tables[(casino, table)]
    except KeyError:
        raise TableError(f"no table {table!r} at {casino!r} is open") from None


def _say(text):
    if _out["say"]:
        _out["say"](text)


def _append(name, text, kind="store"):
    if _out["dir"] is None:
        raise TableError("Drovane.setup(out_dir) was not called")
    if not _out[kind]:
        return None
    path = os.path.join(_out["dir"], name)
    with open(path, "a", encoding="utf-8") as f:
        f.write(text)
    return path


# --- the host's operations
def click_on_red(casino, table): _table(casino, table).click("red")
def click_on_black(casino, table): _table(casino, table).click("black")
def click_on_even(casino, table): _table(casino, table).click("even")
def click_on_odd(casino, table): _table(casino, table).click("odd")
def click_on_first_half(casino, table): _table(casino, table).click("low")
def click_on_second_half(casino, table): _table(casino, table).click("high")


def max_bets(casino, table):
    return list(_table(casino, table).profile["maxima"])


def get_base_units(casino, table, currency):
    return list(_table(casino, table).profile["base_units"])


def is_light(casino, table):
    t = _table(casino, table)
    if t.light_left > 0:
        t.light_left -= 1
        return True
    return False


def mute(casino, table):
    _say(f"[{table}] sound muted")


def speak_message():
    _say("[speech] The table is not ready yet, please wait.")


def bet_time_closed(casino, table):
    return _table(casino, table).close()


def can_I_bet(casino, table):
    return _table(casino, table).can_bet()


def result_check(casino, table, position):
    return _table(casino, table).result(position)


def optimize_bet_placement(casino, table, currency, units, stake, version):
    return _table(casino, table).placement(stake)


def find_best_combination(casino, table, currency, stake, version):
    return _table(casino, table).combination(stake)


def click_at_base_unit(casino, table, currency, chip, balance, initial_balance, version):
    _table(casino, table).select_chip(chip, currency)


def click_at_double(casino, table, initial_balance, version):
    _table(casino, table).double()


def format_time(seconds):
    minutes, secs = divmod(int(seconds), 60)
    return f"{minutes // 60}:{minutes % 60:02}:{secs:02}"


def save_balance(values):
    saved["balance"].append(list(values))
    _append("balance.txt", json.dumps(list(values)) + "\n")


RECORD_FIELDS = ["date", "casino", "strategy", "base_unit", "initial_balance", "goal",
                 "final_balance", "outcome", "duration"]
RECORD_FILE = "host_records.csv"  # the strategy's own nine items, as it handed them over


def save_data(record):
    saved["data"].append(list(record))
    path = _append(RECORD_FILE, "")
    if path is None:
        return
    with open(path, "a", newline="", encoding="utf-8") as f:
        writer = csv.writer(f)
        if f.tell() == 0:
            writer.writerow(RECORD_FIELDS)
        writer.writerow(record)


def send_email(casino, table, to_addr, outcome, currency, base_unit, initial_balance,
               final_balance, goal, duration, strategy, *, from_addr):
    saved["mail"].append({"to": to_addr, "from": from_addr, "outcome": outcome})
    _append("outbox.txt", kind="mail", text=(
        f"From: {from_addr}\nTo: {to_addr}\nSubject: {strategy} session at {casino}: {outcome}\n\n"
        f"Table {table}, base unit {formats.unit(base_unit)} {currency}\n"
        f"Balance {formats.money(initial_balance)} -> {formats.money(final_balance)} {currency} "
        f"(goal {formats.money(goal, sign=True)})\n"
        f"Duration {duration}\n\n"))
