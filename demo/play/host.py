"""The simulated host, set up as a player's would be: a copy of the sample host page
patched by the installer, the form's settings saved where the strategy reads them, the
host's modules imported (the simulated Drovane, never another), and a virtual clock
that compresses the host's pauses."""
import html.parser
import json
import os
import shutil
import subprocess
import sys

from demo import sim_host

from .cli import Failed, Refused

HOST_PAGE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "host_page")


class VirtualClock:
    """Stands in for the time module: sleeping only moves the clock on.

    Whole microseconds from 0, so that durations come out the same on every run."""

    def __init__(self):
        self.us = 0

    def time(self):
        return self.us / 1e6

    def sleep(self, seconds):
        self.us += round(seconds * 1e6)


class Form(html.parser.HTMLParser):
    """The named controls of the host page with their initial values, and each select's options."""

    def __init__(self):
        super().__init__()
        self.values, self.options, self.ids = {}, {}, {}
        self._select = None

    def handle_starttag(self, tag, attrs):
        a = dict(attrs)
        if tag in ("input", "select", "textarea") and a.get("name"):
            self.values.setdefault(a["name"], a.get("value") or "")
            self.ids[a.get("id")] = a["name"]
        if tag == "select":
            self._select = a.get("name")
            self.options.setdefault(self._select, [])
        elif tag == "option" and self._select:
            if not self.options[self._select] or "selected" in a:  # what the browser would send
                self.values[self._select] = a.get("value", "")
            self.options[self._select].append(a.get("value", ""))

    def handle_endtag(self, tag):
        if tag == "select":
            self._select = None


def patch_page(module_dir, out):
    """A copy of demo/play/host_page, patched by importing the installer in a fresh interpreter."""
    page = os.path.join(out, "host_page")
    shutil.copytree(HOST_PAGE, page)
    # The installer patches the folder a frozen host names in sys._MEIPASS.
    code = "import sys; sys._MEIPASS = sys.argv[1]; sys.path.insert(0, sys.argv[2]); import Add_strategy_Varnel"
    run = subprocess.run([sys.executable, "-c", code, page, module_dir], capture_output=True, text=True)
    if run.returncode != 0:
        last = (run.stderr.strip().splitlines() or ["no message"])[-1]
        raise Failed(f"installing the strategy into the page failed: {last}")
    for line in run.stdout.splitlines():
        print(f"installer: {line}")
    return page


def settings_form(page, mode, progression):
    """The host's form as it would save it with Varnel chosen: every field of the page."""
    form = Form()
    with open(os.path.join(page, "index.html"), encoding="utf-8") as f:
        form.feed(f.read())
    strategy = form.ids.get("option_menu_strategy")
    missing = [n for n in ("varnel_mode", "varnel_progression") if n not in form.values]
    if strategy is None or "Varnel" not in form.options.get(strategy, []) or missing:
        raise Failed("the patched page does not offer Varnel and its two settings; see the installer's lines above")
    modes = [m for m in form.options["varnel_mode"] if m]  # not the "Select ..." placeholder
    if mode not in modes:
        raise Refused(f"--mode: {mode!r} is not offered by the page, which offers {', '.join(modes)}")
    form.values.update({strategy: "Varnel", "varnel_mode": mode, "varnel_progression": progression})
    return form.values


def write_settings(appdata, form):
    folder = os.path.join(appdata, "Halvick_Roulette")
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "form_data.txt"), "w", encoding="utf-8") as f:
        json.dump(form, f)


def load_modules(module_dir):
    """Varnel, the simulated Drovane and Live_Graph, and varnel_lab (None when not built)."""
    sim_host.install(module_dir)
    try:
        import Drovane
        import Live_Graph
        import Varnel
    except ImportError as e:
        raise Failed(f"{e}; build the modules first (demo/run does), or name their folder with --modules") from None
    if os.path.dirname(os.path.abspath(Drovane.__file__)) != sim_host.FOLDER:
        raise Failed(f"Drovane was imported from {Drovane.__file__}, not the simulated host")
    try:
        import varnel_lab
    except ImportError:
        varnel_lab = None
    return Varnel, Drovane, Live_Graph, varnel_lab
