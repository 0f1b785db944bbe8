"""The set-up scripts: scripts/demo and scripts/test configure build/ the same way, so that running
one after the other reuses the first one's build instead of rebuilding everything."""

import os
import shutil
import stat
import subprocess
import tempfile
import unittest
from pathlib import Path

import harness

ROOT = Path(__file__).resolve().parent.parent.parent

# Records every cmake call; a build stops the calling script (nothing is really built).
FAKE_CMAKE = """#!/bin/sh
printf '%s\\n' "$*" >> "$CMAKE_CALLS"
case "$1" in --build) exit 3 ;; esac
for arg in "$@"; do
  if [ "$previous" = "-B" ]; then mkdir -p "$arg" && touch "$arg/CMakeCache.txt"; fi
  previous=$arg
done
"""


class BuildConfiguration(unittest.TestCase):
    def setUp(self):
        self.dir = Path(tempfile.mkdtemp(prefix="skinprofit-scripts-"))
        self.addCleanup(shutil.rmtree, self.dir, ignore_errors=True)
        self.root = self.dir / "checkout"
        shutil.copytree(ROOT / "scripts", self.root / "scripts")
        shutil.copy(ROOT / "config.example.txt", self.root / "config.example.txt")
        (self.root / "scripts" / "install-deps").write_text("#!/bin/sh\nexit 0\n")
        tools = self.dir / "tools"
        tools.mkdir()
        (tools / "cmake").write_text(FAKE_CMAKE)
        for script in [tools / "cmake", self.root / "scripts" / "install-deps"]:
            script.chmod(script.stat().st_mode | stat.S_IXUSR)
        self.calls = self.dir / "cmake-calls"
        self.env = {**os.environ, "PATH": f"{tools}:{os.environ['PATH']}", "CMAKE_CALLS": str(self.calls),
                    "TMPDIR": str(self.dir)}

    def configure_calls(self, script):
        """The cmake configure calls for build/ that `script` makes before it builds."""
        self.calls.write_text("")
        subprocess.run([str(self.root / "scripts" / script)], env=self.env, stdin=subprocess.DEVNULL,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=60)
        lines = self.calls.read_text().splitlines()
        self.assertTrue(any(line.startswith("--build") for line in lines), lines)
        return [line for line in lines if f"-B {self.root}/build" in line and not line.startswith("--build")]

    def test_demo_then_test_share_the_configuration_of_build(self):
        demo = self.configure_calls("demo")
        test = self.configure_calls("test")
        self.assertTrue(demo, "scripts/demo configures build/ on a fresh checkout")
        # scripts/test either leaves build/ as scripts/demo configured it or configures it alike.
        self.assertLessEqual(set(test), set(demo), f"demo: {demo}\ntest: {test}")

    def test_test_then_demo_share_the_configuration_of_build(self):
        test = self.configure_calls("test")
        demo = self.configure_calls("demo")
        self.assertTrue(test)
        self.assertLessEqual(set(demo), set(test), f"test: {test}\ndemo: {demo}")


if __name__ == "__main__":
    harness.main()
