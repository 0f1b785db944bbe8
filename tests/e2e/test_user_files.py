"""Files the user hands the tool, broken in the ways files break: config.txt and the cookie files
as binary garbage, enormous or in UTF-16; cache files cut off, with flipped bits, or hostile (lengths
near 2^33, values nested without end, a count of entries far beyond what the file holds); and a
working directory the tool may not write to. Every case ends with its message (or goes on by the
rules), never with a crash, and leaves the user's files as they were."""

import json
import os
import random
import re
import resource
import stat
import unittest

import harness
from harness import Workspace
from standin import buff_error
from test_report import EXPORT_LINE, read_cache_file
from test_whole_run import CHECK_FAILED, ENV, RATE, SeededCaches, workbooks

CONFIG = "exchangeRate: 7.1\ninterval: 3\nhttpProxy: 0\n"
EXPORT_AS_JSON = ("上用导出cookies的浏览器扩展重新导出，选择导出为JSON（JSON数组：以“[”开头，每个cookie是一个带domain、"
                  "name、value、path的对象）\n")
NETSCAPE = "{}是Netscape格式的cookies.txt（每行一个cookie，各项用Tab分隔），程序读不了这种格式。请在{}" + EXPORT_AS_JSON
HEADER_LINE = "{}是一行Cookie请求头（name=value; name2=value2 这样的写法），程序读不了这种格式。请在{}" + EXPORT_AS_JSON


def missing_cookie_file(name, folder):
    return f"没有找到{name}（文件夹：{folder}），请把导出的cookies保存到这个文件夹，文件名正好是{name}\n"


def doubled_extension(name):
    """The advice for `name` saved as `name`.txt (Explorer hiding the extension), without a line end."""
    return (f"文件夹里有“{name}.txt”：Windows隐藏了文件扩展名，保存时名字多出了一个“.txt”。请在资源管理器的“查看”菜单里"
            f"勾选“文件扩展名”（Windows 11：查看 → 显示 → 文件扩展名），再把它改名为“{name}”")


# The end of a run without cookies_buff.txt, in a folder of any name.
NO_BUFF_COOKIES = (r"\n没有找到cookies_buff\.txt（文件夹：[^\n]*），请把导出的cookies保存到这个文件夹，文件名正好是"
                   r"cookies_buff\.txt\n")
MB = 1024 * 1024
BUFF_CHECK = "获取不到账号ID，或重试执行程序，如果无效，请重新导出buff cookies，错误消息:"


def garbage(size, seed=7):
    return random.Random(seed).randbytes(size)


# ---- value streams by hand (the cache files' byte format) ----

def u(v):
    if v < 128:
        return bytes([v])
    raw = v.to_bytes((v.bit_length() + 7) // 8, "big")
    return bytes([256 - len(raw)]) + raw


def i(v):
    return u(((~v) << 1) | 1 if v < 0 else v << 1)


def t(text):
    raw = text.encode() if isinstance(text, str) else text
    return u(len(raw)) + raw


def msg(body):
    return u(len(body)) + body


def common(type_id):
    return u(2) + i(type_id) + u(0)


def map_def(type_id, key, element):
    return msg(i(-type_id) + u(4) + u(1) + common(type_id) + u(1) + i(key) + u(1) + i(element) + u(0) + u(0))


def list_def(type_id, element):
    return msg(i(-type_id) + u(2) + u(1) + common(type_id) + u(1) + i(element) + u(0) + u(0))


def record_def(type_id, fields):
    body = i(-type_id) + u(3) + u(1) + common(type_id) + u(1) + u(len(fields))
    for name, field_type in fields:
        body += u(1) + t(name) + u(1) + i(field_type) + u(0)
    return msg(body + u(0) + u(0))


ASSET_FIELDS = [("BuffSellPrice", 4), ("SteamBuyPrice", 4), ("Name", 6), ("MarketHashName", 6), ("BuyTime", 6),
                ("TradeTime", 6), ("BuffLink", 6), ("PaintWear", 6), ("ActionLink", 6)]
ASSET_DEFS = record_def(65, ASSET_FIELDS) + map_def(66, 6, 65)


def asset_value(count, entries):
    return msg(i(66) + u(0) + u(count) + entries)


def hostile_caches():
    """(name, cache_asset.db, the decode error it gives)."""
    one_entry = t("27349866011") + u(3) + t("AK-47") + u(0)
    # A list type that holds itself, under a field the record type of the program lacks: skipping
    # it recurses as deep as the file says.
    nested_defs = list_def(65, 65) + record_def(66, ASSET_FIELDS + [("Junk", 65)]) + map_def(67, 6, 66)
    nested = msg(i(67) + u(0) + u(1) + t("27349866011") + u(10) + u(1) * 200000 + u(0) + u(0))
    return [
        ("message length near 2^33", ASSET_DEFS + u(2 ** 33 - 1) + i(66) + u(0) + u(1),
         "unexpected end of file inside a message"),
        ("text length near 2^33", ASSET_DEFS + asset_value(1, u(2 ** 33 + 5) + b"27349866011"),
         "length runs past the end of the message"),
        ("values nested without end", nested_defs + nested, "values nested too deeply"),
        ("10^12 entries declared in a tiny file", ASSET_DEFS + asset_value(10 ** 12, one_entry),
         "unexpected end of data"),
        ("2^40 record fields declared", msg(i(-65) + u(3) + u(1) + common(65) + u(1) + u(2 ** 40) + u(0)),
         "unexpected end of data"),
    ]


def peak_child_memory_kb():
    return resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss


class ConfigFile(unittest.TestCase):
    def run_with(self, content):
        ws = Workspace(self)
        ws.write_config(content)
        r = ws.run()
        self.assertEqual(r.crash, "")
        return r

    def test_broken_config_files(self):
        refused = r"\n解析配置文件出错: While parsing config: {}\n\Z"
        cases = [
            # name, bytes, exit code, the console's end
            ("binary garbage", garbage(4096), 1, refused.format(
                r"line 1, column \d+: invalid UTF-8 byte 0x[0-9A-F]{2}\n提示：第1行有不是UTF-8编码的字节，[^\n]*")),
            ("50 MB of nested lists", b"[" * (50 * MB), 1, refused.format("the file is larger than 1048576 bytes")),
            ("50 MB comment after the keys", CONFIG.encode() + b"#" + b"x" * (50 * MB), 1,
             refused.format("the file is larger than 1048576 bytes")),
            ("UTF-16 LE with its mark", b"\xff\xfe" + CONFIG.encode("utf-16-le"), 0, NO_BUFF_COOKIES),
            ("UTF-16 BE with its mark", b"\xfe\xff" + CONFIG.encode("utf-16-be"), 0, NO_BUFF_COOKIES),
            ("UTF-16 without a mark", CONFIG.encode("utf-16-le"), 1,
             refused.format("line 1, column 2: control character U\\+0000 is not allowed")),
        ]
        for name, content, code, ending in cases:
            with self.subTest(name):
                r = self.run_with(content)
                self.assertEqual(r.code, code)
                self.assertEqual(r.prompted, code == 0)
                self.assertRegex(r.before_prompt, ending)


class CookieFiles(SeededCaches):
    def test_broken_cookie_files(self):
        not_logged_in = json.dumps(buff_error(), ensure_ascii=False)
        buff_refused = ("\n" + BUFF_CHECK + not_logged_in + "\n"
                        "提示：buff的登录已失效（Login Required）：请在浏览器中登录buff，再重新导出cookies_buff.txt\n")
        no_session = "\nsteam cookies sessionID为空，请确保cookies正确"
        # The login's own cookies plus one whose value is 50 MB: the HTTP client gives up on a
        # request that large, so the account check fails by its rules; the BUFF line shows the
        # client's reason.
        huge = {"name": "huge", "value": "v" * (50 * MB), "path": "/"}
        buff_huge = json.dumps([{"domain": self.sites.buff.host, "name": name, "value": value, "path": "/"}
                                for name, value in self.data.buff_login.items()] + [huge | {"domain": self.sites.buff.host}])
        steam_huge = json.dumps([{"domain": self.sites.steam.host, "name": name, "value": value, "path": "/"}
                                 for name, value in {"sessionid": "0123456789abcdef01234567",
                                                     **self.data.steam_login}.items()]
                                + [huge | {"domain": self.sites.steam.host}])
        cases = [
            # name, file, content, the console's end: a file that gives no cookies is a file
            # without a login
            ("cookies_buff.txt", "binary garbage", garbage(4096), buff_refused),
            ("cookies_buff.txt", "50 MB of garbage", garbage(50 * MB), buff_refused),
            ("cookies_buff.txt", "50 MB of nested arrays", b"[" * (50 * MB), buff_refused),
            ("cookies_steam.txt", "binary garbage", garbage(4096), no_session),
            ("cookies_steam.txt", "50 MB of garbage", garbage(50 * MB), no_session),
            ("cookies_steam.txt", "50 MB of nested objects", b'[{"a":' * (10 * MB), no_session),
            # No reply: the client's reason, then what it means.
            ("cookies_buff.txt", "one cookie value of 50 MB", buff_huge,
             "\n" + BUFF_CHECK + "Out of memory\n提示：" + self.sites.buff.host + "没有给出可用的回复（Out of memory），请稍后重试"
             "；这不是cookies的问题，不用重新导出cookies\n"),
            ("cookies_steam.txt", "one cookie value of 50 MB", steam_huge,
             "\n" + CHECK_FAILED + "提示：" + self.sites.steam.host + "没有给出可用的回复（Out of memory），请稍后重试"
             "；这不是cookies的问题，不用重新导出cookies\n"),
        ]
        for file, name, content, ending in cases:
            with self.subTest(file=file, case=name):
                self.reset()
                ws = self.seeded_workspace()
                ws.write(file, content)
                r = ws.run(env={**self.sites.env(), **ENV})
                self.assertEqual(r.code, 0)
                self.assertTrue(r.before_prompt.endswith(ending), r.before_prompt[-300:])
                self.assert_files_left_alone(ws, r)

    def test_utf16_cookie_files_are_read_as_their_text(self):
        """Notepad's "Unicode" (UTF-16 LE) and "Unicode big endian" files, with their mark, log in as the
        same files in UTF-8 do; without a mark, the refusal says to save the file as UTF-8."""
        for name, encode in (("UTF-16 LE", lambda text: b"\xff\xfe" + text.encode("utf-16-le")),
                             ("UTF-16 BE", lambda text: b"\xfe\xff" + text.encode("utf-16-be"))):
            with self.subTest(name):
                self.reset()
                ws = self.seeded_workspace()
                for file in ("cookies_buff.txt", "cookies_steam.txt"):
                    ws.write(file, encode(ws.read(file).decode("utf-8")))
                r = ws.run(env={**self.sites.env(), **ENV})
                self.assertEqual(r.code, 0)
                self.assertIn("buff账号信息 昵称: ", r.before_prompt)
                self.assertIn("一致性校验通过", r.before_prompt)
                self.assertEqual(len(workbooks(ws)), 1, r.before_prompt[-300:])
        self.reset()
        ws = self.seeded_workspace()
        ws.write("cookies_buff.txt", ws.read("cookies_buff.txt").decode("utf-8").encode("utf-16-le"))
        r = ws.run(env={**self.sites.env(), **ENV})
        self.assertTrue(r.before_prompt.endswith(
            "\ncookies_buff.txt是按UTF-16（记事本的“Unicode”）保存的，程序读不了。请用记事本打开它，点“另存为”，"
            "把“编码”选为UTF-8后保存，再运行程序\n"), r.before_prompt[-300:])
        self.assert_files_left_alone(ws, r)

    def test_other_forms_than_json_and_names_with_a_hidden_extension_added_are_named_with_the_fix(self):
        """The forms people save by mistake (Netscape's cookies.txt, a Cookie header) are refused for
        what they are, not taken for a file without a login; a file saved with ".txt" added is named."""
        def netscape(host, cookies):
            return "# Netscape HTTP Cookie File\n\n" + "".join(
                f"{host}\tFALSE\t/\tTRUE\t0\t{name}\t{value}\n" for name, value in cookies.items())

        def header(cookies):
            return "Cookie: " + "; ".join(f"{name}={value}" for name, value in cookies.items()) + "\r\n"

        def doubled(name):
            return lambda ws: os.rename(ws.path(name), ws.path(name + ".txt"))

        buff, steam = self.data.buff_login, {"sessionid": "0123456789abcdef01234567", **self.data.steam_login}
        cases = [
            ("cookies_buff.txt", "Netscape", lambda ws: ws.write("cookies_buff.txt", netscape(self.sites.buff.host, buff)),
             lambda ws: NETSCAPE.format("cookies_buff.txt", "buff页面")),
            ("cookies_buff.txt", "header", lambda ws: ws.write("cookies_buff.txt", header(buff)),
             lambda ws: HEADER_LINE.format("cookies_buff.txt", "buff页面")),
            ("cookies_steam.txt", "Netscape", lambda ws: ws.write("cookies_steam.txt", netscape(self.sites.steam.host, steam)),
             lambda ws: NETSCAPE.format("cookies_steam.txt", "steam社区页面")),
            ("cookies_steam.txt", "header", lambda ws: ws.write("cookies_steam.txt", header(steam)),
             lambda ws: HEADER_LINE.format("cookies_steam.txt", "steam社区页面")),
            ("cookies_buff.txt", "doubled extension", doubled("cookies_buff.txt"),
             lambda ws: f"没有找到cookies_buff.txt（文件夹：{ws.work}）。" + doubled_extension("cookies_buff.txt") + "\n"),
            ("cookies_steam.txt", "doubled extension", doubled("cookies_steam.txt"),
             lambda ws: f"没有找到cookies_steam.txt（文件夹：{ws.work}）。" + doubled_extension("cookies_steam.txt") + "\n"),
            ("cookies_steam.txt", "missing", lambda ws: ws.path("cookies_steam.txt").unlink(),
             lambda ws: missing_cookie_file("cookies_steam.txt", ws.work)),
        ]
        for file, name, breakage, message in cases:
            with self.subTest(file=file, case=name):
                self.reset()
                ws = self.seeded_workspace()
                breakage(ws)
                r = ws.run(env={**self.sites.env(), **ENV})
                self.assertEqual(r.code, 0)
                self.assertTrue(r.before_prompt.endswith("\n" + message(ws)), r.before_prompt[-400:])
                self.assert_files_left_alone(ws, r)
                # BUFF's file is refused before any request; Steam's after the BUFF account check.
                self.assertEqual(len(self.sites.buff.requests), 0 if file == "cookies_buff.txt" else 1)
                self.assertEqual(self.sites.steam.requests, [])

    def test_files_saved_with_a_byte_order_mark_read_as_without_it(self):
        # An editor that saves a correct export again (Notepad, say) puts a UTF-8 mark in front.
        self.reset()
        ws = self.seeded_workspace()
        for name in ("cookies_buff.txt", "cookies_steam.txt"):
            ws.write(name, b"\xef\xbb\xbf" + ws.read(name))
        r = ws.run(env={**self.sites.env(), **ENV})
        self.assertEqual((r.code, r.crash), (0, ""))
        self.assertEqual(r.before_prompt.splitlines()[1:4], [
            "buff账号信息 昵称: 测试用户 手机号: 138****0000",
            "buff绑定的steamID:76561198000000001一致性校验通过",
            "steam账号信息 昵称: 测试昵称 账号名: test_account Steam Web API Key: " + "*" * 28 + "CDEF"])
        self.assertEqual(len(workbooks(ws)), 1)
        # The stand-ins answer the account checks only when the logins' cookies come with them.
        self.assertEqual(self.sites.buff.requests[0].cookies, self.data.buff_login)


    def test_cookie_value_with_bytes_that_cannot_be_sent(self):
        """Such bytes are dropped from every request that carries the cookie, each with one warning
        line on standard error (crash.log) that names the cookie, never its value; the run goes on."""
        ws = self.seeded_workspace()
        buff = json.loads(ws.read("cookies_buff.txt"))
        buff.append({"domain": self.sites.buff.host, "name": "note", "value": "a;b\\c中", "path": "/"})
        ws.write("cookies_buff.txt", json.dumps(buff, ensure_ascii=False))
        r = self.run_tool(ws)
        self.assertIn(EXPORT_LINE, r.console)
        sent = self.sites.buff.requests
        self.assertGreater(len(sent), 2)
        self.assertEqual([request.cookies.get("note") for request in sent], ["abc"] * len(sent))
        # Steam's requests carry no BUFF cookie, so only BUFF's give the warning.
        self.assertEqual(r.crash, "cookie: invalid bytes dropped from the value of cookie note\n" * len(sent))


class CacheFiles(SeededCaches):
    def early_stop_run(self, asset_cache, page_cache):
        """A run that loads the two caches and stops at the missing BUFF cookies; gives the lines
        between the banner and that message."""
        ws = Workspace(self)
        ws.write_config(CONFIG)
        ws.write("cache_asset.db", asset_cache)
        ws.write("cache.db", page_cache)
        r = ws.run()
        self.assertEqual((r.code, r.crash), (0, ""))
        self.assertTrue(r.before_prompt.endswith("\n" + missing_cookie_file("cookies_buff.txt", ws.work)),
                        r.before_prompt[-300:])
        self.assertEqual((ws.read("cache_asset.db"), ws.read("cache.db")), (asset_cache, page_cache))
        return r.before_prompt.splitlines()[1:-1]

    def test_flipped_bits_give_at_most_a_decode_error(self):
        rng = random.Random(13)
        for name in ("cache_asset.db", "cache.db"):
            original = self.caches[name]
            for n in range(40):
                damaged = bytearray(original)
                for _ in range(rng.choice((1, 1, 2, 8))):
                    damaged[rng.randrange(len(damaged))] ^= 1 << rng.randrange(8)
                with self.subTest(file=name, variant=n):
                    files = dict(self.caches, **{name: bytes(damaged)})
                    lines = self.early_stop_run(files["cache_asset.db"], files["cache.db"])
                    self.assertLessEqual(len(lines), 1)
                    for line in lines:
                        self.assertRegex(line, r"^decode error: \S")

    def test_hostile_files_load_what_they_can_in_bounded_memory(self):
        self.early_stop_run(self.caches["cache_asset.db"], self.caches["cache.db"])
        baseline = peak_child_memory_kb()
        for name, content, error in hostile_caches():
            with self.subTest(name):
                self.assertLess(len(content), 400 * 1024)
                self.assertEqual(self.early_stop_run(content, self.caches["cache.db"]), ["decode error: " + error])
        # No run took more than a little above what a run with the real caches took.
        self.assertLess(peak_child_memory_kb(), baseline + 64 * 1024)

    def test_cut_off_cache_is_replaced_by_a_whole_one_at_the_end_of_a_complete_run(self):
        self.reset()
        ws = self.workspace()
        cut = self.caches["cache_asset.db"][:len(self.caches["cache_asset.db"]) // 2]
        ws.write("cache_asset.db", cut)
        ws.write("cache.db", self.caches["cache.db"][:-1])
        r = ws.run(env={**self.sites.env(), **ENV})
        self.assertEqual((r.code, r.crash), (0, ""))
        self.assertEqual(r.before_prompt.splitlines()[1:3], ["decode error: unexpected end of file inside a message"] * 2)
        self.assertEqual(len(workbooks(ws)), 1)
        self.assertEqual(read_cache_file(ws.read("cache_asset.db")), read_cache_file(self.caches["cache_asset.db"]))
        self.assertEqual(read_cache_file(ws.read("cache.db")), read_cache_file(self.caches["cache.db"]))


class UnwritableWorkingDirectory(SeededCaches):
    """The working directory may be read but not written: run as another user (root writes
    anywhere), with the executable's directory, the temporary directory and the test CA open to it."""

    def prepare(self, with_crash_log):
        self.reset()
        ws = self.seeded_workspace()
        if with_crash_log:
            ws.write("crash.log", b"")
            os.chmod(ws.path("crash.log"), 0o666)
        preexec, env = None, {}
        if os.geteuid() == 0:
            preexec, env = ws.for_another_user(self, ca=self.sites.ca)
            os.chmod(ws.bin, 0o777)
            os.chmod(ws.tmp, 0o777)
            for name in os.listdir(ws.work):
                os.chmod(ws.path(name), os.stat(ws.path(name)).st_mode | 0o444)
        os.chmod(ws.work, 0o555)
        self.addCleanup(os.chmod, ws.work, 0o755)
        return ws, preexec, {**self.sites.env(), **ENV, **env}

    def test_without_crash_log_the_start_stops_with_code_one(self):
        ws, preexec, env = self.prepare(with_crash_log=False)
        r = ws.run(env=env, preexec_fn=preexec)
        self.assertEqual(r.code, 1)
        self.assertRegex(r.console + r.stderr, r"Error creating file: [^\n]*crash\.log[^\n]*\n")
        self.assertFalse(r.prompted)
        self.assertEqual(sorted(os.listdir(ws.work)), sorted(["config.txt", "cookies_buff.txt", "cookies_steam.txt",
                                                              "cache.db", "cache_asset.db", "cache_history.db"]))

    def test_with_crash_log_the_run_completes_and_the_old_caches_stay_whole(self):
        ws, preexec, env = self.prepare(with_crash_log=True)
        r = ws.run(env=env, preexec_fn=preexec)
        self.assertEqual((r.code, r.crash), (0, ""))
        lines = r.before_prompt.splitlines()
        # The four caches and cache_totals.db.
        self.assertEqual(len([line for line in lines if line.startswith("create file error: ")]), 5, lines[-8:])
        self.assertTrue(lines[-2].startswith(EXPORT_LINE), lines[-3:])
        self.assertIn("ermission denied", lines[-1])
        for file, content in self.caches.items():
            self.assertEqual(ws.read(file), content, file)
        self.assertEqual(workbooks(ws), [])


if __name__ == "__main__":
    harness.main()
