"""The insertion functions given objects of the wrong type by Python code: a
replaced open() whose file answers with lines that are not strs, replaced os
functions that answer with anything. Each gives the error that the same
statement in plain Python gives, printed as the usual failure line, and
leaves the page alone. Every case runs in a child interpreter, so that a
crash fails its case instead of ending the suite."""
import ast
import unittest

from helpers import DOUBLES, HERE, MODULE_DIR, run_fresh

# The child: the installer imported over an empty page folder, a page of
# three lines, `setup`, one insertion call; it prints what the call printed,
# whether the page is byte for byte as before, and the folder's entries.
CHILD = """
import contextlib, io, os, sys, tempfile, types
from installer_helpers import import_in_this_process
m = import_in_this_process()
folder = tempfile.mkdtemp()
path = os.path.join(folder, "page.txt")
ORIGINAL = b"A\\nanchor\\nB\\nC\\nD\\n"
with open(path, "wb") as f:
    f.write(ORIGINAL)
real_open = open

class Lines:
    '''A file whose readlines() answers with `value`.'''
    def __init__(self, value):
        self.value = value
    def readlines(self):
        return self.value
    def close(self):
        pass

def reading_gives(value):
    '''An open() that reads `value` as the file's lines and writes as usual.'''
    def fake_open(file, mode="r", *args, **kwargs):
        return Lines(value) if mode == "r" else real_open(file, mode, *args, **kwargs)
    return fake_open

{setup}
out = io.StringIO()
with contextlib.redirect_stdout(out):
    result = m.{function}(path, "\\nN\\n", "anchor")
{restore}
with real_open(path, "rb") as f:
    print(repr((result, out.getvalue(), f.read() == ORIGINAL, sorted(os.listdir(folder)))))
"""


def error_text(statement):
    """The text of the error that `statement` raises in plain Python."""
    try:
        exec(statement, {})
    except Exception as e:
        return str(e)
    raise AssertionError(f"{statement!r} raised nothing")


class ForeignObjects(unittest.TestCase):
    def run_case(self, function, setup, restore=""):
        result = run_fresh(CHILD.format(function=function, setup=setup, restore=restore),
                           path=(MODULE_DIR, DOUBLES, HERE))
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(result.stderr, "")
        return ast.literal_eval(result.stdout.splitlines()[-1])

    def assert_reported(self, function, setup, statement, restore=""):
        returned, printed, unchanged, entries = self.run_case(function, setup, restore)
        self.assertIsNone(returned)
        self.assertEqual(printed, f"An error occurred: {error_text(statement)}\n")
        self.assertTrue(unchanged, "the page changed")
        self.assertEqual(entries, ["page.txt"])

    def test_lines_that_are_not_strs(self):
        # (label, function, what readlines() answers, the plain-Python statement
        # that meets the same object)
        cases = [
            ("anchor inside a list line", "add_code_after_line",
             '["A\\n", ["anchor"], "B\\n"]', '["anchor"].rstrip("\\n")'),
            ("anchor inside a tuple line", "add_code_after_line",
             '[("x", "anchor")]', '("x", "anchor").rstrip("\\n")'),
            ("line is an int", "add_code_after_line", '["A\\n", 5]', '"anchor" in 5'),
            ("line is bytes", "add_code_after_two_lines", '[b"anchor\\n"]', '"anchor" in b"anchor"'),
            ("line is None", "add_code_after_three_lines", '[None, "anchor\\n"]', '"anchor" in None'),
            ("list line without the anchor", "add_code_after_line",
             '[["A"], "anchor\\n"]', 'import io; io.TextIOWrapper(io.BytesIO()).write(["A"])'),
            ("copied line is a list", "add_code_after_two_lines",
             '["anchor\\n", ["B"]]', 'import io; io.TextIOWrapper(io.BytesIO()).write(["B"])'),
            ("copied line is an int", "add_code_after_three_lines",
             '["anchor\\n", "B\\n", 7, "D\\n"]', 'import io; io.TextIOWrapper(io.BytesIO()).write(7)'),
            ("readlines gives an int", "add_code_after_line", '5', 'for line in 5: pass'),
            ("readlines gives None", "add_code_after_two_lines", 'None', 'for line in None: pass'),
        ]
        for label, function, lines, statement in cases:
            with self.subTest(label, function=function):
                self.assert_reported(function, f"m.open = reading_gives({lines})", statement)

    def test_replaced_builtin_open_is_seen(self):
        # The module has no open of its own: the builtin is what its code sees.
        self.assert_reported("add_code_after_line",
                             'import builtins; builtins.open = reading_gives([["anchor"]])',
                             '["anchor"].rstrip("\\n")', restore="builtins.open = real_open")

    def test_split_answers_that_are_not_a_folder_and_a_name(self):
        # What os.path.split answers for the page, when the page is written back.
        cases = [
            ("name is a list", '(folder, ["page.txt"])', '"." + ["page.txt"]'),
            ("name is bytes", '(folder, b"page.txt")', '"." + b"page.txt"'),
            ("name is None", '(folder, None)', '"." + None'),
            ("an int", '5', 'first, second = 5'),
            ("one item", '(folder,)', 'first, second = ("x",)'),
            ("three items", '(folder, "page.txt", "x")', 'first, second = ("x", "y", "z")'),
            ("a generator of three", '(x for x in (folder, "page.txt", "x"))',
             'first, second = (x for x in "xyz")'),
        ]
        for label, value, statement in cases:
            with self.subTest(label):
                self.assert_reported("add_code_after_line",
                                     f"real_split = os.path.split\n"
                                     f"os.path.split = lambda p: {value}",
                                     statement, restore="os.path.split = real_split")

    def test_split_may_answer_a_list(self):
        # Unpacking takes any pair of values, as `directory, name = ...` does.
        returned, printed, unchanged, entries = self.run_case(
            "add_code_after_line",
            "real_split = os.path.split\nos.path.split = lambda p: list(real_split(p))",
            restore="os.path.split = real_split")
        self.assertEqual((returned, printed, unchanged, entries), (None, "", False, ["page.txt"]))

    def test_status_fields_that_are_not_ints(self):
        # What os.stat answers for the page, when the page is written back.
        cases = [
            ("link count is a str", 'st_nlink="1"', '"1" > 1'),
            ("mode is a float", 'st_mode=33188.0', '33188.0 & 0o7777'),
            ("mode is None", 'st_mode=None', 'None & 0o7777'),
        ]
        for label, field, statement in cases:
            with self.subTest(label):
                setup = ("real_stat = os.stat\n"
                         "def fake_stat(p, *args, **kwargs):\n"
                         "    s = real_stat(p, *args, **kwargs)\n"
                         "    fields = dict(st_nlink=s.st_nlink, st_mode=s.st_mode,\n"
                         "                  st_uid=s.st_uid, st_gid=s.st_gid)\n"
                         f"    fields.update({field})\n"
                         "    return types.SimpleNamespace(**fields)\n"
                         "m.os = types.SimpleNamespace(**{n: getattr(os, n) for n in dir(os)})\n"
                         "m.os.stat = fake_stat")
                self.assert_reported("add_code_after_two_lines", setup, statement,
                                     restore="m.os = os")

    def test_mkstemp_answer_not_a_pair(self):
        returned, printed, unchanged, entries = self.run_case(
            "add_code_after_line",
            "import tempfile\nreal_mkstemp = tempfile.mkstemp\n"
            "made = []\n"
            "def fake_mkstemp(**kwargs):\n"
            "    fd, name = real_mkstemp(**kwargs)\n"
            "    os.close(fd)\n"
            "    os.unlink(name)\n"
            "    return 5\n"
            "tempfile.mkstemp = fake_mkstemp",
            restore="tempfile.mkstemp = real_mkstemp")
        self.assertEqual(printed, f"An error occurred: {error_text('first, second = 5')}\n")
        self.assertTrue(unchanged)
        self.assertEqual(entries, ["page.txt"])

    def test_anchor_shown_as_a_format_of_it(self):
        # The not-found line holds f"{target_line}", which may differ from str().
        result = run_fresh("""
            import contextlib, io, tempfile, os
            from installer_helpers import import_in_this_process
            m = import_in_this_process()
            class Anchor:
                def __format__(self, spec):
                    return "formatted"
                def __str__(self):
                    return "str"
                def __contains__(self, other):
                    return False
            class Bad:
                def __format__(self, spec):
                    return 5
            with tempfile.TemporaryDirectory() as folder:
                path = os.path.join(folder, "page.txt")
                open(path, "w").close()
                for anchor in (Anchor(), Bad()):
                    out = io.StringIO()
                    with contextlib.redirect_stdout(out):
                        m.add_code_after_line(path, "N", anchor)
                    print(repr(out.getvalue()))
        """, path=(MODULE_DIR, DOUBLES, HERE))
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(result.stdout.splitlines(), [
            repr("Target line 'formatted' not found in file. Code not added.\n"),
            repr("An error occurred: __format__ must return a str, not int\n")])


if __name__ == "__main__":
    unittest.main()
