"""The run frame end to end: configuration, value checks, exit wait, log and crash files."""

import json
import os
import re
import signal
import socket
import unittest

import harness
from harness import CTRL_D, ENTER, PROMPT, Workspace

LOG_TIME = re.compile(r"^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(Z|[+-]\d\d:\d\d)$")


def config_error(message: str) -> str:
    return f"解析配置文件出错: {message}\n"


def not_found_line(folder) -> str:
    """The Chinese line after the English not-found message: the folder as it is, and the example."""
    return (f"\n在文件夹“{folder}”里没有找到配置文件config.txt：请把config.example.txt复制一份，改名为config.txt，"
            "填好卡价(exchangeRate)等设置后再运行程序")


class ConfigurationErrors(unittest.TestCase):
    """A configuration that cannot be found, read or parsed ends the run at once with code 1."""

    def check_error(self, ws: Workspace, error: str, env=None):
        r = ws.run(env=env)
        self.assertEqual(r.code, 1)
        self.assertFalse(r.prompted)
        banner, message = r.console.split("\n", 1)
        self.assertTrue(banner)
        self.assertEqual(message, config_error(error))
        self.assertEqual(len(r.log), 1)
        self.assertEqual(list(r.log[0].items())[:2], [("level", "error"), ("error", error)])
        self.assertEqual(list(r.log[0])[2:], ["time", "message"])
        self.assertEqual(r.log[0]["message"], "read config.txt error")
        self.assertRegex(r.log[0]["time"], LOG_TIME)
        return r

    def test_not_found_names_the_working_directory_even_with_one_beside_the_executable(self):
        ws = Workspace(self)
        (ws.bin / "config.txt").write_text("exchangeRate: 7\ninterval: 3\n")
        self.check_error(ws, f'Config File "config.txt" Not Found in "[{ws.work}]"' + not_found_line(ws.work))

    def test_not_found_with_the_name_saved_with_a_hidden_extension_added_says_how_to_rename_it(self):
        ws = Workspace(self)
        ws.write("config.txt.txt", "exchangeRate: 7\ninterval: 3\n")
        self.check_error(ws, f'Config File "config.txt" Not Found in "[{ws.work}]"' + not_found_line(ws.work)
                         + '\n提示：文件夹里有“config.txt.txt”：'
                             "Windows隐藏了文件扩展名，保存时名字多出了一个“.txt”。请在资源管理器的“查看”菜单里勾选“文件扩展名”"
                             "（Windows 11：查看 → 显示 → 文件扩展名），再把它改名为“config.txt”")

    def test_not_found_quotes_backslashes_and_quotes_of_the_directory(self):
        ws = Workspace(self)
        odd = ws.work / 'a\\b"c'
        odd.mkdir()
        ws.work = odd
        self.check_error(ws, f'Config File "config.txt" Not Found in "[{ws.work.parent}/a\\\\b\\"c]"'
                         + not_found_line(ws.work))

    def test_unparsable_and_not_a_mapping(self):
        cases = [
            ("exchangeRate: [7\n", "While parsing config: yaml-cpp: error at line 2, column 1: "
                                   "end of sequence flow not found"),
            ("just text\n", "While parsing config: line 1, column 1: the top level is a text, not a mapping"),
            # Texts that YAML forbids although the reader would take them.
            ("exchangeRate: 7.1\ninterval: 3\nhttpProxy: \"7890\n",
             "While parsing config: line 3, column 12: the quoted scalar that starts here is not closed"),
            (b"exchangeRate: 7.1\x01\ninterval: 3\n",
             "While parsing config: line 1, column 18: control character U+0001 is not allowed"),
            ("exchangeRate: 7.1\ninterval: 3\nexchangeRate: 8\n",
             'While parsing config: line 3, column 1: duplicate key "exchangeRate"'
             "\n提示：第3行的“exchangeRate”在第1行已经写过一次，请删掉其中一行"),
            # The mistakes people make get a hint that names the line and the fix.
            ("exchangeRate：7.1\ninterval: 3\nhttpProxy: 0\n",
             "While parsing config: yaml-cpp: error at line 2, column 9: illegal map value"
             "\n提示：第1行用了中文全角冒号“：”，请改成英文冒号加一个空格，写成“exchangeRate: 7.1”"),
            # As the last line it would otherwise read as a key without a value: no proxy, quietly.
            ("exchangeRate: 7.1\ninterval: 3\nhttpProxy:7890\n",
             'While parsing config: line 3, column 1: no ":" after the key "httpProxy:7890"'
             "\n提示：第3行的冒号后面少了一个空格，请写成“httpProxy: 7890”"),
            ("exchangeRate: 7.1 # 卡价\ninterval: 3\n".encode("gbk"),
             "While parsing config: line 1, column 21: invalid UTF-8 byte 0xBF"
             "\n提示：第1行有不是UTF-8编码的字节，文件多半是按GBK/ANSI保存的，请把它另存为UTF-8编码"),
        ]
        for text, error in cases:
            with self.subTest(text=text):
                ws = Workspace(self)
                ws.write_config(text)
                self.check_error(ws, error)

    def test_unopenable_file_gives_the_system_text(self):
        ws = Workspace(self)
        # A socket named config.txt exists and is no directory, but cannot be opened.
        with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as s:
            s.bind(str(ws.path("config.txt")))
            self.check_error(ws, f"open {ws.path('config.txt')}: No such device or address")

    def test_log_line_is_written_byte_for_byte(self):
        ws = Workspace(self)
        r = ws.run(env={"TZ": "CST-8"})
        error = f'Config File \\"config.txt\\" Not Found in \\"[{ws.work}]\\"' + json.dumps(not_found_line(ws.work),
                                                                                       ensure_ascii=False)[1:-1]
        self.assertRegex(r.log_text, "^" + re.escape('{"level":"error","error":"' + error + '","time":"')
                         + r"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\+08:00" + re.escape('","message":"read config.txt error"}')
                         + "\n$")
        r = ws.run(env={"TZ": "UTC0"})
        self.assertTrue(r.log[0]["time"].endswith("Z"), r.log[0]["time"])


class ValueChecks(unittest.TestCase):
    """Bad values print their message and end through the exit wait with code 0."""

    RATE_ZERO = "卡价: 0.000000 不能小于等于0\n"

    def test_messages(self):
        def utf16(text, codec, mark):
            return mark + text.encode(codec)

        cases = [
            ("missing rate", "interval: 5\n",
             self.RATE_ZERO + "提示：config.txt里没有exchangeRate这一项，请加上一行，例如：exchangeRate: 7.1\n"),
            ("an interval with its unit", "exchangeRate: 7.1\ninterval: 3秒\n",
             "时间间隔: 0 不能小于3秒\n提示：第2行的“3秒”带了单位，请只写数字：3\n"),
            ("7,1 is no number, said with a hint", "exchangeRate: 7,1\ninterval: 5\n",
             "卡价: 0.000000 不能小于等于0\n提示：第1行的“7,1”用了逗号作小数点，请用英文小数点：7.1\n"),
            ("a currency sign", "interval: 5\nexchangeRate: '¥7.1'\n",
             "卡价: 0.000000 不能小于等于0\n提示：第2行的“¥7.1”带了货币符号，请只写数字：7.1\n"),
            ("a full-width interval", "exchangeRate: 7\ninterval: ５\n",
             "时间间隔: 0 不能小于3秒\n提示：第2行的“５”用了全角（中文输入法的）数字或符号，请用英文半角数字：5\n"),
            ("empty file", "", self.RATE_ZERO + "提示：config.txt里没有任何设置（文件是空的或只有注释），缺少exchangeRate，"
             "请加上一行，例如：exchangeRate: 7.1\n"),
            ("comments only", "# exchangeRate: 7.1\n", self.RATE_ZERO + "提示：config.txt里没有任何设置（文件是空的或只有注释），"
             "缺少exchangeRate，请加上一行，例如：exchangeRate: 7.1\n"),
            ("negative rate", "exchangeRate: -6.5\n", "卡价: -6.500000 不能小于等于0\n"),
            ("both bad: only the rate", "exchangeRate: 0\ninterval: 1\n", self.RATE_ZERO),
            ("missing interval", "exchangeRate: 7\n",
             "时间间隔: 0 不能小于3秒\n提示：config.txt里没有interval这一项，请加上一行，例如：interval: 3\n"),
            ("interval 2.9 reads as 2", "exchangeRate: 7\ninterval: 2.9\n", "时间间隔: 2 不能小于3秒\n"),
            ("quoted 2.9 is no integer", "exchangeRate: 7\ninterval: '2.9'\n", "时间间隔: 0 不能小于3秒\n"),
            ("keys in any case", "ExchangeRate: 7\nINTERVAL: -4\n", "时间间隔: -4 不能小于3秒\n"),
            ("UTF-8 mark", b"\xef\xbb\xbfexchangeRate: 7\ninterval: 2\n", "时间间隔: 2 不能小于3秒\n"),
            ("UTF-16 LE", utf16("exchangeRate: 7\r\ninterval: 2\r\n", "utf-16-le", b"\xff\xfe"),
             "时间间隔: 2 不能小于3秒\n"),
            ("UTF-16 BE", utf16("exchangeRate: 7\ninterval: 2\n", "utf-16-be", b"\xfe\xff"),
             "时间间隔: 2 不能小于3秒\n"),
        ]
        for title, config, message in cases:
            with self.subTest(title):
                ws = Workspace(self)
                ws.write("config.txt", config)
                r = ws.run()
                self.assertEqual(r.code, 0)
                self.assertTrue(r.prompted)
                self.assertEqual(r.before_prompt.split("\n", 1)[1], message)
                self.assertTrue(r.console.endswith(PROMPT + "\n\n"), r.console)
                self.assertEqual(r.log, [])

    def test_a_file_read_instead_of_config_txt_is_named(self):
        ws = Workspace(self)
        ws.write("config.txt", "exchangeRate: 7.1\ninterval: 5\n")
        ws.write("config.txt.json", "exchangeRate: 7.1\ninterval: 1\n")  # a leftover, read first
        r = ws.run()
        self.assertEqual(r.code, 0)
        self.assertEqual(r.before_prompt.split("\n", 1)[1],
                         "读取的配置文件是config.txt.json而不是config.txt（config.txt.json优先）；要用config.txt的设置，"
                         "请删掉或改名config.txt.json\n时间间隔: 1 不能小于3秒\n")

    def test_accepted_values_run_the_steps(self):
        cases = [
            ("plain", "exchangeRate: 7.1\ninterval: 3\nhttpProxy: 0\n", {}),
            ("quoted rate and 3.0", "exchangeRate: '7.1'\ninterval: \"3.0\"\n", {}),
            (".json wins over config.txt", "exchangeRate: 0\n", {"config.txt.json": "exchangeRate: 7\ninterval: 3\n"}),
            ("a directory named config.txt.json is skipped", "exchangeRate: 7\ninterval: 4\n",
             {"config.txt.json/": ""}),
        ]
        for title, config, extra in cases:
            with self.subTest(title):
                ws = Workspace(self)
                ws.write_config(config)
                for name, content in extra.items():
                    if name.endswith("/"):
                        ws.path(name).mkdir()
                    else:
                        ws.write(name, content)
                r = ws.run()
                self.assertEqual(r.code, 0)
                self.assertTrue(r.prompted)
                self.assertNotIn("卡价", r.console)
                self.assertNotIn("时间间隔", r.console)
                self.assertNotIn("解析配置文件出错", r.console)


class ExitWait(unittest.TestCase):
    def test_any_answer_ends_with_code_zero(self):
        for title, answer in [("Enter", ENTER), ("text and Enter", "abc" + ENTER),
                              ("blanks, text and Enter", "\u3000 \t x" + ENTER), ("end of input", CTRL_D)]:
            with self.subTest(title):
                ws = Workspace(self)
                ws.write_config(interval=3)
                r = ws.run(answer=answer)
                self.assertEqual(r.code, 0)
                self.assertIn(PROMPT + "\n", r.console)


class StartupFailures(unittest.TestCase):
    def test_standard_input_that_is_no_terminal_stops_with_code_two(self):
        ws = Workspace(self)
        ws.write_config(exchangeRate=7, interval=3)
        r = ws.run(stdin=b"\n")
        self.assertEqual(r.code, 2)
        self.assertEqual(r.console, "")  # stops before the banner
        # The report went to crash.log; the user's standard error says why and what to do.
        self.assertIn("Inappropriate ioctl for device", r.crash)
        error = "cannot read the console mode of standard input: Inappropriate ioctl for device"
        self.assertEqual(r.stderr, (
            f"程序需要在控制台（命令行窗口）中运行：标准输入不是终端，可能被管道或文件重定向了({error})。"
            "请双击运行，或在命令行窗口中直接运行，不要重定向输入\n"
            "skinprofit must run on a console: standard input is not a terminal, perhaps a pipe or a file "
            f"({error}). Start it by double-click or from a console window, without redirecting its input\n"))
        self.assertTrue(ws.log_path().exists())

    def test_crash_file_that_cannot_be_created_stops_with_code_one(self):
        ws = Workspace(self)
        ws.write_config(exchangeRate=7, interval=3)
        ws.path("crash.log").mkdir()
        r = ws.run()
        self.assertEqual(r.code, 1)
        self.assertEqual(r.console, "Error creating file: open crash.log: Is a directory\n")
        self.assertTrue(ws.log_path().exists())

    def test_log_name_follows_the_first_argument(self):
        ws = Workspace(self)
        r = ws.run(argv0="report")
        self.assertEqual(r.code, 1)
        self.assertTrue((ws.bin / "report.log").exists())
        self.assertEqual(r.log[0]["message"], "read config.txt error")


def move_executable(ws: Workspace, folder) -> None:
    """Moves the workspace's executable into `folder` (made with its parents)."""
    folder.mkdir(parents=True, exist_ok=True)
    os.rename(ws.exe, folder / ws.exe.name)
    ws.bin, ws.exe = folder, folder / ws.exe.name


class LogPlacement(unittest.TestCase):
    """The log lands beside the executable unless the executable's folder is the temporary directory
    or lies below it (then under work/skinprofit/, made when missing); where it cannot be opened, in
    the working directory. Runs without config.txt end at once with code 1 and one log line."""

    def assert_logged_in(self, ws: Workspace, r, log) -> None:
        self.assertEqual((r.code, r.stderr), (1, ""))
        lines = [json.loads(line) for line in log.read_text("utf-8").splitlines()]
        self.assertEqual([line["message"] for line in lines], ["read config.txt error"])
        others = [p for p in (ws.bin / "skinprofit.log", ws.work / "skinprofit.log",
                              ws.work / "skinprofit" / "skinprofit.log") if p != log]
        self.assertEqual([p for p in others if p.exists()], [])

    def test_temporary_directory_that_is_no_ancestor_leaves_the_log_beside_the_executable(self):
        cases = {
            # Only a text prefix: <root>/bi and the executable in <root>/bin.
            "prefix": lambda ws: (ws.root / "bi").mkdir() or ws.root / "bi",
            # The temporary directory's whole text inside the folder's, as /tmp is in /var/tmp/x/build.
            "text inside": lambda ws: move_executable(ws, ws.root / ("var" + str(ws.tmp)) / "x" / "build") or ws.tmp,
            # A folder that does not exist cannot be made canonical: the rule does not apply.
            "missing": lambda ws: ws.root / "gone",
        }
        for name, prepare in cases.items():
            with self.subTest(name):
                ws = Workspace(self)
                tmpdir = prepare(ws)
                r = ws.run(tmpdir=tmpdir, answer=None)
                self.assert_logged_in(ws, r, ws.bin / "skinprofit.log")
                self.assertFalse((ws.work / "skinprofit").exists())

    def test_executable_inside_the_temporary_directory_logs_under_the_module_folder_made_when_missing(self):
        def through_link(ws):  # brought to canonical form first
            (ws.tmp / "link").symlink_to(ws.root)
            return f"{ws.tmp / 'link'}/"

        cases = {"ancestor": lambda ws: ws.root, "the folder itself": lambda ws: ws.bin,
                 "through a link, trailing slash": through_link}
        for name, prepare in cases.items():
            with self.subTest(name):
                ws = Workspace(self)
                tmpdir = prepare(ws)
                log = ws.work / "skinprofit" / "skinprofit.log"
                r = ws.run(tmpdir=tmpdir, answer=None)
                self.assert_logged_in(ws, r, log)
                # Made once; later runs append to it.
                r = ws.run(tmpdir=tmpdir, answer=None)
                self.assertEqual(r.code, 1)
                self.assertEqual(len(log.read_text("utf-8").splitlines()), 2)

    def unwritable_executable_folder(self, ws: Workspace):
        """The executable's folder closed to the user: as nobody when root (root writes anywhere).
        Gives the preexec_fn and the environment of the run."""
        preexec, env = None, {}
        if os.geteuid() == 0:
            preexec, env = ws.for_another_user(self)
            os.chmod(ws.work, 0o777)
        os.chmod(ws.bin, 0o555)
        self.addCleanup(os.chmod, ws.bin, 0o755)
        return preexec, env

    def test_executable_folder_that_may_not_be_written_logs_in_the_working_directory(self):
        ws = Workspace(self)
        preexec, env = self.unwritable_executable_folder(ws)
        r = ws.run(answer=None, preexec_fn=preexec, env=env)
        self.assert_logged_in(ws, r, ws.work / "skinprofit.log")
        self.assertTrue((ws.work / "crash.log").exists())

    def test_log_that_cannot_be_opened_in_either_place_stops_with_code_two(self):
        ws = Workspace(self)
        preexec, env = self.unwritable_executable_folder(ws)
        os.chmod(ws.work, 0o555)
        self.addCleanup(os.chmod, ws.work, 0o755)
        r = ws.run(answer=None, preexec_fn=preexec, env=env)
        self.assertEqual((r.code, r.console), (2, ""))
        self.assertEqual(r.stderr, f"fatal error: cannot open the log file: open {ws.bin}/skinprofit.log: "
                                   f"Permission denied; open skinprofit.log: Permission denied\n")
        self.assertEqual(os.listdir(ws.work), [])


class LogAndCrashFiles(unittest.TestCase):
    def test_two_runs_append_to_the_same_log(self):
        ws = Workspace(self)
        first = ws.run()
        second = ws.run()
        self.assertEqual(len(first.log), 1)
        self.assertEqual(len(second.log), 1)
        lines = ws.log_path().read_bytes().split(b"\n")
        self.assertEqual(lines[-1], b"")
        self.assertEqual([json.loads(l)["message"] for l in lines[:-1]], ["read config.txt error"] * 2)

    def test_crash_report_goes_to_crash_log(self):
        ws = Workspace(self)
        ws.write_config(exchangeRate=7, interval=2)
        ws.write("crash.log", "earlier\n")
        r = ws.run(answer=harness.send_signal(signal.SIGABRT))
        self.assertEqual(r.code, 2)
        self.assertTrue(r.crash.startswith("earlier\nfatal error: unexpected signal SIGABRT"), r.crash)
        self.assertEqual(r.stderr, "")

    def test_undo_paniclog_puts_crash_reports_back_on_standard_error(self):
        ws = Workspace(self)
        ws.write_config(exchangeRate=7, interval=2)
        r = ws.run(env={"UNDO_PANICLOG": "1"}, answer=harness.send_signal(signal.SIGABRT))
        self.assertEqual(r.code, 2)
        self.assertEqual(r.crash, "")
        self.assertTrue((ws.work / "crash.log").exists())
        self.assertTrue(r.stderr.startswith("fatal error: unexpected signal SIGABRT"), r.stderr)


if __name__ == "__main__":
    harness.main()
