"""The command line: options as typed, the setting they give (checked by inputs.validate,
whose words it prints after the option's name), and the run's own options."""
import argparse
import math
import os

from demo.answers import inputs, versus
from demo.answers.parts import EXACT_SECONDS

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
MAX_SESSIONS = 1_000_000
DESCRIPTION = "Play the Varnel strategy against a simulated roulette table, and show what it can be expected to do."
EPILOG = ("A spin file is plain text or CSV of numbers 0 to 36 (# starts a comment). Its first 13 numbers are "
          "the table's history before the session; the rest are played in order (the first of them while the "
          "strategy reads the table, before its first stake), and the session ends early if they run out.")


class Refused(Exception):
    """Input the demo cannot play: one line for the user, exit code 2."""


class Failed(Exception):
    """Something of the demo's own went wrong: one line, exit code 1."""


class Parser(argparse.ArgumentParser):
    def error(self, message):
        raise Refused(message)


def option(field):
    return "--" + field.replace("_", "-")


def parse_args(argv):
    d = inputs.DEFAULTS
    p = Parser(prog="demo/run", description=DESCRIPTION, epilog=EPILOG)
    p.add_argument("--mode", default=d["mode"], help=f"{', '.join(inputs.MODES)}, in any letter case "
                                                      "(default: %(default)s)")
    p.add_argument("--progression", default=d["progression"],
                   help="unit multiples, as typed into the host's form (default: %(default)s)")
    p.add_argument("--balance", default=d["balance"], help="start balance (default: %(default)s)")
    p.add_argument("--goal", default=d["goal"], help="profit to stop at (default: %(default)s)")
    p.add_argument("--loss-limit", default=d["loss_limit"], help="loss to stop before (default: %(default)s)")
    p.add_argument("--base-unit", default=d["base_unit"], help="stake of one unit (default: %(default)s)")
    p.add_argument("--table", default=d["table"], help=f"table profile from demo/answers/tables.json: "
                                                       f"{', '.join(sorted(inputs.TABLES))} (default: %(default)s)")
    p.add_argument("--table-max", default=d["table_max"],
                   help="the table's maximum stake on an even chance (default: the table profile's)")
    p.add_argument("--compare", nargs="+", default=[], metavar="PROG",
                   help="progressions of your own to compare with yours and the classic ones")
    p.add_argument("--want-goal-chance", default=d["want_goal_chance"], metavar="PCT",
                   help="say the smallest loss limit, and the largest goal, that give the goal this chance (%%)")
    p.add_argument("--want-behind-at-most", default=d["want_behind_at_most"], metavar="PCT",
                   help="say the largest base unit that keeps the chance of ending behind at or below this (%%)")
    p.add_argument("--versus", nargs="+", default=[], metavar="FIELD=VALUE",
                   help="a second setting, as the fields it changes (such as goal=30 loss-limit=79), shown side by "
                        "side with yours")
    p.add_argument("--seed", default=d["seed"], help="seed of the table and the estimates (default: %(default)s)")
    p.add_argument("--spin-file", help="replay recorded results instead of the seeded wheel")
    p.add_argument("--sessions", metavar="N", help="play N sessions (seeds s, s+1, ...) and show how they ended")
    p.add_argument("--through-varnel", action="store_true",
                   help="with --sessions: play every session through Varnel against the simulated Python "
                        "table, as the host would (slow), instead of the native analysis module")
    p.add_argument("--mail", action="store_true",
                   help="with --sessions: write every session's mailed report to outbox.txt")
    p.add_argument("--no-estimates", action="store_true", help="skip the host's own estimate")
    p.add_argument("--no-exact", action="store_true",
                   help="skip the analysis module's figures (large settings can take it a minute)")
    p.add_argument("--exact-seconds", default=str(EXACT_SECONDS), metavar="S",
                   help="time given to the exact figures of each strategy; past it, a sample's figures stand, "
                        "with their 95 %% intervals (default: %(default)s)")
    p.add_argument("--trace", action="store_true",
                   help="print one line per spin, and what the simulated host says")
    p.add_argument("--out", default=os.path.join(ROOT, "out"), help="output folder (default: out/)")
    p.add_argument("--lab", action="store_true",
                   help="serve the strategy lab: a page on 127.0.0.1 that answers as you type; Ctrl-C stops it")
    p.add_argument("--port", help="with --lab: the port to listen on (default: a free one)")
    p.add_argument("--modules", default=os.environ.get("VARNEL_MODULE_DIR", os.path.join(ROOT, "build", "modules")),
                   help="folder of the built modules")
    args = p.parse_args(argv)
    if args.sessions is not None:
        try:
            args.sessions = inputs.whole_number(args.sessions, 1, MAX_SESSIONS)
        except inputs.Bad as e:
            p.error(f"--sessions: {e}")
    try:
        args.exact_seconds = float(args.exact_seconds)
    except ValueError:
        args.exact_seconds = math.nan
    if not 0 < args.exact_seconds < math.inf:
        p.error("--exact-seconds: a number of seconds above 0")
    if args.port is not None:
        if not args.lab:
            p.error("--port goes with --lab")
        try:
            args.port = inputs.whole_number(args.port, 1, 65535)
        except inputs.Bad as e:
            p.error(f"--port: {e}")
    if args.sessions and args.spin_file:
        p.error("a spin file replays one history: use --sessions with the seeded wheel")
    if (args.through_varnel or args.mail) and not args.sessions:
        p.error("--through-varnel and --mail go with --sessions N")
    return args


def setting(args):
    """The setting the options give; the first field at fault ends the run with its words.

    Needs Varnel importable: the progression is read as the strategy reads it."""
    fields = {name: getattr(args, name) for name in inputs.DEFAULTS}
    try:
        st = inputs.validate(fields)
    except inputs.Invalid as e:
        field, message = next(iter(e.errors.items()))
        raise Refused(f"{option(field)}: {message}") from None
    if args.versus:
        st["versus"] = versus_setting(args, fields)
    if args.sessions and st["seed"] + args.sessions - 1 > inputs.MAX_SEED:
        raise Refused(f"seeds run from --seed to --seed + N - 1, at most {inputs.MAX_SEED:,}")
    return st


def versus_setting(args, fields):
    """The second setting of --versus: the first's fields with the changes typed."""
    changes = {}
    for item in args.versus:
        name, eq, value = item.partition("=")
        if not eq:
            raise Refused(f"--versus: {item!r} is not FIELD=VALUE, such as goal=30")
        changes[name.strip().lstrip("-").replace("-", "_")] = value
    try:
        return versus.second_setting(fields, changes)
    except inputs.Invalid as e:
        field, message = next(iter(e.errors.items()))
        raise Refused(f"--versus {option(field)[2:]}: {message}") from None
