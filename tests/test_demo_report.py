"""out/report.html in a real headless Chromium: it loads from the file with nothing
fetched and no console error, and each chart draws its marks."""
import os
import pathlib
import subprocess
import tempfile
import unittest

from browser.webdriver import CHROMEDRIVER, CHROMIUM, Browser
from test_demo_play import has_lab, run_play

HERE = os.path.dirname(os.path.abspath(__file__))

# What each chart must show: (svg id, selector of its marks, least number of marks).
CHARTS = [("chart", "#balance", 1), ("chart", "#y-axis text", 4), ("chart", "#grid line", 8),
          ("chart", "#final", 1), ("histogram", "#bars rect", 3), ("histogram", "#mean", 1)]
LAB_CHARTS = [("p-goal", "circle.point", 4), ("expected-net", "circle.point", 4), ("histogram", "#expected", 1)]


class ReportInBrowser(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        if not (os.access(CHROMIUM, os.X_OK) and os.access(CHROMEDRIVER, os.X_OK)):
            subprocess.run(["bash", os.path.join(HERE, "browser", "ensure_chromium.sh")], check=True)
        cls.tmp = tempfile.TemporaryDirectory()
        proc, cls.out = run_play("--sessions", 300, "--no-estimates", out=os.path.join(cls.tmp.name, "out"))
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


if __name__ == "__main__":
    unittest.main()
