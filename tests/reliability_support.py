"""Shared bits of the reliability suites: comparing outcomes exactly, running
risky batches and calls in a child interpreter, a scripted session that
reaches every host operation, and counting the interpreter's allocated blocks."""
import concurrent.futures
import gc
import json
import os
import subprocess
import sys
import textwrap

from Drovane import ScriptedHost

HERE = os.path.dirname(os.path.abspath(__file__))

# Set by the sanitizer build's test launcher (see the top-level CMakeLists.txt).
SANITIZED = "libasan" in os.environ.get("LD_PRELOAD", "")
SANITIZER_MARKS = ("AddressSanitizer", "LeakSanitizer", "runtime error:", "UndefinedBehaviorSanitizer")


# -- comparing outcomes --------------------------------------------------------

def typed(value):
    """`value` with every scalar tagged by its exact type and floats by repr,
    so that 7 differs from 7.0, True from 1, and nan equals nan."""
    if isinstance(value, float):
        return (type(value).__name__, repr(value))
    if isinstance(value, (bool, int, str, bytes, type(None))):
        return (type(value).__name__, value)
    if isinstance(value, (list, tuple)):
        return (type(value).__name__, [typed(v) for v in value])
    if isinstance(value, dict):
        return ("dict", [(typed(k), typed(v)) for k, v in value.items()])
    return (type(value).__name__, repr(value))


def outcome(fn, *args, **kwargs):
    """What a call gave: ("returned", typed result) or ("raised", type name,
    message). Only ordinary errors are taken; anything else propagates."""
    try:
        return ("returned", typed(fn(*args, **kwargs)))
    except Exception as error:  # noqa: BLE001 - the point is to compare them
        return ("raised", type(error).__name__, str(error))


# -- child interpreters ----------------------------------------------------------

def run_child(code, *, timeout=300, env=None):
    """Runs `code` in a new interpreter that sees the same modules and
    doubles as this one (a crash or a hang there cannot take this process)."""
    full_env = dict(os.environ)
    paths = [HERE] + [p for p in os.environ.get("PYTHONPATH", "").split(os.pathsep) if p]
    full_env["PYTHONPATH"] = os.pathsep.join(paths)
    full_env.update(env or {})
    return subprocess.run([sys.executable, "-c", code], capture_output=True, text=True,
                          env=full_env, cwd=HERE, timeout=timeout)


def child_report(testcase, proc):
    """Fails unless the child ended normally without a sanitizer report;
    returns the JSON value of its last output line."""
    marks = [m for m in SANITIZER_MARKS if m in proc.stderr]
    testcase.assertEqual((proc.returncode, marks), (0, []),
                         f"child failed:\n{proc.stderr[-6000:]}")
    return json.loads(proc.stdout.strip().splitlines()[-1])


MEASURED_CALL = """
import json, resource, signal, time
{setup}

def interrupt(*args):
    raise KeyboardInterrupt

signal.signal(signal.SIGALRM, interrupt)
signal.setitimer(signal.ITIMER_REAL, {budget})
start = time.perf_counter()
try:
    shown = ["returned", repr({expression})[:300]]
except Exception as error:
    shown = ["raised", type(error).__name__, str(error)[:300]]
except KeyboardInterrupt:
    shown = ["interrupted", f"still working after {budget} s, stopped "
             f"{{(time.perf_counter() - start - {budget}) * 1000:.1f}} ms after Ctrl-C"]
signal.setitimer(signal.ITIMER_REAL, 0)
print(json.dumps({{"shown": shown, "seconds": time.perf_counter() - start,
                  "peak_mib": resource.getrusage(resource.RUSAGE_SELF).ru_maxrss / 1024}}))
"""


def measured_calls(testcase, cases, *, budget=5, timeout=120):
    """Each (label, setup, expression) of `cases` evaluated in a child
    interpreter of its own, two at a time: a crash or a hang fails only that
    case. A call still working after `budget` seconds gets Ctrl-C, as a
    user would give it, and must stop. Prints each one's outcome, seconds and
    the child's peak memory; returns label -> ("returned", repr),
    ("raised", type name, message) or ("interrupted", how soon it stopped).
    Only ordinary errors are taken: anything else fails the child."""
    def run(case):
        label, setup, expression = case
        code = MEASURED_CALL.format(setup=textwrap.dedent(setup), expression=expression, budget=budget)
        try:
            return label, run_child(code, timeout=timeout)
        except subprocess.TimeoutExpired:
            return label, None

    shown = {}
    with concurrent.futures.ThreadPoolExecutor(2) as pool:
        for label, proc in pool.map(run, cases):
            with testcase.subTest(label):
                testcase.assertIsNotNone(proc, f"{label}: still running after {timeout} s")
                report = child_report(testcase, proc)
                shown[label] = tuple(report["shown"])
                print(f"{label}: {' '.join(report['shown'])[:160]} "
                      f"({report['seconds']:.3f} s, peak {report['peak_mib']:.0f} MiB)")
    return shown


# -- allocated blocks ------------------------------------------------------------

ITERATIONS = 200
WARMUP = 20
# Growth that a leak-free loop may show (free lists, caches warming up). One
# block kept per call gives ITERATIONS blocks, far above it.
BOUND = 20


def block_growth(fn, iterations=ITERATIONS, warmup=WARMUP, attempts=3, watched=()):
    """The least growth over `attempts` tries of `iterations` calls of `fn`,
    after `warmup` calls: of sys.getallocatedblocks(), and of the reference
    count of each object in `watched` (long-lived objects that the calls use:
    a reference kept to one of them costs no block). A leak grows every try;
    a cache that fills up once does not."""
    for _ in range(warmup):
        fn()
    least = None
    for _ in range(attempts):
        references = [sys.getrefcount(o) for o in watched]
        before = settled_blocks()
        for _ in range(iterations):
            fn()
        growth = settled_blocks() - before
        for o, count in zip(watched, references):
            growth = max(growth, sys.getrefcount(o) - count)
        least = growth if least is None else min(least, growth)
        if least <= BOUND:
            break
    return least


def settled_blocks():
    """Allocated blocks once cycles are collected and the attribute lookup
    cache is emptied: that cache keeps up to 4096 attribute names alive, and
    every new class (the doubles make some per session) fills new slots."""
    gc.collect()
    sys._clear_type_cache()
    return sys.getallocatedblocks()


def blocks_counted():
    """sys.getallocatedblocks() counts only with the interpreter's own
    allocator; with PYTHONMALLOC=malloc (the sanitizer run) it reads 0."""
    return sys.getallocatedblocks() > 0


# -- a scripted session that reaches every host operation --------------------------

class HostFault(Exception):
    """Raised by a scripted host operation."""


BASE_ARGS = dict(casino="Casino", table="T1", currency="USD", base_unit=1.0, initial_balance=100.0,
                 goal=1000.0, max_loss=1000.0, number=["ftw color", [1, 2, 3]],
                 to_addr="user@example.org", version="v1", liveStats=True)

# Results read in the loop: both colours, parities and halves, a zero and an
# unreadable one, so that each mode clicks each of its two sides.
LOOP_RESULTS = [1, 2, 0, 19, "x", 36, 7, 20, 13, 32]
STAKING_PASSES = len(LOOP_RESULTS)


def session_answers():
    """name -> fn(n, *args) giving the answer to the n-th call (from 1) of each
    operation a session makes. Stakes in every pass; each stake alternates
    between the two placement answers; the table maximum drops to 0 after the
    last result, which ends the session before its next stake."""

    def is_light(n, casino, table):
        return n <= 2

    def max_bets(n, casino, table):
        return [0, 0, 0, 0, 0, 0, 1000 if n <= STAKING_PASSES else 0]

    def result_check(n, casino, table, position):
        if n <= 14:  # the 13 recent results and the newest one, before the loop
            return [5, 6, 0, "17 ", 22.9, True, None, 30, 11, 4, 18, 27, 3, 3][n - 1]
        return LOOP_RESULTS[(n - 15) % len(LOOP_RESULTS)]

    def optimize_bet_placement(n, casino, table, currency, one, stake, version):
        # Answers in the cycle: "Old way" | chips-and-doubles asked twice.
        if n % 3 == 1:
            return "Old way"
        return [stake, 0, 1], [0, 2, 0]

    def find_best_combination(n, casino, table, currency, stake, version):
        return {stake: 2, 1: 0}

    return {
        "is_light": is_light,
        "bet_time_closed": lambda n, casino, table: True,
        "can_I_bet": lambda n, casino, table: True,
        "max_bets": max_bets,
        "result_check": result_check,
        "optimize_bet_placement": optimize_bet_placement,
        "find_best_combination": find_best_combination,
        "format_time": lambda n, seconds: f"0:00:{seconds:02d}",
    }


def session_host(fault=None, keep=None):
    """A ScriptedHost playing `session_answers`. `fault` = (name, n, error):
    the n-th call of `name` raises `error`. `keep`: a list into which every
    answered call puts one new object (a deliberate leak, for self-checks)."""
    answers = session_answers()
    host = ScriptedHost(max_calls=5000)
    counts = {}

    def scripted(name, fn):
        def answer(*args, **kwargs):
            n = counts[name] = counts.get(name, 0) + 1
            if keep is not None:
                keep.append([n])
            if fault is not None and fault[0] == name and fault[1] == n:
                return fault[2]
            return fn(n, *args, **kwargs) if fn else None
        return answer

    from Drovane import SCRIPTABLE  # every operation, the window and the clock
    for name in SCRIPTABLE:
        if name in ("time.time", "datetime.now"):
            # Their answers are used: keep the double's own clock and date.
            if fault is not None and fault[0] == name:
                host.respond(name, _clock_with_fault(host, name, fault, counts))
            continue
        host.respond(name, scripted(name, answers.get(name)))
    return host


def _clock_with_fault(host, name, fault, counts):
    import Drovane

    def answer(*args, **kwargs):
        n = counts[name] = counts.get(name, 0) + 1
        if fault[1] == n:
            return fault[2]
        return host.clock if name == "time.time" else Drovane.DEFAULT_NOW
    return answer


def play_session(module, host, **overrides):
    host.install(module)
    try:
        return module.Varnel_Strategy(**{**BASE_ARGS, **overrides})
    finally:
        host.uninstall()
