"""The installer's import: the install run over the sample host page, where it
finds the page, what the patched page looks like, and that a page already
patched by an earlier start is left byte for byte. A module initialises once
per process, so every import here happens in a fresh interpreter."""
import html.parser
import os
import shutil
import tempfile
import unittest

from helpers import run_fresh
from installer_helpers import (ANCHORS, FRAGMENTS, HOST_PAGE, PAGE_FILES, copy_host_page,
                               import_with_bundle, module_file, patch_sample_page, read_bytes)


def read_lines(path):
    """The file's lines as text mode reads them, without their LF."""
    with open(path) as f:
        return f.read().split("\n")


def fragment_lines(name):
    return FRAGMENTS[name][1:-1].split("\n")


def index_of(lines, text):
    found = [i for i, line in enumerate(lines) if text in line]
    assert len(found) == 1, f"{text!r} found on lines {found}"
    return found[0]


class DivTree(html.parser.HTMLParser):
    """Each element with an id, with the ids of the divs that enclose it."""

    def __init__(self):
        super().__init__()
        self.open_divs = []
        self.enclosing = {}
        self.unbalanced = []

    def handle_starttag(self, tag, attrs):
        attrs = dict(attrs)
        if "id" in attrs:
            self.enclosing[attrs["id"]] = [d for d in self.open_divs if d]
        if tag == "div":
            self.open_divs.append(attrs.get("id") or attrs.get("class", "").replace(" ", "."))

    def handle_endtag(self, tag):
        if tag == "div":
            if not self.open_divs:
                self.unbalanced.append(self.getpos())
            else:
                self.open_divs.pop()


class Base(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, self.dir)

    def folder(self, name):
        path = os.path.join(self.dir, name)
        os.mkdir(path)
        return path

    def assert_ran(self, result):
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(result.stderr, "")
        return result.stdout


class SamplePage(Base):
    """The sample page holds the anchor lines and what follows them as the
    host's page does; otherwise the other tests prove nothing."""

    def test_anchor_lines(self):
        page = read_lines(os.path.join(HOST_PAGE, "index.html"))
        sorvane = index_of(page, ANCHORS[0])
        self.assertEqual(page[sorvane], " " * 32 + ANCHORS[0])
        quillorn = index_of(page, ANCHORS[1])
        self.assertEqual(page[quillorn], ANCHORS[1])
        self.assertEqual(page[quillorn + 1], " " * 24 + "</div>")
        self.assertIn('<div id="quillorn_center_container" class="hidden">', page[quillorn - 1])
        self.assertIn('<select id="option_menu_strategy"', page[sorvane - 2])
        css = "\n".join(page)
        self.assertIn(".hidden { display: none; }", css)
        self.assertIn(".input-row {", css)

        script = read_lines(os.path.join(HOST_PAGE, "scripts.js"))
        startup = index_of(script, ANCHORS[2])
        self.assertEqual(script[startup], "  " + ANCHORS[2])
        self.assertEqual(script[startup - 1],
                         "document.addEventListener('DOMContentLoaded', function() {")
        quillorn_else = index_of(script, ANCHORS[3])
        self.assertEqual(script[quillorn_else:quillorn_else + 4],
                         [" " * 12 + ANCHORS[3], " " * 8 + "}", " " * 4 + "});", "}"])

    def test_page_files_end_with_line_feeds_only(self):
        for name in ("index.html", "scripts.js"):
            with self.subTest(name), open(os.path.join(HOST_PAGE, name), "rb") as f:
                data = f.read()
                self.assertTrue(data.endswith(b"\n"))
                self.assertNotIn(b"\r", data)


class PatchedPage(Base):
    @classmethod
    def setUpClass(cls):
        cls.page_dir = tempfile.mkdtemp()
        cls.printed = patch_sample_page(cls.page_dir)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.page_dir)

    def test_nothing_printed(self):
        self.assertEqual(self.printed, "")

    def test_index_html_holds_the_fragments_where_expected(self):
        original = read_lines(os.path.join(HOST_PAGE, "index.html"))
        s = index_of(original, ANCHORS[0])
        q = index_of(original, ANCHORS[1])
        expected = (original[:s + 1] + fragment_lines("code1")
                    + original[s + 1:q + 2] + [""] + fragment_lines("code2")
                    + [original[q + 1]] + original[q + 2:])
        self.assertEqual(read_lines(os.path.join(self.page_dir, "index.html")), expected)
        # The Varnel entry is the line after the Sorvane entry, with its trailing blank.
        patched = read_lines(os.path.join(self.page_dir, "index.html"))
        self.assertEqual(patched[s], " " * 32 + ANCHORS[0])
        self.assertEqual(patched[s + 1], " " * 44 + '<option value="Varnel">Varnel</option>')

    def test_scripts_js_holds_the_fragments_where_expected(self):
        original = read_lines(os.path.join(HOST_PAGE, "scripts.js"))
        b = index_of(original, ANCHORS[2])
        e = index_of(original, ANCHORS[3])
        expected = (original[:b + 1] + fragment_lines("code3")
                    + original[b + 1:e + 4] + [""] + fragment_lines("code4")
                    + original[e + 1:e + 4] + original[e + 4:])
        self.assertEqual(read_lines(os.path.join(self.page_dir, "scripts.js")), expected)

    def test_div_elements_balanced_and_containers_placed(self):
        tree = DivTree()
        with open(os.path.join(self.page_dir, "index.html")) as f:
            tree.feed(f.read())
        tree.close()
        self.assertEqual(tree.unbalanced, [])
        self.assertEqual(tree.open_divs, [])
        around_quillorn = tree.enclosing["quillorn_center_container"]
        # The two new containers sit beside the quillorn container, not inside it.
        self.assertEqual(tree.enclosing["varnel_mode_container"], around_quillorn)
        self.assertEqual(tree.enclosing["varnel_progression_container"], around_quillorn)
        self.assertEqual(tree.enclosing["varnel_mode"], around_quillorn + ["varnel_mode_container"])
        self.assertEqual(tree.enclosing["varnel_progression"],
                         around_quillorn + ["varnel_progression_container", "input-row"])
        self.assertEqual(tree.enclosing["quillorn_center_input"],
                         around_quillorn + ["quillorn_center_container"])

    def test_toggle_function_is_complete_and_called_once_at_start(self):
        lines = read_lines(os.path.join(self.page_dir, "scripts.js"))
        depth = 0
        depth_at = []
        for line in lines:
            depth_at.append(depth)
            depth += line.count("{") + line.count("(") - line.count("}") - line.count(")")
            self.assertGreaterEqual(depth, 0, line)
        self.assertEqual(depth, 0)
        start = lines.index("function toggleVarnelOptions() {")
        self.assertEqual(depth_at[start], 0)
        end = next(i for i in range(start + 1, len(lines)) if depth_at[i + 1] == 0)
        self.assertEqual(lines[end], "}")
        body = "\n".join(lines[start:end + 1])
        self.assertIn("strategyDropdown.addEventListener('change', function() {", body)
        self.assertIn("varnelProgContainer.classList.add('hidden');", body)
        # The host's quillorn function closes before it and is still complete.
        quillorn = lines.index("function toggleQuillornOptions() {")
        self.assertEqual(depth_at[quillorn], 0)
        self.assertEqual(depth_at[start - 1], 0)
        calls = [i for i, line in enumerate(lines) if line.strip() == "toggleVarnelOptions();"]
        self.assertEqual(len(calls), 1)
        listener = lines.index("document.addEventListener('DOMContentLoaded', function() {")
        self.assertEqual(calls[0], listener + 2)
        self.assertEqual(depth_at[calls[0]], 2)


class WhereThePageIs(Base):
    def test_next_to_the_module(self):
        folder = self.folder("program")
        shutil.copy(module_file(), folder)
        copy_host_page(folder)
        out = self.assert_ran(run_fresh("""
            import Add_strategy_Varnel as m
            print(m.base_path)
            print(m.file_path_html)
            print(m.file_path_js)
        """, path=(folder,), cwd=self.dir))
        self.assertEqual(out.splitlines(), [folder, os.path.join(folder, "index.html"),
                                            os.path.join(folder, "scripts.js")])
        reference = self.folder("reference")
        patch_sample_page(reference)
        for name in PAGE_FILES:
            self.assertEqual(read_bytes(folder)[name], read_bytes(reference)[name])

    def test_frozen_host_bundle_wins(self):
        program = self.folder("program")
        bundle = self.folder("bundle")
        shutil.copy(module_file(), program)
        copy_host_page(program)
        copy_host_page(bundle)
        untouched = read_bytes(program)
        out = self.assert_ran(import_with_bundle(bundle, "print(Add_strategy_Varnel.base_path)",
                                                 path=(program,)))
        self.assertEqual(out, bundle + "\n")
        self.assertEqual(read_bytes(program), untouched)
        self.assertNotEqual(read_bytes(bundle)["index.html"], read_bytes(HOST_PAGE)["index.html"])
        with open(os.path.join(bundle, "index.html")) as f:
            self.assertIn(FRAGMENTS["code2"], f.read())

    def test_error_outside_the_insertions_fails_the_import(self):
        result = run_fresh("""
            import sys
            sys._MEIPASS = 5
            try:
                import Add_strategy_Varnel
            except TypeError:
                print('TypeError', 'Add_strategy_Varnel' in sys.modules)
        """)
        self.assertEqual(self.assert_ran(result), "TypeError False\n")


class RepeatedImports(Base):
    def test_second_process_changes_no_byte(self):
        patch_sample_page(self.dir)
        before = read_bytes(self.dir)
        stats = {n: os.stat(os.path.join(self.dir, n)) for n in PAGE_FILES}
        self.assertEqual(self.assert_ran(import_with_bundle(self.dir)), "")
        self.assertEqual(read_bytes(self.dir), before)
        for name, stat in stats.items():
            after = os.stat(os.path.join(self.dir, name))
            self.assertEqual((after.st_ino, after.st_mtime_ns), (stat.st_ino, stat.st_mtime_ns))

    def test_second_process_over_files_patched_with_cr_lf(self):
        # As a Windows host leaves them: the fragments are found in text mode.
        patch_sample_page(self.dir)
        for name in ("index.html", "scripts.js"):
            path = os.path.join(self.dir, name)
            with open(path, "rb") as f:
                data = f.read().replace(b"\n", b"\r\n")
            with open(path, "wb") as f:
                f.write(data)
        before = read_bytes(self.dir)
        self.assertEqual(self.assert_ran(import_with_bundle(self.dir)), "")
        self.assertEqual(read_bytes(self.dir), before)

    def test_partly_patched_page_gets_only_the_missing_steps(self):
        copy_host_page(self.dir)
        script = os.path.join(self.dir, "scripts.js")
        os.rename(script, script + ".away")
        out = self.assert_ran(import_with_bundle(self.dir))
        self.assertEqual(len(out.splitlines()), 2, out)  # the two scripts.js steps
        os.rename(script + ".away", script)
        html_before = read_bytes(self.dir)["index.html"]
        self.assertEqual(self.assert_ran(import_with_bundle(self.dir)), "")
        self.assertEqual(read_bytes(self.dir)["index.html"], html_before)
        reference = self.folder("reference")
        patch_sample_page(reference)
        for name in PAGE_FILES:
            self.assertEqual(read_bytes(self.dir)[name], read_bytes(reference)[name])

    def test_insertion_functions_called_again_still_insert(self):
        patch_sample_page(self.dir)
        out = self.assert_ran(import_with_bundle(self.dir, f"""
m = Add_strategy_Varnel
m.add_code_after_line(m.file_path_html, m.code1, {ANCHORS[0]!r})
print(open(m.file_path_html).read().count('<option value="Varnel">Varnel</option>'))
"""))
        self.assertEqual(out, "2\n")

    def test_second_import_in_the_same_process_changes_nothing(self):
        patch_sample_page(self.dir)
        out = self.assert_ran(import_with_bundle(self.dir, f"""
import importlib, shutil
first = Add_strategy_Varnel
for name in ('index.html', 'scripts.js'):   # the page as it was: a new run would patch it
    shutil.copy({HOST_PAGE!r} + '/' + name, {self.dir!r} + '/' + name)
del sys.modules['Add_strategy_Varnel']
again = importlib.import_module('Add_strategy_Varnel')
importlib.reload(again)
print(again is first)
"""))
        self.assertEqual(out, "True\n")
        for name in PAGE_FILES:
            self.assertEqual(read_bytes(self.dir)[name], read_bytes(HOST_PAGE)[name])


class Failures(Base):
    @staticmethod
    def missing_file_message(path):
        try:
            open(path).close()
        except FileNotFoundError as e:
            return f"An error occurred: {e}"
        raise AssertionError(f"{path} exists")

    def test_missing_page_files(self):
        for missing in (["index.html"], ["scripts.js"], ["index.html", "scripts.js"]):
            with self.subTest(missing=missing):
                folder = self.folder("_".join(missing))
                copy_host_page(folder)
                for name in missing:
                    os.remove(os.path.join(folder, name))
                out = self.assert_ran(import_with_bundle(folder))
                # One line for each of the two steps on each missing file.
                expected = [self.missing_file_message(os.path.join(folder, name))
                            for name in PAGE_FILES if name in missing for _ in range(2)]
                self.assertEqual(out.splitlines(), expected)
                reference = self.folder("reference_" + "_".join(missing))
                patch_sample_page(reference)
                for name in PAGE_FILES:
                    if name not in missing:
                        self.assertEqual(read_bytes(folder)[name], read_bytes(reference)[name])
                self.assertEqual(sorted(os.listdir(folder)),
                                 sorted({"index.html", "scripts.js"} - set(missing)))

    def test_page_without_the_sorvane_entry(self):
        copy_host_page(self.dir)
        html = os.path.join(self.dir, "index.html")
        with open(html) as f:
            lines = [line for line in f if ANCHORS[0] not in line]
        with open(html, "w") as f:
            f.writelines(lines)
        out = self.assert_ran(import_with_bundle(self.dir))
        self.assertEqual(out, f"Target line '{ANCHORS[0]}' not found in file. Code not added.\n")
        with open(html) as f:
            text = f.read()
        self.assertNotIn(FRAGMENTS["code1"], text)
        self.assertIn(FRAGMENTS["code2"], text)
        with open(os.path.join(self.dir, "scripts.js")) as f:
            text = f.read()
        self.assertIn(FRAGMENTS["code3"], text)
        self.assertIn(FRAGMENTS["code4"], text)


class InitialisationRules(Base):
    def test_execute_step_for_another_module_object_is_refused(self):
        out = self.assert_ran(import_with_bundle(self.dir, """
import _imp, importlib.util
del sys.modules['Add_strategy_Varnel']
spec = importlib.util.find_spec('Add_strategy_Varnel')
other = _imp.create_dynamic(spec)
print(other is Add_strategy_Varnel)
_imp.exec_dynamic(Add_strategy_Varnel)   # the same object: nothing to do
"""))
        self.assertEqual(out.splitlines()[-1], "True")
        result = run_fresh(f"""
            import sys, _imp, importlib.util
            sys._MEIPASS = {self.dir!r}
            spec = importlib.util.find_spec('Add_strategy_Varnel')
            first = _imp.create_dynamic(spec)
            second = _imp.create_dynamic(spec)
            _imp.exec_dynamic(first)
            try:
                _imp.exec_dynamic(second)
            except RuntimeError as e:
                print(repr(str(e)))
        """)
        self.assertEqual(self.assert_ran(result).splitlines()[-1], repr(
            "Module 'Add_strategy_Varnel' has already been imported. "
            "Re-initialisation is not supported."))

    def test_second_interpreter_is_refused(self):
        copy_host_page(self.dir)
        inner = ("try:\n    import Add_strategy_Varnel\n"
                 "except ImportError as e:\n    print(repr(str(e)))\n")
        out = self.assert_ran(import_with_bundle(self.dir, f"""
import _xxsubinterpreters as interpreters
patched = open(Add_strategy_Varnel.file_path_html).read()
interp = interpreters.create(isolated=False)
try:
    interpreters.run_string(interp, {inner!r})
finally:
    interpreters.destroy(interp)
print(open(Add_strategy_Varnel.file_path_html).read() == patched)
"""))
        self.assertEqual(out.splitlines(), [repr(
            "Interpreter change detected - this module can only be loaded into one interpreter "
            "per process."), "True"])


if __name__ == "__main__":
    unittest.main()
