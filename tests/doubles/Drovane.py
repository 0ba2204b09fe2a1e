"""Scriptable stand-in for the host's automation module.

Varnel imports a module named ``Drovane`` at import time; this file is that
module on the test path. The operations themselves live on a ``ScriptedHost``
that a test installs over the strategy module's attributes::

    host = ScriptedHost()
    host.answer("is_light", False)                 # queued answers, used in order
    host.answer("can_I_bet", True, False)
    host.always("max_bets", [0, 0, 0, 0, 0, 0, 50])  # once the queue is empty
    host.respond("result_check", lambda casino, table, position: 17)
    host.answer("save_data", RuntimeError("disk full"))  # an exception is raised
    host.fail("mute", error)                        # the 1st call of mute raises error
    host.reset("is_light")                          # forget what was scripted so far
    host.install(Varnel)                            # Drovane, Live_Graph, time, datetime
    self.addCleanup(host.uninstall)

Every call - host operations, the live statistics window, ``time.sleep`` and
``time.time``, ``datetime.now`` - goes into one ordered log, read with
``host.calls(pattern, ...)`` or ``host.names(...)`` (shell-style patterns such
as ``"LiveGraph*"``, ``"time.*"``, ``"click_*"``).

An operation whose answer the strategy uses raises ``ScriptExhausted`` when no
answer is left, so a wrong call sequence fails the test instead of looping
forever; operations whose result is ignored answer None unless scripted.
``max_calls`` bounds a session scripted with ``always`` alone.
"""

import datetime as _datetime
import fnmatch
import types

import Live_Graph

# Operations whose answer the strategy uses: they must be scripted.
ANSWERED = frozenset({
    "max_bets", "is_light", "bet_time_closed", "can_I_bet", "result_check",
    "optimize_bet_placement", "find_best_combination", "format_time", "get_base_units",
})
# Operations whose result is ignored: None unless scripted.
SILENT = frozenset({
    "click_on_red", "click_on_black", "click_on_even", "click_on_odd",
    "click_on_first_half", "click_on_second_half", "mute", "speak_message",
    "click_at_base_unit", "click_at_double", "save_balance", "save_data", "send_email",
})
OPERATIONS = ANSWERED | SILENT
WINDOW = frozenset({"LiveGraph", "LiveGraph.update_graph", "LiveGraph.keep_alive", "LiveGraph.run"})
CLOCK = frozenset({"time.sleep", "time.time", "datetime.now"})
SCRIPTABLE = OPERATIONS | WINDOW | CLOCK

# The date that datetime.now() answers unless scripted.
DEFAULT_NOW = _datetime.datetime(2025, 3, 7, 12, 30, 0)


class ScriptExhausted(AssertionError):
    """A call came that the test's script has no answer for."""


class Call:
    """One logged call. ``args``/``kwargs`` are snapshots (lists and dicts
    copied when the call happened); ``raw_args`` are the objects passed."""

    __slots__ = ("name", "args", "kwargs", "raw_args", "raw_kwargs")

    def __init__(self, name, args, kwargs):
        self.name = name
        self.raw_args = args
        self.raw_kwargs = kwargs
        self.args = tuple(_snapshot(a) for a in args)
        self.kwargs = {k: _snapshot(v) for k, v in kwargs.items()}

    def as_tuple(self):
        if self.kwargs:
            return (self.name, self.args, self.kwargs)
        return (self.name, self.args)

    def __repr__(self):
        return repr(self.as_tuple())


def _snapshot(value):
    if isinstance(value, list):
        return [_snapshot(v) for v in value]
    if isinstance(value, dict):
        return {k: _snapshot(v) for k, v in value.items()}
    return value


def typed(value):
    """``value`` with every number tagged by its type, so that comparing two
    of these tells 7 from 7.0 and True from 1."""
    if isinstance(value, (bool, int, float)):
        return (type(value).__name__, value)
    if isinstance(value, Call):
        return typed(value.as_tuple())
    if isinstance(value, (list, tuple)):
        return type(value)(typed(v) for v in value)
    if isinstance(value, dict):
        return {k: typed(v) for k, v in value.items()}
    return value


class ScriptedHost:
    def __init__(self, max_calls=10_000):
        self.log = []
        self.max_calls = max_calls
        self.windows = []          # LiveGraph objects made, in order
        self.clock = 1000.0        # what time.time() answers; sleeps advance it
        self._queues = {}
        self._fallback = {}        # name -> ("value", v) or ("call", fn)
        self._failures = {}        # name -> {call number: exception}
        self._installed = None
        self.time = FakeTime(self)
        self.datetime = _fake_datetime_class(self)

    # -- scripting -------------------------------------------------------
    def answer(self, name, *answers):
        """Queue answers for ``name``, used one per call in order."""
        self._check_name(name)
        self._queues.setdefault(name, []).extend(answers)
        return self

    def always(self, name, value):
        """Answer ``value`` whenever the queue of ``name`` is empty."""
        self._check_name(name)
        self._fallback[name] = ("value", value)
        return self

    def respond(self, name, fn):
        """Answer ``fn(*args, **kwargs)`` whenever the queue of ``name`` is empty."""
        self._check_name(name)
        self._fallback[name] = ("call", fn)
        return self

    def fail(self, name, error, call=1):
        """Make call number ``call`` of ``name`` raise ``error``, whatever
        else is scripted; that call uses up no queued answer."""
        self._check_name(name)
        self._failures.setdefault(name, {})[call] = error
        return self

    def reset(self, name):
        """Drop the queue, the fallback and the failures scripted for ``name``."""
        self._check_name(name)
        self._queues.pop(name, None)
        self._fallback.pop(name, None)
        self._failures.pop(name, None)
        return self

    def pending(self, name):
        """Queued answers of ``name`` not used yet."""
        return list(self._queues.get(name, ()))

    @staticmethod
    def _check_name(name):
        if name not in SCRIPTABLE:
            raise ValueError(f"no such operation to script: {name!r}")

    # -- the log ---------------------------------------------------------
    def calls(self, *patterns):
        """(name, args[, kwargs]) of every logged call whose name matches one
        of ``patterns`` (all calls when none is given)."""
        return [c.as_tuple() for c in self._matching(patterns)]

    def names(self, *patterns):
        return [c.name for c in self._matching(patterns)]

    def _matching(self, patterns):
        if not patterns:
            return list(self.log)
        return [c for c in self.log if any(fnmatch.fnmatchcase(c.name, p) for p in patterns)]

    # -- calls -----------------------------------------------------------
    def _call(self, name, args, kwargs, default=None, required=False):
        if len(self.log) >= self.max_calls:
            raise ScriptExhausted(f"more than {self.max_calls} calls; last: {self.log[-5:]!r}")
        self.log.append(Call(name, args, kwargs))
        failures = self._failures.get(name)
        if failures:
            error = failures.pop(sum(1 for c in self.log if c.name == name), None)
            if error is not None:
                raise error
        queue = self._queues.get(name)
        if queue:
            reply = queue.pop(0)
        elif name in self._fallback:
            kind, value = self._fallback[name]
            reply = value(*args, **kwargs) if kind == "call" else value
        elif required:
            used = sum(1 for c in self.log if c.name == name)
            raise ScriptExhausted(
                f"{name} call #{used} has no scripted answer; last calls: {self.log[-6:]!r}")
        else:
            reply = default
        if isinstance(reply, BaseException):
            raise reply
        return reply

    def __getattr__(self, name):
        if name not in OPERATIONS:
            raise AttributeError(f"the Drovane double has no operation {name!r}")

        def operation(*args, **kwargs):
            return self._call(name, args, kwargs, required=name in ANSWERED)

        operation.__name__ = name
        return operation

    # -- installing over the strategy module -----------------------------
    def install(self, module):
        """Replace ``Drovane``, ``Live_Graph``, ``time`` and ``datetime`` of
        ``module`` with this host's recorders until ``uninstall``."""
        if self._installed is not None:
            raise RuntimeError("already installed")
        names = ("Drovane", "Live_Graph", "time", "datetime")
        self._installed = (module, {n: getattr(module, n) for n in names})
        window_module = types.ModuleType("Live_Graph")
        window_module.LiveGraph = Live_Graph.LiveGraph.bound_to(self)
        module.Drovane = self
        module.Live_Graph = window_module
        module.time = self.time
        module.datetime = self.datetime
        return self

    def uninstall(self):
        if self._installed is None:
            return
        module, saved = self._installed
        for name, value in saved.items():
            setattr(module, name, value)
        self._installed = None

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.uninstall()
        return False


class FakeTime:
    """The parts of the ``time`` module a session uses: sleeps are logged and
    advance the host's clock instead of waiting."""

    def __init__(self, host):
        self._host = host

    def sleep(self, seconds):
        self._host._call("time.sleep", (seconds,), {})
        self._host.clock += seconds

    def time(self):
        return self._host._call("time.time", (), {}, default=self._host.clock)


def _fake_datetime_class(host):
    class FakeDatetime:
        @staticmethod
        def now(*args, **kwargs):
            return host._call("datetime.now", args, kwargs, default=DEFAULT_NOW)

    return FakeDatetime
