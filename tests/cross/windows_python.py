"""The interpreter as a 64-bit Windows build of it presents itself to a module:
its headers with a Windows configuration, and an import library of
python312.dll that exports exactly what the headers declare as exported
(PyAPI_FUNC, PyAPI_DATA), made with mingw-w64's dlltool."""
import glob
import os
import re
import shutil
import subprocess
import sysconfig
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
DLL = "python{}{}.dll".format(*sysconfig.get_python_version().split("."))
DLLTOOL = "x86_64-w64-mingw32-dlltool"

COMPILER = "x86_64-w64-mingw32-gcc-posix"
ATTRIBUTE = re.compile(r"__attribute__\s*\(\((?:[^()]|\((?:[^()]|\([^()]*\))*\))*\)\)")
IMPORTED = re.compile(r"__attribute__\s*\(\(\s*dllimport\s*\)\)([^;]*);")
LINE_MARKER = re.compile(r'^# \d+ "(.*)"')
COMMENT = re.compile(r"/\*.*?\*/|//[^\n]*", re.S)
DIRECTIVE = re.compile(r"^[ \t]*#(?:[^\n]*\\\n)*[^\n]*", re.M)
# The type may hold one level of parentheses; the declarator runs to the semicolon.
MARKED = re.compile(r"\bPyAPI_(?:FUNC|DATA)\s*\((?:[^()]|\([^()]*\))*\)([^;]*);")
POINTER_VARIABLE = re.compile(r"[\s\w*]*?\(\s*\*\s*(\w+)\s*\)")
FUNCTION = re.compile(r"(\w+)\s*\(")
IDENTIFIER = re.compile(r"\w+")


def cross_work_dir(compiler):
    """The work folder CTest names for a Windows check. The check skips when the
    setup step could not install the compiler."""
    if shutil.which(compiler) is None:
        raise unittest.SkipTest(f"no {compiler}, and the setup step windows_setup "
                                "could not install it (package g++-mingw-w64-x86-64)")
    work_dir = os.environ.get("VARNEL_CROSS_WORK_DIR", "")
    if not work_dir:
        raise RuntimeError("run through CTest: VARNEL_CROSS_WORK_DIR names the work folder")
    os.makedirs(work_dir, exist_ok=True)
    return work_dir


def header_tree(work_dir):
    """A copy of the interpreter's include folder with our pyconfig.h in place of
    its own. A copy, not links: g++ resolves a link to a system header to its
    target when that path is shorter, and would then find the Linux pyconfig.h
    beside it. Times are kept, so a rebuild compiles only what changed."""
    tree = os.path.join(work_dir, "include")
    shutil.rmtree(tree, ignore_errors=True)
    shutil.copytree(sysconfig.get_paths()["include"], tree, ignore=shutil.ignore_patterns("pyconfig.h"))
    shutil.copy2(os.path.join(HERE, "pyconfig.h"), os.path.join(tree, "pyconfig.h"))
    return tree


def declared(declaration):
    """(name, is_data) of one declaration, from after its export mark to before
    its semicolon. A pointer to a function is data; a function declared with
    PyAPI_DATA, as a few are, is still code."""
    declaration = ATTRIBUTE.sub(" ", declaration)
    pointer = POINTER_VARIABLE.match(declaration)
    if pointer:
        return pointer.group(1), True
    function = FUNCTION.search(declaration)
    if function:
        return function.group(1), False
    return IDENTIFIER.findall(declaration.split("[")[0])[-1], True


def public_exports(tree):
    """What Python.h declares for import from the DLL, read after the Windows
    configuration has chosen among the headers' conditions."""
    result = subprocess.run([COMPILER, "-E", "-x", "c", "-I", tree, "-"], input="#include <Python.h>\n",
                            capture_output=True, text=True, check=True)
    own, in_tree = [], False
    for line in result.stdout.splitlines():
        marker = LINE_MARKER.match(line)
        if marker:
            in_tree = marker.group(1).startswith(tree + os.sep)
        elif in_tree:
            own.append(line)
    return [declared(match.group(1)) for match in IMPORTED.finditer("\n".join(own))]


def internal_exports(tree):
    """What the core's internal headers mark as exported; they are read only
    by the core's own build, which exports every marked name."""
    found = []
    for header in sorted(glob.glob(os.path.join(tree, "internal", "*.h"))):
        with open(header, encoding="utf-8") as text:
            plain = DIRECTIVE.sub("", COMMENT.sub(" ", text.read()))
        found += [declared(match.group(1)) for match in MARKED.finditer(plain)]
    return found


def module_definition(tree):
    """The .def text of the DLL."""
    exports = dict(public_exports(tree) + internal_exports(tree))
    lines = [f"LIBRARY {DLL}", "EXPORTS"]
    lines += [f"    {name} DATA" if data else f"    {name}" for name, data in sorted(exports.items())]
    return "\n".join(lines) + "\n"


def import_library(tree, work_dir):
    """Writes the .def file and the import library made from it; returns the library."""
    definition = os.path.join(work_dir, DLL.replace(".dll", ".def"))
    library = os.path.join(work_dir, f"lib{DLL}.a")
    with open(definition, "w", encoding="utf-8") as out:
        out.write(module_definition(tree))
    subprocess.run([DLLTOOL, "--input-def", definition, "--dllname", DLL,
                    "--output-lib", library], check=True, capture_output=True, text=True)
    return library
