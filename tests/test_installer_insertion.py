"""The installer's three insertion functions: anchored text insertion with the
interpreter's text-file rules, its two messages, and a write-back that never
leaves a half-written file."""
import builtins
import contextlib
import io
import locale
import os
import pathlib
import shutil
import stat
import sys
import tempfile
import unittest
from unittest import mock

from installer_helpers import FRAGMENT_DIR, FRAGMENT_FILES, FRAGMENTS, import_in_this_process

installer = import_in_this_process()

AFTER_LINE = "add_code_after_line"
AFTER_TWO = "add_code_after_two_lines"
AFTER_THREE = "add_code_after_three_lines"
FUNCTIONS = [AFTER_LINE, AFTER_TWO, AFTER_THREE]
NL = os.linesep  # what each LF becomes on writing
ENCODING = locale.getpreferredencoding(False)  # open()'s default


class FailingOs:
    """The os module, except that `name` raises `error`: the installer reads
    its module attribute `os` at each use, as Python code reads a global."""

    def __init__(self, name, error):
        self._name, self._error = name, error

    def __getattr__(self, attr):
        if attr == self._name:
            def fail(*args, **kwargs):
                raise self._error
            return fail
        return getattr(os, attr)


class Fixture(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, self.dir)

    def write(self, data, name="page.txt"):
        path = os.path.join(self.dir, name)
        with open(path, "wb") as f:
            f.write(data.encode(ENCODING) if isinstance(data, str) else data)
        return path

    def read(self, path):
        with open(path, "rb") as f:
            return f.read()

    def call(self, function, *args, **kwargs):
        """Calls an insertion function; returns (its result, what it printed)."""
        out = io.StringIO()
        with contextlib.redirect_stdout(out):
            result = getattr(installer, function)(*args, **kwargs)
        return result, out.getvalue()

    def assert_only_file(self, path):
        self.assertEqual(os.listdir(self.dir), [os.path.basename(path)])


class ModuleSurface(unittest.TestCase):
    def test_attributes_in_binding_order(self):
        names = [n for n in vars(installer) if not n.startswith("__")]
        self.assertEqual(names, ["os", "sys"] + FUNCTIONS + ["code1", "code2", "code3", "code4",
                                                             "base_path", "file_path_html",
                                                             "file_path_js"])
        self.assertIs(installer.os, os)
        self.assertIs(installer.sys, sys)
        self.assertIsNone(installer.__doc__)

    def test_insertion_functions_are_plain_functions(self):
        for name in FUNCTIONS:
            with self.subTest(name):
                fn = getattr(installer, name)
                self.assertEqual(type(fn).__name__, "builtin_function_or_method")
                self.assertEqual(fn.__name__, name)
                self.assertIs(fn.__self__, installer)
                self.assertIsNone(fn.__doc__)

    def test_fragments_exact(self):
        for name, text in FRAGMENTS.items():
            with self.subTest(name):
                self.assertEqual(getattr(installer, name), text)
                self.assertTrue(text.startswith("\n") and text.endswith("\n"))
                self.assertNotIn("\r", text)
        # The trailing blanks of the progression container's lines survive.
        self.assertIn("\n" + " " * 40 + "</div>    \n" + " " * 36 + "\n", installer.code2)

    def test_fragment_files_are_what_the_module_carries(self):
        for name, file_name in FRAGMENT_FILES.items():
            with self.subTest(name), open(os.path.join(FRAGMENT_DIR, file_name), "rb") as f:
                self.assertEqual(f.read(), getattr(installer, name).encode("utf-8"))


class CallingRules(Fixture):
    def test_argument_errors(self):
        # Called directly: forwarding **kwargs would let the interpreter itself
        # refuse a non-string keyword before the function sees it.
        cases = [
            ("none", lambda f: f(), "{}() takes exactly 3 positional arguments (0 given)"),
            ("two", lambda f: f("p", "c"), "{}() takes exactly 3 positional arguments (2 given)"),
            ("four", lambda f: f("p", "c", "t", "x"),
             "{}() takes exactly 3 positional arguments (4 given)"),
            ("keyword missing", lambda f: f("p", target_line="t"),
             "{}() takes exactly 3 positional arguments (1 given)"),
            ("unknown keyword", lambda f: f("p", "c", "t", anchor="t"),
             "{}() got an unexpected keyword argument 'anchor'"),
            ("given twice", lambda f: f("p", "c", "t", file_path="p"),
             "{}() got multiple values for keyword argument 'file_path'"),
            ("non-string keyword", lambda f: f("p", "c", "t", **{1: 2}),
             "{}() keywords must be strings"),
        ]
        for function in FUNCTIONS:
            for label, call, message in cases:
                with self.subTest(function=function, case=label):
                    with self.assertRaises(TypeError) as caught:
                        call(getattr(installer, function))
                    self.assertEqual(str(caught.exception), message.format(function))

    def test_by_name_in_any_order(self):
        for function in FUNCTIONS:
            with self.subTest(function):
                path = self.write("A\nanchor\nB\nC\nD\nE\n")
                self.call(function, path, "\nN\n", "anchor")
                by_position = self.read(path)
                path = self.write("A\nanchor\nB\nC\nD\nE\n")
                result, printed = self.call(function, target_line="anchor", file_path=path,
                                            code_to_add="\nN\n")
                self.assertIsNone(result)
                self.assertEqual(printed, "")
                self.assertEqual(self.read(path), by_position)


class Insertion(Fixture):
    # (function, file text, block, anchor, expected file text), with LF meaning
    # the platform's line separator in the expected text.
    CASES = [
        ("block after the anchor line", AFTER_LINE,
         "A\nxx anchor yy\nB\n", "\nN\n", "anchor", "A\nxx anchor yy\nN\nB\n"),
        ("line after the anchor written twice", AFTER_TWO,
         "A\nxx anchor yy\nB\n", "\nN\n", "anchor", "A\nxx anchor yy\nB\n\nN\nB\n"),
        ("three lines after the anchor written twice", AFTER_THREE,
         "A\nanchor\nL1\nL2\nL3\nL4\n", "\nN\n", "anchor",
         "A\nanchor\nL1\nL2\nL3\n\nN\nL1\nL2\nL3\nL4\n"),
        ("only the first matching line", AFTER_LINE,
         "anchor 1\nanchor 2\n", "\nN\n", "anchor", "anchor 1\nN\nanchor 2\n"),
        ("only the first matching line", AFTER_TWO,
         "anchor 1\nanchor 2\nanchor 3\n", "\nN\n", "anchor",
         "anchor 1\nanchor 2\n\nN\nanchor 2\nanchor 3\n"),
        ("only the first matching line", AFTER_THREE,
         "anchor 1\nanchor 2\nanchor 3\nanchor 4\n", "\nN\n", "anchor",
         "anchor 1\nanchor 2\nanchor 3\nanchor 4\n\nN\nanchor 2\nanchor 3\nanchor 4\n"),
        ("anchor's trailing blank must be in the line", AFTER_LINE,
         "opt\nopt \n", "\nN\n", "opt ", "opt\nopt \nN\n"),
        ("unindented anchor matches an indented line", AFTER_LINE,
         "x\n      call();\ny\n", "\nN\n", "call();", "x\n      call();\nN\ny\n"),
        ("anchor line keeps its trailing blanks", AFTER_LINE,
         "a  \t \nb\n", "\nN\n", "a", "a  \t \nN\nb\n"),
        ("case-sensitive", AFTER_LINE,
         "Anchor\nanchor\n", "\nN\n", "anchor", "Anchor\nanchor\nN\n"),
        ("anchor may hold the line feed", AFTER_LINE,
         "anchor x\nx anchor\nz\n", "\nN\n", "anchor\n", "anchor x\nx anchor\nN\nz\n"),
        ("last line without LF: block right after its text", AFTER_LINE,
         "A\nanchor", "\nN\n", "anchor", "A\nanchor\nN\n"),
        ("last line without LF: nothing to copy", AFTER_TWO,
         "A\nanchor", "\nN\n", "anchor", "A\nanchor\nN\n"),
        ("last line without LF: nothing to copy", AFTER_THREE,
         "A\nanchor", "\nN\n", "anchor", "A\nanchor\nN\n"),
        ("last line with LF", AFTER_LINE, "A\nanchor\n", "\nN\n", "anchor", "A\nanchor\nN\n"),
        ("last line with LF: the LF stays", AFTER_TWO,
         "A\nanchor\n", "\nN\n", "anchor", "A\nanchor\n\nN\n"),
        ("last line with LF: the LF stays", AFTER_THREE,
         "A\nanchor\n", "\nN\n", "anchor", "A\nanchor\n\nN\n"),
        ("copied line without LF", AFTER_TWO,
         "anchor\nB", "\nN\n", "anchor", "anchor\nB\nN\nB"),
        # The choice for a short file: the lines that exist are copied.
        ("one line after the anchor", AFTER_THREE,
         "A\nanchor\nB\n", "\nN\n", "anchor", "A\nanchor\nB\n\nN\nB\n"),
        ("two lines after the anchor", AFTER_THREE,
         "A\nanchor\nB\nC", "\nN\n", "anchor", "A\nanchor\nB\nC\nN\nB\nC"),
        ("block verbatim, without line feeds", AFTER_LINE,
         "A\nanchor\nB\n", "<x>", "anchor", "A\nanchor<x>B\n"),
        ("empty block", AFTER_TWO, "A\nanchor\nB\n", "", "anchor", "A\nanchor\nB\nB\n"),
        ("CR LF lines read as LF", AFTER_TWO,
         "A\r\nanchor\r\nB\r\n", "\nN\n", "anchor", "A\nanchor\nB\n\nN\nB\n"),
        ("lone CR lines read as LF", AFTER_LINE,
         "A\ranchor\rB\r", "\nN\n", "anchor", "A\nanchor\nN\nB\n"),
        ("CR LF in the block: CR kept, LF translated", AFTER_LINE,
         "anchor\n", "\r\nN\r\n", "anchor", "anchor\r\nN\r\n"),
        ("text beyond ASCII kept", AFTER_LINE,
         "Größe — €\nanchor ✓\n", "\nÜ\n", "✓", "Größe — €\nanchor ✓\nÜ\n"),
    ]

    def test_cases(self):
        for label, function, text, block, anchor, expected in self.CASES:
            with self.subTest(label, function=function):
                path = self.write(text)
                result, printed = self.call(function, path, block, anchor)
                self.assertIsNone(result)
                self.assertEqual(printed, "")
                self.assertEqual(self.read(path), expected.replace("\n", NL).encode(ENCODING))
                self.assert_only_file(path)

    def test_repeated_calls_insert_again_ahead_of_earlier_blocks(self):
        cases = [
            (AFTER_LINE, "A\nanchor\nB\n", "A\nanchor\nM\nN\nB\n"),
            (AFTER_TWO, "A\nanchor\nB\n", "A\nanchor\nB\n\nM\nB\n\nN\nB\n"),
            (AFTER_THREE, "anchor\nB\nC\nD\n", "anchor\nB\nC\nD\n\nM\nB\nC\nD\n\nN\nB\nC\nD\n"),
        ]
        for function, text, expected in cases:
            with self.subTest(function):
                path = self.write(text)
                self.call(function, path, "\nN\n", "anchor")
                self.call(function, path, "\nM\n", "anchor")
                self.assertEqual(self.read(path), expected.replace("\n", NL).encode(ENCODING))

    def test_path_like_and_bytes_paths(self):
        for make in (pathlib.Path, os.fsencode):
            with self.subTest(make.__name__):
                path = self.write("anchor\nB\n")
                _, printed = self.call(AFTER_LINE, make(path), "\nN\n", "anchor")
                self.assertEqual(printed, "")
                self.assertEqual(self.read(path), "anchor\nN\nB\n".replace("\n", NL).encode())

    def test_permission_bits_kept(self):
        path = self.write("anchor\n")
        os.chmod(path, 0o640)
        self.call(AFTER_LINE, path, "\nN\n", "anchor")
        self.assertEqual(stat.S_IMODE(os.stat(path).st_mode), 0o640)

    @unittest.skipUnless(hasattr(os, "symlink"), "no symbolic links here")
    def test_link_stays_a_link(self):
        target = self.write("anchor\nB\n", "real.txt")
        link = os.path.join(self.dir, "link.txt")
        os.symlink("real.txt", link)
        _, printed = self.call(AFTER_LINE, link, "\nN\n", "anchor")
        self.assertEqual(printed, "")
        self.assertTrue(os.path.islink(link))
        self.assertEqual(self.read(target), "anchor\nN\nB\n".replace("\n", NL).encode())
        self.assertEqual(sorted(os.listdir(self.dir)), ["link.txt", "real.txt"])

    @unittest.skipUnless(NL == "\n", "a CR LF page is written no shorter where LF is written as CR LF")
    def test_in_place_write_that_comes_out_shorter_leaves_nothing_of_the_old_page(self):
        # A hard-linked page is written in place. Read with universal newlines, each of its
        # CR LF lines comes back one byte shorter: more than the block adds.
        path = self.write("A\r\n" * 40 + "anchor\r\n" + "B\r\n" * 40)
        other = os.path.join(self.dir, "other.txt")
        os.link(path, other)
        _, printed = self.call(AFTER_LINE, path, "\nN\n", "anchor")
        self.assertEqual(printed, "")
        self.assertEqual(self.read(path), ("A\n" * 40 + "anchor\nN\n" + "B\n" * 40).encode(ENCODING))
        self.assertEqual(os.stat(other).st_ino, os.stat(path).st_ino)

    def test_messages_go_through_the_builtin_print(self):
        path = self.write("A\n")
        with mock.patch.object(builtins, "print") as recorded:
            installer.add_code_after_line(path, "\nN\n", "missing")
        recorded.assert_called_once_with("Target line 'missing' not found in file. Code not added.")


class Failures(Fixture):
    ORIGINAL = b"A\r\nanchor\r\nB\r\nC\r\nD"  # CR LF and no final LF: any rewrite would show

    def assert_untouched(self, path):
        self.assertEqual(self.read(path), self.ORIGINAL)
        self.assert_only_file(path)

    def test_anchor_not_found(self):
        for function in FUNCTIONS:
            with self.subTest(function):
                path = self.write(self.ORIGINAL)
                before = os.stat(path)
                _, printed = self.call(function, path, "\nN\n", "Sorvane ")
                self.assertEqual(printed, "Target line 'Sorvane ' not found in file. Code not added.\n")
                self.assert_untouched(path)
                self.assertEqual(os.stat(path).st_ino, before.st_ino)

    def test_empty_file_reports_the_anchor_by_its_string_form(self):
        for anchor, shown in [("x", "x"), (5, "5"), (None, "None")]:
            with self.subTest(anchor=anchor):
                path = self.write(b"")
                _, printed = self.call(AFTER_TWO, path, "\nN\n", anchor)
                self.assertEqual(printed, f"Target line '{shown}' not found in file. Code not added.\n")
                self.assertEqual(self.read(path), b"")

    def test_missing_file(self):
        path = os.path.join(self.dir, "index.html")
        try:
            open(path)
        except FileNotFoundError as e:
            system_text = str(e)
        for function in FUNCTIONS:
            with self.subTest(function):
                _, printed = self.call(function, path, "\nN\n", "anchor")
                self.assertEqual(printed, f"An error occurred: {system_text}\n")
                self.assertIn(path, printed)
                self.assertEqual(os.listdir(self.dir), [])

    def error_text(self, action):
        try:
            action()
        except Exception as e:
            return str(e)
        self.fail("expected an error")

    def test_errors_print_and_leave_the_file(self):
        def write_to_text_file(value):
            with tempfile.TemporaryFile("w") as f:
                f.write(value)
        cases = [
            ("block not text", 5, "anchor", lambda: write_to_text_file(5)),
            ("anchor not text", "\nN\n", 5, lambda: 5 in "anchor"),
            # Fails after the lines before it are already in the new file.
            ("block not encodable", "\nN\udc80\n", "anchor",
             lambda: write_to_text_file("\nN\udc80\n")),
            ("path not a path", "\nN\n", "anchor", lambda: os.fspath(3)),
        ]
        for label, block, anchor, expected_error in cases:
            with self.subTest(label):
                path = self.write(self.ORIGINAL)
                target = 3 if label == "path not a path" else path
                _, printed = self.call(AFTER_THREE, target, block, anchor)
                self.assertEqual(printed, f"An error occurred: {self.error_text(expected_error)}\n")
                self.assert_untouched(path)

    def test_undecodable_file_left_alone(self):
        data = b"anchor \xff\xfe\n"
        path = self.write(data)
        _, printed = self.call(AFTER_LINE, path, "\nN\n", "anchor")
        self.assertTrue(printed.startswith("An error occurred: '"), printed)
        self.assertIn("codec can't decode byte", printed)
        self.assertEqual(self.read(path), data)

    def test_directory_instead_of_file(self):
        _, printed = self.call(AFTER_LINE, self.dir, "\nN\n", "anchor")
        self.assertTrue(printed.startswith("An error occurred: [Errno 21] Is a directory"), printed)
        self.assertEqual(os.listdir(self.dir), [])

    def test_failure_while_writing_back_leaves_the_original(self):
        # Each step of the write-back fails in turn; the original must survive
        # every one, and the new file beside it must be gone.
        for step in ("open", "fsync", "stat", "chmod", "replace"):
            with self.subTest(step):
                path = self.write(self.ORIGINAL)
                installer.os = FailingOs(step, OSError(28, "No space left on device"))
                try:
                    _, printed = self.call(AFTER_TWO, path, "\nN\n", "anchor")
                finally:
                    installer.os = os
                self.assertEqual(printed, "An error occurred: [Errno 28] No space left on device\n")
                self.assert_untouched(path)

    def test_interruption_is_not_caught_and_leaves_the_original(self):
        for error in (KeyboardInterrupt(), SystemExit(3)):
            with self.subTest(type(error).__name__):
                path = self.write(self.ORIGINAL)
                installer.os = FailingOs("replace", error)
                try:
                    with self.assertRaises(type(error)):
                        self.call(AFTER_LINE, path, "\nN\n", "anchor")
                finally:
                    installer.os = os
                self.assert_untouched(path)

    @unittest.skipIf(hasattr(os, "geteuid") and os.geteuid() == 0, "root may write anywhere")
    def test_read_only_file_is_not_written(self):
        path = self.write(self.ORIGINAL)
        os.chmod(path, 0o444)
        _, printed = self.call(AFTER_LINE, path, "\nN\n", "anchor")
        self.assertTrue(printed.startswith("An error occurred: [Errno 13] Permission denied"), printed)
        self.assert_untouched(path)


if __name__ == "__main__":
    unittest.main()
