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


class Demo(unittest.TestCase):
    """scripts/demo without a terminal (stdin from /dev/null, output to a pipe), in a copy of the
    checkout whose build step does nothing and whose build/skinprofit is the binary under test; the
    pauses are made instant by the sleep shim, which only the tool gets."""

    def test_runs_the_tool_on_a_pseudo_terminal_and_ends_with_the_workbook_and_its_rows(self):
        shim = os.environ.get("SKINPROFIT_SLEEP_SHIM")
        if not shim:
            self.skipTest("needs the sleep shim (run through ctest)")
        base = Path(tempfile.mkdtemp(prefix="skinprofit-demo-test-"))
        self.addCleanup(shutil.rmtree, base, ignore_errors=True)
        root = base / "checkout"
        shutil.copytree(ROOT / "scripts", root / "scripts")
        shutil.copy(ROOT / "config.example.txt", root / "config.example.txt")
        (root / "tests" / "e2e").mkdir(parents=True)
        shutil.copy(ROOT / "tests" / "e2e" / "standin.py", root / "tests" / "e2e" / "standin.py")
        (root / "scripts" / "build").write_text("#!/bin/sh\nexit 0\n")
        (root / "build").mkdir()
        shutil.copy2(harness.binary(), root / "build" / "skinprofit")
        sleeps = base / "sleeps.txt"
        env = {k: v for k, v in os.environ.items() if not k.startswith("SKINPROFIT_") and k != "LD_PRELOAD"}
        env.update({"TMPDIR": str(base), "SKINPROFIT_DEMO_PRELOAD": shim, "SKINPROFIT_SLEEP_LOG": str(sleeps),
                    "LANG": "C.UTF-8"})
        if harness.SANITIZED:  # the shim is loaded before the sanitizer runtime; fine for what it does
            env["ASAN_OPTIONS"] = ":".join(filter(None, [env.get("ASAN_OPTIONS"), "verify_asan_link_order=0"]))
        proc = subprocess.run([str(root / "scripts" / "demo")], stdin=subprocess.DEVNULL, capture_output=True,
                              env=env, timeout=300)
        out = proc.stdout.decode("utf-8")
        self.assertEqual(proc.returncode, 0, out + proc.stderr.decode("utf-8", "replace"))
        lines = out.splitlines()

        # What the user is about to see, then the tool's own output, its exit prompt answered.
        self.assertIn("不会向真实网站发送任何请求", lines[0] + lines[1])
        self.assertIn("nothing is sent to the real sites", lines[2] + lines[3])
        self.assertIn("104", lines[1])
        version = (ROOT / "VERSION").read_text().strip()
        self.assertIn(f"skinprofit {version} — Steam 购入 / BUFF 出售 利润报表", lines)
        self.assertIn("steam历史总记录数是115条 总金额$1694.94", lines)
        self.assertIn(harness.PROMPT, lines)
        self.assertEqual(sum(line.startswith("第104个饰品") for line in lines), 2)
        # Every pause was the configured 3 s: 4 goods pages, 9 sell orders, 1 between history pages.
        self.assertEqual([line.split()[0] for line in sleeps.read_text().splitlines()], ["3.000000000"] * 14)

        # The end: the rows of the workbook, then its full path.
        prefix = "利润报表 / the workbook: "
        self.assertTrue(lines[-1].startswith(prefix), lines[-3:])
        workbook = Path(lines[-1][len(prefix):])
        self.assertTrue(workbook.is_absolute())
        self.assertTrue(workbook.is_file(), workbook)
        self.assertEqual(lines[-2], "(104 行 / rows)")
        table = lines[lines.index("利润报表的内容 / the rows of the workbook:") + 1:-2]
        self.assertEqual(table[0].split(), ["资产ID", "名称", "磨损度", "购入(元)", "BUFF(元)", "纯利润(元)", "利润率(%)",
                                            "备注"])
        self.assertEqual(len(table), 1 + 104)
        rows = {line.split()[0]: line for line in table[1:]}
        self.assertEqual(rows["27349866022"].split()[-5:], ["0.2311203157901764", "100.75", "86.80", "-13.46",
                                                            "-13.36"])
        self.assertEqual(rows["27349866055"].split()[-5:], ["0.00", "7350.00", "0.00", "0.00", "获取不到购买成本价"])


if __name__ == "__main__":
    harness.main()
