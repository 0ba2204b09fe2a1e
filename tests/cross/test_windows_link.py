"""The three modules built for 64-bit Windows by the project's own CMake build,
cross-compiled with mingw-w64 as .pyd files and linked against an import
library of python312.dll made from what the interpreter's headers declare as
exported. A module that uses a symbol the DLL does not export, or needs a
library the link cannot find, fails here instead of on the user's machine.
The install step then lays out the files the README names."""
import os
import re
import subprocess
import sys
import tempfile
import unittest

import windows_python
from helpers import readme_installed_modules

HERE = os.path.dirname(os.path.abspath(__file__))
PROJECT = os.path.dirname(os.path.dirname(HERE))
COMPILER = "x86_64-w64-mingw32-g++-posix"
OBJDUMP = "x86_64-w64-mingw32-objdump"
CMAKE = os.environ.get("VARNEL_CMAKE", "cmake")
TARGETS = ("Varnel", "Add_strategy_Varnel", "varnel_lab")
WINDOWS_TAG = ".cp{}{}-win_amd64.pyd".format(*sys.version_info[:2])
# What every Windows machine carries; the host ships nothing else beside a module.
SYSTEM_DLLS = {"kernel32.dll", "msvcrt.dll", "ucrtbase.dll", "user32.dll", "advapi32.dll"}


def run(command, **options):
    return subprocess.run(command, capture_output=True, text=True, timeout=1500, **options)


def tail(result, lines=60):
    return "\n".join((result.stdout + result.stderr).splitlines()[-lines:])


def dump(path):
    """What objdump says of a module's file format, imports and exports."""
    headers = run([OBJDUMP, "-f", "-p", path])
    assert headers.returncode == 0, headers.stderr
    return headers.stdout


class WindowsLink(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work_dir = windows_python.cross_work_dir(COMPILER)
        cls.include = windows_python.header_tree(cls.work_dir)
        cls.library = windows_python.import_library(cls.include, cls.work_dir)

    def test_the_modules_link_and_install_as_the_readme_says(self):
        build = os.path.join(self.work_dir, "build")
        configure = run([CMAKE, "-S", PROJECT, "-B", build, "-DBUILD_TESTING=OFF",
                         f"-DCMAKE_TOOLCHAIN_FILE={os.path.join(HERE, 'mingw_w64.cmake')}",
                         f"-DPython_EXECUTABLE={sys.executable}", f"-DPython_INCLUDE_DIR={self.include}",
                         f"-DPython_LIBRARY={self.library}"])
        self.assertEqual(configure.returncode, 0, tail(configure))
        built = run([CMAKE, "--build", build, "-j2", "--target", *TARGETS])
        self.assertEqual(built.returncode, 0, tail(built))

        with tempfile.TemporaryDirectory() as prefix:
            installed = run([CMAKE, "--install", build, "--prefix", prefix])
            self.assertEqual(installed.returncode, 0, tail(installed))
            named = readme_installed_modules()
            self.assertEqual(sorted(os.listdir(prefix)),
                             sorted(name.split(".")[0] + WINDOWS_TAG for name in named))
            self.assertTrue(all(name.endswith(WINDOWS_TAG) for name in named if "." in name), named)
            for target in TARGETS:
                with self.subTest(target):
                    self.assert_windows_module(os.path.join(prefix, target + WINDOWS_TAG), target)

    def assert_windows_module(self, path, name):
        """A 64-bit DLL that exports only its init function and imports the
        interpreter's DLL and the system's, no compiler runtime."""
        shown = dump(path)
        self.assertIn("file format pei-x86-64", shown)
        exports = shown.split("[Ordinal/Name Pointer] Table", 1)[1].split("\n\n", 1)[0]
        self.assertEqual([line.split()[-1] for line in exports.strip().splitlines()], [f"PyInit_{name}"])
        dlls = {line.split(":", 1)[1].strip().lower() for line in shown.splitlines() if "DLL Name:" in line}
        self.assertIn(windows_python.DLL, dlls)
        self.assertLessEqual(dlls - {windows_python.DLL}, SYSTEM_DLLS)
        # GCC for Windows puts 32-byte vectors in stack slots it does not align:
        # an aligned move of one faults there, so none may be left.
        code = run([OBJDUMP, "-d", "--no-show-raw-insn", path])
        self.assertEqual(code.returncode, 0, code.stderr)
        aligned = [line for line in code.stdout.splitlines()
                   if re.search(r"\svmov(apd|aps|dqa\w*)\s.*%[yz]mm", line)]
        self.assertEqual(aligned, [], "aligned moves of 32-byte vectors")

    def test_a_symbol_the_dll_does_not_export_fails_the_link(self):
        output = os.path.join(self.work_dir, "calls_internal.pyd")
        linked = run([COMPILER, "-std=c++20", "-shared", "-static", "-I", self.include,
                      os.path.join(HERE, "calls_internal.cpp"), self.library, "-o", output])
        self.assertNotEqual(linked.returncode, 0, "an unexported function linked")
        self.assertIn("undefined reference to `_PyDict_FromKeys'", linked.stderr)
        self.assertNotIn("PyModule_Create2", linked.stderr)


if __name__ == "__main__":
    unittest.main()
