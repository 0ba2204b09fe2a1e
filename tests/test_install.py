"""`cmake --install` of this build into a fresh folder lays out exactly the modules
the README says the install step puts into the host's folder, each with this
platform's extension suffix, and nothing else."""
import os
import subprocess
import sysconfig
import tempfile
import unittest

from helpers import readme_installed_modules

BUILD = os.environ.get("VARNEL_BINARY_DIR", "")
CMAKE = os.environ.get("VARNEL_CMAKE", "cmake")


class InstallLayout(unittest.TestCase):
    def test_install_lays_out_the_modules_the_readme_names(self):
        self.assertTrue(BUILD, "run through CTest: VARNEL_BINARY_DIR names the build folder")
        suffix = sysconfig.get_config_var("EXT_SUFFIX")
        expected = sorted(name.split(".")[0] + suffix for name in readme_installed_modules())
        self.assertEqual(len(expected), 3, expected)
        with tempfile.TemporaryDirectory() as prefix:
            installed = subprocess.run([CMAKE, "--install", BUILD, "--prefix", prefix],
                                       capture_output=True, text=True, timeout=300)
            self.assertEqual(installed.returncode, 0, installed.stdout + installed.stderr)
            self.assertEqual(sorted(os.listdir(prefix)), expected)


if __name__ == "__main__":
    unittest.main()
