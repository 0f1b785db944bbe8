"""The Windows executable under wine, against the same stand-in sites as the Linux end-to-end tests.

Each scenario runs skinprofit.exe under wine on a pseudo-terminal (wine then gives it a console)
and, where the two should agree, the Linux build on the same data through the end-to-end harness:
the console lines, both cache files byte for byte and the workbook's cell values must be the same.

Wine's console paints each character between cursor sequences; `console_text` takes them out.
It passes the window's title on to the terminal as an OSC sequence, which shows the program's
progress titles in the raw output.
The Windows build cannot take the sleep shim, so the data set is small: its run makes only a few
paced requests, each after the shortest pause the configuration allows.

Environment (set by scripts/test-windows): SKINPROFIT_EXE (the .exe), SKINPROFIT_BIN and
SKINPROFIT_SLEEP_SHIM (the Linux build, as for the end-to-end tests), WINEPREFIX (a prefix of its
own), SKINPROFIT_WINE (the wine launcher).
"""

from __future__ import annotations

import fcntl
import getpass
import os
import re
import select
import shutil
import struct
import subprocess
import sys
import tempfile
import termios
import time
import unittest
from dataclasses import dataclass
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "e2e"))

import harness  # noqa: E402
from harness import PROMPT, Workspace  # noqa: E402
from run_model import model_run  # noqa: E402
from standin import DataSet, Reply, StandIns, buff_error, demo_data  # noqa: E402
from test_report import EXPORT_LINE, read_cells  # noqa: E402

RATE = 7.1
ENV = {"TZ": "CST-8"}  # both runtimes read this form: eight hours ahead of UTC
CSI = re.compile(r"\x1b\[([0-9;?]*)([@-~])")
OSC = re.compile(r"\x1b\][^\x07\x1b]*(?:\x07|\x1b\\)")
REPORT_NAME = re.compile(r"\d{4}-\d\d-\d\d \d\d-\d\d-\d\d\.xlsx")


def console_text(raw: bytes) -> str:
    """What wine's console showed as plain text: cursor moves right become blanks, other control
    sequences go, line ends become "\n"."""
    text = OSC.sub("", raw.decode("utf-8", "replace"))
    text = CSI.sub(lambda m: " " * int(m.group(1) or 1) if m.group(2) == "C" else "", text)
    text = re.sub(r"\r*\n", "\n", text).replace("\r", "\n")
    return "\n".join(line.rstrip() for line in text.split("\n"))


def small_data() -> DataSet:
    """A few items of the demo account over two goods: a wear from the float service, an item
    without a purchase, one ignored by its remark, one in a band without listings."""
    demo = demo_data()
    keep = {"27349866011", "27349866022", "27349866044", "27349866077", "27349866088"}
    data = DataSet()
    data.buff_login, data.steam_login = demo.buff_login, demo.steam_login
    data.goods = {g: demo.goods[g] for g in (33815, 42101)}
    data.inventory = [e for e in demo.inventory if e["assetid"] in keep]
    # The kept items' purchases but one, and those of items sold long ago.
    data.purchases = [(k, m) for k, m in demo.purchases if m["asset"]["new_id"] in keep - {"27349866077"}
                      or m["asset"]["new_id"].startswith("26")]
    data.floats = {k: v for k, v in demo.floats.items() if "27349866022" in k}
    return data


@dataclass
class WineResult:
    code: int
    console: str  # console_text of what the terminal showed
    stderr: str
    crash: str
    prompted: bool
    raw: bytes = b""  # what the terminal got, control sequences and all

    @property
    def before_prompt(self) -> str:
        return self.console.split(PROMPT, 1)[0]


class WineWorkspace(Workspace):
    """A Workspace whose bin/ holds skinprofit.exe, run under wine; `folders` renames bin/ and work/."""

    def __init__(self, test: unittest.TestCase, folders: tuple[str, str] | None = None):
        super().__init__(test, name="wine")
        if folders is not None:
            self.bin = self.bin.rename(self.root / folders[0])
            self.work = self.work.rename(self.root / folders[1])
        self.exe_windows = self.bin / "skinprofit.exe"
        shutil.copy2(os.environ["SKINPROFIT_EXE"], self.exe_windows)

    def wine_environment(self, env: dict) -> dict:
        result = self.environment(env, sleep_shim=False)
        result.pop("LD_PRELOAD", None)
        for name in ("WINEPREFIX", "WINEDEBUG", "WINEDLLOVERRIDES"):
            if name in os.environ:
                result[name] = os.environ[name]
        result.setdefault("WINEDEBUG", "-all")
        return result

    def run_wine(self, env: dict, answer: str | None = harness.ENTER, stdin_null: bool = False,
                 through_cmd: bool = False, timeout: float = 180) -> WineResult:
        """Runs the .exe on a terminal of its own (alone on its console, as after a double-click), or
        through `cmd /c` (sharing the console with cmd, as from a command prompt)."""
        command = [os.environ.get("SKINPROFIT_WINE", "wine"), str(self.exe_windows)]
        if through_cmd:
            command[1:] = ["cmd", "/c", windows_path(self.exe_windows)]
        environment = self.wine_environment(env)
        if stdin_null:
            proc = subprocess.run(command, cwd=self.work, env=environment, stdin=subprocess.DEVNULL,
                                  capture_output=True, timeout=timeout)
            return WineResult(proc.returncode, console_text(proc.stdout), proc.stderr.decode("utf-8", "replace"),
                              self.crash_text(), False)
        master, slave = os.openpty()
        # Wide enough that wine's console wraps no line of the program.
        fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 50, 1000, 0, 0))
        stderr_path = self.root / "wine-stderr.txt"
        try:
            with open(stderr_path, "wb") as stderr:
                proc = subprocess.Popen(command, cwd=self.work, env=environment, stdin=slave, stdout=slave,
                                        stderr=stderr, start_new_session=True)
            output = bytearray()
            answered = False
            deadline = time.monotonic() + timeout
            while True:
                if time.monotonic() > deadline:
                    raise AssertionError("skinprofit.exe did not end in time; console so far:\n"
                                         + console_text(bytes(output)))
                ready, _, _ = select.select([master], [], [], 0.05)
                if ready:
                    output.extend(os.read(master, 65536))
                elif proc.poll() is not None:
                    break  # ended, and nothing more to read
                # Wine reads the console key by key once it has taken the terminal out of line mode
                # (carriage returns no longer turned into line feeds); Enter is then a carriage
                # return. Typed earlier, the line discipline would hand it over as Ctrl+J.
                if (not answered and answer is not None and PROMPT in console_text(bytes(output))
                        and not termios.tcgetattr(slave)[0] & termios.ICRNL):
                    answered = True
                    os.write(master, answer.encode("utf-8"))
            code = proc.wait()
        finally:
            os.close(master)
            os.close(slave)
            if proc.poll() is None:
                proc.kill()
                proc.wait()
        text = console_text(bytes(output))
        return WineResult(code, text, stderr_path.read_text("utf-8", "replace"), self.crash_text(), PROMPT in text,
                          bytes(output))

    def crash_text(self) -> str:
        crash = self.work / "crash.log"
        return crash.read_text("utf-8", "replace") if crash.is_file() else ""


def windows_path(path: Path) -> str:
    """How a Windows program names a Linux path (wine's drive Z:)."""
    return "Z:" + str(path.resolve()).replace("/", "\\")


def lines_before_prompt(text: str) -> list:
    """Console lines before the prompt, the report's time stamp taken out."""
    return [REPORT_NAME.sub("<time>.xlsx", line) for line in text.split(PROMPT, 1)[0].splitlines() if line]


def cell_values(path: Path) -> list:
    return read_cells("openpyxl", path)["rows"]


def workbooks(ws: Workspace) -> list:
    return sorted(p for p in ws.work.iterdir() if p.suffix == ".xlsx")


class WineRuns(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.sites = StandIns(data=small_data())

    @classmethod
    def tearDownClass(cls):
        cls.sites.close()

    def setUp(self):
        for site in self.sites.sites:
            site.routes.clear()
            site.clear()

    def pair(self, config: dict | None = None, cookies: bool = True):
        """A Linux workspace and a wine workspace, prepared alike."""
        spaces = Workspace(self, name="linux"), WineWorkspace(self)
        for ws in spaces:
            if config is not None:
                ws.write_config(**config)
            if cookies:
                self.sites.cookie_files(ws.work)
        return spaces

    def test_complete_run_matches_the_linux_build(self):
        pauses = model_run(self.sites.data).pauses()
        self.assertLessEqual(len(pauses), 6)  # the wine run really waits before each
        linux, wine = self.pair({"exchangeRate": RATE, "interval": 3, "httpProxy": 0})
        env = {**self.sites.env(), **ENV}
        expected = linux.run(env=env)
        self.assertEqual(expected.code, 0)
        # An interrupted report's leftover (no process has an odd pid on Windows) and a file whose
        # name only looks alike.
        interrupted, other = "2023-05-18 09-00-00.xlsx.tmp-999999-1", "report.xlsx.tmp-999999-1"
        for name in (interrupted, other):
            wine.write(name, "half a save")
        got = wine.run_wine(env)
        self.assertEqual(got.code, 0, got.console)
        self.assertTrue(got.prompted)

        self.assertEqual(lines_before_prompt(got.console), lines_before_prompt(expected.console))
        self.assertIn("buff账号信息 昵称: 测试用户 手机号: 138****0000", got.console)
        self.assertTrue(lines_before_prompt(got.console)[-1].startswith(EXPORT_LINE))
        for name in ("cache.db", "cache_asset.db"):
            self.assertEqual(wine.read(name), linux.read(name), name)
        [linux_book], [wine_book] = workbooks(linux), workbooks(wine)
        self.assertEqual(cell_values(wine_book), cell_values(linux_book))
        self.assertFalse(wine.path(interrupted).exists())
        self.assertTrue(wine.path(other).exists())

        # The log lands beside the .exe, named after it; crash.log in the working directory, empty.
        log = (wine.bin / "skinprofit.exe.log").read_text("utf-8").splitlines()
        self.assertEqual([line.count('"message"') for line in log], [1] * len(log))
        self.assertIn('"message":"get raw"', "\n".join(log))
        self.assertEqual(got.crash, "")

        # The progress in the window's title (wine's console passes each title on to the terminal),
        # and the title of before the run (empty in wine's console) back before the exit prompt.
        titles = [(m.group(1).decode("utf-8"), m.start())
                  for m in re.finditer(rb"\x1b\]0;([^\x07]*)\x07", got.raw)]
        left = re.compile(r" · 约剩 \d+:\d\d:\d\d$")
        self.assertEqual([left.sub("", title) for title, _ in titles],
                         [f"skinprofit · 库存 第 {n}/5 件" for n in range(1, 6)]
                         + ["skinprofit · Steam 购买记录 第 1/1 页", ""])
        self.assertEqual([bool(left.search(title)) for title, _ in titles[:5]], [False] + [True] * 4)
        self.assertNotIn(PROMPT, console_text(got.raw[:titles[-1][1]]))

    def test_configuration_error_from_a_command_prompt_ends_at_once(self):
        linux, wine = self.pair(config=None)
        got = wine.run_wine(self.sites.env(), answer=None, through_cmd=True)
        self.assertEqual(got.code, 1)
        self.assertFalse(got.prompted)
        # The working directory as Windows names it, with its separators doubled by the quoting.
        directory = windows_path(wine.work).replace("\\", "\\\\")
        self.assertIn(f'解析配置文件出错: Config File "config.txt" Not Found in "[{directory}]"', got.console)
        expected = linux.run(env=self.sites.env(), answer=None)
        self.assertEqual(expected.code, 1)

    def test_configuration_error_alone_on_the_console_waits_for_enter(self):
        # A double-click: the window would close with the process before the message is read.
        (wine,) = (WineWorkspace(self),)
        got = wine.run_wine(self.sites.env(), answer="abc\r")
        self.assertEqual((got.code, got.prompted), (1, True))
        self.assertIn('解析配置文件出错: Config File "config.txt" Not Found', got.before_prompt)

    def test_folders_with_chinese_names(self):
        # Paths reach the program in UTF-16 and its messages and file names in UTF-8.
        wine = WineWorkspace(self, folders=("程序", "工作 目录"))
        got = wine.run_wine(self.sites.env())
        self.assertEqual((got.code, got.prompted), (1, True))
        directory = windows_path(wine.work).replace("\\", "\\\\")
        self.assertIn(f'Not Found in "[{directory}]"', got.console)
        self.assertTrue(directory.endswith("工作 目录"))
        log = (wine.bin / "skinprofit.exe.log").read_text("utf-8")
        self.assertIn("工作 目录", log)
        self.assertTrue((wine.work / "crash.log").exists())

    def test_log_that_cannot_be_opened_beside_the_exe_goes_to_the_working_directory(self):
        # Folders in the log's places make the opens fail (wine under root ignores permissions).
        (wine,) = (WineWorkspace(self),)
        (wine.bin / "skinprofit.exe.log").mkdir()
        got = wine.run_wine(self.sites.env(), through_cmd=True, answer=None)
        self.assertEqual((got.code, got.prompted), (1, False))
        self.assertIn("read config.txt error", (wine.work / "skinprofit.exe.log").read_text("utf-8"))

        # Neither place: exit code 2 after the wait, the paths written with the system's separator.
        (wine.work / "skinprofit.exe.log").unlink()
        (wine.work / "skinprofit.exe.log").mkdir()
        got = wine.run_wine(self.sites.env())
        self.assertEqual((got.code, got.prompted), (2, True))
        self.assertIn(f"fatal error: cannot open the log file: open {windows_path(wine.bin)}\\skinprofit.exe.log: ",
                      got.stderr)
        self.assertIn("; open skinprofit.exe.log: ", got.stderr)

    def test_executable_inside_the_temporary_directory_logs_under_the_module_folder(self):
        # Opened straight from a zip, Windows runs the .exe from a folder under %TEMP% (wine sets its own,
        # in the prefix, whatever the Linux environment says).
        (wine,) = (WineWorkspace(self),)
        temp = Path(os.environ["WINEPREFIX"]) / "drive_c" / "users" / getpass.getuser() / "Temp"
        folder = Path(tempfile.mkdtemp(prefix="Temp1_skinprofit.zip-", dir=temp))
        self.addCleanup(shutil.rmtree, folder, True)
        wine.exe_windows = Path(shutil.move(wine.exe_windows, folder / "skinprofit.exe"))
        got = wine.run_wine(self.sites.env(), through_cmd=True, answer=None)
        self.assertEqual(got.code, 1)
        self.assertIn("read config.txt error", (wine.work / "skinprofit" / "skinprofit.exe.log").read_text("utf-8"))
        self.assertFalse((folder / "skinprofit.exe.log").exists())

    def test_failed_step_matches_the_linux_build(self):
        self.sites.buff.reply("/account/api/user/info", Reply.json(buff_error()))
        linux, wine = self.pair({"exchangeRate": RATE, "interval": 3, "httpProxy": 0})
        expected = linux.run(env=self.sites.env())
        got = wine.run_wine(self.sites.env())
        self.assertEqual(got.code, 0)
        self.assertTrue(got.prompted)
        self.assertEqual(lines_before_prompt(got.console), lines_before_prompt(expected.console))
        self.assertFalse(workbooks(wine))
        self.assertFalse(wine.path("cache.db").exists())

    def test_system_proxy_from_the_environment_carries_the_steam_requests(self):
        # The run stops at the inventory, after the Steam account check, before any paced request.
        self.sites.buff.reply("/api/market/steam_inventory", Reply.json(buff_error()))
        linux, wine = self.pair({"exchangeRate": RATE, "interval": 3, "httpProxy": -1})
        proxy = self.sites.proxy()
        # Windows has one variable for both spellings: only the upper-case one is given.
        env = {**self.sites.env(), "HTTP_PROXY": proxy.url, "http_proxy": None}
        expected = linux.run(env=env)
        linux_targets = list(proxy.targets)
        proxy.targets.clear()
        got = wine.run_wine(env)
        self.assertEqual((got.code, got.prompted), (0, True))
        self.assertEqual(lines_before_prompt(got.console), lines_before_prompt(expected.console))
        self.assertIn(f"当前系统代理配置，代理地址:127.0.0.1 端口号:{proxy.port}", got.console)
        steam = self.sites.steam.origin.split("://", 1)[1]
        self.assertIn(steam, proxy.targets)
        self.assertEqual(set(proxy.targets), set(linux_targets))

    def test_system_proxy_lookup_without_any_proxy_goes_direct(self):
        # The environment has none, so the user's Internet settings and the machine default are
        # asked (WinHTTP); a fresh prefix has no proxy in either.
        self.sites.buff.reply("/api/market/steam_inventory", Reply.json(buff_error()))
        linux, wine = self.pair({"exchangeRate": RATE, "interval": 3, "httpProxy": -1})
        expected = linux.run(env=self.sites.env())
        got = wine.run_wine(self.sites.env())
        self.assertEqual((got.code, got.prompted), (0, True))
        self.assertEqual(lines_before_prompt(got.console), lines_before_prompt(expected.console))
        self.assertNotIn("当前系统代理配置", got.console)
        self.assertTrue(self.sites.steam.requests)

    def test_certificates_are_verified(self):
        # A certificate file without the stand-ins' CA: the first request fails before anything is
        # sent. (Without any file the Windows store decides; wine's Schannel checks nothing then,
        # so that case cannot be shown here.)
        linux, wine = self.pair({"exchangeRate": RATE, "interval": 3, "httpProxy": 0})
        got = wine.run_wine({**self.sites.env(), "SSL_CERT_FILE": "/etc/ssl/certs/ca-certificates.crt"})
        self.assertEqual((got.code, got.prompted), (0, True))
        self.assertIn("获取不到账号ID", got.before_prompt)
        self.assertEqual(self.sites.buff.requests, [])

    def test_value_check_failure_waits_for_enter(self):
        linux, wine = self.pair({"exchangeRate": 0, "interval": 3})
        expected = linux.run(env=self.sites.env())
        # Typed text before Enter, a full-width space first, is read and let go.
        got = wine.run_wine(self.sites.env(), answer="\u3000abc\r")
        self.assertEqual((got.code, got.prompted), (0, True))
        self.assertEqual(lines_before_prompt(got.console), lines_before_prompt(expected.console))
        self.assertIn("卡价: 0.000000 不能小于等于0", got.console)

    def test_standard_input_not_a_console_ends_at_the_console_step(self):
        (wine,) = (WineWorkspace(self),)
        wine.write_config(exchangeRate=RATE, interval=3)
        got = wine.run_wine(self.sites.env(), stdin_null=True)
        self.assertEqual(got.code, 2)
        self.assertEqual(got.console, "")  # stopped before the banner
        self.assertIn("fatal error: GetConsoleMode", got.crash)
        self.assertTrue((wine.bin / "skinprofit.exe.log").exists())


if __name__ == "__main__":
    unittest.main(verbosity=2)
