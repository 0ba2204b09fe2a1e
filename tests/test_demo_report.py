"""out/report.html in a real headless Chromium: it loads from the file with nothing
fetched and no console error, each chart draws its marks, and every figure the page
shows is the one summary.json holds."""
import json
import os
import pathlib
import re
import subprocess
import tempfile
import unittest

from browser.webdriver import CHROMEDRIVER, CHROMIUM, Browser
from test_demo_play import has_lab, run_play

HERE = os.path.dirname(os.path.abspath(__file__))

# What each chart must show: (svg id, selector of its marks, least number of marks).
CHARTS = [("chart", "#balance", 1), ("chart", "#y-axis text", 4), ("chart", "#grid line", 8),
          ("chart", "#final", 1), ("histogram", "#bars rect", 3), ("histogram", "#mean", 1)]
LAB_CHARTS = [("p-goal", "circle.point", 4), ("expected-net", "circle.point", 4), ("histogram", "#expected", 1),
              ("net-law", "#bars rect", 3), ("loss-chart", "#loss-curve", 1), ("heat-map", "rect.cell", 9)]


class ReportInBrowser(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        if not (os.access(CHROMIUM, os.X_OK) and os.access(CHROMEDRIVER, os.X_OK)):
            subprocess.run(["bash", os.path.join(HERE, "browser", "ensure_chromium.sh")], check=True)
        cls.tmp = tempfile.TemporaryDirectory()
        proc, cls.out = run_play("--sessions", 300, "--no-estimates", out=os.path.join(cls.tmp.name, "out"))
        if proc.returncode != 0:
            raise AssertionError(proc.stderr)
        proc, cls.single = run_play(out=os.path.join(cls.tmp.name, "single"))
        if proc.returncode != 0:
            raise AssertionError(proc.stderr)
        cls.browser = Browser().__enter__()

    @classmethod
    def tearDownClass(cls):
        cls.browser.close()
        cls.tmp.cleanup()

    def test_report_draws_offline_without_errors(self):
        b = self.browser
        b.console()
        b.open(pathlib.Path(self.out, "report.html").as_uri())
        self.assertEqual(b.run("return document.readyState;"), "complete")
        self.assertEqual([e for e in b.console() if e.get("level") in ("SEVERE", "WARNING")], [])
        # Everything is in the page: no request leaves it.
        self.assertEqual(b.run("return performance.getEntriesByType('resource').length;"), 0)
        for ident, marks, least in CHARTS + (LAB_CHARTS if has_lab() else []):
            with self.subTest(chart=ident, marks=marks):
                box = b.run("const r = document.getElementById(arguments[0]).getBoundingClientRect();"
                            "return [r.width, r.height];", ident)
                self.assertGreater(min(box), 300)
                drawn = b.run("return [...document.querySelectorAll('#' + arguments[0] + ' ' + arguments[1])]"
                              ".filter(e => { const r = e.getBBox(); return r.width > 0 || r.height > 0; }).length;",
                              ident, marks)
                self.assertGreaterEqual(drawn, least)
        if not has_lab():
            self.assertIn("come from the varnel_lab module", b.run("return document.body.innerText;"))

    def test_fits_a_phone(self):
        b = self.browser
        b.resize(420, 900)
        try:
            b.open(pathlib.Path(self.single, "report.html").as_uri())
            self.assertLessEqual(b.run("return document.documentElement.scrollWidth;"),
                                 b.run("return window.innerWidth;"))
            # The charts scale to the width rather than being clipped.
            widths = b.run("return [...document.querySelectorAll('svg')].map(s => s.getBoundingClientRect().right);")
            self.assertLessEqual(max(widths), b.run("return window.innerWidth;"))
        finally:
            b.resize(1000, 800)

    def test_labels_keep_clear_of_the_lines_and_shares_start_at_0(self):
        b = self.browser
        b.open(pathlib.Path(self.single, "report.html").as_uri())
        # Points of each line, a pixel apart, that fall inside a label's box.
        crossing = """
            const [svgId, textSel, lineSel] = arguments, svg = document.getElementById(svgId), hits = [];
            for (const t of svg.querySelectorAll(textSel)) {
                const r = t.getBBox();
                for (const line of svg.querySelectorAll(lineSel)) {
                    const pts = line.points;
                    for (let i = 1; i < pts.numberOfItems; i++) {
                        const a = pts.getItem(i - 1), c = pts.getItem(i);
                        const n = Math.max(1, Math.ceil(Math.hypot(c.x - a.x, c.y - a.y)));
                        for (let k = 0; k <= n; k++) {
                            const x = a.x + (c.x - a.x) * k / n, y = a.y + (c.y - a.y) * k / n;
                            if (x > r.x && x < r.x + r.width && y > r.y && y < r.y + r.height) hits.push(t.textContent);
                        }
                    }
                }
            }
            return hits;"""
        labelled = [("chart", "#final-label", "#balance")]
        if has_lab():
            labelled += [("p-goal", "text.value", "polyline"), ("expected-net", "text.value", "polyline")]
        for ident, texts, lines in labelled:
            with self.subTest(chart=ident):
                self.assertGreater(b.run(f"return document.querySelectorAll('#{ident} {texts}').length;"), 0)
                self.assertEqual(b.run(crossing, ident, texts, lines), [])
        shares = ["p-goal", "net-law", "loss-chart"] if has_lab() else []
        for ident in shares:
            with self.subTest(axis=ident):
                self.assertEqual(b.run("return document.querySelector('#' + arguments[0] + ' #y-axis text')"
                                       ".textContent;", ident), "0")

    def test_every_figure_on_the_page_is_the_one_in_summary_json(self):
        b = self.browser
        for out in (self.out, self.single):
            with open(os.path.join(out, "summary.json")) as f:
                summary = json.load(f)
            b.open(pathlib.Path(out, "report.html").as_uri())
            shown = b.run("return [...document.querySelectorAll('.fig')].map(e => "
                          "[e.dataset.path, Number(e.dataset.scale), e.innerText]);")
            self.assertGreater(len(shown), 8 if has_lab() else 4)
            for path, scale, text in shown:
                with self.subTest(page=os.path.basename(out), path=path, text=text):
                    value = summary
                    for key in path.split("."):
                        value = value[int(key)] if isinstance(value, list) else value[key]
                    number = re.search(r"-?\d[\d,]*(\.(\d+))?", text)
                    digits = len(number.group(2) or "")
                    self.assertEqual(number.group(0).replace(",", ""), f"{value * scale:.{digits}f}")
        if has_lab():
            # The sentences the summary leads with are on the page too, with the same figures.
            text = b.run("return document.body.innerText;")
            money = summary["money"]
            self.assertIn(f"on average a session stakes {money['expected_staked']:.2f} EUR; at 1/37 the house "
                          f"keeps {money['house_keeps']:.2f} of it", text)
            self.assertIn("The host's own estimate, of a different bet", text)


if __name__ == "__main__":
    unittest.main()
