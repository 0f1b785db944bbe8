"""The Steam side through the real binary: the account check on the Web API key page, the purchase
history merged into the asset records, and the float lookup for missing wear values."""

import json
import re
import socket
import unittest

import harness
from harness import Workspace
from standin import DataSet, Reply, StandIns, history_reply, steam_apikey_page, steam_key_body
from test_report import HEADERS, asset_cache, read_cache_file, read_cells, saved_report_name

KEY = "0123456789ABCDEF0123456789ABCDEF"
MASKED = "*" * 28 + "CDEF"
CHECK_FAILED = "获取不到账号名或Steam Web API Key，请检查代理或重试执行程序，如果无效，请重新导出steam cookies"
PULLDOWN = '<span class="pulldown global_action_link" id="account_pulldown">测试昵称</span>'
PERSONA = '<span class="persona online">test_account</span>'
HISTORY = "/market/myhistory/render/"
INTERVAL = 5
NOT_NORMAL = "steam历史记录状态不正常"
NO_COST = "获取不到购买成本价"
NO_HISTORY_FILE = "没有steam购买历史文件cache_history.db，读取全部历史记录"
NO_KEY_HINT = ("提示：steam账号test_account已登录，但还没有Steam Web API Key：请在浏览器中打开"
               "https://steamcommunity.com/dev/apikey 注册一个（域名可以随便填，例如localhost），再运行程序；"
               "cookies没有问题，不用重新导出\n")
NO_NAME_HINT = "提示：steam返回的页面里没有账号名，多半是登录已失效：请在浏览器中登录steam社区，再重新导出cookies_steam.txt\n"
LOGIN_HINT = ("提示：steam返回了登录页，cookies_steam.txt里的登录已失效：请在浏览器中登录steam社区(steamcommunity.com)，"
              "再重新导出cookies_steam.txt\n")


def incomplete(why):
    """The line after the history step's message when the read ended for good."""
    return (f"steam购买历史没有读完，{why}：本次报表缺少上次完整读取以来购买的物品的成本价（已知的成本价照常使用），"
            "cache_history.db没有更新，下次运行会重新读取\n")


def logged_in_data() -> DataSet:
    data = DataSet()
    data.buff_login = {"session": "buff-session"}
    data.steam_login = {"steamLoginSecure": data.buff_user["steamid"] + "%7C%7Csecure"}
    return data


def free_port() -> int:
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def mask(text: str) -> str:
    return text if len(text) <= 4 else "*" * (len(text) - 4) + text[-4:]


class SteamRun(unittest.TestCase):
    """One set of stand-ins for the class; each test starts from a logged-in account and a fresh
    workspace."""

    @classmethod
    def setUpClass(cls):
        cls.sites = StandIns(data=logged_in_data())

    @classmethod
    def tearDownClass(cls):
        cls.sites.close()

    def setUp(self):
        self.sites.reset(logged_in_data())
        self.data = self.sites.data
        self.ws = self.workspace()

    def workspace(self, **config) -> Workspace:
        ws = Workspace(self)
        ws.write_config(**{"exchangeRate": 7.1, "interval": INTERVAL, "httpProxy": 0, **config})
        self.sites.cookie_files(ws.work)
        return ws

    def run_tool(self, ws=None):
        r = (ws or self.ws).run(env={**self.sites.env(), "TZ": "CST-8"})
        self.assertEqual(r.code, 0)
        self.assertTrue(r.prompted)
        self.assertNotIn(KEY, r.console)
        self.assertNotIn(KEY, r.log_text)
        return r

    def steam_requests(self, path):
        return [q for q in self.sites.steam.requests if q.path == path]

    def add_purchases(self, count, first_id=90000000000):
        for i in range(count):
            self.data.add_purchase(str(first_id + i), 100 + i, 15, 1684479845 + i)

    def report_rows(self, r, ws=None, headers=HEADERS):
        """The workbook's rows by asset id, each as {header: value} (numbers as floats)."""
        name = saved_report_name(r.before_prompt)
        rows = read_cells("openpyxl", (ws or self.ws).path(name))["rows"]
        self.assertEqual([cell[1] for cell in rows[0]], headers)
        return {row[0][1]: {header: float.fromhex(value) if kind == "n" else value
                            for header, (kind, value) in zip(headers, row)} for row in rows[1:]}


class AccountCheck(SteamRun):
    def test_account_line_shows_the_masked_key_and_the_request_carries_the_buff_headers(self):
        r = self.run_tool()
        self.assertIn(f"steam账号信息 昵称: 测试昵称 账号名: test_account Steam Web API Key: {MASKED}\n",
                      r.before_prompt)
        saved_report_name(r.before_prompt)  # the run went on to the report
        [request] = self.steam_requests("/dev/apikey")
        self.assertEqual(request.header("Referer"), self.sites.buff.origin + "/market/sell_order/to_deliver?game=csgo")
        self.assertEqual(request.header("X-Requested-With"), "XMLHttpRequest")
        self.assertTrue(request.header("User-Agent").startswith("Mozilla/5.0 (Macintosh"))
        self.assertEqual(request.cookies.get("steamLoginSecure"), self.data.steam_login["steamLoginSecure"])
        self.assertFalse([e for e in r.log if e.get("level") == "error"])

    def test_page_variants(self):
        key_body = steam_key_body(KEY)
        cases = [
            # name, pulldown, persona, bodyContents_ex, shown names (None: the check fails)
            ("key with blanks and line breaks around it", PULLDOWN, PERSONA,
             f"<h2>Your Steam Web API Key</h2><p>\n\t  Key: {KEY}  \n</p>", ("测试昵称", "test_account")),
            ("key line with two separators", PULLDOWN, PERSONA, f"<p>Key: {KEY}: more</p>", None),
            ("label only", PULLDOWN, PERSONA, "<p>Key: </p>", None),
            ("no key registered", PULLDOWN, PERSONA, steam_key_body(None), None),
            ("persona span with more classes", PULLDOWN,
             '<span class="persona online in-game">test_account</span>', key_body, None),
            ("persona classes in another order", PULLDOWN, '<span class="online persona">test_account</span>',
             key_body, None),
            ("nested markup in the persona span", PULLDOWN,
             '<span class="persona online"><b>test</b>_<i>acc<!-- c -->ount</i></span>', key_body,
             ("测试昵称", "test_account")),
            ("no account pulldown", "", PERSONA, key_body, ("", "test_account")),
            ("failure page holding the key", PULLDOWN, "", key_body + f"<script>var key = '{KEY}';</script>", None),
        ]
        for name, pulldown, persona, body, shown in cases:
            with self.subTest(name):
                page = steam_apikey_page(pulldown, persona, body)
                self.sites.steam.reply("/dev/apikey", Reply.html(page))
                self.sites.steam.clear()
                r = self.run_tool(self.workspace())
                if shown is not None:
                    self.assertIn(f"steam账号信息 昵称: {shown[0]} 账号名: {shown[1]} Steam Web API Key: {MASKED}\n",
                                  r.before_prompt)
                    self.assertEqual(len(self.steam_requests(HISTORY)), 1)
                    continue
                # A page with the account name but no key is told apart from one without the name.
                hint = NO_KEY_HINT if PERSONA in persona else NO_NAME_HINT
                self.assertTrue(r.before_prompt.endswith(CHECK_FAILED + "\n" + hint), r.before_prompt)
                self.assertNotIn("steam账号信息", r.before_prompt)
                self.assertEqual(self.steam_requests(HISTORY), [])
                event = r.log[-1]
                self.assertEqual((event["level"], event["message"]), ("error", "steamID is empty"))
                self.assertEqual(list(event), ["level", "resp", "time", "message"])
                if name == "key line with two separators":
                    line = f"Key: {KEY}: more"
                    self.assertEqual(event["resp"], page.replace(line, mask(line)))
                else:  # the page as it is, any key in it masked
                    self.assertEqual(event["resp"], page.replace(KEY, MASKED))
                if name == "failure page holding the key":
                    self.assertEqual(event["resp"].count(MASKED), 2)

    def test_not_logged_in_logs_the_login_page(self):
        self.data.steam_login = {"steamLoginSecure": self.data.buff_user["steamid"] + "%7C%7Cother"}
        r = self.run_tool()
        self.assertTrue(r.before_prompt.endswith(CHECK_FAILED + "\n" + LOGIN_HINT), r.before_prompt)
        self.assertEqual(self.sites.steam.paths(), ["/dev/apikey", "/login/home/"])
        self.assertIn('<div class="login_form">', r.log[-1]["resp"])

    def test_proxy_that_is_not_running_gives_an_empty_page(self):
        port = free_port()
        ws = self.workspace(httpProxy=port)
        r = self.run_tool(ws)
        self.assertTrue(r.before_prompt.endswith(
            CHECK_FAILED + f"\n提示：代理http://127.0.0.1:{port}没有响应：请确认代理软件正在运行，并且它的地址和端口与"
            "config.txt里httpProxy的设置（或系统代理）一致；这不是cookies的问题，不用重新导出cookies\n"), r.before_prompt)
        # The transfer's error is in the event beside the empty page.
        event = r.log[-1]
        self.assertEqual(list(event), ["level", "resp", "error", "time", "message"])
        self.assertEqual((event["level"], event["resp"], event["message"]), ("error", "", "steamID is empty"))
        self.assertIn(str(port), event["error"])
        self.assertEqual(self.sites.steam.requests, [])


RETRY_WAITS = [30, 60, 120, 300]
NOT_ACCEPTED = "状态码:200 历史记录不完整或success不为true"


def retries(reason, site="steam", waits=RETRY_WAITS):
    """The lines before the waits of a passing fault that does not pass."""
    return "".join(f"{site}暂时无法正常访问({reason})，{wait}秒后第{n}次重试\n" for n, wait in enumerate(waits, 1))


class History(SteamRun):
    def test_pages_pauses_and_closing_line(self):
        for total, pages in ((0, 1), (100, 1), (101, 2), (250, 3)):
            with self.subTest(total=total):
                self.data.purchases = []
                self.add_purchases(total)
                self.sites.steam.clear()
                r = self.run_tool(self.workspace())
                requests = self.steam_requests(HISTORY)
                self.assertEqual([q.query for q in requests],
                                 [{"query": "", "start": str(100 * i), "count": "100", "norender": "1"}
                                  for i in range(pages)])
                for request in requests:  # no header of our own: only what the client adds
                    self.assertIsNone(request.header("Referer"))
                    self.assertIsNone(request.header("X-Requested-With"))
                    self.assertTrue(request.header("User-Agent").startswith("libcurl/"))
                # Between the history pages, then before the (empty) sales record.
                self.assertEqual(r.sleeps, [float(INTERVAL)] * (pages - 1) + [float(INTERVAL)])
                cents = sum(100 + i + 15 for i in range(total))
                expected = ["开始获取steam数据", NO_HISTORY_FILE]
                for page in range(1, pages + 1):
                    expected.append(f"开始获取steam第{page}页购买历史数据")
                expected.append(f"steam历史总记录数是{total}条 总金额${cents / 100:.2f}")
                lines = r.before_prompt.splitlines()
                start = lines.index("开始获取steam数据")
                self.assertEqual(lines[start:start + len(expected)], expected)

    def test_missing_total_count_reads_one_page(self):
        self.sites.steam.reply(HISTORY, Reply.json({"success": True, "purchases": []}))
        r = self.run_tool()
        self.assertEqual(len(self.steam_requests(HISTORY)), 1)
        self.assertIn("开始获取steam第1页购买历史数据\nsteam历史总记录数是0条 总金额$0.00\n", r.before_prompt)
        self.assertEqual(r.sleeps, [float(INTERVAL)])  # only the sales record's

    def test_purchases_fill_cost_time_and_missing_wear(self):
        linked = "steam://rungame/730/76561202255233023/+csgo_econ_action_preview S76561198000000001A27349866011D1"
        self.ws.write("cache_asset.db", asset_cache({
            "27349866011": {"Name": "AK-47 | 红线 (略有磨损)", "ActionLink": linked},
            "27349866022": {"Name": "M4A1 消音型 | 氮化处理 (久经沙场)", "ActionLink": "a b:/c%",
                            "SteamBuyPrice": 99, "BuyTime": "2020-01-01 00:00:00"},
            "27349866044": {"Name": "AK-47 | 红线 (略有磨损)", "PaintWear": "0.0755", "ActionLink": "steam://known"},
            "27349866055": {"Name": "印花 | Tyloo | 2020 RMR"},
            "27349866066": {"Name": "未购买"},
        }))
        self.data.add_purchase("27349866011", 16230, 2434, 1684479845)
        self.data.add_purchase("27349866022", 1234, 185, 1686000000)
        self.data.add_purchase("27349866044", 31, 4, 1687000000)
        self.data.add_purchase("11111111111", 500, 75, 1600000000)  # an item no longer known
        self.data.add_purchase("27349866055", 1, 1, 0)  # no usable time
        self.data.floats[linked] = 0.2311203157901764
        self.data.floats["a b:/c%"] = None  # a reply without the value
        r = self.run_tool()

        # The inspect links reach the float service escaped as one query component; a known wear
        # and a missing inspect link send nothing.
        targets = sorted(q.target for q in self.sites.float.requests)
        self.assertEqual(targets, ["/float?url=a+b%3A%2Fc%25",
                                   "/float?url=steam%3A%2F%2Frungame%2F730%2F76561202255233023%2F%2Bcsgo_econ_"
                                   "action_preview+S76561198000000001A27349866011D1"])
        for request in self.sites.float.requests:
            self.assertIsNone(request.header("Referer"))
        cents = 16230 + 2434 + 1234 + 185 + 31 + 4 + 500 + 75 + 2
        self.assertIn(f"steam历史总记录数是5条 总金额${cents / 100:.2f}\n", r.before_prompt)

        name = saved_report_name(r.before_prompt)
        rows = {row[0][1]: row for row in read_cells("openpyxl", self.ws.path(name))["rows"][1:]}
        wear, cost, bought = HEADERS.index("磨损度"), HEADERS.index("steam购入价格(美元)"), HEADERS.index("购买时间")

        def view(asset_id):
            row = rows[asset_id]
            return row[wear][1], float.fromhex(row[cost][1]), row[bought][1]

        self.assertEqual(view("27349866011"), ("0.2311203157901764", 186.64, "2023-05-19 15:04:05"))
        self.assertEqual(view("27349866022"), ("", 14.19, "2023-06-06 05:20:00"))  # no value: no wear
        self.assertEqual(view("27349866044"), ("0.0755", 0.35, "2023-06-17 19:06:40"))
        self.assertEqual(view("27349866055"), ("", 0.02, ""))
        self.assertEqual(view("27349866066"), ("", 0.0, ""))

    def test_history_status_not_normal_after_the_retries_still_saves_and_exports(self):
        before = asset_cache({"1": {"Name": "x", "SteamBuyPrice": 1.5, "BuyTime": "2023-01-01 00:00:00"}})
        self.ws.write("cache_asset.db", before)
        self.sites.steam.reply(HISTORY, Reply.json({"success": False}, status=200))
        r = self.run_tool()
        # Asked four more times after the waits, then the message, then what the run goes on with.
        self.assertIn("开始获取steam第1页购买历史数据\n" + retries(NOT_ACCEPTED) + "steam历史记录状态不正常\n"
                      + incomplete(f"多次重试后仍未正常响应({NOT_ACCEPTED})") + "开始获取buff出售记录，", r.before_prompt)
        self.assertEqual(r.sleeps, RETRY_WAITS + [float(INTERVAL)])  # the last: the sales page's
        self.assertEqual(len(self.steam_requests(HISTORY)), 5)
        self.assertFalse([e for e in r.log if e.get("level") == "error"])
        self.assertEqual(read_cache_file(self.ws.read("cache_asset.db"))["1"]["SteamBuyPrice"], 1.5)
        self.assertFalse(self.ws.path("cache_history.db").exists())
        self.assertEqual(len([p for p in self.ws.work.iterdir() if p.suffix == ".xlsx"]), 1)

    def test_transport_failure_of_a_later_page(self):
        self.add_purchases(150)

        @self.sites.steam.route(HISTORY)
        def history(request):
            if request.query.get("start") == "100":
                return Reply.redirect("https://127.0.0.1:1/")  # nothing listens there
            return Reply.json({"success": True, "total_count": 150, "purchases": []})

        r = self.run_tool()
        event = [e for e in r.log if e["message"] == "steamHistory error"][-1]
        self.assertEqual(event["level"], "error")
        self.assertTrue(event["error"])
        # libcurl's text counts the milliseconds each try took ("after 1 ms"): they may differ.
        reason = re.sub(r"after\\ \d+\\ ms", r"after\\ \\d+\\ ms", re.escape(event["error"]))
        self.assertRegex(r.before_prompt, "开始获取steam第2页购买历史数据\n" + "".join(
            f"steam暂时无法正常访问\\({reason}\\)，{wait}秒后第{n}次重试\n" for n, wait in enumerate(RETRY_WAITS, 1))
            + re.escape("steam记录获取异常，请稍后重试或更换快速稳定的代理 错误代码:" + event["error"] + "\n")
            + re.escape("steam购买历史没有读完，多次重试后仍未正常响应(") + reason + r"\)：")
        # Then the pause before the sales page.
        self.assertEqual(r.sleeps, [float(INTERVAL)] + RETRY_WAITS + [float(INTERVAL)])
        self.assertEqual([e["attempt"] for e in r.log if e["message"] == "retry"], [1, 2, 3, 4])

    def test_cut_page_is_not_normal_and_nothing_of_it_is_merged(self):
        link = "steam://rungame/730/76561202255233023/+csgo_econ_action_preview S76561198000000001A41000000001D1"
        before = asset_cache({"41000000001": {"Name": "AK-47 | 红线 (略有磨损)", "ActionLink": link}})
        self.data.floats[link] = 0.25
        filler = DataSet()
        for i in range(100):
            filler.add_purchase(str(26000000000 + i), 2000, 300, 1660000000)
        bought = DataSet()
        bought.add_purchase("41000000001", 1234, 185, 1767225600)
        second = json.dumps(history_reply(bought.purchases, 0, 100, total_count=101), ensure_ascii=False)
        # Cut inside the purchase (its fee not yet there), and cut by one byte at the end.
        cuts = [second[:second.index('"paid_fee"') + len('"paid_fee": ')], second[:-1]]
        for page, body in [(1, cut) for cut in cuts] + [(2, cut) for cut in cuts]:
            with self.subTest(page=page, cut=len(body)):
                ws = self.workspace()
                ws.write("cache_asset.db", before)
                first = Reply.json(history_reply(filler.purchases, 0, 100, total_count=101))
                cut = Reply(body, content_type="application/json; charset=utf-8")
                # A cut page is a passing fault: the same cut page five times.
                self.sites.steam.replies(HISTORY, ([first] if page == 2 else []) + [cut] * 5)
                self.sites.steam.clear()
                self.sites.float.clear()
                r = self.run_tool(ws)
                self.assertIn(f"开始获取steam第{page}页购买历史数据\n" + retries(NOT_ACCEPTED) + f"{NOT_NORMAL}\n"
                              + incomplete(f"多次重试后仍未正常响应({NOT_ACCEPTED})"), r.before_prompt)
                self.assertEqual(len(self.steam_requests(HISTORY)), page + 4)
                self.assertEqual(self.sites.float.requests, [])  # the purchase on the cut page was not merged
                self.assertFalse([e for e in r.log if e.get("level") == "error"])
                # The item keeps no cost: its purchase was on the page that was not read.
                self.assertNotIn("SteamBuyPrice", read_cache_file(ws.read("cache_asset.db"))["41000000001"])
                self.assertFalse(ws.path("cache_history.db").exists())

    def test_configured_proxy_carries_the_history_and_the_float_lookup(self):
        proxy = self.sites.proxy()
        ws = self.workspace(httpProxy=proxy.port)
        ws.write("cache_asset.db", asset_cache({"27349866022": {"ActionLink": "a b:/c%"}}))
        self.data.add_purchase("27349866022", 1234, 185, 1686000000)
        self.data.floats["a b:/c%"] = 0.125
        r = self.run_tool(ws)
        self.assertIn("steam历史总记录数是1条 总金额$14.19\n", r.before_prompt)
        self.assertEqual(len(self.steam_requests(HISTORY)), 1)
        self.assertEqual(len(self.sites.float.requests), 1)
        host = lambda site: site.origin.split("://", 1)[1]
        self.assertEqual(set(proxy.targets), {host(self.sites.steam), host(self.sites.float)})


class WalletCurrency(SteamRun):
    def test_purchases_not_in_dollars_join_without_cost_and_are_left_out_of_the_total(self):
        link = "steam://rungame/730/76561202255233023/+csgo_econ_action_preview S76561198000000001A41000000002D1"
        self.ws.write("cache_asset.db", asset_cache({
            "41000000001": {"Name": "AK-47 | 红线 (略有磨损)"},
            "41000000002": {"Name": "M4A1 消音型 | 氮化处理 (久经沙场)", "ActionLink": link},
            "41000000003": {"Name": "印花 | Tyloo | 2020 RMR", "SteamBuyPrice": 99, "BuyTime": "2020-01-01 00:00:00"},
            "41000000004": {"Name": "命悬一线武器箱"},
            "41000000005": {"Name": "AWP | 二西莫夫 (久经沙场)"},
        }))
        self.data.floats[link] = 0.2311203157901764
        # asset id, paid_amount, paid_fee, currencyid (None: no member), cost in the report; the
        # last one on page 2.
        cases = [("41000000001", 1234, 185, "2001", 14.19),
                 ("41000000002", 9000, 1350, "2023", 0),
                 ("41000000003", 777, 111, "2006", 0),
                 ("41000000004", 31, 4, None, 0.35)]
        for asset_id, amount, fee, currency, _ in cases:
            self.data.add_purchase(asset_id, amount, fee, 1767225600, currencyid=currency)
        for i in range(96):
            self.data.add_purchase(str(26000000000 + i), 2000, 300, 1660000000)
        self.data.add_purchase("41000000005", 5000, 750, 1767225600, currencyid="2006")
        cases.append(("41000000005", 5000, 750, "2006", 0))
        r = self.run_tool()

        notice = "发现非美元的steam购买记录，货币编号:2023（美元是2001）。非美元的购买记录在报表中没有成本价，也不计入总金额"
        lines = r.before_prompt.splitlines()
        start = lines.index("开始获取steam数据")
        cents = 1234 + 185 + 31 + 4 + 96 * 2300
        self.assertEqual(lines[start:start + 6], ["开始获取steam数据", NO_HISTORY_FILE, "开始获取steam第1页购买历史数据", notice,
                                                  "开始获取steam第2页购买历史数据",
                                                  f"steam历史总记录数是101条 总金额${cents / 100:.2f}"])
        events = [e for e in r.log if e["message"] == "purchase not in wallet currency"]
        self.assertEqual(events, [{"level": "info", "currencyid": "2023", "walletCurrency": "USD",
                                   "time": events[0]["time"], "message": "purchase not in wallet currency"}])
        self.assertFalse([e for e in r.log if e.get("level") == "error"])
        self.assertEqual(len(self.sites.float.requests), 1)  # the float lookup as usual

        rows = self.report_rows(r)
        cached = read_cache_file(self.ws.read("cache_asset.db"))
        for asset_id, _, _, currency, cost in cases:
            with self.subTest(currencyid=currency, asset_id=asset_id):
                row = rows[asset_id]
                self.assertEqual(row["steam购入价格(美元)"], cost)
                # Records of the cache alone: no BUFF price, and no longer held.
                self.assertEqual(row["备注"], ("" if cost else NO_COST + "；") + "没有buff价格；不在当前库存")
                self.assertEqual(row["购买时间"], "2026-01-01 08:00:00")
                self.assertEqual(cached[asset_id].get("SteamBuyPrice", 0), cost)
        self.assertEqual(rows["41000000002"]["磨损度"], "0.2311203157901764")
        self.assertEqual(rows["41000000002"]["纯利润(已扣除手续费)"], 0)


YUAN_HEADERS = HEADERS[:4] + ["steam购入价格(人民币余额)", "余额比例"] + HEADERS[6:]
NOT_YUAN = "发现非人民币的steam购买记录，货币编号:2001（人民币是2023）。非人民币的购买记录在报表中没有成本价，也不计入总金额"
NOT_DOLLARS = "发现非美元的steam购买记录，货币编号:2023（美元是2001）。非美元的购买记录在报表中没有成本价，也不计入总金额"
TO_YUAN = ("你的steam购买记录里有{}条是人民币(CNY)，config.txt里的walletCurrency是USD。如果你的Steam钱包是人民币，"
           "请在config.txt中写 walletCurrency: CNY，并把exchangeRate改为每1元Steam余额实际花费的人民币(余额比例，例如0.70)")


class YuanWallet(SteamRun):
    """A yuan wallet: its purchases carry a cost once walletCurrency says so, at the trader's ratio."""

    # asset id, BUFF price, paid_amount, paid_fee, currencyid
    ITEMS = [("41000000011", "100", 10000, 1500, "2023"),
             ("41000000012", "50", 5000, 750, "2023"),
             ("41000000013", "20", 300, 45, "2001")]

    def setUp(self):
        super().setUp()
        for i, (asset_id, price, amount, fee, currency) in enumerate(self.ITEMS):
            self.data.add_goods(871 + i, bands=None, orders=[(price, None)])
            self.data.add_item(asset_id, 871 + i, f"武器箱{i}")
            self.data.add_purchase(asset_id, amount, fee, 1767225600, currencyid=currency)

    def history_lines(self, r):
        lines = r.before_prompt.splitlines()
        start = lines.index("开始获取steam数据")
        # Up to the sales record's step, which follows the history.
        return lines[start:lines.index(next(line for line in lines if line.startswith("开始获取buff出售记录")))]

    def test_yuan_setting_gives_yuan_costs_at_the_ratio(self):
        ws = self.workspace(walletCurrency="CNY", exchangeRate=0.7)
        r = self.run_tool(ws)
        self.assertEqual(self.history_lines(r), ["开始获取steam数据", NO_HISTORY_FILE, "开始获取steam第1页购买历史数据",
                                                 NOT_YUAN, "steam历史总记录数是3条 总金额¥172.50"])
        self.assertNotIn("注意：", r.before_prompt)
        rows = self.report_rows(r, ws, headers=YUAN_HEADERS)
        for asset_id, price, amount, fee, currency in self.ITEMS:
            with self.subTest(asset_id=asset_id):
                row = rows[asset_id]
                paid = (amount + fee) / 100 if currency == "2023" else 0
                cost = 0.7 * paid
                self.assertEqual(row["steam购入价格(人民币余额)"], paid)
                self.assertEqual(row["余额比例"], 0.7)
                self.assertEqual(row["steam购入价格(人民币)"], cost)
                profit = float(price) * 0.975 * 0.99 - cost if paid else 0
                self.assertEqual(row["纯利润(已扣除手续费)"], profit)
                self.assertEqual(row["纯利润率(已扣除手续费)"], 100 * profit / cost if paid else 0)
                self.assertEqual(row["备注"], "" if paid else NO_COST)
        self.assertEqual(read_cache_file(ws.read("cache_asset.db"))["41000000011"]["SteamBuyPrice"], 115)

    def test_default_setting_tells_how_to_set_the_yuan_wallet(self):
        r = self.run_tool()
        self.assertEqual(self.history_lines(r), ["开始获取steam数据", NO_HISTORY_FILE, "开始获取steam第1页购买历史数据",
                                                 NOT_DOLLARS, "steam历史总记录数是3条 总金额$3.45", TO_YUAN.format(2)])
        rows = self.report_rows(r)
        self.assertEqual([rows[a]["steam购入价格(美元)"] for a, *_ in self.ITEMS], [0, 0, 3.45])

    def test_rate_for_another_wallet_is_warned_before_the_first_request(self):
        ws = self.workspace(walletCurrency="cny", exchangeRate=7.1)
        r = self.run_tool(ws)
        warning = ("注意：walletCurrency是人民币(CNY)，exchangeRate是7.1。人民币钱包的exchangeRate是余额比例："
                   "每1元Steam余额实际花费的人民币，通常小于1(例如0.70)。如果你的Steam钱包是美元，请在config.txt中写 walletCurrency: USD")
        self.assertEqual(r.before_prompt.splitlines()[1], warning)
        self.assertEqual(self.report_rows(r, ws, headers=YUAN_HEADERS)["41000000011"]["steam购入价格(人民币)"], 7.1 * 115)

    def test_unknown_wallet_currency_ends_the_run_before_any_request(self):
        ws = self.workspace(walletCurrency="RMB")
        r = self.run_tool(ws)
        self.assertEqual(r.before_prompt.splitlines()[1:], [
            "钱包货币: RMB 不是Steam钱包的货币代码",
            "提示：请写Steam钱包货币的三个字母代码，例如 walletCurrency: CNY(人民币) 或 walletCurrency: USD(美元)"])
        self.assertFalse(self.sites.buff.requests)
        self.assertFalse(self.sites.steam.requests)

    def test_setting_the_wallet_after_a_run_takes_the_costs_from_the_history_file(self):
        """The history file keeps every purchase's currency: setting CNY after a dollar run gives the
        costs of a whole read, without one."""
        for i in range(250):
            self.data.add_purchase(str(26000000000 + i), 2000, 300, 1660000000 + i, currencyid="2023")
        first = self.run_tool()
        self.assertIn(TO_YUAN.format(252), first.before_prompt)
        self.assertEqual(len(self.steam_requests(HISTORY)), 3)

        # A new purchase at the front of the history, of an item now held.
        self.data.add_goods(880, bands=None, orders=[("30", None)])
        self.data.add_item("41000000014", 880, "新武器箱")
        self.data.add_purchase("41000000014", 2000, 300, 1767312000, currencyid="2023")
        self.data.purchases.insert(0, self.data.purchases.pop())
        self.ws.write_config(exchangeRate=0.7, interval=INTERVAL, httpProxy=0, walletCurrency="CNY")
        self.sites.steam.requests.clear()
        second = self.run_tool()
        self.assertEqual(len(self.steam_requests(HISTORY)), 2)

        whole = self.workspace(exchangeRate=0.7, walletCurrency="CNY")
        full = self.run_tool(whole)
        self.assertEqual(self.history_lines(second)[-1], self.history_lines(full)[-1])
        self.assertEqual(self.history_lines(full)[-1], "steam历史总记录数是254条 总金额¥" + f"{(17250 + 2300 + 250 * 2300) / 100:.2f}")
        self.assertEqual(self.report_rows(second, headers=YUAN_HEADERS), self.report_rows(full, whole, headers=YUAN_HEADERS))
        self.assertEqual(self.report_rows(full, whole, headers=YUAN_HEADERS)["41000000014"]["steam购入价格(人民币余额)"], 23)


class FloatReplies(SteamRun):
    def test_only_a_value_fills_the_wear_and_an_empty_wear_is_asked_again(self):
        value = {"iteminfo": {"floatvalue": 0.2311203157901764, "origin": 8, "quality": 4, "rarity": 5,
                              "paintseed": 661, "defindex": 7, "paintindex": 282}}
        cases = [  # inspect link, reply, wear (None: empty and logged)
            ("steam://error", Reply.json({"error": "Valve's servers didn't reply in time", "code": 4}), None),
            ("steam://bad-gateway", Reply.html("<html><body><h1>502 Bad Gateway</h1></body></html>", status=502), None),
            ("steam://empty", Reply(b"", content_type="application/json"), None),
            ("steam://null", Reply.json({"iteminfo": {"floatvalue": None, "origin": 8}}), None),
            ("steam://cut", Reply(json.dumps(value)[:-1], content_type="application/json"), None),
            ("steam://zero", Reply.json({"iteminfo": {"floatvalue": 0}}), "0"),
            ("steam://value", Reply.json(value), "0.2311203157901764"),
            ("steam://text", Reply.json({"iteminfo": {"floatvalue": "0.0755"}}), "0.0755"),
        ]
        replies = {link: reply for link, reply, _ in cases}

        @self.sites.float.route("/float")
        def lookup(request):
            return replies[request.query["url"]]

        records = {}
        for n, (link, _, _) in enumerate(cases):
            asset_id = str(41000000001 + n)
            records[asset_id] = {"Name": link, "ActionLink": link}
            self.data.add_purchase(asset_id, 1234, 185, 1767225600)
        self.ws.write("cache_asset.db", asset_cache(records))
        r = self.run_tool()

        self.assertEqual([q.query["url"] for q in self.sites.float.requests], [link for link, _, _ in cases])
        errors = [e for e in r.log if e["message"] == "float lookup error"]
        self.assertEqual([(e["level"], e["resp"]) for e in errors],
                         [("error", reply.body.decode()) for _, reply, wear in cases if wear is None])
        self.assertEqual([list(e) for e in errors], [["level", "resp", "time", "message"]] * len(errors))
        rows = self.report_rows(r)
        cached = read_cache_file(self.ws.read("cache_asset.db"))
        for n, (link, _, wear) in enumerate(cases):
            with self.subTest(link):
                asset_id = str(41000000001 + n)
                self.assertEqual(rows[asset_id]["磨损度"], wear or "")
                self.assertEqual(cached[asset_id].get("PaintWear"), wear)
                self.assertEqual(cached[asset_id]["SteamBuyPrice"], 14.19)

        # The next run asks again for the wear it did not get, and only for that.
        self.sites.float.clear()
        r = self.run_tool()
        self.assertEqual([q.query["url"] for q in self.sites.float.requests],
                         [link for link, _, wear in cases if wear is None])

    def test_no_reply_at_all_leaves_the_wear_empty_and_is_logged(self):
        self.ws.write("cache_asset.db", asset_cache({"41000000001": {"ActionLink": "steam://x"}}))
        self.data.add_purchase("41000000001", 1234, 185, 1767225600)
        self.sites.float.reply("/float", Reply.redirect("https://127.0.0.1:1/"))  # nothing listens there
        r = self.run_tool()
        [event] = [e for e in r.log if e["message"] == "float lookup error"]
        self.assertEqual(list(event), ["level", "error", "time", "message"])
        self.assertIn("Failed to connect to 127.0.0.1 port 1", event["error"])
        self.assertEqual(self.report_rows(r)["41000000001"]["磨损度"], "")


if __name__ == "__main__":
    harness.main()
