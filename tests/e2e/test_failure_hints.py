"""What a run says when an account check fails (the step's line, then one "提示：" line with what
actually happened and what to do), and a Steam history that cannot be read after the inventory scan:
the run still saves the caches and exports with the costs it knows."""

import socket
import unittest

import harness
from standin import Reply, buff_error
from test_report import read_cache_file
from test_whole_run import CHECK_FAILED, ENV, HISTORY, SeededCaches, StandInsPerClass, report, workbooks

BUFF_CHECK = "获取不到账号ID，或重试执行程序，如果无效，请重新导出buff cookies，错误消息:"
COOKIES_FINE = "；这不是cookies的问题，不用重新导出cookies\n"
NOT_NORMAL = "steam历史记录状态不正常\n"
INCOMPLETE = ("steam购买历史没有读完，steam拒绝了请求(状态码:403)：本次报表缺少上次完整读取以来购买的物品的成本价"
              "（已知的成本价照常使用），cache_history.db没有更新，下次运行会重新读取\n")


def free_port() -> int:
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class AccountChecks(StandInsPerClass):
    def run_with(self, ws, env=None):
        for site in self.sites.sites:
            site.clear()
        r = ws.run(env={**self.sites.env(), **ENV, **(env or {})})
        self.assertEqual(r.code, 0)
        self.assertTrue(r.prompted)
        self.assertEqual(workbooks(ws), [])
        return r

    def test_each_failure_of_the_steam_check_says_what_happened(self):
        steam_host = "steam.localhost"
        port = free_port()

        def no_proxy(ws):
            ws.write_config(exchangeRate=7.1, interval=3, httpProxy=port)

        def stalled(ws):
            self.sites.steam.reply("/dev/apikey", Reply.stall("<html>" + "x" * 1000, 6))

        def logged_out(ws):
            self.data.steam_login = {"steamLoginSecure": self.data.buff_user["steamid"] + "%7C%7Cother"}

        def no_key(ws):
            self.data.steam_account["key"] = None

        cases = [
            # name, breakage, extra environment, the hint, whether the log event carries "error"
            ("proxy with nothing listening", no_proxy, {},
             f"提示：代理http://127.0.0.1:{port}没有响应：请确认代理软件正在运行，并且它的地址和端口与config.txt里"
             "httpProxy的设置（或系统代理）一致" + COOKIES_FINE, True),
            # BUFF answered before: the network works, only this name does not resolve.
            ("unknown host", None, {"SKINPROFIT_STEAM_ORIGIN": "https://no-steam-host"},
             "提示：找不到no-steam-host的地址（域名解析失败），而别的网站连得上。请检查DNS设置，或在config.txt的"
             "httpProxy里设置代理" + COOKIES_FINE, True),
            # The two-minute limit passes in two seconds.
            ("time-out", stalled, {"SKINPROFIT_CLOCK_SPEED": "60"},
             f"提示：连接{steam_host}超时。请检查网络和代理是否稳定，稍后重试" + COOKIES_FINE, True),
            ("login page", logged_out, {},
             "提示：steam返回了登录页，cookies_steam.txt里的登录已失效：请在浏览器中登录steam社区(steamcommunity.com)，"
             "再重新导出cookies_steam.txt\n", False),
            ("page without a key", no_key, {},
             "提示：steam账号test_account已登录，但还没有Steam Web API Key：请在浏览器中打开"
             "https://steamcommunity.com/dev/apikey 注册一个（域名可以随便填，例如localhost），再运行程序；"
             "cookies没有问题，不用重新导出\n", False),
        ]
        for name, breakage, env, hint, transfer in cases:
            with self.subTest(name):
                self.reset()
                ws = self.workspace()
                if breakage:
                    breakage(ws)
                r = self.run_with(ws, env)
                self.assertTrue(r.before_prompt.endswith("\n" + CHECK_FAILED + hint), r.before_prompt[-600:])
                event = r.log[-1]
                self.assertEqual((event["level"], event["message"]), ("error", "steamID is empty"))
                self.assertEqual("error" in event, transfer)
                if transfer:
                    self.assertEqual(event["resp"], "")
                    self.assertTrue(event["error"])

    def test_buff_check_without_network_and_with_a_lapsed_login(self):
        # Nothing has answered this run yet: a name that does not resolve is taken for no network.
        ws = self.workspace()
        r = self.run_with(ws, {"SKINPROFIT_BUFF_ORIGIN": "https://no-buff-host"})
        error = r.log[-1]["error"]
        self.assertIn("no-buff-host", error)
        self.assertTrue(r.before_prompt.endswith(
            "\n" + BUFF_CHECK + error + "\n提示：没有网络：找不到no-buff-host的地址，本次运行还没有连上过任何网站。"
            "请检查网络连接（网线、Wi-Fi）后重试" + COOKIES_FINE), r.before_prompt[-600:])

        self.reset()
        ws = self.workspace()
        self.data.buff_login = {"session": "another"}  # the file's session no longer logs in
        r = self.run_with(ws)
        self.assertRegex(r.before_prompt, "\n" + BUFF_CHECK + r"[^\n]*Login Required[^\n]*\n"
                         r"提示：buff的登录已失效（Login Required）：请在浏览器中登录buff，再重新导出cookies_buff.txt\n\Z")
        self.assertNotIn("error", r.log[-1])
        self.assertEqual(buff_error()["code"], "Login Required")


class HistoryNotRead(SeededCaches):
    """A history refused for good after the inventory scan: the report is still written, with the
    costs the asset cache and the history file know; cache_history.db is not written; the next
    complete run gives the whole report again."""

    def test_a_refused_history_costs_the_prices_nothing(self):
        ws_full = self.seeded_workspace()
        _, full = report(ws_full, self.run_tool(ws_full))
        self.assertTrue(any(row[4] for row in full.values()))  # the report holds costs
        for with_file in (True, False):
            with self.subTest(history_file=with_file):
                self.reset()
                ws = self.seeded_workspace()
                if not with_file:
                    ws.path("cache_history.db").unlink()
                self.sites.steam.replies(HISTORY, [Reply.status(403)])  # final: asked once
                r = self.run_tool(ws)
                self.assertIn("开始获取steam第1页购买历史数据\n" + NOT_NORMAL + INCOMPLETE + "开始获取buff出售记录，",
                              r.before_prompt)
                self.assertNotIn("steam历史总记录数", r.before_prompt)
                _, rows = report(ws, r)  # written, and the totals line ends the run's text
                self.assertEqual({a: row[4] for a, row in rows.items()}, {a: row[4] for a, row in full.items()})
                self.assertEqual({a: row[11] for a, row in rows.items()}, {a: row[11] for a, row in full.items()})
                saved, seeded = (read_cache_file(ws.read("cache_asset.db")),
                                 read_cache_file(self.caches["cache_asset.db"]))
                self.assertEqual(saved, seeded)
                if with_file:
                    self.assertEqual(ws.read("cache_history.db"), self.caches["cache_history.db"])
                else:
                    self.assertFalse(ws.path("cache_history.db").exists())
                self.assertEqual(r.crash, "")

                # The next run reads the history whole again and writes its file.
                for workbook in workbooks(ws):
                    ws.path(workbook).unlink()
                again = self.run_tool(ws)
                self.assertIn("steam历史总记录数", again.before_prompt)
                _, rows = report(ws, again)
                self.assertEqual(rows, full)
                self.assertEqual(ws.read("cache_history.db"), self.caches["cache_history.db"])


if __name__ == "__main__":
    harness.main()
