"""Shared bits of the test suites: running code in a fresh interpreter, and what a call shows."""
import contextlib
import io
import os
import random
import re
import subprocess
import sys
import textwrap
import unittest

MODULE_DIR = os.environ.get("VARNEL_MODULE_DIR", "")
HERE = os.path.dirname(os.path.abspath(__file__))
DOUBLES = os.path.join(HERE, "doubles")

# For a check the sanitizer build adds nothing to (tests/CMakeLists.txt says which and why).
normal_build_only = unittest.skipIf(os.environ.get("VARNEL_SANITIZED"), "the normal build's check")


def run_fresh(code, *, path=(MODULE_DIR, DOUBLES), env=None, cwd=None):
    """Runs `code` in a new interpreter (a module initialises once per process)."""
    full_env = dict(os.environ)
    full_env["PYTHONPATH"] = os.pathsep.join(path)
    full_env.update(env or {})
    return subprocess.run([sys.executable, "-c", textwrap.dedent(code)], capture_output=True,
                          text=True, env=full_env, cwd=cwd, timeout=120)


def observe(function, args):
    """What a call shows the caller: its result or error, what it printed, and the
    shared generator's state after it."""
    out = io.StringIO()
    with contextlib.redirect_stdout(out):
        try:
            shown = ("result", repr(function(*args)))
        except Exception as error:
            shown = ("error", type(error), str(error))
    return shown, out.getvalue(), random.getstate()


def session_rows(columns):
    """play_sessions' columns as one (seed, outcome, stop, final_balance, spins,
    max_drawdown) per session, in order."""
    outcome, stop = columns["outcome_labels"], columns["stop_labels"]
    return [(seed, outcome[o], stop[s], final, spins, drawdown) for seed, o, s, final, spins, drawdown in
            zip(columns["seed"], columns["outcome"], columns["stop"], columns["final_balance"], columns["spins"],
                columns["max_drawdown"], strict=True)]


def readme_installed_modules():
    """What the README says the install step puts into the host's folder, as it
    names each module: a file name, or the module's bare name."""
    with open(os.path.join(os.path.dirname(HERE), "README.md"), encoding="utf-8") as readme:
        text = readme.read()
    sentence = re.search(r"The install step puts (.*?) into the host's folder", text, re.S)
    return re.findall(r"`([^`]+)`", sentence.group(1))
