"""Every C++ source of the modules read by the 64-bit Windows compiler of
mingw-w64, syntax only: code that the Windows build's compilers accept, found
on a Linux machine. The sources are found when the test runs, so new files are
checked without being listed. Python.h comes from the interpreter's own
headers, with a Windows configuration header in place of its Linux one."""
import concurrent.futures
import glob
import os
import shutil
import subprocess
import unittest

from windows_python import cross_work_dir, header_tree

HERE = os.path.dirname(os.path.abspath(__file__))
PROJECT = os.path.dirname(os.path.dirname(HERE))
# Debian's mingw-w64 g++ comes in two thread models; in g++ 12 only the posix
# one has std::thread, which the Windows build's compilers all have.
COMPILERS = ("x86_64-w64-mingw32-g++-posix", "x86_64-w64-mingw32-g++")
COMPILER = next((c for c in COMPILERS if shutil.which(c)), COMPILERS[-1])
SOURCE_FOLDERS = ("strategy", "installer", "analysis")
GENERATED = os.environ.get("VARNEL_INSTALLER_GENERATED", "")
SENDER = os.environ.get("VARNEL_SENDER_ADDRESS", "sender@example.invalid")


def sources():
    found = []
    for folder in SOURCE_FOLDERS:
        found += glob.glob(os.path.join(PROJECT, folder, "**", "*.cpp"), recursive=True)
    return sorted(found)


class WindowsSyntax(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        work_dir = cross_work_dir(COMPILER)
        if not GENERATED:
            raise RuntimeError("run through CTest: VARNEL_INSTALLER_GENERATED names the build's folder")
        header = os.path.join(GENERATED, "installer", "fragments_data.hpp")
        if not os.path.isfile(header):
            raise RuntimeError(f"{header} is made by the build: build the modules first")
        cls.include = header_tree(work_dir)

    def compile(self, source):
        command = [COMPILER, "-std=c++20", "-fsyntax-only", "-I", self.include, "-I", PROJECT,
                   "-I", GENERATED, f'-DVARNEL_SENDER_ADDRESS="{SENDER}"', source]
        return subprocess.run(command, capture_output=True, text=True, timeout=300)

    def test_every_source_compiles_for_windows(self):
        found = sources()
        self.assertTrue(any(path.endswith(os.path.join("installer", "module.cpp")) for path in found))
        with concurrent.futures.ThreadPoolExecutor(os.cpu_count() or 2) as pool:
            results = list(pool.map(self.compile, found))
        for source, result in zip(found, results):
            with self.subTest(os.path.relpath(source, PROJECT)):
                self.assertEqual(result.returncode, 0, result.stderr)


if __name__ == "__main__":
    unittest.main()
