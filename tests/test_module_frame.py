"""The Varnel module's import rules, attributes and calling conventions."""
import os
import unittest

import Varnel
from helpers import MODULE_DIR, run_fresh

ENTRY_POINTS = ["read_data_from_file", "process_varnel_data", "Varnel_Strategy",
                "Varnel_Simulator", "Varnel_Percentage", "Varnel_Optimal_Base_Unit"]


class ImportRules(unittest.TestCase):
    def assert_ran(self, result):
        self.assertEqual(result.returncode, 0, result.stderr)
        return result.stdout.split()

    def test_attributes_in_binding_order(self):
        names = [n for n in vars(Varnel) if not n.startswith("__")]
        self.assertEqual(names, ["Drovane", "time", "random", "os", "json", "datetime", "ast",
                                 "Live_Graph", "test"] + ENTRY_POINTS)
        self.assertIs(Varnel.test, 0)
        self.assertIsNone(Varnel.__doc__)
        import datetime, time, random, os as os_module, json, ast
        self.assertIs(Varnel.datetime, datetime.datetime)
        self.assertTrue(hasattr(Varnel.datetime, "now"))
        self.assertFalse(hasattr(Varnel.datetime, "datetime"))
        for name, module in [("time", time), ("random", random), ("os", os_module),
                             ("json", json), ("ast", ast)]:
            self.assertIs(getattr(Varnel, name), module)

    def test_spec_attributes_copied(self):
        self.assertEqual(Varnel.__name__, "Varnel")
        self.assertIs(Varnel.__loader__, Varnel.__spec__.loader)
        self.assertEqual(Varnel.__file__, Varnel.__spec__.origin)
        self.assertEqual(Varnel.__package__, "")
        self.assertFalse(hasattr(Varnel, "__path__"))

    def test_entry_points_are_plain_functions(self):
        for name in ENTRY_POINTS:
            with self.subTest(name):
                fn = getattr(Varnel, name)
                self.assertEqual(type(fn).__name__, "builtin_function_or_method")
                self.assertEqual(fn.__name__, name)
                self.assertIs(fn.__self__, Varnel)
                if name != "process_varnel_data":
                    self.assertIsNone(fn.__doc__)
        doc = Varnel.process_varnel_data.__doc__
        self.assertTrue(doc.startswith("Parse HTML form data for Varnel (new interface)."))
        for word in ("varnel_mode", "varnel_progression", "varnel_target", "varnel_ftw"):
            self.assertIn(word, doc)

    def test_second_import_returns_same_module_without_running_body(self):
        out = self.assert_ran(run_fresh("""
            import sys, importlib, importlib.util
            import Varnel
            first = Varnel
            Varnel.test = 42            # the body would reset it to 0
            del sys.modules['Varnel']
            sys.modules.pop('Drovane')  # the body would import it again
            again = importlib.import_module('Varnel')
            print(again is first, again.test, 'Drovane' in sys.modules)
        """))
        self.assertEqual(out, ["True", "42", "False"])

    def test_execute_step_for_another_module_object_is_refused(self):
        out = self.assert_ran(run_fresh("""
            import _imp, importlib.util
            spec = importlib.util.find_spec('Varnel')
            first = _imp.create_dynamic(spec)
            second = _imp.create_dynamic(spec)
            _imp.exec_dynamic(first)
            _imp.exec_dynamic(first)   # the same object: nothing to do
            try:
                _imp.exec_dynamic(second)
            except RuntimeError as e:
                print(repr(str(e)))
        """))
        self.assertEqual(" ".join(out), repr(
            "Module 'Varnel' has already been imported. Re-initialisation is not supported."))

    def test_missing_host_module_ends_the_import_before_later_imports(self):
        # Only the built module on the path: Drovane cannot be found.
        result = run_fresh("""
            import sys
            for name in ('time', 'random', 'json', 'ast', 'Live_Graph'):
                sys.modules.pop(name, None)
            before = set(sys.modules)
            try:
                import Varnel
            except ModuleNotFoundError as e:
                print(type(e).__name__, e.name)
            print(sorted(set(sys.modules) - before))
            print('Varnel' in sys.modules)
        """, path=(MODULE_DIR,))
        lines = result.stdout.splitlines()
        self.assertEqual(lines[0], "ModuleNotFoundError Drovane", result.stderr)
        for later in ("random", "json", "ast", "Live_Graph"):
            self.assertNotIn(repr(later), lines[1])
        self.assertEqual(lines[2], "False")

    def test_failed_import_can_be_retried(self):
        out = self.assert_ran(run_fresh(f"""
            import sys
            try:
                import Varnel
            except ModuleNotFoundError:
                pass
            sys.path.append({os.path.join(os.path.dirname(__file__), 'doubles')!r})
            import Varnel
            print(Varnel.test, callable(Varnel.Varnel_Strategy))
        """, path=(MODULE_DIR,)))
        self.assertEqual(out, ["0", "True"])

    def test_second_interpreter_is_refused(self):
        inner = "try:\n    import Varnel\nexcept ImportError as e:\n    print(repr(str(e)))\n"
        out = self.assert_ran(run_fresh(f"""
            import Varnel, _xxsubinterpreters as interpreters
            interp = interpreters.create(isolated=False)
            try:
                interpreters.run_string(interp, {inner!r})
            finally:
                interpreters.destroy(interp)
        """))
        self.assertEqual(" ".join(out), repr(
            "Interpreter change detected - this module can only be loaded into one interpreter "
            "per process."))


class CallingRules(unittest.TestCase):
    def assert_type_error(self, call, message):
        with self.assertRaises(TypeError) as caught:
            call()
        self.assertEqual(str(caught.exception), message)

    def test_argument_errors(self):
        V = Varnel
        cases = [
            ("too few", lambda: V.Varnel_Simulator(1, 100, 50),
             "Varnel_Simulator() takes exactly 4 positional arguments (3 given)"),
            ("too many", lambda: V.Varnel_Percentage(1, 2, 3, 4, 5),
             "Varnel_Percentage() takes exactly 4 positional arguments (5 given)"),
            ("none", lambda: V.Varnel_Strategy(),
             "Varnel_Strategy() takes exactly 11 positional arguments (0 given)"),
            ("keyword missing", lambda: V.Varnel_Simulator(1, 2, goal=3),
             "Varnel_Simulator() takes exactly 4 positional arguments (3 given)"),
            ("too many with keywords", lambda: V.Varnel_Simulator(1, 2, 3, 4, 5, goal=3),
             "Varnel_Simulator() takes exactly 4 positional arguments (5 given)"),
            ("unknown keyword", lambda: V.Varnel_Simulator(1, 2, 3, 4, bet=1),
             "Varnel_Simulator() got an unexpected keyword argument 'bet'"),
            ("given twice", lambda: V.Varnel_Optimal_Base_Unit(
                "c", "t", "USD", 1, 2, 3, casino="c"),
             "Varnel_Optimal_Base_Unit() got multiple values for keyword argument 'casino'"),
            ("non-string keyword", lambda: V.Varnel_Simulator(1, 2, 3, **{"max_loss": 4, 5: 6}),
             "Varnel_Simulator() keywords must be strings"),
            ("one-argument count", lambda: V.read_data_from_file(),
             "read_data_from_file() takes exactly one argument (0 given)"),
            ("one-argument count", lambda: V.process_varnel_data({}, {}),
             "process_varnel_data() takes exactly one argument (2 given)"),
            ("one-argument keyword", lambda: V.read_data_from_file(file_path="x"),
             "read_data_from_file() takes no keyword arguments"),
            ("one-argument keyword", lambda: V.process_varnel_data({}, data={}),
             "process_varnel_data() takes no keyword arguments"),
        ]
        for label, call, message in cases:
            with self.subTest(label, message=message):
                self.assert_type_error(call, message)

    def test_argument_errors_come_before_the_body(self):
        # The body would print its wait message first.
        import contextlib, io
        out = io.StringIO()
        with contextlib.redirect_stdout(out):
            with self.assertRaises(TypeError):
                Varnel.Varnel_Percentage(1, 2, 3)
        self.assertEqual(out.getvalue(), "")

    def test_all_by_name_in_any_order(self):
        data = {"varnel_mode": "odd"}
        self.assertEqual(Varnel.process_varnel_data(data), ("odd", [1.0, 2.0, 3.0, 4.0, 5.0, 6.0]))
        by_name = Varnel.Varnel_Simulator(max_loss=0, goal=0, initial_balance=10, base_unit=1)
        self.assertEqual(by_name, Varnel.Varnel_Simulator(1, 10, 0, 0))


if __name__ == "__main__":
    unittest.main()
