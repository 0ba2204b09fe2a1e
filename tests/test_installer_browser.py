"""The patched sample page in a real headless Chromium: the Varnel entry, its
two containers shown and hidden with the strategy choice, the mode select
required only while Varnel is chosen, and what the form then submits.
Runs with no window and no network; a browser that cannot start is a failure."""
import json
import pathlib
import shutil
import tempfile
import unittest

from browser.webdriver import Browser
from installer_helpers import patch_sample_page

MODE_VALUES = ["red", "black", "low", "high", "even", "odd", "ftw color", "ftw parity", "ftw range"]


class PatchedPageInBrowser(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.page_dir = tempfile.mkdtemp()
        printed = patch_sample_page(cls.page_dir)
        if printed:
            raise AssertionError(f"the install run reported: {printed}")
        cls.url = pathlib.Path(cls.page_dir, "index.html").as_uri()
        cls.browser = Browser().__enter__()

    @classmethod
    def tearDownClass(cls):
        cls.browser.close()
        shutil.rmtree(cls.page_dir)

    def setUp(self):
        self.browser.console()  # drop what came before; errors while loading count
        self.browser.open(self.url)

    def tearDown(self):
        errors = [e for e in self.browser.console() if e.get("level") == "SEVERE"]
        self.assertEqual(errors, [])

    # Helpers acting as a user would: clicks on options and buttons, typing.

    def choose(self, select_id, value):
        self.browser.click(self.browser.find(f'#{select_id} option[value="{value}"]'))

    def save(self):
        self.browser.run("document.getElementById('form_output').textContent = '';")
        self.browser.click(self.browser.find("#save_settings"))
        saved = self.browser.run("return document.getElementById('form_output').textContent;")
        return json.loads(saved) if saved else None

    def state(self):
        """What a user sees of the Varnel controls, and what the form would accept."""
        b = self.browser
        return {
            "mode shown": b.displayed(b.find("#varnel_mode_container")),
            "progression shown": b.displayed(b.find("#varnel_progression_container")),
            "mode required": b.run(
                "return document.getElementById('varnel_mode').getAttribute('required');"),
            "form valid": b.run("return document.getElementById('settings_form').checkValidity();"),
        }

    HIDDEN = {"mode shown": False, "progression shown": False, "mode required": None,
              "form valid": True}
    SHOWN = {"mode shown": True, "progression shown": True, "mode required": "required",
             "form valid": False}

    def test_strategy_list_offers_varnel_after_sorvane(self):
        values = self.browser.run("return Array.from(document.querySelectorAll("
                                  "'#option_menu_strategy option'), o => o.value);")
        self.assertEqual(values, ["", "Sorvane", "Varnel", "Brendle", "Quillorn"])

    def test_at_start_both_containers_hidden(self):
        b = self.browser
        self.assertEqual(b.run("return Array.from(document.querySelectorAll('.hidden'), "
                               "e => e.id).filter(id => id.startsWith('varnel'));"),
                         ["varnel_mode_container", "varnel_progression_container"])
        shown = self.state()
        self.assertFalse(shown["mode shown"])
        self.assertFalse(shown["progression shown"])
        self.assertIsNone(shown["mode required"])

    def test_mode_select_and_progression_input(self):
        self.choose("option_menu_strategy", "Varnel")
        b = self.browser
        options = b.run("return Array.from(document.getElementById('varnel_mode').options, "
                        "o => [o.value, o.text, o.disabled]);")
        self.assertEqual(options[0], ["", "Select an even bet option:", True])
        self.assertEqual([o[0] for o in options[1:]], MODE_VALUES)
        self.assertEqual(b.run("var s = document.getElementById('varnel_mode');"
                               "return s.options[s.selectedIndex].text;"),
                         "Select an even bet option:")
        progression = b.find("#varnel_progression")
        self.assertTrue(b.displayed(progression))
        self.assertEqual(b.run("var i = document.getElementById('varnel_progression');"
                               "return [i.required, i.placeholder, i.name];"),
                         [False, "Enter progressions (e.g. 2,4,6)", "varnel_progression"])

    def test_choosing_varnel_shows_both_and_requires_the_mode(self):
        self.choose("option_menu_strategy", "Varnel")
        self.assertEqual(self.state(), self.SHOWN)
        self.assertIsNone(self.save(), "the form was submitted without a mode")

    def test_other_strategy_hides_them_and_submits_without_mode(self):
        self.choose("option_menu_strategy", "Varnel")
        self.choose("option_menu_strategy", "Sorvane")
        self.assertEqual(self.state(), self.HIDDEN)
        saved = self.save()
        self.assertIsNotNone(saved, "the form was not submitted")
        self.assertEqual(saved["strategy"], "Sorvane")
        self.assertNotIn("varnel_mode", saved)

    def test_varnel_again_shows_and_requires_again(self):
        self.choose("option_menu_strategy", "Varnel")
        self.choose("option_menu_strategy", "Sorvane")
        self.choose("option_menu_strategy", "Varnel")
        self.assertEqual(self.state(), self.SHOWN)
        self.assertIsNone(self.save())
        self.choose("varnel_mode", "ftw color")
        self.browser.type(self.browser.find("#varnel_progression"), "2,4,6")
        self.assertTrue(self.state()["form valid"])
        saved = self.save()
        self.assertEqual((saved["strategy"], saved["varnel_mode"], saved["varnel_progression"]),
                         ("Varnel", "ftw color", "2,4,6"))

    def test_host_strategies_keep_working(self):
        b = self.browser
        self.choose("option_menu_strategy", "Varnel")
        self.choose("option_menu_strategy", "Quillorn")
        self.assertTrue(b.displayed(b.find("#quillorn_center_container")))
        self.assertEqual(self.state()["mode shown"], False)
        self.choose("option_menu_strategy", "Brendle")
        self.assertTrue(b.displayed(b.find("#brendle_options_container")))
        self.assertFalse(b.displayed(b.find("#quillorn_center_container")))
        self.assertEqual(self.state(), self.HIDDEN)


if __name__ == "__main__":
    unittest.main()
