"""Every entry point of the three modules, given 2**31, 2**62 and 2**63 - 1
wherever it takes a size, a count or an amount: each call, in a child
interpreter of its own, returns or raises an ordinary Python exception, and
never crashes or hangs. The host's estimates follow its Python rules to the
letter, through the interpreter when an amount leaves the native range, and
some of these take a minute there, as the plain-Python rules do: a call still
working after a few seconds gets Ctrl-C and must stop. Prints each call's
outcome, time and peak memory."""
import unittest

from reliability_support import measured_calls

SIZES = {"2**31": 2**31, "2**62": 2**62, "2**63-1": 2**63 - 1}

LAB = """
import varnel_lab
S = ('ftw color', [1, 2, 3, 4, 5, 6], 1, 100, 20, 50, 1000)
"""
VARNEL = """
import Varnel

class UnitsHost:
    def __init__(self, units):
        self.units = units

    def get_base_units(self, casino, table, currency):
        return self.units


def optimal(units, *amounts):
    Varnel.Drovane = UnitsHost(units)
    return Varnel.Varnel_Optimal_Base_Unit('c', 't', 'u', *amounts)
"""
SESSION = """
import Varnel
from reliability_support import play_session, session_host
"""
INSTALLER = """
import os, tempfile
from installer_helpers import import_in_this_process
installer = import_in_this_process()
page = os.path.join(tempfile.mkdtemp(), "page.txt")
with open(page, "w") as f:
    f.write("one\\nanchor\\nthree\\n")
"""

# (name, setup, expression with {n}, what each size must give: an exception's
# type name, "returned", or None for any outcome but a crash or a hang)
CALLS = [
    ("play_sessions sessions", LAB, "varnel_lab.play_sessions(*S, 1, {n})", "MemoryError"),
    ("play_sessions seed", LAB, "varnel_lab.play_sessions(*S, {n}, 1)", "returned"),
    ("play_sessions threads", LAB, "varnel_lab.play_sessions(*S, 1, 100, threads={n})", "returned"),
    ("play_sessions progression entry", LAB,
     "varnel_lab.play_sessions('red', [{n}], 1, 100, 20, 50, 1000, 1, 1)", None),
    ("play_sessions balance", LAB, "varnel_lab.play_sessions('red', [1], 1, {n}, 20, 50, 1000, 1, 1)", None),
    ("exact_odds max_states", LAB, "varnel_lab.exact_odds(*S, max_states={n})", None),
    ("exact_odds mc_sessions", LAB, "varnel_lab.exact_odds(*S, max_states=1, mc_sessions={n})", None),
    ("exact_odds balance", LAB, "varnel_lab.exact_odds('red', [1], 1, {n}, 20, 50, 1000)", None),
    ("best_possible balance", LAB, "varnel_lab.best_possible({n}, 20, 50, 1000)", None),
    ("best_possible goal", LAB, "varnel_lab.best_possible(100, {n}, 50, 1000)", None),
    ("best_possible table_max", LAB, "varnel_lab.best_possible(100, 20, 50, {n})", None),
    ("classic_progressions base_unit", LAB, "varnel_lab.classic_progressions({n}, 50)", None),
    ("classic_progressions loss_limit", LAB, "varnel_lab.classic_progressions(1, {n})", None),
    ("goal_loss_grid goals", LAB, "varnel_lab.goal_loss_grid(*S[:4], [20, {n}], [50], 1000)", None),
    ("goal_loss_grid max_states", LAB, "varnel_lab.goal_loss_grid(*S[:4], [20], [50], 1000, max_states={n})",
     None),
    ("base_unit_odds base units", LAB, "varnel_lab.base_unit_odds(*S[:2], [1, {n}], *S[3:])", None),
    ("base_unit_odds seconds_each", LAB, "varnel_lab.base_unit_odds(*S[:2], [1], *S[3:], seconds_each={n})",
     None),
    ("base_unit_odds max_states", LAB, "varnel_lab.base_unit_odds(*S[:2], [1], *S[3:], max_states={n})", None),
    ("replay numbers", LAB, "varnel_lab.replay(*S, [{n}] * 20)", "ValueError"),
    ("replay table_max", LAB, "varnel_lab.replay('red', [1], 1, 100, 20, 50, {n}, [1] * 20)", None),
    ("read_data_from_file", VARNEL, "Varnel.read_data_from_file({n})", None),
    ("process_varnel_data text", VARNEL,
     "Varnel.process_varnel_data({{'varnel_mode': 'red', 'varnel_progression': '{n},{n}'}})", None),
    ("process_varnel_data int", VARNEL,
     "Varnel.process_varnel_data({{'varnel_mode': 'red', 'varnel_progression': {n}}})", None),
    ("Varnel_Strategy progression", SESSION, "play_session(Varnel, session_host(), number=['red', [{n}, 1]])",
     None),
    ("Varnel_Optimal_Base_Unit initial_balance", VARNEL, "optimal([0.5, 1, 2], {n}, 4, 20)", None),
    ("Varnel_Optimal_Base_Unit goal", VARNEL, "optimal([0.5, 1, 2], 20, {n}, 20)", None),
    ("Varnel_Optimal_Base_Unit max_loss", VARNEL, "optimal([0.5, 1, 2], 20, 4, {n})", None),
    ("Varnel_Optimal_Base_Unit base units", VARNEL, "optimal([0.5, {n}], 20, 4, 20)", None),
]
for amount in ("base_unit", "initial_balance", "goal", "max_loss"):
    CALLS.append((f"Varnel_Strategy {amount}", SESSION, f"play_session(Varnel, session_host(), {amount}={{n}})", None))
for function in ("Varnel_Simulator", "Varnel_Percentage"):
    for i, amount in enumerate(("base_unit", "initial_balance", "goal", "max_loss")):
        amounts = ["1", "100", "10", "100"]
        amounts[i] = "{n}"
        CALLS.append((f"{function} {amount}", VARNEL, f"Varnel.{function}({', '.join(amounts)})", None))
for name in ("add_code_after_line", "add_code_after_two_lines", "add_code_after_three_lines"):
    CALLS += [
        (f"{name} file_path", INSTALLER, f"installer.{name}({{n}}, 'code\\n', 'anchor')", "returned"),
        (f"{name} code_to_add", INSTALLER, f"installer.{name}(page, {{n}}, 'anchor')", "returned"),
        (f"{name} target_line", INSTALLER, f"installer.{name}(page, 'code\\n', {{n}})", "returned"),
    ]


class SizesTest(unittest.TestCase):
    def test_every_entry_point_answers_every_size(self):
        cases = [(f"{name} = {size}", setup, expression.format(n=n))
                 for name, setup, expression, _ in CALLS for size, n in SIZES.items()]
        shown = measured_calls(self, cases)
        for name, _, _, expected in CALLS:
            for size in SIZES:
                label = f"{name} = {size}"
                if expected is None or label not in shown:
                    continue
                with self.subTest(label):
                    got = shown[label][0] if expected == "returned" else shown[label][1]
                    self.assertEqual(got, expected, shown[label])


if __name__ == "__main__":
    unittest.main()
