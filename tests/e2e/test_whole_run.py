"""Whole runs of the real binary against the stand-in sites with the demo's sample account: a complete
first run and a second one in the same directory, a failure at each step of the run sequence, and
the order of the requests on the wire. What a run should do is worked out from the data set by
run_model.py."""

import json
import re
import unittest

import harness
from harness import Workspace
from run_model import model_run, report_rows, sales_file_after, seller_fee_factor, totals_line, wire
from standin import Reply, StandIns, buff_error, demo_data
from test_report import EXPORT_LINE, HEADERS, read_cache_file, read_cells, saved_report_name

RATE = 7.1
ENV = {"TZ": "CST-8"}
HISTORY = "/market/myhistory/render/"
SELL_ORDER = "/api/market/goods/sell_order"
CHECK_FAILED = "获取不到账号名或Steam Web API Key，请检查代理或重试执行程序，如果无效，请重新导出steam cookies\n"
PAGE = "{}/goods/{}?from=market#tab=selling"


def workbooks(ws):
    return sorted(p.name for p in ws.work.iterdir() if p.suffix == ".xlsx")


def report(ws, r):
    """The report's rows by asset id, as Python values, and its header row."""
    name = saved_report_name(r.before_prompt)
    cells = read_cells("openpyxl", ws.path(name))["rows"]
    value = lambda cell: float.fromhex(cell[1]) if cell[0] == "n" else cell[1]
    return [value(c) for c in cells[0]], {row[0][1]: [value(c) for c in row] for row in cells[1:]}


class StandInsPerClass(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.sites = StandIns(data=demo_data())

    @classmethod
    def tearDownClass(cls):
        cls.sites.close()

    def setUp(self):
        self.reset()

    def reset(self):
        self.sites.reset(demo_data())
        self.data = self.sites.data

    def workspace(self):
        ws = Workspace(self)
        ws.write_config(exchangeRate=RATE, interval=3, httpProxy=0)
        self.sites.cookie_files(ws.work)
        return ws

    def run_tool(self, ws):
        for site in self.sites.sites:
            site.clear()
        r = ws.run(env={**self.sites.env(), **ENV})
        self.assertEqual(r.code, 0)
        self.assertTrue(r.prompted)
        return r


class CompleteRuns(StandInsPerClass):
    def test_first_run_then_second_run_in_the_same_directory(self):
        origin = self.sites.buff.origin
        ws = self.workspace()
        r = self.run_tool(ws)
        first = model_run(self.data)

        # Console: accounts, every item, the history, the export line last.
        lines = r.before_prompt.splitlines()
        self.assertEqual(lines[1:4], ["buff账号信息 昵称: 测试用户 手机号: 138****0000",
                                      "buff绑定的steamID:76561198000000001一致性校验通过",
                                      "steam账号信息 昵称: 测试昵称 账号名: test_account Steam Web API Key: " + "*" * 28 + "CDEF"])
        items = [line for line in lines if line.startswith("第")]
        self.assertEqual(sorted({int(line[1:line.index("个")]) for line in items}), list(range(1, 105)))
        self.assertIn("第1个饰品 名称:AK-47 | 红线 (略有磨损) 磨损:0.074522 磨损区间所处档位:2  饰品主体价格:1288.50元", items)
        self.assertIn("第2个饰品 名称:M4A1 消音型 | 氮化处理 (久经沙场) 磨损:0.000000 磨损区间所处档位:0  饰品主体价格:86.80元",
                      items)
        self.assertIn("第4个饰品 名称:AK-47 | 红线 (略有磨损) 仅自己可见的备注:自用 忽略 此饰品会忽略上架", items)
        self.assertIn("第8个饰品 名称:AK-47 | 红线 (略有磨损) 磨损度为0.085500没有可供参考的价格", items)
        cents = sum(m["paid_amount"] + m["paid_fee"] for _, m in self.data.purchases)
        history = lines[lines.index("开始获取steam数据"):]
        self.assertEqual(history[:-2], ["开始获取steam数据", "没有steam购买历史文件cache_history.db，读取全部历史记录",
                                        "开始获取steam第1页购买历史数据", "开始获取steam第2页购买历史数据",
                                        f"steam历史总记录数是115条 总金额${cents / 100:.2f}",
                                        "开始获取buff出售记录，没有出售记录文件cache_sales.db，读取全部出售记录",
                                        "buff出售手续费按最近一次出售(2026-06-30)的1.5%计算", history[-3]])
        self.assertTrue(history[-3].startswith(EXPORT_LINE))
        self.assertTrue(history[-1].startswith("已售出合计："))
        self.assertEqual(workbooks(ws), [history[-3][len(EXPORT_LINE):]])

        # Log: one "get raw" per paced request but the history's and the sales record's, no cache hit of a goods page before it was fetched,
        # the one band without listings the only error.
        self.assertEqual(sum(e["message"] == "get raw" for e in r.log), len(first.pauses()) - 1 - first.sales_pages)
        self.assertEqual([e["message"] for e in r.log if e["level"] == "error"], ["price items error"])
        self.assertEqual(sum(e["message"] == "ignore" for e in r.log), 1)
        self.assertEqual(sum(e["message"] == "item info" for e in r.log), 103)
        hits = [e["URL"] for e in r.log if e["message"] == "cache hit"]
        self.assertEqual(set(hits), {PAGE.format(origin, g) for g in (33815, 42101)})

        # Cache files: the goods pages fetched, and every record with what the run learned.
        pages = read_cache_file(ws.read("cache.db"))
        self.assertEqual(set(pages), {PAGE.format(origin, g) for g in first.pages_cached})
        self.assertTrue(all("paintwear_choices" in segment for segment in pages.values()))
        assets = read_cache_file(ws.read("cache_asset.db"))
        self.assertEqual(len(assets), 104)
        self.assertEqual(assets["27349866022"]["PaintWear"], "0.2311203157901764")  # from the float service
        self.assertEqual(assets["27349866011"]["SteamBuyPrice"], 186.64)
        self.assertEqual(assets["27349866011"]["BuffSellPrice"], 1288.5)

        # Workbook: every row exactly as worked out from the data set.
        header, rows = report(ws, r)
        self.assertEqual(header, HEADERS)
        expected = report_rows(self.data, first, RATE, origin)
        self.assertEqual(rows, expected)
        self.assertEqual(history[-2], totals_line(expected, held={e["assetid"] for e in self.data.inventory},
                                                  fee_factor=seller_fee_factor(self.data)))
        self.assertEqual(rows["27349866099"][1], "0.2768291425704956")  # wear from the float service
        self.assertEqual(rows["27349866055"][13], "获取不到购买成本价")  # came by trade
        self.assertEqual(rows["27349866044"][7:10], [0, 0, 0])  # ignored: no price, and no loss for it
        self.assertEqual(rows["27349866044"][13], "buff备注要求忽略(没有查价格)")

        # Second run in the same directory: two items have left the inventory, a price has moved.
        # The first report goes aside: a second run within the same second would write the same name.
        (ws.work / "first").mkdir()
        for name in workbooks(ws):
            (ws.work / name).rename(ws.work / "first" / name)
        cached_assets = {k: (v.get("PaintWear", ""), v.get("ActionLink", "")) for k, v in assets.items()}
        left = {k: rows[k] for k in ("27349866066", "27349866133")}
        self.data.inventory = [e for e in self.data.inventory if e["assetid"] not in left]
        self.data.goods[33815]["orders"][0] = ("1275", "0.0712")
        r = self.run_tool(ws)
        second = model_run(self.data, cached_pages=first.pages_cached, cached_records=cached_assets,
                           history_known=len(self.data.purchases), sales_file=sales_file_after(self.data))
        self.assertEqual(wire(self.sites, r), second.requests)
        self.assertFalse([q for q in self.sites.buff.requests if q.path.startswith("/goods/")])  # all from cache.db
        hits = [e["URL"] for e in r.log if e["message"] == "cache hit"]
        self.assertEqual(set(hits), {PAGE.format(origin, g) for g in (33815, 42101, 42563)})
        page_lines = [line for line in r.before_prompt.splitlines() if line.startswith("网页:")]
        self.assertEqual(page_lines, [f"网页:{url} 已有磨损度区间记录" for url in hits])
        self.assertEqual(read_cache_file(ws.read("cache.db")), pages)
        self.assertEqual(len(workbooks(ws)), 1)
        header, rows = report(ws, r)
        # The records of the items that left stay, with what the first run learned; the others are
        # priced and costed again (the float service is asked again for the wear BUFF does not show).
        self.assertEqual(rows, report_rows(self.data, second, RATE, origin, kept=left))
        self.assertEqual(rows["27349866066"][13], "不在当前库存")
        self.assertEqual(r.before_prompt.splitlines()[-2],
                         totals_line(rows, held={e["assetid"] for e in self.data.inventory},
                                     fee_factor=seller_fee_factor(self.data)))
        self.assertEqual(rows["27349866011"][7], 1275)
        self.assertEqual(rows["27349866066"][7], 1288.5)
        self.assertEqual([q.query["url"] for q in self.sites.float.requests],
                         [e["action_link"] for e in self.data.inventory if e["assetid"] in ("27349866022", "27349866099")])
        self.assertEqual(set(read_cache_file(ws.read("cache_asset.db"))), set(assets))
        self.assertIn(f"steam历史总记录数是115条 总金额${cents / 100:.2f}\n", r.before_prompt)

    def test_requests_on_the_wire_follow_the_run_order(self):
        ws = self.workspace()
        r = self.run_tool(ws)
        sequence = wire(self.sites, r)
        self.assertEqual(sequence, model_run(self.data).requests)
        # Spelled out: the account checks, then page 1 of the inventory with the paced requests of its
        # items, page 2 with those of its items, then each history page followed by its float lookups,
        # then the sales record: its one page and the empty page after it.
        inventory_2 = sequence.index(("buff", "inventory 2"))
        history_0 = sequence.index(("steam", "history 0"))
        self.assertEqual(sequence[:4], [("buff", "/account/api/user/info"), ("steam", "/dev/apikey"),
                                        ("buff", "inventory 1"), ("pause", 3.0)])
        self.assertEqual(sequence[inventory_2 + 1:history_0], [
            ("pause", 3.0), ("buff", "/goods/45237"), ("pause", 3.0),
            ("buff", "sell_order game=csgo&goods_id=45237&page_num=1&sort_by=default&mode=&allow_tradable_cooldown=1"
                     "&min_paintwear=0.08&max_paintwear=0.09")])
        links = {e["assetid"]: e["action_link"] for e in self.data.inventory}
        self.assertEqual(sequence[history_0:], [
            ("steam", "history 0"), ("float", links["27349866022"]), ("pause", 3.0), ("steam", "history 100"),
            ("float", links["27349866099"]), ("pause", 3.0), ("buff", "sales 1"), ("pause", 3.0), ("buff", "sales 2")])
        paced = sequence[3:inventory_2]
        self.assertEqual([s for s, _ in paced[0::2]], ["pause"] * (len(paced) // 2))  # every paced request waited
        self.assertEqual(len(r.sleeps), 16)


class SeededCaches(StandInsPerClass):
    """Stand-ins plus the cache files of one complete run (`caches`: the two caches and the history
    file), for runs that start from them (`seeded_workspace`)."""

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        seed = Workspace(None, "seed")
        seed.write_config(exchangeRate=RATE, interval=3, httpProxy=0)
        cls.sites.cookie_files(seed.work)
        r = seed.run(env={**cls.sites.env(), **ENV})
        assert r.code == 0 and len(workbooks(seed)) == 1, r.console
        cls.caches = {name: seed.read(name) for name in ("cache.db", "cache_asset.db", "cache_history.db")}

    def seeded_workspace(self):
        ws = self.workspace()
        for file, content in self.caches.items():
            ws.write(file, content)
        return ws

    def assert_files_left_alone(self, ws, r):
        """What every run that ends early leaves: the cache files as they were, no workbook, no crash."""
        for file, content in self.caches.items():
            self.assertEqual(ws.read(file), content, file)
        self.assertEqual(workbooks(ws), [])
        self.assertNotIn(EXPORT_LINE, r.console)
        self.assertEqual(r.crash, "")


class Failures(SeededCaches):
    """A failure at each step ends the run through the exit wait with its message; both cache files
    stay as the complete run before left them, and no workbook is written."""

    def test_each_failure_ends_the_run_with_its_message_and_leaves_the_files_alone(self):
        steamid = self.data.buff_user["steamid"]
        not_logged_in = json.dumps(buff_error(), ensure_ascii=False)

        def missing_buff_cookies(ws):
            ws.path("cookies_buff.txt").unlink()

        def cookies_of_another_site(ws):
            ws.write("cookies_buff.txt", json.dumps([{"domain": ".steam.localhost", "name": "session",
                                                      "value": "demo-session", "path": "/"}]))

        def buff_not_logged_in(ws):
            self.data.buff_login = {"session": "another-session"}

        def bound_id_mismatch(ws):
            ws.write("cookies_steam.txt", json.dumps([
                {"domain": "steam.localhost", "name": "sessionid", "value": "0123456789abcdef01234567", "path": "/"},
                {"domain": "steam.localhost", "name": "steamLoginSecure", "value": "76561198999999999%7C%7Cx",
                 "path": "/"}]))

        def steam_not_logged_in(ws):
            self.data.steam_login = {"steamLoginSecure": steamid + "%7C%7Cexpired"}

        def goods_page_500(ws):
            # An item of goods whose page is not in cache.db yet.
            self.data.inventory.insert(10, self.data.inventory[0] | {"assetid": "27349869999", "goods_id": 99001})
            self.sites.buff.reply("/goods/99001", Reply.html("<h1>Internal Server Error</h1>", status=500))

        def sell_order_transport_failure(ws):
            self.sites.buff.reply(SELL_ORDER, Reply.redirect("https://buff.163.localhost:1/"))

        def history_page_2_not_successful(ws):
            @self.sites.steam.route(HISTORY)
            def history(request):
                # One event more than the history file knows: page 2 is asked for with the file too.
                return Reply.json({"success": False} if request.query["start"] == "100" else
                                  {"success": True, "total_count": 116, "purchases": []})

        def history_transport_failure(ws):
            self.sites.steam.reply(HISTORY, Reply.redirect("https://127.0.0.1:1/"))

        server_error = "网页状态码不正常 状态码:500, 数据:<h1>Internal Server Error</h1> 请重新运行程序"
        waits = (30, 60, 120, 300)
        retried_500 = "".join(f"buff暂时无法正常访问(状态码:500)，{w}秒后第{n}次重试\n" for n, w in enumerate(waits, 1))
        retried_history = "".join(f"steam暂时无法正常访问(状态码:200 历史记录不完整或success不为true)，{w}秒后第{n}次重试\n"
                                  for n, w in enumerate(waits, 1))
        cases = [
            # name, breakage, the console's end before the prompt (text, or a pattern), last log event
            ("no cookies_buff.txt", missing_buff_cookies,
             re.compile(r"\n没有找到cookies_buff\.txt（文件夹：[^\n]*），请把导出的cookies保存到这个文件夹，文件名正好是"
                        r"cookies_buff\.txt\n\Z"), None),
            ("BUFF cookies of another site", cookies_of_another_site, "cookies文件不对，请确保在buff页面上导出cookies\n",
             None),
            ("BUFF not logged in", buff_not_logged_in,
             f"获取不到账号ID，或重试执行程序，如果无效，请重新导出buff cookies，错误消息:{not_logged_in}\n"
             "提示：buff的登录已失效（Login Required）：请在浏览器中登录buff，再重新导出cookies_buff.txt\n",
             ("error", "buffID is empty")),
            ("bound id mismatch", bound_id_mismatch,
             f"buff绑定的steamID:{steamid} 与cookies_steam.txt文件不一致，请检查\n", None),
            ("Steam not logged in", steam_not_logged_in,
             CHECK_FAILED + "提示：steam返回了登录页，cookies_steam.txt里的登录已失效：请在浏览器中登录steam社区"
             "(steamcommunity.com)，再重新导出cookies_steam.txt\n", ("error", "steamID is empty")),
            # Passing faults: asked four more times after the waits (the last event is the fourth
            # "retry"), then the step's message.
            ("500 on a goods page", goods_page_500, retried_500 + server_error, ("warn", "retry")),
            ("sell-order transport failure", sell_order_transport_failure,
             re.compile(r"\n(buff暂时无法正常访问\([^\n]*port 1[^\n]*\n){4}获取网页数据出错:[^\n]*port 1[^\n]*\n"
                        r",请重新运行程序\Z"), ("warn", "retry")),
        ]
        # A history that cannot be read ends only the history: the run saves and exports.
        history_cases = [
            ("history page 2 not successful", history_page_2_not_successful,
             re.compile(re.escape("开始获取steam第2页购买历史数据\n" + retried_history + "steam历史记录状态不正常\n")
                        + "steam购买历史没有读完，多次重试后仍未正常响应")),
            ("history transport failure", history_transport_failure,
             re.compile(r"\n开始获取steam第1页购买历史数据\n(steam暂时无法正常访问\([^\n]*port 1[^\n]*\n){4}"
                        r"steam记录获取异常，请稍后重试或更换快速稳定的代理 错误代码:[^\n]*port 1[^\n]*\n"
                        r"steam购买历史没有读完，多次重试后仍未正常响应\([^\n]*port 1[^\n]*\)：[^\n]*\n开始获取buff出售记录，")),
        ]
        for name, breakage, lines in history_cases:
            with self.subTest(name):
                self.reset()
                ws = self.seeded_workspace()
                breakage(ws)
                r = self.run_tool(ws)
                self.assertRegex(r.before_prompt, lines)
                self.assertEqual(len(workbooks(ws)), 1)
                saved_report_name(r.before_prompt)  # the export line, then the totals line
                self.assertEqual(ws.read("cache_history.db"), self.caches["cache_history.db"])
                self.assertEqual(r.crash, "")
        for name, breakage, ending, event in cases:
            with self.subTest(name):
                self.reset()
                ws = self.seeded_workspace()
                breakage(ws)
                r = self.run_tool(ws)
                if isinstance(ending, re.Pattern):
                    self.assertRegex(r.before_prompt, ending)
                else:
                    self.assertTrue(r.before_prompt.endswith(ending), r.before_prompt[-400:])
                # The prompt follows the message, on the same line where the message has no line end.
                self.assertTrue(r.console.startswith(r.before_prompt + harness.PROMPT + "\n"))
                retried = [e for e in r.log if e["message"] == "retry"]
                self.assertEqual([e["wait"] for e in retried], [w for w in waits if retried])
                if event is None:  # the step writes no event (the band without listings wrote its own)
                    self.assertFalse([e for e in r.log if e["level"] == "error" and e["message"] != "price items error"])
                else:
                    self.assertEqual((r.log[-1]["level"], r.log[-1]["message"]), event)
                self.assert_files_left_alone(ws, r)


if __name__ == "__main__":
    harness.main()
