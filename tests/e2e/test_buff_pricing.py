"""The BUFF side through the real binary against the stand-in BUFF: the account check, the inventory
scan and the pricing of every entry (console lines, log events, the requests BUFF received and the
prices in the report)."""

import json
import time
import unittest

import harness
from harness import Workspace
from standin import Reply, StandIns, buff_error, buff_ok, buff_pricing_data
from test_report import EXPORT_LINE, HEADERS, read_cells

ENV = {"TZ": "CST-8"}
REDLINE = "AK-47 | 红线 (略有磨损)"
GLOCK = "格洛克 18 型 | 水灵 (久经沙场)"
CASE = "命悬一线武器箱"
INVENTORY = "/api/market/steam_inventory"
SELL_ORDER = "/api/market/goods/sell_order"
INITIAL_REFERER = "/market/sell_order/to_deliver?game=csgo"
SELL_ORDER_QUERY = "?game=csgo&goods_id={}&page_num=1&sort_by=default&mode=&allow_tradable_cooldown=1"


def retry_lines(console, start):
    return [line for line in console.splitlines() if line.startswith(start)]


def item_lines(console):
    """The console lines of the pricing step, in order."""
    return [line for line in console.splitlines() if line.startswith(("第", "网页:", "请求过于频繁"))]


def price_line(n, name, wear, band, price):
    return f"第{n}个饰品 名称:{name} 磨损:{wear} 磨损区间所处档位:{band}  饰品主体价格:{price}元"


def expected_item_lines(origin, first_run=True):
    """Worked out by hand from buff_pricing_data()."""
    page = origin + "/goods/{}?from=market#tab=selling 已有磨损度区间记录"
    hit = (lambda goods: [f"网页:{page.format(goods)}"]) if not first_run else (lambda goods: [])
    lines = [
        *hit(33815),
        price_line(1, REDLINE, "0.074522", 1, "1288.50"),
        *hit(42101),
        price_line(2, "M4A1 消音型 | 氮化处理 (久经沙场)", "0.180000", 2, "86.80"),  # on a bound: the upper band
        price_line(3, "印花 | Tyloo | 2020 RMR", "0.000000", 0, "2.35"),
        *hit(42563),
        price_line(4, "★ 蝴蝶刀 | 多普勒 (崭新出厂)", "0.021300", 3, "7350.00"),
        f"第5个饰品 名称:{REDLINE} 仅自己可见的备注:自用 忽略 此饰品会忽略上架",
        *hit(35100),
        "第6个饰品 名称:AWP | 二西莫夫 (久经沙场) 磨损度无法匹配，自动设置为高价",  # band line ends in CRLF
        f"第7个饰品 名称:{GLOCK} 磨损度无法匹配，自动设置为高价",  # page without filter data
        f"网页:{page.format(33815)}",
        f"第8个饰品 名称:{REDLINE} 磨损度为0.089100没有可供参考的价格",  # empty sell-order list
        "请求过于频繁，触发buff频率限制，请加大时间间隔",
        "第9个饰品 名称:印花 | 猛男 (全息) 磨损度为0.000000没有可供参考的价格",
        price_line(10, CASE, "0.000000", 0, "1.60"),
    ]
    for n in range(11, 101):
        lines += [f"第{n}个饰品 名称:{CASE} 磨损:0.000000,已有记录,价格是1.60元", price_line(n, CASE, "0.000000", 0, "1.60")]
    lines += [
        f"网页:{page.format(33815)}",
        f"第101个饰品 名称:{REDLINE} 磨损:0.072346,已有记录,价格是1288.50元",
        price_line(101, REDLINE, "0.072346", 1, "1288.50"),
        f"第102个饰品 名称:{GLOCK} 磨损度无法匹配，自动设置为高价",
        f"网页:{page.format(33815)}",
        f"第103个饰品 名称:{REDLINE} 磨损:0.085500,已有记录,价格是0.00元",
        f"第103个饰品 名称:{REDLINE} 磨损度为0.085500没有可供参考的价格",
    ]
    return lines


# Sell-order requests of one run: one per distinct request URL (goods id, band filter or none).
EXPECTED_SELL_ORDERS = [
    SELL_ORDER_QUERY.format(33815) + "&min_paintwear=0.07&max_paintwear=0.08",
    SELL_ORDER_QUERY.format(42101) + "&min_paintwear=0.18&max_paintwear=0.21",
    SELL_ORDER_QUERY.format(871),
    SELL_ORDER_QUERY.format(42563) + "&min_paintwear=0.02&max_paintwear=0.03",
    SELL_ORDER_QUERY.format(33815) + "&min_paintwear=0.08&max_paintwear=0.09",
    SELL_ORDER_QUERY.format(18001),
    SELL_ORDER_QUERY.format(763236),
]
# Goods pages of a first run: every goods with wear once, except the page without filter data,
# which is fetched again for the next item of that goods.
EXPECTED_GOODS_PAGES = ["/goods/33815", "/goods/42101", "/goods/42563", "/goods/35100", "/goods/37890",
                        "/goods/37890"]


def without_timestamp(target):
    base, _, stamp = target.rpartition("&_=")
    return base, stamp


class Pricing(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.sites = StandIns(data=buff_pricing_data())

    @classmethod
    def tearDownClass(cls):
        cls.sites.close()

    def setUp(self):
        self.sites.reset()

    def workspace(self):
        ws = Workspace(self)
        ws.write_config(exchangeRate=7.1, interval=3, httpProxy=0)
        self.sites.cookie_files(ws.work)
        return ws

    def run_tool(self, ws):
        return ws.run(env={**self.sites.env(), **ENV}, timeout=300)

    def test_two_page_inventory_is_priced_with_the_prescribed_requests_and_the_report_shows_the_prices(self):
        buff = self.sites.buff
        origin = buff.origin
        ws = self.workspace()
        start = int(time.time())
        r = self.run_tool(ws)
        end = int(time.time())
        self.assertEqual(r.code, 0)
        self.assertTrue(r.prompted)

        # Console: the account line before the items, then every item as worked out by hand.
        self.assertIn("buff账号信息 昵称: 测试用户 手机号: 138****0000\n", r.before_prompt)
        self.assertLess(r.before_prompt.index("buff账号信息"), r.before_prompt.index("第1个饰品"))
        self.assertEqual(item_lines(r.before_prompt), expected_item_lines(origin))

        # Requests: exactly what the steps prescribe, in this order.
        # (The sales record, read after the history, is not part of the pricing.)
        paths = [p for p in buff.paths() if p != "/api/market/sell_order/history"]
        self.assertEqual(paths[0], "/account/api/user/info")
        # Page 2 only after every entry of page 1 is priced: of page 2, only item 102 makes a request.
        self.assertEqual([i for i, p in enumerate(paths) if p == INVENTORY], [1, len(paths) - 2])
        self.assertEqual(paths[-1], "/goods/37890")
        self.assertEqual([p for p in paths if p.startswith("/goods/")], EXPECTED_GOODS_PAGES)
        sell_orders = [without_timestamp(q.target) for q in buff.requests if q.path == SELL_ORDER]
        self.assertEqual([SELL_ORDER + query for query in EXPECTED_SELL_ORDERS], [t for t, _ in sell_orders])
        self.assertEqual(len(paths), 1 + 2 + len(EXPECTED_GOODS_PAGES) + len(EXPECTED_SELL_ORDERS))
        # Every paced request waited the interval first; nothing else slept.
        self.assertEqual(r.sleeps, [3.0] * (len(EXPECTED_GOODS_PAGES) + len(EXPECTED_SELL_ORDERS) + 1))  # + the sales page

        # The user-info request carries the whole header set; inventory pages carry none of it.
        info = buff.requests[0]
        self.assertEqual(info.header("X-Requested-With"), "XMLHttpRequest")
        self.assertEqual(info.header("Referer"), origin + INITIAL_REFERER)
        self.assertEqual(info.cookies, self.sites.data.buff_login)
        for n, request in enumerate(q for q in buff.requests if q.path == INVENTORY):
            self.assertEqual(request.header("X-Requested-With"), None)
            self.assertEqual(request.header("Referer"), None)
            self.assertEqual(request.cookies, self.sites.data.buff_login)
            base, stamp = without_timestamp(request.target)
            self.assertEqual(base, f"{INVENTORY}?game=csgo&force=0&page_num={n + 1}&page_size=100&search=&state=all")
            self.assertTrue(start <= int(stamp) <= end, stamp)
        # The referer of a paced request is the goods page of the last item that reached the price step.
        referers = [(q.path, q.header("Referer")) for q in buff.requests if q.path != INVENTORY][1:5]
        self.assertEqual(referers, [
            ("/goods/33815", origin + INITIAL_REFERER),
            (SELL_ORDER, origin + "/goods/33815"),
            ("/goods/42101", origin + "/goods/33815"),
            (SELL_ORDER, origin + "/goods/42101"),
        ])
        # Sell-order requests carry the time after the pause in their query.
        for _, stamp in sell_orders:
            self.assertTrue(start <= int(stamp) <= end, stamp)

        # Log events of the first item: members in order, in the order of the steps.
        first = [e for e in r.log if e.get("assetID") == "27349866011" or "finalURL" in e or "URL" in e][:5]
        self.assertEqual([e["message"] for e in first],
                         ["item info", "get raw", "getPaintWearURL", "get raw", "asset info"])
        self.assertEqual(list(first[0].items())[:5], [("level", "info"), ("name", REDLINE), ("assetID", "27349866011"),
                                                      ("exterior", "略有磨损"), ("paintWear", 0.0745218)])
        self.assertEqual(list(first[0])[5:], ["time", "message"])
        self.assertEqual(first[2]["URL"], origin + "/goods/33815?from=market#tab=selling")
        api = origin + SELL_ORDER + EXPECTED_SELL_ORDERS[0]
        self.assertEqual(list(first[4].items())[:10], [
            ("level", "info"), ("count", 1), ("assetID", "27349866011"), ("name", REDLINE), ("paintWear", 0.0745218),
            ("paintWearIndex", 1), ("pageURL", origin + "/goods/33815"), ("apiURL", api), ("goodsPrice", 1288.5),
            ("StickersPrice", 0)])
        self.assertEqual(list(first[4])[10:], ["time", "message"])
        ignore = [e for e in r.log if e["message"] == "ignore"]
        self.assertEqual([list(e.items())[:6] for e in ignore], [[
            ("level", "info"), ("name", REDLINE), ("assetID", "27349866055"), ("remark", "自用 忽略"),
            ("exterior", "略有磨损"), ("paintWear", 0.0755)]])
        errors = [e for e in r.log if e["message"] == "price items error"]
        self.assertEqual([list(e)[:4] for e in errors], [["level", "priceIndex", "itemsCount", "priceAjax"]] * 2)
        self.assertEqual([(e["level"], e["priceIndex"], e["itemsCount"]) for e in errors], [("error", 1, 0)] * 2)
        self.assertEqual(json.loads(errors[0]["priceAjax"])["data"]["items"], [])
        self.assertIn("Too Many Requests", errors[1]["priceAjax"])
        self.assertEqual(sum(e["message"] == "asset info" for e in r.log), 4 + 91 + 1)

        # The report: BUFF prices and tradable times of this run's records.
        name = next(line for line in r.before_prompt.splitlines() if line.startswith(EXPORT_LINE))[len(EXPORT_LINE):]
        rows = read_cells("openpyxl", ws.path(name))["rows"]
        self.assertEqual([c[1] for c in rows[0]], HEADERS)
        price, trade, link, wear = (HEADERS.index(h) for h in ("buff当前价格(未扣除手续费)", "可交易时间", "buff链接", "磨损度"))
        by_id = {row[0][1]: row for row in rows[1:]}
        self.assertEqual(len(by_id), 103)
        expected = {"27349866011": 1288.5, "27349866022": 86.8, "27349866033": 2.35, "27349866044": 7350,
                    "27349866055": 0, "27349866066": 0, "27349866077": 0, "27349866088": 0, "27349866099": 0,
                    "27350000000": 1.6, "27350000090": 1.6, "27349866111": 1288.5, "27349866122": 0,
                    "27349866133": 0}
        self.assertEqual({k: float.fromhex(by_id[k][price][1]) for k in expected}, expected)
        self.assertEqual(by_id["27349866011"][trade], ["s", "2023-05-19 15:04:05"])
        self.assertEqual(by_id["27350000000"][trade], ["s", "2023-05-20 15:04:05"])
        self.assertEqual(by_id["27349866044"][trade], ["s", ""])  # tradable_time 0 gives no time
        self.assertEqual(by_id["27349866011"][link], ["s", origin + "/goods/33815"])
        self.assertEqual(by_id["27349866011"][wear], ["s", "0.0745218"])
        self.assertEqual(by_id["27349866033"][wear], ["s", ""])

        # A second run: goods pages come from cache.db; the page without filter data is fetched again,
        # and prices are asked again (they are not kept between runs).
        buff.clear()
        r = self.run_tool(ws)
        self.assertEqual(r.code, 0)
        self.assertEqual(item_lines(r.before_prompt), expected_item_lines(origin, first_run=False))
        paths = buff.paths()
        self.assertEqual([p for p in paths if p.startswith("/goods/")], ["/goods/37890", "/goods/37890"])
        self.assertEqual([without_timestamp(q.target)[0] for q in buff.requests if q.path == SELL_ORDER],
                         [SELL_ORDER + query for query in EXPECTED_SELL_ORDERS])
        self.assertEqual(len(paths), 1 + 2 + 2 + len(EXPECTED_SELL_ORDERS) + 1)  # + the sales page
        hits = [e for e in r.log if e["message"] == "cache hit"]
        self.assertEqual(len(hits), 4 + 3)

    def test_account_check_without_login_shows_the_reply_and_ends_the_run(self):
        ws = self.workspace()
        ws.write("cookies_buff.txt", "[]")  # no usable cookies: BUFF answers its login error
        ws.write("cache.db", b"")
        r = self.run_tool(ws)
        reply = json.dumps(buff_error(), ensure_ascii=False)
        self.assertEqual(r.code, 0)
        self.assertTrue(r.prompted)
        self.assertTrue(r.before_prompt.endswith(
            f"获取不到账号ID，或重试执行程序，如果无效，请重新导出buff cookies，错误消息:{reply}\n"
            "提示：buff的登录已失效（Login Required）：请在浏览器中登录buff，再重新导出cookies_buff.txt\n"), r.before_prompt)
        self.assertEqual([(e["level"], e["resp"], e["message"]) for e in r.log if e["message"] == "buffID is empty"],
                         [("error", reply, "buffID is empty")])
        self.assertEqual(self.sites.buff.paths(), ["/account/api/user/info"])
        self.assertEqual(ws.read("cache.db"), b"")

    def test_account_with_a_numeric_id_and_names_that_are_no_texts_passes(self):
        ws = self.workspace()
        steamid = self.sites.data.buff_user["steamid"]
        self.sites.buff.reply("/account/api/user/info", Reply.json(buff_ok(
            {"id": 0, "nickname": 12, "mobile": None, "steamid": steamid})))
        self.sites.buff.reply(INVENTORY, Reply.json(buff_ok({"items": [], "total_count": 0})))
        r = self.run_tool(ws)
        self.assertEqual(r.code, 0)
        self.assertIn("buff账号信息 昵称:  手机号: \n", r.before_prompt)
        self.assertIn(f"buff绑定的steamID:{steamid}一致性校验通过\n", r.before_prompt)
        self.assertEqual(item_lines(r.before_prompt), [])
        self.assertTrue(any(line.startswith(EXPORT_LINE) for line in r.before_prompt.splitlines()))

    def test_inventory_reply_that_is_no_inventory_ends_the_run_without_a_report(self):
        for title, reply in [("expired login", buff_error()),
                             ("rate limit", {"code": "Too Many Requests", "error": "请求过于频繁", "msg": None}),
                             ("data null", {"code": "OK", "data": None, "msg": None})]:
            with self.subTest(title):
                ws = self.workspace()
                ws.write("cache.db", b"")
                self.sites.buff.reply(INVENTORY, Reply.json(reply))
                r = self.run_tool(ws)
                body = json.dumps(reply, ensure_ascii=False)
                self.assertEqual(r.code, 0)
                self.assertTrue(r.prompted)
                self.assertTrue(r.before_prompt.endswith(
                    "获取buff库存失败，请重试执行程序，如果无效，请重新导出buff cookies，返回数据:" + body + "\n"),
                    r.before_prompt)
                self.assertEqual([(e["level"], e["pageNum"], e["resp"]) for e in r.log
                                  if e["message"] == "inventory error"], [("error", 1, body)])
                self.assertEqual(ws.read("cache.db"), b"")  # caches untouched
                self.assertFalse(ws.path("cache_asset.db").exists())
                self.assertEqual([p.name for p in ws.work.iterdir() if p.suffix == ".xlsx"], [])

    def test_cut_inventory_page_is_no_inventory(self):
        entries = self.sites.data.inventory[:3]
        whole = json.dumps(buff_ok({"items": entries, "total_count": 3, "page_num": 1, "page_size": 100,
                                    "total_page": 1}), ensure_ascii=False)
        second = f'{{"assetid": "{entries[1]["assetid"]}", '
        at = whole.index(second)  # the entry itself: its asset id comes before its asset_info
        for title, body in [("inside an entry, before its goods id", whole[:at + len(second)]),
                            ("after a whole entry", whole[:at - 2]),
                            ("by one byte at the end", whole[:-1])]:
            with self.subTest(title):
                ws = self.workspace()
                ws.write("cache.db", b"")
                self.sites.buff.clear()
                self.sites.buff.reply(INVENTORY, Reply(body, content_type="application/json; charset=utf-8"))
                r = self.run_tool(ws)
                self.assertEqual(r.code, 0)
                self.assertTrue(r.prompted)
                self.assertTrue(r.before_prompt.endswith(
                    "获取buff库存失败，请重试执行程序，如果无效，请重新导出buff cookies，返回数据:" + body + "\n"),
                    r.before_prompt)
                self.assertEqual([(e["level"], e["pageNum"], e["resp"]) for e in r.log
                                  if e["message"] == "inventory error"], [("error", 1, body)])
                # Nothing of the page was stored or priced.
                self.assertEqual(item_lines(r.before_prompt), [])
                # A cut page is a passing fault: asked four more times, after the waits.
                self.assertEqual(self.sites.buff.paths(), ["/account/api/user/info"] + [INVENTORY] * 5)
                self.assertEqual(r.sleeps, [30, 60, 120, 300])
                self.assertEqual(len(retry_lines(r.before_prompt, "buff暂时无法正常访问(返回的数据不完整)")), 4)
                self.assertEqual(ws.read("cache.db"), b"")
                self.assertFalse(ws.path("cache_asset.db").exists())
                self.assertEqual([p.name for p in ws.work.iterdir() if p.suffix == ".xlsx"], [])

    def test_failed_inventory_request_prints_the_error_on_its_own_line_and_ends_the_run(self):
        ws = self.workspace()
        ws.write("cache.db", b"")
        # The client follows the redirect to a port where nothing listens: no response at all.
        self.sites.buff.reply(INVENTORY, Reply.redirect("https://buff.163.localhost:1/api/market/steam_inventory"))
        r = self.run_tool(ws)
        self.assertEqual(r.code, 0)
        self.assertTrue(r.prompted)
        lines = r.before_prompt.splitlines()
        self.assertTrue(r.before_prompt.endswith("\n"))
        self.assertIn("Failed to connect to buff.163.localhost port 1", lines[-1])
        self.assertEqual(item_lines(r.before_prompt), [])
        # No connection is a passing fault: asked four more times, after the waits.
        self.assertEqual(self.sites.buff.paths(), ["/account/api/user/info"] + [INVENTORY] * 5)
        self.assertEqual(r.sleeps, [30, 60, 120, 300])
        self.assertEqual(len(retry_lines(r.before_prompt, "buff暂时无法正常访问(Failed to connect")), 4)
        self.assertEqual(ws.read("cache.db"), b"")
        self.assertEqual([p.name for p in ws.work.iterdir() if p.suffix == ".xlsx"], [])

    def test_inventory_paging_stops_at_a_page_without_entries_whatever_the_total(self):
        ws = self.workspace()
        sticker = next(e for e in self.sites.data.inventory if e["goods_id"] == 871)
        page = {"items": [sticker], "total_count": 1000000, "page_num": 1, "page_size": 100}
        self.sites.buff.replies(INVENTORY, [Reply.json(buff_ok(page)),
                                            Reply.json(buff_ok({**page, "items": [], "page_num": 2}))])
        r = self.run_tool(ws)
        self.assertEqual(r.code, 0)
        self.assertEqual([p for p in self.sites.buff.paths() if p == INVENTORY], [INVENTORY] * 2)
        self.assertEqual(item_lines(r.before_prompt), [price_line(1, "印花 | Tyloo | 2020 RMR", "0.000000", 0, "2.35")])


if __name__ == "__main__":
    harness.main()
