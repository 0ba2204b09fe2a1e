"""Hostile input, generated from fixed seeds: settings data, settings files,
page files with their anchors and blocks, and money arguments. Each call must
give what a plain-Python run of the same algorithm gives (the same value of
the same type, or the same exception with the same text), and may neither
crash, nor hang, nor leave a page half written. Every batch runs in a child
interpreter with a time limit, so a crash or a hang fails the test instead
of the suite."""
import ast
import contextlib
import decimal
import fractions
import io
import json
import os
import pathlib
import random
import reprlib
import shutil
import sys
import tempfile
import textwrap
import unittest

from reliability_support import run_child, child_report, typed

CHILD_LIMIT_S = 400  # each batch ends far sooner; past this it counts as hung


# -- outcomes ------------------------------------------------------------------

def outcome(fn, *args):
    """("returned", typed value), ("raised", type, text) for an ordinary error,
    ("escaped", type, id) for any other exception, which must be the same
    object whichever side raised it."""
    try:
        return ["returned", typed(fn(*args))]
    except Exception as error:
        return ["raised", type(error).__name__, str(error)]
    except BaseException as error:
        return ["escaped", type(error).__name__, id(error)]


_short = reprlib.Repr()
_short.maxstring = _short.maxother = 120
_short.maxlevel = 4


def short(value):
    try:
        return _short.repr(value)
    except Exception as error:  # a value that cannot even be shown
        return f"<unshowable {type(value).__name__}: {type(error).__name__}>"


class Batch:
    """Collects the cases of one run; names each case on stderr before it
    runs, so that a crash shows which one."""

    def __init__(self, seed, name):
        self.rng = random.Random(seed)
        self.seed, self.name = seed, name
        self.cases = 0
        self.mismatches = []

    def start(self, index):
        self.cases += 1
        print(f"{self.name} seed {self.seed} case {index}", file=sys.stderr, flush=True)

    def compare(self, index, what, got, expected, **details):
        if got != expected and len(self.mismatches) < 20:
            self.mismatches.append({"case": index, "what": what, "got": short(got),
                                    "expected": short(expected),
                                    **{k: short(v) for k, v in details.items()}})

    def report(self):
        return {"cases": self.cases, "mismatches": self.mismatches}


# -- odd values ------------------------------------------------------------------

class Escape(BaseException):
    """Not an ordinary error: nothing may catch it on the way out."""


ESCAPE = Escape("escape")


class FloatRaises:
    def __float__(self):
        raise ArithmeticError("no float")


class FloatEscapes:
    def __float__(self):
        raise ESCAPE


class StrRaises:
    def __str__(self):
        raise LookupError("no text")


class StrNotText:
    def __str__(self):
        return 5


class WeirdStr(str):
    """A str subtype whose strip answers something odd."""

    def strip(self, *args):
        return WeirdStr("  Odd  ")


class GetRaises:
    def get(self, key, default=None):
        raise KeyError(key)


class GetEscapes:
    def get(self, key, default=None):
        raise ESCAPE


class Mapping:
    """Not a dict, but has get(key, default)."""

    def __init__(self, items):
        self.items = items

    def get(self, key, default=None):
        return self.items.get(key, default)


UNICODE = ["é", "ß", "中", "ж", "\u3000", "\xa0", "\u2028", "\x85", "\x00", "\t", "\r", "\n",
           "\U0001F3B0", "\ud800", "\u0130", "\ufeff", "\u200b", "ǅ"]
MODE_WORDS = ["red", "black", "even", "odd", "high", "low", "ftw color", "ftw parity",
              "ftw range", "ftw", "color", "parity", "range", "even/odd", "high/low", "Blue", ""]
NUMBER_TEXTS = ["1", "2.5", "-2", "0", "1e999", "-1e999", "nan", "inf", "-inf", "1_000",
                "0x1F", "1e-400", "True", "None", "'a'", "b'1'", "1+2j", "(1,)", "{1: 2}",
                "[1, 2.5]", "[[1]]", "()", "[]", "0.1", "007", "٣", "１２"]


def text(rng, limit=40):
    """A string built of mode words, number texts, separators and odd
    characters; now and then very long, or deeply bracketed."""
    kind = rng.random()
    if kind < 0.05:
        return rng.choice(["1,", "9", "[", "é;", " "]) * rng.choice([1000, 20000, 200000])
    if kind < 0.1:
        depth = rng.choice([5, 60, 150, 199, 250, 3000])
        return "[" * depth + rng.choice(["1", "", "1,2"]) + "]" * depth
    if kind < 0.13:
        return "9" * rng.choice([300, 4299, 4301, 6000])
    pieces = []
    for _ in range(rng.randint(0, 6)):
        source = rng.random()
        if source < 0.3:
            word = rng.choice(MODE_WORDS)
            pieces.append(word.upper() if rng.random() < 0.3 else word)
        elif source < 0.65:
            pieces.append(rng.choice(NUMBER_TEXTS))
        elif source < 0.85:
            pieces.append(rng.choice([",", ";", " ", ",,", " ; ", ", "]))
        else:
            pieces.append(rng.choice(UNICODE))
    return "".join(pieces)[: limit * 4]


def nested_list(depth, leaf):
    value = leaf
    for _ in range(depth):
        value = [value]
    return value


def scalar(rng):
    return rng.choice([
        None, True, False, 0, 1, -1, 7, 2 ** 63, -(2 ** 64), 10 ** 400, 10 ** 5000,
        0.0, -0.0, 1.5, 1e308, 5e-324, float("inf"), float("-inf"), float("nan"),
        decimal.Decimal("1.5"), decimal.Decimal("NaN"), decimal.Decimal("sNaN"),
        fractions.Fraction(1, 3), complex(1, 2), b"1,2", bytearray(b"3"), range(3), {1, 2},
        frozenset(), object(), FloatRaises(), FloatEscapes(), StrRaises(), StrNotText(),
        WeirdStr("x"),
    ])


def value(rng, depth=0):
    kind = rng.random()
    if kind < 0.35:
        return text(rng)
    if kind < 0.6 or depth > 2:
        return scalar(rng)
    if kind < 0.7:
        return nested_list(rng.choice([1, 3, 40, 100000]), rng.choice([1, "2", None]))
    items = [value(rng, depth + 1) for _ in range(rng.randint(0, 5))]
    if kind < 0.85:
        return items
    if kind < 0.95:
        return tuple(items)
    return {text(rng, 8): v for v in items}


KEYS = ["varnel_mode", "varnel_progression", "varnel_target", "varnel_ftw"]
FTW_WORDS = ["1", "true", "yes", "on", "0", "no", "off", "false", "", True, False, 1, 0, None]


def padded(rng, word):
    """`word` in a random case with random white space around it."""
    if isinstance(word, str):
        word = "".join(c.upper() if rng.random() < 0.3 else c for c in word)
        word = rng.choice(["", " ", "\t", "\u3000", "\n "]) + word + rng.choice(["", " ", "\xa0"])
    return word


def likely_value(rng, key):
    """A value of the kind the host's form sends for `key`, near the edges."""
    if key == "varnel_progression":
        return rng.choice([text(rng, 10), [padded(rng, rng.choice(NUMBER_TEXTS)) for _ in
                                            range(rng.randint(0, 4))],
                           (1, "2", 3.5), 5, "2 4 6", "1;2;4", " 1 , , 2 ", ""])
    if key == "varnel_ftw":
        return padded(rng, rng.choice(FTW_WORDS))
    return padded(rng, rng.choice(MODE_WORDS))


def settings_data(rng):
    kind = rng.random()
    if kind < 0.06:
        return rng.choice([None, [], "varnel_mode", 5, GetRaises(), GetEscapes(), ("a", 1)])
    items = {}
    for key in KEYS:
        if rng.random() < 0.7:
            items[key] = value(rng) if rng.random() < 0.5 else likely_value(rng, key)
    for _ in range(rng.randint(0, 2)):
        items[text(rng, 10)] = value(rng)
    return Mapping(items) if kind < 0.1 else items


# -- plain-Python models, written from the algorithms as they read ---------------

VALID_MODES = ("red", "black", "even", "odd", "high", "low", "ftw color", "ftw parity",
               "ftw range")
SIDES = ("red", "black", "even", "odd", "high", "low")


def model_process_varnel_data(data):
    mode = data.get("varnel_mode", None)
    mode = mode.strip().lower() if isinstance(mode, str) else None
    if mode is None or not mode or mode not in VALID_MODES:
        target = str(data.get("varnel_target", "color")).strip().lower()
        ftw_raw = str(data.get("varnel_ftw", "true")).strip().lower()
        ftw = ftw_raw in ("1", "true", "yes", "on")
        if target in SIDES:
            mode = target
        else:
            fam = "color"
            if target in ("parity", "even/odd"):
                fam = "parity"
            elif target in ("range", "high/low"):
                fam = "range"
            if ftw:
                mode = "ftw " + fam
            else:
                mode = {"color": "red", "parity": "even", "range": "high"}[fam]
    prog_raw = data.get("varnel_progression", [1, 2, 3, 4, 5, 6])
    try:
        v = ast.literal_eval(prog_raw) if isinstance(prog_raw, str) else prog_raw
        if isinstance(v, (list, tuple)):
            progression = [float(x) for x in v]
        else:
            progression = [float(v)]
    except Exception:
        s = str(prog_raw).replace(";", ",")
        progression = [float(item) for item in s.split(",") if item.strip()]
    if not progression:
        progression = [1, 2, 3, 4, 5, 6]
    return (mode, progression)


def model_read_data_from_file(file_path):
    if os.path.getsize(file_path) == 0:
        return None
    with open(file_path, "r") as f:
        return json.load(f)


def model_insertion(copied):
    """add_code_after_line (copied 0), _two_lines (1), _three_lines (3).
    Returns the phase it ended in: "done", "not found", "read" or "write"
    (an error while reading and building, or while writing back)."""
    def insert(file_path, code_to_add, target_line):
        phase = "read"
        try:
            with open(file_path, "r") as f:
                lines = f.readlines()
            output = []
            found = False
            for i, line in enumerate(lines):
                output.append(line)
                if not found and target_line in line:
                    if copied == 0:
                        if line.endswith("\n"):
                            output[-1] = line.rstrip("\n")
                    else:
                        for k in range(1, copied + 1):
                            if i + k < len(lines):  # near the end, the lines that exist
                                output.append(lines[i + k])
                    output.append(code_to_add)
                    found = True
            if not found:
                print("Target line '" + str(target_line) + "' not found in file. Code not added.")
                return "not found"
            phase = "write"
            with open(file_path, "w") as f:
                for item in output:
                    f.write(item)
            return "done"
        except Exception as e:
            print("An error occurred: " + str(e))
            return phase
    return insert


# -- batches (run in a child) -------------------------------------------------------

def settings_batch(seed, count):
    import Varnel
    batch = Batch(seed, "settings")
    for index in range(count):
        data = settings_data(batch.rng)
        batch.start(index)
        got = outcome(Varnel.process_varnel_data, data)
        expected = outcome(model_process_varnel_data, data)
        batch.compare(index, "process_varnel_data", got, expected, data=data)
    return batch.report()


def json_value(rng, depth=0):
    kind = rng.random()
    if kind < 0.4 or depth > 3:
        return rng.choice([None, True, False, 0, -1, 2 ** 70, 1.5, -0.0, 1e300, text(rng, 10),
                           "é\u2028\x00", "varnel_mode", "1;2;4"])
    if kind < 0.7:
        return [json_value(rng, depth + 1) for _ in range(rng.randint(0, 4))]
    return {text(rng, 6): json_value(rng, depth + 1) for _ in range(rng.randint(0, 4))}


def settings_file(rng):
    """Bytes of a settings file: JSON of all kinds, then now and then broken."""
    kind = rng.random()
    if kind < 0.05:
        return b""
    if kind < 0.1:
        return bytes(rng.randrange(256) for _ in range(rng.randint(1, 300)))
    if kind < 0.15:
        depth = rng.choice([10, 150, 100000])
        return (b"[" * depth) + (b"]" * depth if rng.random() < 0.7 else b"")
    if kind < 0.2:
        return rng.choice([b"NaN", b"-Infinity", b"1e400", b"[1e999, -1e999]", b"null",
                           b"1" + b"0" * 5000, b"\"\\ud800\"", b"  \r\n\t ", b"\r", b"{} {}",
                           b"\xef\xbb\xbf{}", b"{\"a\": 1,}", b"\x00"])
    doc = json.dumps(json_value(rng), ensure_ascii=rng.random() < 0.5,
                     indent=rng.choice([None, 2])).encode("utf-8", "surrogatepass")
    if rng.random() < 0.2:
        doc = doc.replace(b"\n", rng.choice([b"\r", b"\r\n"]))
    if rng.random() < 0.15 and doc:
        cut = rng.randrange(len(doc))
        doc = doc[:cut] + rng.choice([b"", b"\xff", b"\xc3", b"}", b","]) + doc[cut:]
    if rng.random() < 0.05:
        doc = doc * rng.choice([2, 2000])
    return doc


def read_file_batch(seed, count):
    import Varnel
    batch = Batch(seed, "settings files")
    folder = tempfile.mkdtemp()
    try:
        for index in range(count):
            content = settings_file(batch.rng)
            path = os.path.join(folder, f"form_data_{index}.txt")
            with open(path, "wb") as f:
                f.write(content)
            form = batch.rng.random()
            if form < 0.6:
                argument = path
            elif form < 0.7:
                argument = os.fsencode(path)
            elif form < 0.8:
                argument = pathlib.Path(path)
            else:
                argument = batch.rng.choice([os.path.join(folder, "missing.txt"), folder,
                                             path + "\0x", None, 3.5, ["x"], ""])
            batch.start(index)
            got = outcome(Varnel.read_data_from_file, argument)
            expected = outcome(model_read_data_from_file, argument)
            batch.compare(index, "read_data_from_file", got, expected, content=content[:200],
                          argument=argument)
    finally:
        shutil.rmtree(folder)
    return batch.report()


ANCHOR_LINE_TEXT = ["<option>Sorvane</option> ", "toggleBrendleOptions();", "x = \"\";",
                    "  indented anchor", "anchor"]


def page_bytes(rng):
    kind = rng.random()
    if kind < 0.05:
        return b""
    if kind < 0.1:
        return bytes(rng.randrange(256) for _ in range(rng.randint(1, 400)))
    lines = []
    for _ in range(rng.randint(1, 12)):
        source = rng.random()
        if source < 0.3:
            line = rng.choice(ANCHOR_LINE_TEXT)
        elif source < 0.9:
            line = text(rng, 20).replace("\ud800", "?")
        else:
            line = rng.choice(["a", "é"]) * rng.choice([100000, 1500000])
        ending = rng.choice(["\n", "\n", "\r\n", "\r", ""])
        lines.append(line + ending)
    if rng.random() < 0.3 and lines:
        lines[-1] = lines[-1].rstrip("\r\n")
    data = "".join(lines).encode("utf-8")
    if rng.random() < 0.08 and data:
        cut = rng.randrange(len(data))
        data = data[:cut] + rng.choice([b"\xff", b"\xc3", b"\x00", b"\r"]) + data[cut:]
    return data


def anchor_for(rng, page):
    lines = page.decode("utf-8", "replace").replace("\r\n", "\n").replace("\r", "\n").split("\n")
    kind = rng.random()
    if kind < 0.5 and any(lines):
        line = rng.choice([line for line in lines if line] or [""])
        start = rng.randrange(len(line) + 1)
        return line[start:start + rng.randint(0, 30)]
    if kind < 0.65:
        return rng.choice(ANCHOR_LINE_TEXT)
    if kind < 0.8:
        return rng.choice(["", "\n", "anchor\n", "\r", "absent anchor", "é", "\x00"])
    if kind < 0.9:
        return rng.choice([5, None, b"anchor", ["anchor"], 1.5])
    return text(rng, 10)


def block_for(rng):
    kind = rng.random()
    if kind < 0.6:
        return "\n" + text(rng, 30) + "\n"
    if kind < 0.75:
        return rng.choice(["", "\n", "\r\n", "\r", "no line feed", "\nÜ€\n", "\n\ud800\n"])
    if kind < 0.85:
        return rng.choice([5, None, b"\nN\n", ["x"]])
    return "\n" + "é" * rng.choice([10, 100000]) + "\n"


FUNCTIONS = [("add_code_after_line", 0), ("add_code_after_two_lines", 1),
             ("add_code_after_three_lines", 3)]


def insertion_batch(seed, count):
    from installer_helpers import import_in_this_process
    installer = import_in_this_process()
    batch = Batch(seed, "pages")
    folder = tempfile.mkdtemp()
    try:
        for index in range(count):
            rng = batch.rng
            page = page_bytes(rng)
            anchor = anchor_for(rng, page)
            block = block_for(rng)
            name, copied = rng.choice(FUNCTIONS)
            path = os.path.join(folder, "index.html")
            form = rng.random()
            if form < 0.75:
                argument = path
            elif form < 0.85:
                argument = os.fsencode(path)
            elif form < 0.95:
                argument = pathlib.Path(path)
            else:
                argument = rng.choice([os.path.join(folder, "missing.html"), folder])

            def run(fn):
                with open(path, "wb") as f:
                    f.write(page)
                printed = io.StringIO()
                with contextlib.redirect_stdout(printed):
                    result = outcome(fn, argument, block, anchor)
                with open(path, "rb") as f:
                    return result, printed.getvalue(), f.read(), sorted(os.listdir(folder))

            batch.start(index)
            got, got_printed, got_bytes, got_entries = run(getattr(installer, name))
            phases = []
            expected, printed, model_bytes, entries = run(
                lambda *args: phases.append(model_insertion(copied)(*args)))
            details = dict(function=name, page=page[:200], anchor=anchor, block=block)
            batch.compare(index, "result", got, ["returned", typed(None)], **details)
            batch.compare(index, "entries", got_entries, ["index.html"], **details)
            phase, = phases
            if phase in ("done", "not found", "read"):
                batch.compare(index, "printed", got_printed, printed, **details)
            else:
                batch.compare(index, "printed", got_printed.startswith("An error occurred: ")
                              and got_printed.count("\n") == 1, True, printed=got_printed,
                              **details)
            if phase == "done":
                batch.compare(index, "page", got_bytes, model_bytes, **details)
            else:  # nothing written, or a failed write-back: the page as it was
                batch.compare(index, "page", got_bytes, page, **details)
    finally:
        shutil.rmtree(folder)
    return batch.report()


# -- money ---------------------------------------------------------------------------

class Budget(Exception):
    pass


class CountingRandom:
    """Draws from a private generator and gives up past a budget: how long a
    plain-Python run of a call would take."""

    def __init__(self, seed, budget):
        self._rng = random.Random(seed)
        self.left = budget

    def randint(self, a, b):
        self.left -= 1
        if self.left < 0:
            raise Budget()
        return self._rng.randint(a, b)


class IntSub(int):
    pass


class FloatSub(float):
    pass


def money(rng, scale):
    kind = rng.random()
    if kind < 0.45:
        return rng.choice([rng.randint(-3, 3) * scale,
                           round(rng.uniform(-2, 5) * scale, rng.choice([0, 1, 2, 3])),
                           rng.randint(0, 20) * scale / 10])
    return rng.choice([
        0, 0.0, -0.0, 1, -1, 2.675, 0.125, 0.1, True, False, float("nan"), float("inf"),
        float("-inf"), 10 ** 20, 10 ** 400, -(10 ** 400), 1e308, 5e-324,
        fractions.Fraction(1, 3) * fractions.Fraction(str(scale)),
        decimal.Decimal("1.25") * decimal.Decimal(str(scale)), decimal.Decimal("NaN"),
        complex(1, 0), "100", None, IntSub(5), FloatSub(2.5), [1],
    ])


def money_args(rng):
    unit = rng.choice([1, 0.5, 0.1, 5])
    return [money(rng, unit), money(rng, unit * 100), money(rng, unit * 10), money(rng, unit * 50)]


def plain_run_is_short(reference, fn, args, seed, budget):
    """Whether the plain-Python reference, run with `args`, stays within
    `budget` draws (errors count as short: they end the call)."""
    saved = reference.random
    reference.random = CountingRandom(seed, budget)
    try:
        with contextlib.redirect_stdout(io.StringIO()):
            fn(*args)
    except Budget:
        return False
    except Exception:
        return True
    finally:
        reference.random = saved
    return True


def compare_offline(batch, index, name, module_fn, reference_fn, args, seed):
    """The module's call and the reference's, each from the same seed: the same
    outcome, the same lines printed and the generator left in the same state."""
    results = []
    for fn in (module_fn, reference_fn):
        random.seed(seed)
        printed = io.StringIO()
        with contextlib.redirect_stdout(printed):
            result = outcome(fn, *args)
        results.append((result, printed.getvalue(), random.getstate()))
    (got, got_printed, got_state), (expected, printed, state) = results
    batch.compare(index, name, got, expected, args=args)
    batch.compare(index, name + " printed", got_printed, printed, args=args)
    batch.compare(index, name + " generator state", got_state == state, True, args=args)


def offline_batch(seed, count, label, name, budget):
    """Money cases for one offline entry point whose plain run stays within `budget` spins."""
    import Varnel
    from bench import reference
    batch = Batch(seed, label)
    index = 0
    while batch.cases < count:
        args = money_args(batch.rng)
        draw_seed = batch.rng.randrange(2 ** 32)
        if not plain_run_is_short(reference, getattr(reference, name), args, draw_seed, budget):
            continue
        batch.start(index)
        compare_offline(batch, index, name, getattr(Varnel, name), getattr(reference, name),
                        args, draw_seed)
        index += 1
    return batch.report()


def money_batch(seed, count):
    return offline_batch(seed, count, "money", "Varnel_Simulator", 20000)


def percentage_batch(seed, count):
    return offline_batch(seed, count, "percentage", "Varnel_Percentage", 150000)


class UnitsHost:
    """get_base_units answering the case's units, a fresh copy each time."""

    def __init__(self, units):
        self.units = units

    def get_base_units(self, casino, table, currency):
        if isinstance(self.units, BaseException):
            raise self.units
        if callable(self.units):
            return self.units()
        return type(self.units)(self.units)


def base_units(rng):
    kind = rng.random()
    if kind < 0.15:
        return rng.choice([[], (), LookupError("no table"), lambda: iter([1, 2]),
                           {0: 1.0, 1: 2.0}, "12", [1, "x"], [None], [[1]]])
    units = [money(rng, rng.choice([0.1, 1, 5])) for _ in range(rng.randint(1, 4))]
    return tuple(units) if kind < 0.3 else units


def optimal_batch(seed, count):
    import Varnel
    from bench import reference
    batch = Batch(seed, "optimal")
    saved = Varnel.Drovane, reference.Drovane
    index = 0
    try:
        while batch.cases < count:
            units = base_units(batch.rng)
            args = ["Casino", "T1", "USD"] + money_args(batch.rng)[1:]
            draw_seed = batch.rng.randrange(2 ** 32)
            Varnel.Drovane = reference.Drovane = UnitsHost(units)
            if not plain_run_is_short(reference, reference.Varnel_Optimal_Base_Unit, args,
                                      draw_seed, 150000):
                continue
            batch.start(index)
            compare_offline(batch, index, "Varnel_Optimal_Base_Unit",
                            Varnel.Varnel_Optimal_Base_Unit, reference.Varnel_Optimal_Base_Unit,
                            args, draw_seed)
            index += 1
    finally:
        Varnel.Drovane, reference.Drovane = saved
    return batch.report()


# -- the tests ---------------------------------------------------------------------

SEEDS = (20250701, 7, 424242)


class HostileInput(unittest.TestCase):
    def run_batches(self, batch, count, seeds=SEEDS):
        for seed in seeds:
            with self.subTest(batch=batch, seed=seed):
                proc = run_child(textwrap.dedent(f"""
                    import faulthandler, json, sys
                    faulthandler.dump_traceback_later({CHILD_LIMIT_S - 20}, exit=True)
                    import test_reliability_hostile as hostile
                    print(json.dumps(hostile.{batch}({seed}, {count})))
                """), timeout=CHILD_LIMIT_S)
                report = child_report(self, proc)
                self.assertEqual(report["cases"], count)
                self.assertEqual(report["mismatches"], [], f"seed {seed}")

    def test_settings_data(self):
        self.run_batches("settings_batch", 400)

    def test_settings_files(self):
        self.run_batches("read_file_batch", 200)

    def test_pages_anchors_and_blocks(self):
        self.run_batches("insertion_batch", 150)

    def test_simulator_money(self):
        self.run_batches("money_batch", 300)

    def test_percentage_money(self):
        self.run_batches("percentage_batch", 8, seeds=SEEDS[:2])

    def test_optimal_base_unit_money(self):
        self.run_batches("optimal_batch", 8, seeds=SEEDS[:2])


if __name__ == "__main__":
    unittest.main()
