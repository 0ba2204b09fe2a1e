"""Shared bits of the installer suites: the fragment and anchor texts as the
host's form expects them, the sample host page, and patching it in a fresh
interpreter (the installer patches at import, once per process)."""
import contextlib
import glob
import io
import os
import shutil
import sys
import tempfile

from helpers import MODULE_DIR, run_fresh

PROJECT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
HOST_PAGE = os.path.join(PROJECT, "demo", "play", "host_page")
FRAGMENT_DIR = os.path.join(PROJECT, "installer", "fragments")
FRAGMENT_FILES = {
    "code1": "code1_strategy_entry.html",
    "code2": "code2_mode_and_progression.html",
    "code3": "code3_startup_call.js",
    "code4": "code4_toggle_function.js",
}


def _fragment(rows):
    """An LF, then each (blanks, text) row as one line ended by an LF."""
    return "\n" + "".join(" " * blanks + text + "\n" for blanks, text in rows)


# Written out line by line (leading blanks, text) so that a fault in the
# fragment files cannot hide behind a copy of themselves.
FRAGMENTS = {
    "code1": _fragment([(44, '<option value="Varnel">Varnel</option>')]),
    "code2": _fragment([
        (36, '<div id="varnel_mode_container" class="hidden">'),
        (40, '<select id="varnel_mode" name="varnel_mode" >'),
        (44, '<option value="" disabled selected>Select an even bet option:</option>'),
        (44, '<option value="red">Varnel on Red</option>'),
        (44, '<option value="black">Varnel on Black</option>'),
        (44, '<option value="low">Varnel on 1-18</option>'),
        (44, '<option value="high">Varnel on 19-36</option>'),
        (44, '<option value="even">Varnel on Even</option>'),
        (44, '<option value="odd">Varnel on Odd</option>'),
        (44, '<option value="ftw color">F.T.W Color</option>'),
        (44, '<option value="ftw parity">F.T.W Parity</option>'),
        (44, '<option value="ftw range">F.T.W Range</option>'),
        (40, '</select>'),
        (36, '</div>'),
        (0, ''),
        (36, '<div id="varnel_progression_container" class="hidden">'),
        (40, '<div class="input-row">'),
        (42, '<input type="text" id="varnel_progression" name="varnel_progression" '
             'placeholder="Enter progressions (e.g. 2,4,6)">'),
        (40, '</div>    '),
        (36, ''),
    ]),
    "code3": _fragment([(0, 'toggleVarnelOptions();')]),
    "code4": _fragment([
        (0, 'function toggleVarnelOptions() {'),
        (4, "var strategyDropdown = document.getElementById('option_menu_strategy');"),
        (4, "var VarnelOptions = document.getElementById('varnel_mode_container');"),
        (4, "var VarnelSelect = document.getElementById('varnel_mode');"),
        (4, "var varnelProgContainer = document.getElementById('varnel_progression_container');"),
        (4, ''),
        (4, "strategyDropdown.addEventListener('change', function() {"),
        (8, "if (this.value === 'Varnel') {"),
        (12, "VarnelOptions.classList.remove('hidden');"),
        (12, "VarnelSelect.setAttribute('required', 'required');"),
        (12, "varnelProgContainer.classList.remove('hidden');"),
        (8, "} else {"),
        (12, "VarnelOptions.classList.add('hidden');"),
        (12, "VarnelSelect.removeAttribute('required');"),
        (12, "varnelProgContainer.classList.add('hidden');"),
    ]),
}

ANCHORS = [
    '<option value="Sorvane">Sorvane</option> ',
    " " * 40 + '<input type="number" id="quillorn_center_input" name="quillorn_center" '
               'placeholder="quillorn" min="1" max="36">',
    "toggleBrendleOptions();",
    'quillornInput.value = "";',
]


def module_file():
    """The built installer module (its name carries the interpreter's suffix)."""
    found = glob.glob(os.path.join(MODULE_DIR, "Add_strategy_Varnel.*"))
    if len(found) != 1:
        raise RuntimeError(f"expected one built Add_strategy_Varnel in {MODULE_DIR!r}, found {found}")
    return found[0]


def copy_host_page(folder):
    for name in PAGE_FILES:
        shutil.copy(os.path.join(HOST_PAGE, name), os.path.join(folder, name))


PAGE_FILES = ("index.html", "scripts.js")


def read_bytes(folder):
    """The bytes of the page files in `folder`, by name, and the names of
    all its entries (so that a stray file shows)."""
    result = {"entries": sorted(os.listdir(folder))}
    for name in PAGE_FILES:
        if os.path.exists(os.path.join(folder, name)):
            with open(os.path.join(folder, name), "rb") as f:
                result[name] = f.read()
    return result


def import_with_bundle(bundle, code="", path=(MODULE_DIR,)):
    """Imports the installer in a fresh interpreter whose sys._MEIPASS is `bundle`."""
    return run_fresh(f"""
import sys
sys._MEIPASS = {bundle!r}
import Add_strategy_Varnel
{code}
""", path=path)


def patch_sample_page(folder):
    """Copies the sample host page into `folder` and lets the installer patch it.
    Returns what the import printed; raises if the import failed."""
    copy_host_page(folder)
    result = import_with_bundle(folder)
    if result.returncode != 0:
        raise RuntimeError(f"importing the installer failed:\n{result.stderr}")
    return result.stdout


def import_in_this_process():
    """Imports the installer here, with its page folder an empty temporary one:
    the install run then only prints its four missing-file lines."""
    if "Add_strategy_Varnel" in sys.modules:
        return sys.modules["Add_strategy_Varnel"]
    with tempfile.TemporaryDirectory() as empty:
        sys._MEIPASS = empty
        try:
            with contextlib.redirect_stdout(io.StringIO()):
                import Add_strategy_Varnel
        finally:
            del sys._MEIPASS
    return Add_strategy_Varnel


CAP_DAC_OVERRIDE = 1
PR_CAPBSET_DROP = 24


def without_dac_override():
    """For a child run as root, before exec: it loses the right to write where
    the permission bits forbid it, so a read-only folder is read-only for it."""
    import ctypes
    libc = ctypes.CDLL(None, use_errno=True)
    if libc.prctl(PR_CAPBSET_DROP, CAP_DAC_OVERRIDE, 0, 0, 0) != 0:
        raise OSError(ctypes.get_errno(), "prctl(PR_CAPBSET_DROP)")
