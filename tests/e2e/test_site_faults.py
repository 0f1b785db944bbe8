"""Long runs on sites that do not answer alike the whole time, with a small account (15 items of 15
goods with wear bands, 150 purchases over two history pages): a rate limit that clears is waited
out and the run comes out as an undisturbed one; BUFF's refusal is never a price and ends the run
with its reason, keeping the goods pages gained for the next run; a throttled or failing history
page is asked again; a float service that does not answer is given up after three lookups. The
waits are recorded by the sleep shim (instant), the float service's time limit is passed with
SKINPROFIT_CLOCK_SPEED."""

import collections
import json
import re
import unittest

import harness
from harness import Workspace
from standin import DataSet, Reply, StandIns, history_reply
from test_report import EXPORT_LINE, read_cache_file, read_cells

RATE = 7.1
INTERVAL = 3
ENV = {"TZ": "CST-8"}
SELL_ORDER = "/api/market/goods/sell_order"
HISTORY = "/market/myhistory/render/"
FIRST_GOODS = 60001
ITEMS = 15
BANDS = [["0.00", "0.07"], ["0.07", "0.15"], ["0.15", "0.38"]]
LINK = "steam://rungame/730/76561202255233023/+csgo_econ_action_preview%20S76561198000000001A{}D1"
RATE_LIMIT = {"code": "System Error", "error": "访问频率过高, 请稍后重试……", "extra": None}
LOGIN_REQUIRED = {"code": "Login Required", "error": "Please login.", "extra": None}
COOKIE_ADVICE = "登录已失效，请重新导出buff cookies后再运行程序"
NOT_ACCEPTED = "状态码:{} 历史记录不完整或success不为true"


def asset_id(n):
    return str(27400000000 + n)


def small_data():
    """Item n (1..15) is of goods 60000+n, wear 0.1 (band 2), one listing at 100+n yuan, bought on
    Steam for (1000+n) + 150 cents; 135 more purchases of items sold long ago fill the history to
    150 records (two pages)."""
    data = DataSet()
    data.buff_login = {"session": "faults-session"}
    data.steam_login = {"steamLoginSecure": data.buff_user["steamid"] + "%7C%7Cfaults"}
    for n in range(1, ITEMS + 1):
        goods = FIRST_GOODS + n - 1
        data.add_goods(goods, bands=BANDS, orders=[(str(100 + n), "0.1")])
        data.add_item(asset_id(n), goods, f"饰品{n}", f"Item {n}", paintwear="0.1", exterior="略有磨损",
                      action_link=LINK.format(asset_id(n)))
        data.add_purchase(asset_id(n), 1000 + n, 150, 1701000000 - n * 3600)
    for n in range(135):
        data.add_purchase(str(26000000000 + n), 2000, 300, 1660000000 - n * 86400)
    return data


def retry_lines(site, reason, waits):
    return "".join(f"{site}暂时无法正常访问({reason})，{wait}秒后第{n}次重试\n" for n, wait in enumerate(waits, 1))


def workbook_rows(ws, r):
    name = next(line for line in r.before_prompt.splitlines() if line.startswith(EXPORT_LINE))[len(EXPORT_LINE):]
    return read_cells("openpyxl", ws.path(name))["rows"]


def workbooks(ws):
    return [p.name for p in ws.work.iterdir() if p.suffix == ".xlsx"]


def goods_pages(site):
    return [q.path for q in site.requests if q.path.startswith("/goods/")]


class SiteFaults(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.sites = StandIns(data=small_data())

    @classmethod
    def tearDownClass(cls):
        cls.sites.close()

    def setUp(self):
        self.sites.reset(small_data())
        self.data = self.sites.data

    def workspace(self, name="work"):
        ws = Workspace(self, name)
        ws.write_config(exchangeRate=RATE, interval=INTERVAL, httpProxy=0)
        self.sites.cookie_files(ws.work)
        return ws

    def run_tool(self, ws, env=None):
        for site in self.sites.sites:
            site.clear()
        r = ws.run(env={**self.sites.env(), **ENV, **(env or {})})
        self.assertEqual(r.code, 0)
        self.assertTrue(r.prompted)
        self.assertEqual(r.crash, "")
        return r

    def undisturbed(self):
        """The workbook cells and caches of a run without faults, and its pauses."""
        ws = self.workspace("undisturbed")
        r = self.run_tool(ws)
        return (workbook_rows(ws, r), read_cache_file(ws.read("cache.db")),
                read_cache_file(ws.read("cache_asset.db")), r.sleeps)

    def test_rate_limited_sell_orders_are_waited_out_and_the_run_is_as_undisturbed(self):
        rows, pages, assets, pauses = self.undisturbed()
        default = self.sites.buff.defaults[SELL_ORDER]
        limited = collections.Counter()

        @self.sites.buff.route(SELL_ORDER)
        def sell_order(request):
            goods = int(request.query["goods_id"])
            # Items 10 to 12 meet BUFF's rate limit twice, then their orders.
            if goods in range(FIRST_GOODS + 9, FIRST_GOODS + 12) and limited[goods] < 2:
                limited[goods] += 1
                return Reply.json(RATE_LIMIT)
            return default(request)

        ws = self.workspace()
        r = self.run_tool(ws)
        self.assertEqual(workbook_rows(ws, r), rows)
        self.assertEqual(read_cache_file(ws.read("cache.db")), pages)
        self.assertEqual(read_cache_file(ws.read("cache_asset.db")), assets)
        self.assertEqual([a["BuffSellPrice"] for a in assets.values()], [100.0 + n for n in range(1, ITEMS + 1)])

        # Two paced requests per item (goods page, sell order); after each of the three sell orders,
        # 30 s and 60 s before the next tries.
        self.assertEqual(r.sleeps, pauses[:20] + [30, 60] + pauses[20:22] + [30, 60] + pauses[22:24] + [30, 60]
                         + pauses[24:])
        reason = "code:System Error error:访问频率过高, 请稍后重试……"
        for n in (10, 11, 12):
            self.assertIn(retry_lines("buff", reason, [30, 60])
                          + f"第{n}个饰品 名称:饰品{n} 磨损:0.100000 磨损区间所处档位:2  饰品主体价格:{100 + n}.00元\n",
                          r.before_prompt)
        retries = [e for e in r.log if e["message"] == "retry"]
        self.assertEqual([(e["level"], e["reason"], e["attempt"], e["wait"]) for e in retries],
                         [("warn", reason, attempt, wait) for _ in range(3) for attempt, wait in ((1, 30), (2, 60))])
        self.assertTrue(all(e["URL"].startswith(self.sites.buff.origin + SELL_ORDER) for e in retries))
        self.assertEqual(len([q for q in self.sites.buff.requests if q.path == SELL_ORDER]), ITEMS + 6)

    def test_login_required_from_item_10_ends_the_run_and_keeps_the_goods_pages(self):
        before = b"\x00"  # an asset cache of an earlier run: not written by a run that ends early
        ws = self.workspace()
        ws.write("cache_asset.db", before)
        default = self.sites.buff.defaults[SELL_ORDER]

        @self.sites.buff.route(SELL_ORDER)
        def sell_order(request):
            if int(request.query["goods_id"]) >= FIRST_GOODS + 9:
                return Reply.json(LOGIN_REQUIRED)
            return default(request)

        r = self.run_tool(ws)
        # The refusal is asked once, never priced, and the run ends with BUFF's words and the advice;
        # the pages gained are kept.
        refusal = f"buff拒绝了请求 code:Login Required error:Please login. {COOKIE_ADVICE}\n"
        kept = "已保存cache.db：下次运行可直接使用10个商品页面的磨损度区间记录(本次新增10个)\n"
        self.assertTrue(r.before_prompt.endswith(
            "第9个饰品 名称:饰品9 磨损:0.100000 磨损区间所处档位:2  饰品主体价格:109.00元\n" + refusal + kept),
            r.before_prompt[-500:])
        self.assertNotIn("没有可供参考的价格", r.before_prompt)
        self.assertEqual([q.query["goods_id"] for q in self.sites.buff.requests if q.path == SELL_ORDER][-1],
                         str(FIRST_GOODS + 9))
        event = r.log[-1]
        self.assertEqual((event["level"], event["reason"], event["message"]),
                         ("error", "code:Login Required error:Please login.", "buff refusal"))
        self.assertFalse([e for e in r.log if e["message"] == "retry"])
        self.assertEqual(workbooks(ws), [])
        self.assertEqual(ws.read("cache_asset.db"), before)
        first_pages = goods_pages(self.sites.buff)
        self.assertEqual(len(first_pages), 10)
        origin = self.sites.buff.origin
        self.assertEqual(set(read_cache_file(ws.read("cache.db"))),
                         {f"{origin}/goods/{FIRST_GOODS + n}?from=market#tab=selling" for n in range(10)})

        # The next run, with the cookies exported again, asks no goods page twice.
        self.sites.buff.routes.clear()
        r = self.run_tool(ws)
        self.assertEqual(len(workbooks(ws)), 1)
        second_pages = goods_pages(self.sites.buff)
        self.assertEqual(len(second_pages), ITEMS - 10)
        self.assertFalse(set(first_pages) & set(second_pages))
        self.assertEqual(len(read_cache_file(ws.read("cache.db"))), ITEMS)
        self.assertNotIn("已保存cache.db", r.before_prompt)

    def test_history_page_2_answered_429_three_times_then_whole_gives_the_complete_report(self):
        rows, _, _, pauses = self.undisturbed()
        self.sites.steam.replies(HISTORY, [Reply.json(json.loads(self.history_page(0)))]
                                 + [Reply("null", 429, "application/json")] * 3)
        ws = self.workspace()
        r = self.run_tool(ws)
        self.assertEqual(workbook_rows(ws, r), rows)
        self.assertEqual(r.sleeps, pauses[:-1] + [30, 60, 120] + pauses[-1:])  # the last: the sales page's
        self.assertIn("开始获取steam第2页购买历史数据\n" + retry_lines("steam", "状态码:429", [30, 60, 120])
                      + "steam历史总记录数是150条", r.before_prompt)
        self.assertEqual([q.query["start"] for q in self.sites.steam.requests if q.path == HISTORY],
                         ["0", "100", "100", "100", "100"])

    def test_five_502s_end_the_history_and_the_run_saves_and_exports(self):
        ws = self.workspace()
        self.sites.steam.replies(HISTORY, [Reply.json(json.loads(self.history_page(0)))]
                                 + [Reply.html("<html><body><h1>502 Bad Gateway</h1></body></html>", 502)] * 5)
        r = self.run_tool(ws)
        self.assertIn(
            "开始获取steam第2页购买历史数据\n" + retry_lines("steam", "状态码:502", [30, 60, 120, 300])
            + "steam历史记录状态不正常\nsteam购买历史没有读完，多次重试后仍未正常响应(状态码:502)：本次报表缺少上次完整读取以来"
            "购买的物品的成本价（已知的成本价照常使用），cache_history.db没有更新，下次运行会重新读取\n开始获取buff出售记录，",
            r.before_prompt)
        self.assertNotIn("已保存cache.db", r.before_prompt)  # saved as a complete run saves it
        self.assertEqual(r.sleeps[-5:], [30, 60, 120, 300, 3])  # the last: the sales page's
        self.assertEqual(len(workbooks(ws)), 1)
        self.assertTrue(ws.path("cache_asset.db").exists())
        self.assertFalse(ws.path("cache_history.db").exists())
        self.assertEqual(len(read_cache_file(ws.read("cache.db"))), ITEMS)

    def test_history_page_with_total_count_0_after_the_first_is_asked_again(self):
        rows, _, _, pauses = self.undisturbed()
        throttled = {"success": True, "total_count": 0, "purchases": [], "start": 100, "pagesize": 100}
        self.sites.steam.replies(HISTORY, [Reply.json(json.loads(self.history_page(0))), Reply.json(throttled)])
        ws = self.workspace()
        r = self.run_tool(ws)
        self.assertIn("开始获取steam第2页购买历史数据\n" + retry_lines("steam", "total_count是0，第一页是150", [30])
                      + "steam历史总记录数是150条", r.before_prompt)
        self.assertEqual(workbook_rows(ws, r), rows)
        self.assertEqual(r.sleeps, pauses[:-1] + [30] + pauses[-1:])  # the last: the sales page's

    def test_float_service_that_does_not_answer_is_given_up_after_three_lookups(self):
        # Items 11 to 15 show no wear on BUFF: the float service is asked for it when they are met
        # in the history, and it never answers.
        for entry in self.data.inventory[10:]:
            entry["asset_info"]["paintwear"] = ""
        self.sites.float.reply("/float", Reply.stall(b"{}" * 100, 1, content_type="application/json"))
        ws = self.workspace()
        r = self.run_tool(ws, env={"SKINPROFIT_CLOCK_SPEED": "60"})
        self.assertEqual(len(self.sites.float.requests), 3)
        errors = [e for e in r.log if e["message"] == "float lookup error"]
        self.assertEqual(len(errors), 3)
        for event in errors:
            # Each lookup gave up after its own limit of 15 s, not the 2 minutes of the other requests
            # (the shim's clock speed makes the count coarse: one poll in vain counts a minute).
            waited = int(re.match(r"Operation timed out after (\d+) milliseconds", event["error"]).group(1))
            self.assertTrue(15000 <= waited < 100000, event["error"])
        self.assertIn("磨损度查询服务连续3次没有响应，本次运行不再查询磨损度，未知的磨损度留空，下次运行会重新查询\n",
                      r.before_prompt)
        assets = read_cache_file(ws.read("cache_asset.db"))
        self.assertEqual([assets[asset_id(n)].get("PaintWear", "") for n in range(11, ITEMS + 1)], [""] * 5)
        self.assertEqual(len(workbooks(ws)), 1)

    def history_page(self, start):
        return json.dumps(history_reply(self.data.purchases, start, 100, None, self.data.buff_user["steamid"]),
                          ensure_ascii=False)


if __name__ == "__main__":
    harness.main()
