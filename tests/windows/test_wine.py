"""The Windows executable under wine, against the same stand-in sites as the Linux end-to-end tests.

Each scenario runs skinprofit.exe under wine on a pseudo-terminal (wine then gives it a console)
and, where the two should agree, the Linux build on the same data through the end-to-end harness:
the console lines, both cache files byte for byte and the workbook's cell values must be the same.

Wine's console paints each character between cursor sequences; `console_text` takes them out.
It passes the window's title on to the terminal as an OSC sequence, which shows the program's
progress titles in the raw output.
The Windows build cannot take the sleep shim, so the data set is small: its run makes only a few
paced requests, each after the shortest pause the configuration allows.

ReleasePackage checks the release zip (scripts/package-windows): its folder and names, the text
files' encodings, the licences, the executable's manifest and version resource, and a complete run
of the executable from the unpacked folder.

Environment (set by scripts/test-windows): SKINPROFIT_EXE (the .exe), SKINPROFIT_ZIP (the release
zip), SKINPROFIT_BIN and SKINPROFIT_SLEEP_SHIM (the Linux build, as for the end-to-end tests),
WINEPREFIX (a prefix of its own), SKINPROFIT_WINE (the wine launcher).
"""

from __future__ import annotations

import fcntl
import getpass
import hashlib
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
import zipfile
from dataclasses import dataclass
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "e2e"))

import harness  # noqa: E402
from harness import PROMPT, Workspace  # noqa: E402
from run_model import model_run  # noqa: E402
from standin import DataSet, Reply, StandIns, buff_error, demo_data  # noqa: E402
from test_report import EXPORT_LINE, TOTALS_LINE, read_cells  # noqa: E402

ROOT = Path(__file__).resolve().parent.parent.parent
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
        self.sites.reset()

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
        self.assertTrue(lines_before_prompt(got.console)[-2].startswith(EXPORT_LINE))
        self.assertTrue(lines_before_prompt(got.console)[-1].startswith(TOTALS_LINE))
        for name in ("cache.db", "cache_asset.db", "cache_history.db"):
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


def pe_resources(image: bytes) -> dict:
    """The resources of a PE32+ executable: {(type id, name id): data} (first language of each)."""
    pe = struct.unpack_from("<I", image, 0x3C)[0]
    assert image[pe:pe + 4] == b"PE\0\0", "not a PE image"
    sections, optional_size = struct.unpack_from("<H12xH", image, pe + 6)
    optional = pe + 24
    assert struct.unpack_from("<H", image, optional)[0] == 0x20B, "not PE32+"
    resource_rva = struct.unpack_from("<I", image, optional + 112 + 2 * 8)[0]  # data directory 2
    assert resource_rva, "no resource directory"

    def offset(rva: int) -> int:
        for i in range(sections):
            size, address, _, raw = struct.unpack_from("<IIII", image, optional + optional_size + 40 * i + 8)
            if address <= rva < address + size:
                return rva - address + raw
        raise AssertionError(f"RVA {rva:#x} in no section")

    base = offset(resource_rva)

    def entries(directory: int):
        named, numbered = struct.unpack_from("<HH", image, base + directory + 12)
        for i in range(named + numbered):
            name, target = struct.unpack_from("<II", image, base + directory + 16 + 8 * i)
            yield name, target

    found = {}
    for type_id, type_dir in entries(0):
        for name_id, name_dir in entries(type_dir & 0x7FFFFFFF):
            _, data_entry = next(entries(name_dir & 0x7FFFFFFF))
            rva, size = struct.unpack_from("<II", image, base + data_entry)
            found[(type_id, name_id)] = image[offset(rva):offset(rva) + size]
    return found


def version_info(block: bytes) -> tuple:
    """A VS_VERSIONINFO resource: (the file version's four numbers, {string name: value})."""
    def node(at: int):
        length, value_length, kind = struct.unpack_from("<HHH", block, at)
        end_of_key = block.index(b"\0\0", at + 6)
        while (end_of_key - at - 6) % 2:
            end_of_key = block.index(b"\0\0", end_of_key + 1)
        key = block[at + 6:end_of_key].decode("utf-16-le")
        value_at = (end_of_key + 2 + 3) & ~3
        value_size = value_length * 2 if kind == 1 else value_length
        children_at = (value_at + value_size + 3) & ~3
        return key, block[value_at:value_at + value_size], children_at, at + length

    def children(start: int, end: int):
        while start < end:
            key, value, children_at, next_at = node(start)
            yield key, value, children_at, next_at
            start = (next_at + 3) & ~3

    key, fixed, children_at, end = node(0)
    assert key == "VS_VERSION_INFO"
    signature, _, ms, ls = struct.unpack_from("<IIII", fixed)
    assert signature == 0xFEEF04BD
    strings = {}
    for key, _, table_at, table_end in children(children_at, end):
        if key != "StringFileInfo":
            continue
        for _, _, string_at, string_end in children(table_at, table_end):
            for name, value, _, _ in children(string_at, string_end):
                strings[name] = value.decode("utf-16-le").rstrip("\0")
    return (ms >> 16, ms & 0xFFFF, ls >> 16, ls & 0xFFFF), strings


class ReleasePackage(unittest.TestCase):
    """The zip of scripts/package-windows, as a user downloads and unpacks it."""

    @classmethod
    def setUpClass(cls):
        cls.version = (ROOT / "VERSION").read_text().strip()
        cls.folder = f"skinprofit-{cls.version}-windows-x64"
        cls.zip_path = Path(os.environ["SKINPROFIT_ZIP"])
        with zipfile.ZipFile(cls.zip_path) as archive:
            cls.names = archive.namelist()
            cls.files = {name.split("/", 1)[1]: archive.read(name) for name in cls.names if not name.endswith("/")}

    def test_one_folder_of_ascii_names_and_its_checksum(self):
        self.assertEqual(self.zip_path.name, self.folder + ".zip")
        self.assertEqual(self.names, [self.folder + "/"] + [f"{self.folder}/{name}" for name in
                                                            ("skinprofit.exe", "config.txt", "README.txt",
                                                             "GUIDE.txt", "THIRD-PARTY-NOTICES.txt")])
        self.assertTrue(all(name.isascii() for name in self.names))
        digest = hashlib.sha256(self.zip_path.read_bytes()).hexdigest()
        checksum = self.zip_path.with_name(self.zip_path.name + ".sha256")
        self.assertEqual(checksum.read_text(), f"{digest}  {self.zip_path.name}\n")
        # The executable that the other tests run.
        self.assertEqual(self.files["skinprofit.exe"], Path(os.environ["SKINPROFIT_EXE"]).read_bytes())

    def test_text_files_for_notepad(self):
        for name, bom in (("README.txt", True), ("GUIDE.txt", True), ("THIRD-PARTY-NOTICES.txt", True),
                          ("config.txt", False)):
            data = self.files[name]
            self.assertEqual(data.startswith(b"\xef\xbb\xbf"), bom, name)
            self.assertEqual(data.count(b"\n"), data.count(b"\r\n"), name)  # every line end is CRLF
            self.assertNotIn(b"\r\r", data, name)
            data.decode("utf-8")
        readme = self.files["README.txt"].decode("utf-8-sig")
        self.assertTrue(readme.startswith(f"skinprofit {self.version} "))
        for fact in ("cookies_buff.txt", "cookies_steam.txt", "双击 skinprofit.exe", "更多信息", "仍要运行",
                     "skinprofit.exe.log", ".xlsx", "请按任意键退出(此操作会同时关闭程序)", "JSON 数组", "GUIDE.txt"):
            self.assertIn(fact, readme)
        guide = self.files["GUIDE.txt"].decode("utf-8-sig")
        self.assertIn("skinprofit (English)", guide)
        # The configuration is the example's, its comments in Chinese.
        settings = re.compile(r"^(\w+):\s*(\S+)", re.M)
        config = self.files["config.txt"].decode("utf-8").replace("\r\n", "\n")
        example = (ROOT / "config.example.txt").read_text("utf-8")
        self.assertEqual(settings.findall(config), settings.findall(example))
        self.assertIn("卡价", config)

    def test_licences_of_every_linked_library(self):
        notices = self.files["THIRD-PARTY-NOTICES.txt"].decode("utf-8-sig")
        for library, phrase in (("curl", "COPYRIGHT AND PERMISSION NOTICE"), ("RE2", "Google Inc."),
                                ("yaml-cpp", "Jesse Beder"), ("pugixml", "Arseny Kapoulkine"),
                                ("gumbo", "Apache License"), ("nlohmann-json", "Niels Lohmann"),
                                ("zlib", "Jean-loup Gailly"), ("mingw-w64 runtime and winpthreads", "winpthreads"),
                                ("GCC runtime libraries", "GCC RUNTIME LIBRARY EXCEPTION")):
            heading = re.search(rf"^={{78}}\r\n{re.escape(library)} .*\r\nfrom: .*\r\n={{78}}\r\n", notices, re.M)
            self.assertIsNotNone(heading, library)
            following = notices[heading.end():].split("=" * 78, 1)[0]
            self.assertIn(phrase, following, library)

    def test_manifest_and_version_resource(self):
        resources = pe_resources(self.files["skinprofit.exe"])
        manifest = resources[(24, 1)].decode("utf-8")
        self.assertRegex(manifest, r'requestedExecutionLevel level="asInvoker"')
        self.assertRegex(manifest, r"<longPathAware[^>]*>true</longPathAware>")
        self.assertIn('<supportedOS Id="{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"/>', manifest)  # Windows 10/11
        numbers, strings = version_info(resources[(16, 1)])
        self.assertEqual(numbers, tuple(int(n) for n in self.version.split(".")) + (0,))
        self.assertEqual(strings["ProductName"], "skinprofit")
        self.assertEqual(strings["ProductVersion"], self.version)
        self.assertEqual(strings["FileVersion"], self.version)
        self.assertEqual(strings["OriginalFilename"], "skinprofit.exe")
        self.assertIn("利润报表", strings["FileDescription"])

    def test_complete_run_from_the_unpacked_folder(self):
        # Unpacked as Explorer does, the cookie exports put beside the executable, then started there
        # as a double-click starts it, with the configuration as it comes.
        ws = WineWorkspace(self)
        with zipfile.ZipFile(self.zip_path) as archive:
            archive.extractall(ws.root / "下载")
        folder = ws.root / "下载" / self.folder
        ws.exe_windows, ws.work = folder / "skinprofit.exe", folder
        with StandIns(data=small_data()) as sites:
            sites.cookie_files(folder)
            got = ws.run_wine({**sites.env(), **ENV})
        self.assertEqual((got.code, got.prompted), (0, True), got.console)
        lines = lines_before_prompt(got.console)
        self.assertEqual(lines[0], f"skinprofit {self.version} — Steam 购入 / BUFF 出售 利润报表")
        self.assertTrue(lines[-2].startswith(EXPORT_LINE), lines[-2:])
        self.assertTrue(lines[-1].startswith(TOTALS_LINE), lines[-2:])
        self.assertEqual(len(workbooks(ws)), 1)
        for name in ("cache.db", "cache_asset.db", "cache_history.db", "skinprofit.exe.log"):
            self.assertTrue((folder / name).is_file(), name)
        self.assertEqual(got.crash, "")


if __name__ == "__main__":
    unittest.main(verbosity=2)
