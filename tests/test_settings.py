"""Reading the host's settings file and parsing the form's data."""
import json
import os
import tempfile
import unittest

import Varnel

FLOAT_DEFAULT = [1.0, 2.0, 3.0, 4.0, 5.0, 6.0]
INT_DEFAULT = [1, 2, 3, 4, 5, 6]


class FormData(unittest.TestCase):
    def assert_exact(self, got, expected):
        """Equal, with each progression entry of the same type (1 is not 1.0 here)."""
        self.assertEqual(got, expected)
        self.assertIs(type(got), tuple)
        self.assertEqual([type(x) for x in got[1]], [type(x) for x in expected[1]])

    def test_progressions(self):
        cases = [
            ("1;2;4", [1.0, 2.0, 4.0]),
            ("2, 4, 6", [2.0, 4.0, 6.0]),
            ("[1, 2.5]", [1.0, 2.5]),
            ("5", [5.0]),
            ("1,,2", [1.0, 2.0]),
            (" 1 ; 2 ;; ", [1.0, 2.0]),
            ("-2", [-2.0]),
            ([1, "2"], [1.0, 2.0]),
            ((3, 6), [3.0, 6.0]),
            (7, [7.0]),
            ("", INT_DEFAULT),
            ("[]", INT_DEFAULT),
            ([], INT_DEFAULT),
            (" ; ", INT_DEFAULT),
            ("1e400", [float("inf")]),
        ]
        for raw, expected in cases:
            with self.subTest(raw=raw):
                got = Varnel.process_varnel_data({"varnel_mode": "red", "varnel_progression": raw})
                self.assert_exact(got, ("red", expected))

    def test_missing_progression_becomes_floats(self):
        self.assert_exact(Varnel.process_varnel_data({}), ("ftw color", FLOAT_DEFAULT))

    def test_unreadable_progressions_raise_value_error(self):
        for raw in ("2 4 6", "[1, 'x']", "word", "1;x"):
            with self.subTest(raw=raw):
                with self.assertRaises(ValueError):
                    Varnel.process_varnel_data({"varnel_progression": raw})

    def test_modes(self):
        cases = [
            ({"varnel_mode": " FTW Parity "}, "ftw parity"),
            ({"varnel_mode": "Red"}, "red"),
            ({"varnel_mode": "ftw range"}, "ftw range"),
            ({"varnel_mode": 5}, "ftw color"),
            ({"varnel_mode": None}, "ftw color"),
            ({"varnel_mode": "blue"}, "ftw color"),
            ({"varnel_mode": "", "varnel_target": "Even/Odd", "varnel_ftw": "no"}, "even"),
            ({"varnel_mode": "", "varnel_target": "Even/Odd"}, "ftw parity"),
            ({"varnel_target": "parity", "varnel_ftw": True}, "ftw parity"),
            ({"varnel_target": "parity", "varnel_ftw": False}, "even"),
            ({"varnel_target": "HIGH/LOW", "varnel_ftw": "off"}, "high"),
            ({"varnel_target": " range ", "varnel_ftw": " ON "}, "ftw range"),
            ({"varnel_target": "black", "varnel_ftw": "yes"}, "black"),
            ({"varnel_target": "black", "varnel_ftw": 0}, "black"),
            ({"varnel_target": "color", "varnel_ftw": 1}, "ftw color"),
            ({"varnel_target": "green", "varnel_ftw": "false"}, "red"),
            ({"varnel_target": None, "varnel_ftw": None}, "red"),
        ]
        for data, mode in cases:
            with self.subTest(data=data):
                self.assertEqual(Varnel.process_varnel_data(data)[0], mode)

    def test_anything_with_get(self):
        class Form:
            def get(self, key, default):
                return {"varnel_mode": "odd", "varnel_progression": "2"}.get(key, default)
        self.assertEqual(Varnel.process_varnel_data(Form()), ("odd", [2.0]))
        with self.assertRaises(AttributeError):
            Varnel.process_varnel_data([1, 2])


class SettingsFile(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.TemporaryDirectory()
        self.path = os.path.join(self.folder.name, "form_data.txt")

    def tearDown(self):
        self.folder.cleanup()

    def write(self, text):
        with open(self.path, "w") as f:
            f.write(text)

    def test_contents(self):
        cases = [
            ('{"varnel_mode": "red"}', {"varnel_mode": "red"}),
            ("", None),
            ("null", None),
            ("[1, 2]", [1, 2]),
        ]
        for text, expected in cases:
            with self.subTest(text=text):
                self.write(text)
                self.assertEqual(Varnel.read_data_from_file(self.path), expected)

    def test_failures(self):
        self.write("   ")
        with self.assertRaises(json.JSONDecodeError):
            Varnel.read_data_from_file(self.path)
        with self.assertRaises(FileNotFoundError):
            Varnel.read_data_from_file(os.path.join(self.folder.name, "missing.txt"))


if __name__ == "__main__":
    unittest.main()
