"""The BUFF sales record: read after the Steam history (only what is new, with cache_sales.db), each
sale joined to the Steam purchase of the very asset sold, the sheet "已售出" after Sheet1, the two
totals lines, the fee of the newest sale, and a page that fails costing nothing but itself."""

import random
import unittest

import harness
from harness import Workspace
from standin import DataSet, Reply, StandIns, buff_error
from test_report import EXPORT_LINE, asset_cache, read_cells, saved_report_name

SALES = "/api/market/sell_order/history"
SALES_FILE = "cache_sales.db"
DEATHGAZE = ("P90 | 美杜莎之视 (战痕累累)", "P90 | Deathgaze (Battle-Scarred)")
REDLINE = ("AK-47 | 红线 (略有磨损)", "AK-47 | Redline (Minimal Wear)")
ENV = {"TZ": "CST-8"}


def sites_data():
    data = DataSet()
    data.buff_login = {"session": "buff-session"}
    data.steam_login = {"steamLoginSecure": data.buff_user["steamid"] + "%7C%7Cxyz"}
    return data


def cell(value):
    if value is None:
        return None
    return float.fromhex(value[1]) if value[0] == "n" else value[1]


def sheets(ws, r):
    """Both sheets' rows (without the header rows) as Python values."""
    read = read_cells("openpyxl", ws.path(saved_report_name(r.before_prompt)))
    assert read["sheets"] == ["Sheet1", "已售出", "汇总"], read["sheets"]
    return [[[cell(c) for c in row] for row in rows[1:]] for rows in read["sheetRows"][:2]]


def sale_pages(sites):
    return [int(q.query["page_num"]) for q in sites.buff.requests if q.path == SALES]


class Sales(unittest.TestCase):
    maxDiff = None

    @classmethod
    def setUpClass(cls):
        cls.sites = StandIns(data=sites_data())
        cls.sites.__enter__()
        cls.addClassCleanup(cls.sites.__exit__, None, None, None)

    def setUp(self):
        self.sites.reset(sites_data())
        self.data = self.sites.data

    def workspace(self):
        ws = Workspace(self)
        ws.write_config(exchangeRate=7, interval=3, httpProxy=0)
        self.sites.cookie_files(ws.work)
        return ws

    def run_tool(self, ws):
        self.sites.buff.clear()
        r = ws.run(env={**self.sites.env(), **ENV})
        self.assertEqual((r.code, r.crash), (0, ""), r.console[-800:])
        return r

    def test_sales_joined_by_asset_id_on_their_sheet_with_both_totals_and_the_fee(self):
        # 7001: the asset cache's record (sold since; Sheet1 says so). 7002: the Steam history's new_id.
        # 7003: bought elsewhere. 7004: a bundle. 7005: failed. 7006: under way, a sale by the next run.
        ws = self.workspace()
        ws.write("cache_asset.db", asset_cache({"7001": {"SteamBuyPrice": 4, "BuffSellPrice": 35, "Name": REDLINE[0],
                                                         "BuyTime": "2026-06-01 10:00:00"}}))
        self.data.add_purchase("7002", 500, 75, 1780279200)  # 2026-06-01 10:00:00 at UTC+8
        self.data.add_purchase("7777", 900, 100, 1780279200)  # a purchase whose asset was not sold
        d = self.data
        d.add_sale("S1", "7001", "40", "1", 1782810927, goods_id=33815, names=REDLINE, paintwear="0.08")
        d.add_sale("S2", "7002", "30", "0.45", 1782820927, names=DEATHGAZE)
        d.add_sale("S3", "7003", "52", "0.78", 1782830927, names=DEATHGAZE)
        d.add_sale("S4", "7004", "10", "0.15", 1782840927, names=DEATHGAZE, asset_count=3)
        d.add_sale("S5", "7005", "41", "0", 1782850927, state="FAIL", names=DEATHGAZE)
        d.add_sale("S6", "7006", "20", "0.3", 1782860927, state="DELIVERING", names=DEATHGAZE)
        d.add_sale("S7", "7007", "20", "", 1782700000, names=DEATHGAZE, income=False)  # no income: not a sale

        r = self.run_tool(ws)
        lines = r.before_prompt.splitlines()
        start = lines.index("开始获取buff出售记录，没有出售记录文件cache_sales.db，读取全部出售记录")
        self.assertEqual(lines[start + 1], "buff出售手续费按最近一次出售(2026-07-01)的1.5%计算")  # S4's 0.15 / 10
        self.assertTrue(lines[start + 2].startswith(EXPORT_LINE))
        self.assertEqual(lines[start + 3:], [
            "报表合计：0件有价格和成本，成本0.00元，buff到手0.00元，纯利润0.00元；当前库存中没有buff价格的0件，"
            "没有购买成本价的0件；不在当前库存的1件",
            "已售出合计：4件；有成本的2件售价70.00元，buff到手68.55元，成本68.25元，纯利润-0.39元；"
            "没有成本的2件，buff到手61.07元"])
        self.assertEqual(sale_pages(self.sites), [1, 2])
        self.assertEqual(r.sleeps[-2:], [3.0, 3.0])
        bad = [e for e in r.log if e["message"] == "bad sale order"]
        self.assertEqual([(e["level"], e["id"]) for e in bad], [("error", "S7")])

        sheet1, sold = sheets(ws, r)
        self.assertEqual([row[0] for row in sheet1], ["7001"])
        self.assertEqual(sheet1[0][13], "已在buff售出")
        self.assertEqual(sheet1[0][8], 35 * 0.985 * 0.99 - 28)  # the held rows' fee is the newest sale's

        def row(time, names, wear, asset, price, fee, income, cost, bought, days, remark):
            yuan = cost * 7
            profit = income * 0.99 - yuan if cost else 0
            return [time, *names, wear, asset, price, fee, income, income * 0.99, cost, 7, yuan, profit,
                    100 * profit / yuan if cost else 0, bought, days, remark]
        expected = [
            row("2026-07-01 02:29:23", DEATHGAZE, "0.68", "7004", 10, 0.15, 9.85, 0, "", "", "打包出售3件，没有单件的成本"),
            row("2026-06-30 23:42:43", DEATHGAZE, "0.68", "7003", 52, 0.78, 51.22, 0, "", "", "没有找到steam购买记录"),
            row("2026-06-30 20:56:03", DEATHGAZE, "0.68", "7002", 30, 0.45, 29.55, 5.75, "2026-06-01 10:00:00", 29, ""),
            row("2026-06-30 18:09:23", REDLINE, "0.08", "7001", 40, 1, 39, 4, "2026-06-01 10:00:00", 29, ""),
        ]
        self.assertEqual(sold, expected)

        # The next run: the order under way became a sale, three more came; one page is read.
        self.data.sales[[o["id"] for o in self.data.sales].index("S6")].update(state="SUCCESS",
                                                                              transact_time=1782864163)
        for n in range(3):
            d.add_sale(f"N{n}", f"710{n}", "10", "0.15", 1782900000 + n, names=DEATHGAZE)
        r = self.run_tool(ws)
        self.assertIn("开始获取buff出售记录，出售记录文件cache_sales.db带来6条已完成的订单，只读取新的出售记录\n",
                      r.before_prompt)
        self.assertEqual(sale_pages(self.sites), [1])
        self.assertIn("已售出合计：8件；", r.before_prompt)
        _, sold = sheets(ws, r)
        self.assertEqual([row[4] for row in sold], ["7102", "7101", "7100", "7006", "7004", "7003", "7002", "7001"])

    def test_incremental_paging_and_a_refused_page_that_costs_nothing_else(self):
        for n in range(150):
            self.data.add_sale(f"A{n:03d}", str(8000 + n), "10", "0.15", 1780000000 + 1000 * n)
        # A refusal on page 2 of the first run: the report comes with page 1's sales, and no file.
        ws = self.workspace()

        @self.sites.buff.route(SALES)
        def refuse_page_2(request):
            if request.query.get("page_num") == "2":
                return Reply.json(buff_error())
            return self.sites.buff.defaults[SALES](request)
        r = self.run_tool(ws)
        self.assertRegex(r.before_prompt, r"\nbuff出售记录获取不完整\([^\n]*请先登录[^\n]*\)，报表只含已获取的出售记录，"
                                          r"cache_sales.db保持不变\n")
        self.assertIn("已售出合计：100件；", r.before_prompt)
        self.assertFalse(ws.path(SALES_FILE).exists())

        # Whole: pages 1, 2 and the empty page 3; then three new sales take one page.
        del self.sites.buff.routes[SALES]
        r = self.run_tool(ws)
        self.assertEqual(sale_pages(self.sites), [1, 2, 3])
        kept = ws.read(SALES_FILE)
        for n in range(3):
            self.data.add_sale(f"B{n}", str(9000 + n), "10", "0.15", 1790000000 + n)
        r = self.run_tool(ws)
        self.assertEqual(sale_pages(self.sites), [1])
        self.assertIn("已售出合计：153件；", r.before_prompt)
        self.assertNotEqual(ws.read(SALES_FILE), kept)

        # A refusal on page 2 of a later run keeps the file as it was.
        kept = ws.read(SALES_FILE)
        for n in range(120):
            self.data.add_sale(f"C{n:03d}", str(9500 + n), "10", "0.15", 1795000000 + n)
        self.sites.buff.route(SALES)(refuse_page_2)
        r = self.run_tool(ws)
        self.assertIn("buff出售记录获取不完整(", r.before_prompt)
        self.assertIn("已售出合计：253件；", r.before_prompt)  # page 1 and the file's
        self.assertEqual(ws.read(SALES_FILE), kept)

    def test_the_sales_sheet_with_the_file_is_that_of_a_whole_read(self):
        # Random records growing between runs, orders under way that settle later, purchases of some
        # of the assets: each run with the file gives the sheet of a run without it.
        states = ["SUCCESS"] * 6 + ["FAIL", "DELIVERING", "PAYING"]
        for seed in range(3):
            with self.subTest(seed=seed):
                rng = random.Random(seed)
                self.setUp()
                ws = self.workspace()
                clock = 1780000000
                for step in range(3):
                    for order in self.data.sales:  # some orders under way settle
                        if order["state"] not in ("SUCCESS", "FAIL") and rng.random() < 0.5:
                            order["state"] = rng.choice(["SUCCESS", "FAIL"])
                            order["transact_time"] = order["created_at"] + 100 if order["state"] == "SUCCESS" else None
                    for _ in range(rng.choice([0, 3, 40, 130])):
                        clock += rng.randint(1, 5000)
                        asset = str(rng.randint(60000, 60400))
                        if rng.random() < 0.4:
                            self.data.add_purchase(asset, rng.randint(100, 5000), 15, clock - 86400 * rng.randint(1, 30))
                            self.data.purchases.insert(0, self.data.purchases.pop())  # the newest event
                        price = rng.randint(1, 3000) / 10
                        self.data.add_sale(f"R{seed}-{clock}", asset, f"{price:g}", f"{price * 0.015:.2f}", clock,
                                           state=rng.choice(states), names=DEATHGAZE)
                    with_file = self.run_tool(ws)
                    if step == 0:  # the first run has no file yet
                        continue
                    fresh = self.workspace()
                    whole = self.run_tool(fresh)
                    self.assertEqual(sheets(ws, with_file)[1], sheets(fresh, whole)[1], f"step {step}")


if __name__ == "__main__":
    harness.main()
