"""The lab page in a real headless Chromium, against `demo/run --lab`: the figures it shows
for a setting are varnel_lab's, typing updates them and the address, a bad field shows
the command line's words beside it while the last good answers stay, the seed steps
through sessions, and a second tab gets its own answers at the same time. Prints the
time from a base-unit change to the updated figures."""
import os
import re
import subprocess
import sys
import time
import unittest
import urllib.parse

from browser.webdriver import Browser
from demo.answers import inputs

HERE = os.path.dirname(os.path.abspath(__file__))

MODULES = os.environ.get("VARNEL_MODULE_DIR", os.path.join(os.path.dirname(HERE), "build", "modules"))
PARTS = ["strategy", "base_units", "alternatives", "grid", "many", "path"]
WAIT = 120  # seconds the page may take for all its answers on a busy machine
ODDS_KEYS = ("p_goal", "p_loss_limit", "p_table_max", "p_floor", "expected_net", "expected_spins",
             "expected_staked")


def value_at(data, path):
    for key in path.split("."):
        data = data[int(key)] if isinstance(data, list) else data[key]
    return data


class LabPage(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.server = subprocess.Popen([sys.executable, "-m", "demo.play", "--modules", MODULES, "--lab"],
                                      stdout=subprocess.PIPE, text=True)
        cls.url = re.search(r"http://127\.0\.0\.1:\d+/", cls.server.stdout.readline()).group(0)
        cls.browser = Browser().__enter__()

    @classmethod
    def tearDownClass(cls):
        cls.browser.close()
        cls.server.terminate()
        cls.server.communicate()

    def setUp(self):
        self.browser.console()  # drop what came before; errors while loading count

    def tearDown(self):
        # A bad field's 400 is an answer the page expects; the browser logs it all the same.
        errors = [e for e in self.browser.console() if e.get("level") == "SEVERE"
                  and not (e.get("source") == "network" and "status of 400" in e.get("message", ""))]
        self.assertEqual(errors, [])

    def open(self, query=""):
        self.browser.open(self.url + query)
        self.wait_for(PARTS)

    def wait_for(self, parts, after=None, **fields):
        """Waits until each part shows the answers of a setting with these fields (and,
        given what was on show before, answers newer than those)."""
        deadline = time.monotonic() + WAIT
        while True:
            shown = self.browser.run("return window.lab ? window.lab.rendered : {};")
            if all(p in shown and all(shown[p]["fields"][k] == v for k, v in fields.items())
                   and (after is None or shown[p]["request"] > after[p]["request"]) for p in parts):
                return shown
            failed = self.browser.run("return [...document.querySelectorAll('.state.failed')].map(e => e.textContent);")
            self.assertEqual(failed, [])
            if time.monotonic() > deadline:
                raise AssertionError(f"the page did not show {parts} for {fields} in {WAIT} s")
            time.sleep(0.05)

    def field(self, name):
        return self.browser.find(f"#{name}")

    def check_figures(self):
        """Every figure on the page is the one at its place in the answers it came with."""
        b = self.browser
        answers = b.run("return window.lab.answers;")
        shown = b.run("return [...document.querySelectorAll('.part')].flatMap(s => [...s.querySelectorAll('.fig')]"
                      ".map(e => [s.dataset.part, e.dataset.path, Number(e.dataset.scale), e.innerText]));")
        self.assertEqual({part for part, *_ in shown}, set(PARTS) - {"grid"})
        for part, path, scale, text in shown:
            with self.subTest(part=part, path=path, text=text):
                number = re.search(r"-?\d[\d,]*(\.(\d+))?", text)
                value = value_at(answers[part], path) * scale
                if text.startswith("under "):  # a tiny share, not zero
                    self.assertTrue(0 < value < float(number.group(0)))
                    continue
                self.assertEqual(number.group(0).replace(",", ""), f"{value:.{len(number.group(2) or '')}f}")
        return answers

    def check_strategy(self, answers, args):
        """The strategy's figures on show are varnel_lab's exact ones for the setting."""
        import varnel_lab
        odds = varnel_lab.exact_odds(*args)
        for key in ODDS_KEYS:
            self.assertEqual(answers["odds"][key], odds[key], key)

    def check_engine(self, answers, **fields):
        """The answers on show are varnel_lab's for the setting typed."""
        import varnel_lab
        st = inputs.validate(fields)
        args = (st["mode"], st["progression"], st["base_unit"], st["balance"], st["goal"], st["loss_limit"],
                st["table_max"])
        self.check_strategy(answers["strategy"], args)
        for point in answers["base_units"]["base_unit_odds"]:
            if point["method"] == "exact":
                at = varnel_lab.exact_odds(*args[:2], point["base_unit"], *args[3:])
                self.assertAlmostEqual(point["p_goal"], at["p_goal"], places=12)
        best = varnel_lab.best_possible(st["balance"], st["goal"], st["loss_limit"], st["table_max"])
        self.assertEqual(answers["alternatives"]["best_possible"]["p_goal"], best["p_goal"])
        self.assertEqual(answers["path"]["path"]["seed"], st["seed"])

    def test_default_setting_shows_varnel_labs_figures(self):
        self.open()
        self.check_engine(self.check_figures())
        text = self.browser.run("return document.body.innerText;")
        for words in ("How a session stops", "Your best base unit", "Alternatives", "Other goals and loss limits",
                      "Many sessions", "Balance in EUR before each stake"):
            self.assertIn(words, text)

    def test_typing_a_base_unit_updates_figures_and_address(self):
        b = self.browser
        self.open()
        b.replace_text(self.field("base_unit"), "2")
        shown = self.wait_for(PARTS, base_unit="2")
        took = shown["strategy"]["at"] - b.run("return window.lab.lastInput;")
        print(f"\nbase unit 1 -> 2: the page's own figures updated {took:.0f} ms after the change", file=sys.stderr)
        self.check_engine(self.check_figures(), base_unit="2")
        query = urllib.parse.parse_qs(urllib.parse.urlsplit(b.run("return location.href;")).query)
        self.assertEqual(query["base_unit"], ["2"])
        # The address alone gives the same answers.
        before = b.run("return document.getElementById('part-strategy').innerText;")
        self.open("?" + urllib.parse.urlencode({k: v[0] for k, v in query.items()}))
        self.assertEqual(b.run("return document.getElementById('base_unit').value;"), "2")
        self.assertEqual(b.run("return document.getElementById('part-strategy').innerText;"), before)

    def test_bad_field_shows_the_command_lines_words_and_keeps_the_answers(self):
        b = self.browser
        self.open()
        before = b.run("return window.lab.rendered;")
        shown = b.run("return document.getElementById('part-strategy').innerText;")
        for name, text in [("balance", "abc"), ("loss_limit", "0"), ("progression", "1,x")]:
            with self.subTest(field=name, text=text):
                old = b.run("return document.getElementById(arguments[0]).value;", name)
                b.replace_text(self.field(name), text)
                with self.assertRaises(inputs.Invalid) as refused:
                    inputs.validate({name: text})
                deadline = time.monotonic() + WAIT
                while b.run("return document.getElementById(arguments[0] + '-error').textContent;", name) == "":
                    self.assertLess(time.monotonic(), deadline)
                    time.sleep(0.05)
                self.assertEqual(b.run("return document.getElementById(arguments[0] + '-error').textContent;", name),
                                 refused.exception.errors[name])
                self.assertEqual(b.run("return window.lab.rendered;"), before)
                self.assertEqual(b.run("return document.getElementById('part-strategy').innerText;"), shown)
                self.assertIn("last setting that worked", b.run("return document.getElementById('status').innerText;"))
                b.replace_text(self.field(name), old)
                self.wait_for(PARTS, after=before, **{name: old})
                before = b.run("return window.lab.rendered;")
                self.assertEqual(b.run("return document.getElementById(arguments[0] + '-error').textContent;", name),
                                 "")

    def test_bad_address_says_that_nothing_is_shown(self):
        b = self.browser
        b.open(self.url + "?balance=abc")
        error = "const e = document.getElementById('balance-error'); return e ? e.textContent : '';"  # once loaded
        deadline = time.monotonic() + WAIT
        while b.run(error) == "":
            self.assertLess(time.monotonic(), deadline)
            time.sleep(0.05)
        self.assertEqual(b.run("return window.lab.rendered;"), {})
        self.assertEqual(b.run("return document.getElementById('status').innerText;"),
                         "No answers yet: they will show here once the fields marked above can be played.")

    def test_seed_steps_through_sessions(self):
        b = self.browser
        self.open()
        before = b.run("return window.lab.rendered;")
        b.click(b.find("#seed-next"))
        shown = self.wait_for(["path"], seed="2")
        self.assertEqual(b.run("return window.lab.answers.path.path.seed;"), 2)
        self.assertIn("seed 2", b.run("return document.getElementById('part-path').innerText;"))
        for part in set(PARTS) - {"path"}:  # a new seed asks only for its session
            self.assertEqual(shown[part]["request"], before[part]["request"])

    def test_slow_setting_shows_progress_and_a_newer_one_replaces_it(self):
        b = self.browser
        self.open()
        before = b.run("return window.lab.rendered;")
        # A goal of 100,000 from a balance of 100: far too many states to solve exactly, and
        # a wait for the sessions played instead. (The goals typed on the way are quick.)
        b.replace_text(self.field("goal"), "100000")
        deadline = time.monotonic() + WAIT
        state = "return document.querySelector('#part-strategy .state').textContent;"
        while not re.search(r"\d+ s (so far|left)", b.run(state)):
            self.assertLess(time.monotonic(), deadline, "no progress shown")
            time.sleep(0.05)
        self.assertNotEqual(b.run("return window.lab.rendered.strategy.fields.goal;"), "100000")
        b.replace_text(self.field("goal"), "20")
        self.wait_for(PARTS, after=before, goal="20")
        self.assertEqual(b.run(state), "")
        self.check_engine(self.check_figures())
        # The server let the slow work go: nothing of this page is at work once all is shown.
        self.assertEqual(b.run("return fetch('/api/progress?client=' + window.lab.client)"
                               ".then(r => r.json()).then(j => j.parts);"), {})

    def test_a_slow_setting_shows_a_sample_at_once_dims_the_old_answers_then_shows_the_exact_ones(self):
        b = self.browser
        self.open("?balance=1000&goal=500&loss_limit=500")
        before = b.run("return window.lab.rendered;")
        # The dimming lasts until the sample shows, which a busy machine's polls may miss:
        # the test records the page's changes as they happen.
        b.run("""const part = document.querySelector('#part-strategy');
                 window.dimmedSaid = [];
                 new MutationObserver(() => {
                   const said = part.querySelector('.dimmed').textContent;
                   if (part.classList.contains('stale') && said) window.dimmedSaid.push(said);
                 }).observe(part, {attributes: true, childList: true, subtree: true, characterData: true});""")
        # Twice the loss limit: some seconds of exact work, a sample in half a second.
        b.replace_text(self.field("loss_limit"), "1000")
        section = "return [document.querySelector('#part-strategy').className, " \
                  "document.querySelector('#part-strategy .dimmed').textContent];"
        deadline = time.monotonic() + WAIT
        while not b.run("return window.dimmedSaid.length;"):
            self.assertLess(time.monotonic(), deadline, "the old answers were never dimmed")
            time.sleep(0.02)
        self.assertIn("Dimmed: these answers are of the setting before", b.run("return window.dimmedSaid[0];"))
        self.assertEqual(b.run("return window.lab.rendered.strategy;"), before["strategy"])
        shown = self.wait_for(["sample"], loss_limit="1000")
        took = shown["sample"]["at"] - b.run("return window.lab.lastInput;")
        print(f"\nloss limit 500 -> 1000: a sample on show {took:.0f} ms after the change", file=sys.stderr)
        self.assertLess(took, 1000 * 5)
        text = b.run("return document.getElementById('part-strategy').innerText;")
        if b.run("return window.lab.rendered.strategy;") == before["strategy"]:  # the exact figures are still to come
            self.assertEqual(b.run(section), ["part sampled", ""])
            self.assertIn("sampled: ", text)
            self.assertIn("the exact figures are being worked out", text)
            self.assertRegex(text, r"\d ± \d")
        shown = self.wait_for(["strategy"], loss_limit="1000")
        self.assertEqual(b.run(section), ["part", ""])
        text = b.run("return document.getElementById('part-strategy').innerText;")
        self.assertIn("exact: every way a session can go", text)
        self.assertNotIn("sampled", text)
        st = inputs.validate({"balance": "1000", "goal": "500", "loss_limit": "1000"})
        self.check_strategy(b.run("return window.lab.answers.strategy;"),
                            (st["mode"], st["progression"], st["base_unit"], st["balance"], st["goal"],
                             st["loss_limit"], st["table_max"]))

    def test_second_tab_at_the_same_time(self):
        b = self.browser
        self.open()
        first = b.tab()
        b.replace_text(self.field("base_unit"), "5")
        second = b.new_tab()
        try:
            self.open()
            b.replace_text(self.field("loss_limit"), "40")
            self.wait_for(PARTS, loss_limit="40")
            self.check_engine(b.run("return window.lab.answers;"), loss_limit="40")
            b.switch_to(first)
            self.wait_for(PARTS, base_unit="5")
            self.check_engine(b.run("return window.lab.answers;"), base_unit="5")
        finally:
            b.switch_to(second)
            b.run("window.close();")
            b.switch_to(first)

    def test_a_pinned_setting_beside_a_changed_one_lives_in_the_address(self):
        import varnel_lab
        b = self.browser
        self.open()
        b.run("document.getElementById('pin').click();")
        b.replace_text(self.field("goal"), "30")
        self.wait_for(["versus"], goal="30")
        query = urllib.parse.parse_qs(urllib.parse.urlsplit(b.run("return location.href;")).query)
        self.assertEqual((query["goal"], query["pin_goal"]), (["30"], ["20"]))
        versus = b.run("return window.lab.answers.versus.versus;")
        for side, goal in (("first", "20"), ("second", "30")):
            st = inputs.validate({"goal": goal})
            odds = varnel_lab.exact_odds(st["mode"], st["progression"], st["base_unit"], st["balance"], st["goal"],
                                         st["loss_limit"], st["table_max"])
            self.assertEqual(versus[side]["p_goal"], odds["p_goal"], side)
        # The address alone shows both again; letting the pin go hides the comparison.
        self.browser.open(self.url + "?" + urllib.parse.urlencode({k: v[0] for k, v in query.items()}))
        self.wait_for(["versus"], goal="30")
        self.assertIn("goal 30 in place of 20", b.run("return document.getElementById('part-versus').innerText;"))
        b.run("document.getElementById('pin').click();")
        self.assertTrue(b.run("return document.getElementById('part-versus').hidden;"))
        self.assertNotIn("pin_goal", b.run("return location.href;"))

    def test_reads_on_a_wide_and_a_narrow_screen(self):
        b = self.browser
        for width in (1280, 420):
            with self.subTest(width=width):
                b.resize(width, 900)
                self.open()
                self.assertLessEqual(b.run("return document.documentElement.scrollWidth;"),
                                     b.run("return window.innerWidth;"))
        b.resize(1000, 800)


if __name__ == "__main__":
    unittest.main()
