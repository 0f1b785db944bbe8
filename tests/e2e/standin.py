"""Stand-in sites for BUFF, Steam Community and the float-lookup service, on loopback.

Each site is a small HTTPS server (HTTP/1.1) on 127.0.0.1 with its own port, named by a host under
".localhost" (libcurl resolves such names to loopback): buff.163.localhost (cookie domain
".163.localhost", as the real site's), steam.localhost, float.localhost, and plain.localhost, a
plain-http site for scheme-change tests. A test CA and a server certificate for the
names are made at start with the openssl CLI; the tool trusts the CA through SSL_CERT_FILE and finds
the sites through the SKINPROFIT_* overrides, both given by `StandIns.env()`.

Every request is recorded (method, target, path, query, headers as received, cookies, arrival
time) in `site.requests`; the same list is served as JSON at "/__standin/requests" on each site
(for the C++ tests, which run this module as a subprocess; see `main()`); "/__standin/proxy" lists
the CONNECT targets that went through the proxies of `StandIns.proxy()`. The proxies also map names
under ".standin.test" to 127.0.0.1; the certificate covers "steam.standin.test", a name that is not
loopback for the tool. The C++ tests queue replies with "/__standin/queue" (query: path, status,
body, type; one reply per call, used up in order like `site.replies`) and drop what is left with
"/__standin/clear".

Usage in a Python test:

    with StandIns(data=demo_data()) as sites:
        env = {**os.environ, **sites.env()}
        ... run the binary ...
        [r.target for r in sites.buff.requests]

Replies come from, in this order: a queued reply for the path (`site.replies(path, [...])`, used
up one per request), a route (`site.route(path)` / `site.reply(path, reply)`), the default routes
of the real site (built on the data set `sites.data`), else 404.

Adding an endpoint takes a few lines. In a test:

    @sites.buff.route("/api/market/new_thing")
    def new_thing(request):
        return Reply.json(buff_ok({"items": []}))

    sites.steam.reply("/market/other", Reply.json({"success": True}))           # canned
    sites.buff.replies("/goods/7", [Reply.status(500), Reply.html("<html>")])   # in order

A path ending in "*" matches every path with that prefix. To make an endpoint a default of a site,
add the same decorator form inside `_buff_routes`, `_steam_routes` or `_float_routes` below, reading
what it serves from `DataSet`.

Generic test endpoints on every site (query parameters in brackets):
    /__test/echo                     200 {"ok": true}
    /__test/chain[n, tag]            n redirects (302) down to 0, each setting cookie "hop<n>"
    /__test/to[url, status, cookie]  one redirect to url, with an optional Set-Cookie line
    /__test/text[text, charset, declare=header|meta|bom|none, type]  text in another charset
    /__test/gzip[text, always]       gzip body when the request accepts it (always=1: regardless)
    /__test/status[code, body]       any status
    /__test/bytes[n]                 a plain body of n bytes
    /__test/zeros[n]                 a gzip body (always) that unpacks to n zero bytes (`gzip_zeros`)
    /__test/reset                    1000 bytes announced, the connection reset after 10
"""

from __future__ import annotations

import bisect
import argparse
import fcntl
import gzip
import json
import os
import select
import shutil
import signal
import socket
import ssl
import struct
import subprocess
import sys
import tempfile
import threading
import time
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

# --------------------------------------------------------------------------------------------
# Requests and replies


class Request:
    def __init__(self, site, method, target, headers):
        self.site = site
        self.method = method
        self.target = target
        parsed = urllib.parse.urlsplit(target)
        self.path = parsed.path
        self.query = {k: v[0] for k, v in urllib.parse.parse_qs(parsed.query, keep_blank_values=True).items()}
        self.headers = headers  # [(name, value)] as received, names as sent
        self.time = time.time()
        self.peer = None  # (address, port) of the client connection

    def header(self, name, default=None):
        for key, value in self.headers:
            if key.lower() == name.lower():
                return value
        return default

    def header_names(self):
        return [key for key, _ in self.headers]

    @property
    def cookies(self):
        jar = {}
        raw = self.header("Cookie")
        if raw:
            for pair in raw.split(";"):
                name, _, value = pair.strip().partition("=")
                if name:
                    jar[name] = value
        return jar

    def to_json(self):
        return {"method": self.method, "target": self.target, "path": self.path, "query": self.query,
                "headers": [[k, v] for k, v in self.headers], "cookies": self.cookies, "time": self.time,
                "peer_port": self.peer[1] if self.peer else None}


class Reply:
    def __init__(self, body=b"", status=200, content_type="text/plain; charset=utf-8", headers=None,
                 cookies=None, gzip=False, gzip_cut=0, reset_after=None, stall_after=None):
        self.body = body.encode("utf-8") if isinstance(body, str) else body
        self.status = status
        self.content_type = content_type
        self.headers = list(headers or [])
        self.cookies = list(cookies or [])  # Set-Cookie lines
        self.gzip = gzip  # False, True (when accepted) or "always"
        self.gzip_cut = gzip_cut  # bytes cut from the end of the gzip stream (Content-Length fits the cut)
        self.reset_after = reset_after  # bytes of the body sent before the connection is reset
        self.stall_after = stall_after  # bytes of the body sent before the reply stalls

    @classmethod
    def json(cls, value, status=200, **kw):
        return cls(json.dumps(value, ensure_ascii=False), status, "application/json; charset=utf-8", **kw)

    @classmethod
    def html(cls, text, status=200, **kw):
        return cls(text, status, "text/html; charset=utf-8", **kw)

    @classmethod
    def redirect(cls, location, status=302, **kw):
        reply = cls(b"", status, "text/html; charset=utf-8", **kw)
        reply.headers.append(("Location", location))
        return reply

    @classmethod
    def status(cls, code, body=""):
        return cls(body, code)

    @classmethod
    def reset(cls, body, after, **kw):
        """Announces the whole body, sends its first `after` bytes, then resets the connection."""
        return cls(body, reset_after=after, **kw)

    @classmethod
    def stall(cls, body, after, **kw):
        """Announces the whole body, sends its first `after` bytes, then sends nothing more until
        the client gives up (or the sites close, or a minute has passed)."""
        return cls(body, stall_after=after, **kw)

    @classmethod
    def truncated_gzip(cls, body, cut, **kw):
        """A gzip body (whether asked for or not) with its last `cut` bytes missing."""
        return cls(body, gzip="always", gzip_cut=cut, **kw)


def buff_ok(data):
    """BUFF's reply envelope."""
    return {"code": "OK", "data": data, "msg": None}


def buff_error(code="Login Required", error="请先登录"):
    """BUFF's error reply (sent with status 200)."""
    return {"code": code, "error": error, "extra": None}


# --------------------------------------------------------------------------------------------
# Data set behind the default endpoints


class DataSet:
    """What the default endpoints serve. Build with the add_* methods or edit the fields."""

    def __init__(self):
        # BUFF account; the account endpoints answer only when the request carries every cookie
        # in buff_login (name -> value); an empty dict means no check.
        self.buff_user = {"id": "U1001", "nickname": "测试用户", "mobile": "138****0000",
                          "steamid": "76561198000000001"}
        self.buff_login = {}
        self.inventory = []   # BUFF inventory entries, in reply order
        self.goods = {}       # goods id -> {"bands": [[lo, hi], ...] or None, "orders": [...]}
        self.steam_login = {}  # cookies the Steam pages require
        self.steam_account = {"pulldown": "测试昵称", "persona": "test_account",
                              "key": "0123456789ABCDEF0123456789ABCDEF"}  # key None: no key registered
        self.purchases = []   # Steam history events [(key, member)], in reply order; key None:
                              # an event without a purchase (`add_listing`)
        self.history_total = None  # total_count of the history pages; None: len(purchases)
        self.floats = {}      # inspect link -> float value (None: a reply without the value)
        self.sales = []       # the seller's sell-order record (`add_sale`), newest first
        self.sales_goods = {}  # goods id -> (name, market_hash_name) of the record's goods_infos

    def add_item(self, assetid, goods_id, name, market_hash_name=None, paintwear="", exterior="",
                 action_link="", remark="", tradable_time=1684479845, stickers=()):
        entry = {"assetid": assetid, "goods_id": goods_id, "name": name,
                 "market_hash_name": market_hash_name or name, "tradable_time": tradable_time,
                 "asset_info": {"assetid": assetid, "paintwear": paintwear, "goods_id": goods_id,
                                "info": {"stickers": list(stickers)}},
                 "tags": {"exterior": {"localized_name": exterior}} if exterior else {},
                 "action_link": action_link, "asset_extra": {"remark": remark}, "game": "csgo",
                 "sell_min_price": "0"}
        self.inventory.append(entry)
        return entry

    def add_goods(self, goods_id, bands=None, orders=(), line_end="\n", sell_reply=None):
        """bands: [[lo, hi], ...] as texts or numbers, or None for a page without them.
        orders: [(price_text, wear_text_or_None), ...] in listing order.
        line_end: the goods page's line ending ("\r\n" hides the band line from the tool's pattern).
        sell_reply: a JSON value that the sell-order endpoint answers for this goods instead."""
        self.goods[goods_id] = {"bands": bands, "orders": list(orders), "line_end": line_end,
                                "sell_reply": sell_reply}

    def add_purchase(self, new_id, paid_amount, paid_fee, time_sold, listing=None, purchase=None,
                     currencyid="2001"):
        """A purchase as a 2026 history reply holds it. paid_amount and paid_fee are in the smallest
        unit of the buyer's wallet currency `currencyid` ("2001" US dollars; None leaves the member
        out); the seller received the amount in dollars."""
        listing = listing or str(3000000000000000000 + len(self.purchases))
        purchase = purchase or str(4000000000000000000 + len(self.purchases))
        member = {
            "listingid": listing, "purchaseid": purchase, "time_sold": time_sold, "steamid_purchaser":
            self.buff_user["steamid"], "needs_rollback": 0, "failed": 0, "asset": {
                "currency": 0, "appid": 730, "contextid": "2", "id": str(int(new_id) - 1) if new_id.isdigit()
                else new_id, "classid": "310776", "instanceid": "302028390", "amount": "1", "status": 2,
                "new_id": new_id, "new_contextid": "2"},
            "currencyid": currencyid, "paid_amount": paid_amount, "paid_fee": paid_fee,
            "received_amount": paid_amount, "received_currencyid": "2001"}
        if currencyid is None:
            del member["currencyid"]
        self.purchases.append((f"{listing}_{purchase}", member))

    def add_listing(self, time_event, listing=None):
        """A history event that is no purchase (a listing put up): it counts in total_count and takes
        its place on a page, with no member in "purchases"."""
        listing = listing or str(5000000000000000000 + len(self.purchases))
        self.purchases.append((None, {"listingid": listing, "time_event": time_event}))


    def add_sale(self, order_id, assetid, price, fee, created_at, state="SUCCESS", goods_id=1134230,
                 names=("P90 | 美杜莎之视 (战痕累累)", "P90 | Deathgaze (Battle-Scarred)"), paintwear="0.68",
                 income=None, asset_count=None, transact_time=None):
        """An order of the seller's record as a 2026 reply holds it, put at its place by created_at
        (newest first). price and fee are texts; income is price - fee unless given (None leaves
        it as computed, False leaves it out); a FAIL order has a null transact_time."""
        if income is None:
            income = "%g" % round(float(price) - float(fee), 2)
        order = {"appid": 730, "asset_info": {"assetid": assetid, "goods_id": goods_id, "paintwear": paintwear,
                                              "classid": "90000000028", "instanceid": "90000000030"},
                 "buyer_id": "U1000000036", "buyer_pay_time": created_at + 1, "created_at": created_at,
                 "fee": fee, "game": "csgo", "goods_id": goods_id, "id": order_id, "income": income, "mode": 5,
                 "pay_method": 1, "price": price, "progress": 109, "sell_order_id": None,
                 "seller_id": "U1000000001", "state": state,
                 "state_text": {"SUCCESS": "出售成功", "FAIL": "出售失败"}.get(state, "进行中"),
                 "transact_time": None if state != "SUCCESS" else (transact_time or created_at + 3236),
                 "type": 1, "updated_at": created_at + 600000, "original_price": None}
        if income is False:
            del order["income"]
        if asset_count is not None:
            order["asset_count"] = asset_count
        self.sales_goods[goods_id] = names
        bisect.insort(self.sales, order, key=lambda o: -o["created_at"])
        return order


def demo_data():
    """The demo's sample account (also served by `standin.py --data demo`): a trader's inventory of
    104 items over two pages, most of them sharing a handful of goods and wear bands so that a run
    makes few paced requests (goods pages 33815, 42101, 42563 and 45237; nine sell-order requests;
    one pause between the two history pages).

    Page 1: AK-47 Redlines in two bands (one band without listings) and one kept for oneself (remark
    with "忽略"), an M4A1-S and an AWP whose wear BUFF does not show (it comes from the float
    service), a knife that came by trade (no purchase), stickers and 86 cases without wear. Page 2:
    more of the same goods and bands, a case dropped in game (no purchase) and a USP-S of goods
    seen nowhere else. The purchase history (115 records, newest first) holds 102 purchases of these
    items and 13 of items sold long ago; the AWP's purchase is on page 2. The BUFF sales record (one
    page) holds sales of some of those, one item bought elsewhere, a bundle, a failed order and one
    under way."""
    data = DataSet()
    data.buff_login = {"session": "demo-session"}
    data.steam_login = {"steamLoginSecure": data.buff_user["steamid"] + "%7C%7Cdemo"}
    link = "steam://rungame/730/76561202255233023/+csgo_econ_action_preview%20S76561198000000001A{}D1"
    data.add_goods(33815, bands=[["0.00", "0.07"], ["0.07", "0.08"], ["0.08", "0.09"], ["0.09", "0.10"],
                                 ["0.10", "0.15"]],
                   orders=[("1288.5", "0.0712"), ("1299", "0.0791"), ("1350", "0.0311")])
    data.add_goods(42101, bands=[["0.15", "0.18"], ["0.18", "0.21"], ["0.21", "0.24"], ["0.24", "0.27"],
                                 ["0.27", "0.38"]],
                   orders=[("86.8", "0.2011"), ("88", "0.3")])
    data.add_goods(871, bands=None, orders=[("2.35", None), ("2.4", None)])
    data.add_goods(42563, bands=[["0.00", "0.01"], ["0.01", "0.02"], ["0.02", "0.03"], ["0.03", "0.04"],
                                 ["0.04", "0.07"]],
                   orders=[("7350", "0.0262"), ("7400", "0.0119"), ("7299", "0.0571")])
    data.add_goods(35100, bands=[["0.15", "0.18"], ["0.18", "0.21"], ["0.21", "0.24"], ["0.24", "0.27"],
                                 ["0.27", "0.38"]],
                   orders=[("512", "0.2533"), ("498", "0.3342")])
    data.add_goods(763236, bands=None, orders=[("1.6", None), ("1.62", None)])
    data.add_goods(45237, bands=[["0.07", "0.08"], ["0.08", "0.09"], ["0.09", "0.10"], ["0.10", "0.11"],
                                 ["0.11", "0.15"]],
                   orders=[("238", "0.1203"), ("245", "0.0825")])

    redline = ("AK-47 | 红线 (略有磨损)", "AK-47 | Redline (Minimal Wear)")
    m4a1 = ("M4A1 消音型 | 氮化处理 (久经沙场)", "M4A1-S | Nitro (Field-Tested)")
    sticker = ("印花 | Tyloo | 2020 RMR", "Sticker | Tyloo | 2020 RMR")
    case = ("命悬一线武器箱", "Clutch Case")
    costs = {}  # asset id -> (paid_amount, paid_fee) in cents, for the items bought on Steam

    def weapon(assetid, goods, names, wear, exterior, cost, remark="", tradable_time=1701648000):
        data.add_item(assetid, goods, *names, paintwear=wear, exterior=exterior, action_link=link.format(assetid),
                      remark=remark, tradable_time=tradable_time)
        if cost:
            costs[assetid] = cost

    def plain(assetid, goods, names, cost, tradable_time=1701648000):
        data.add_item(assetid, goods, *names, tradable_time=tradable_time)
        if cost:
            costs[assetid] = cost

    # Page 1 (100 entries).
    weapon("27349866011", 33815, redline, "0.0745218", "略有磨损", (16230, 2434))
    weapon("27349866022", 42101, m4a1, "", "久经沙场", (1234, 185))  # wear from the float service
    plain("27349866033", 871, sticker, (31, 4))
    weapon("27349866044", 33815, redline, "0.0755", "略有磨损", (15990, 2398), remark="自用 忽略")
    weapon("27349866055", 42563, ("★ 蝴蝶刀 | 多普勒 (崭新出厂)", "★ Butterfly Knife | Doppler (Factory New)"),
           "0.0213", "崭新出厂", None)  # came by trade: no purchase
    weapon("27349866066", 33815, redline, "0.0731", "略有磨损", (16500, 2475))
    weapon("27349866077", 42101, m4a1, "0.2043", "久经沙场", (1198, 179))
    weapon("27349866088", 33815, redline, "0.0855", "略有磨损", (17100, 2565))  # band without listings
    for n in range(5):
        plain(f"2735000{n:04d}", 871, sticker, (29 + n, 4))
    weapon("27349866099", 35100, ("AWP | 二西莫夫 (久经沙场)", "AWP | Asiimov (Field-Tested)"), "", "久经沙场",
           (6850, 1027))  # wear from the float service; bought long ago (history page 2)
    for n in range(86):
        plain(f"2736000{n:04d}", 763236, case, (17 + n % 3, 2), tradable_time=1701734400)
    # Page 2 (4 entries).
    weapon("27349866111", 33815, redline, "0.0779", "略有磨损", (16320, 2448))
    plain("27349866122", 763236, case, None)  # dropped in game: no purchase
    weapon("27349866133", 45237, ("USP 消音版 | 猎户 (略有磨损)", "USP-S | Orion (Minimal Wear)"), "0.0861",
           "略有磨损", (2860, 429))
    weapon("27349866144", 42101, m4a1, "0.1988", "久经沙场", (1215, 182))

    # Purchase history, newest first: the items above (the AWP bought long ago, among the old
    # purchases on page 2), then purchases of items sold since.
    bought = [assetid for assetid in costs if assetid != "27349866099"]
    when = 1701000000
    for n, assetid in enumerate(bought):
        data.add_purchase(assetid, *costs[assetid], when - n * 5400)
    for n in range(13):
        if n == 6:
            data.add_purchase("27349866099", *costs["27349866099"], 1650000000)
        data.add_purchase(str(26000000000 + n * 7919), 2000 + n * 311, 300 + n * 46, 1660000000 - n * 86400)
    data.floats[link.format("27349866022")] = 0.2311203157901764
    data.floats[link.format("27349866099")] = 0.2768291425704956

    # The seller's sales record (one page): four items sold that were bought on Steam (the purchases
    # of items sold since, above), one bought elsewhere, a bundle of three, one failed order and
    # one still under way. The newest sale shows a 1.5 % fee, a 2025 one 2.5 %.
    deathgaze = ("P90 | 美杜莎之视 (战痕累累)", "P90 | Deathgaze (Battle-Scarred)")
    data.add_sale("260630T1000000044", "26000000000", "30", "0.45", 1782810927, names=deathgaze)
    data.add_sale("260701T1000000051", "26000031676", "45.5", "0.68", 1782900000, state="DELIVERING",
                  names=deathgaze)
    data.add_sale("260612T1000000039", "26000007919", "33", "0.5", 1781200000, goods_id=42101, names=m4a1,
                  paintwear="0.2533")
    data.add_sale("260501T1000000030", "26000015838", "120", "1.8", 1777600000, goods_id=33815, names=redline,
                  paintwear="0.0899")
    data.add_sale("260420T1000000027", "25999000001", "52", "0.78", 1776650000, goods_id=42101, names=m4a1,
                  paintwear="0.2204")  # bought elsewhere: no Steam purchase
    data.add_sale("260315T1000000021", "25999000002", "3.6", "0.05", 1773550000, goods_id=763236, names=case,
                  paintwear="", asset_count=3)  # a bundle of three cases
    data.add_sale("260301T1000000018", "26000023757", "41", "0", 1772330000, state="FAIL", names=deathgaze)
    data.add_sale("251120T1000000007", "26000023757", "40", "1", 1763600000, names=deathgaze, paintwear="0.7012")
    return data


def goods_page(goods_id, bands, line_end="\n"):
    """A BUFF goods page: the filter data of the selling tab, closed later by fdm.register."""
    choices = ""
    if bands is not None:
        choices = "        paintwear_choices: " + json.dumps([[str(lo), str(hi)] for lo, hi in bands]) + ",\n"
    return line_end.join((
        "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>BUFF</title></head><body>\n"
        f"<div class=\"detail-header\" data-goods-id=\"{goods_id}\"></div>\n"
        "<script type=\"text/javascript\">\n"
        "    var filter_data_selling = {\n"
        "        game: \"csgo\",\n"
        f"        goods_id: {goods_id},\n"
        f"{choices}"
        "        sort_by_choices: [[\"default\", \"默认排序\"], [\"price.asc\", \"价格从低到高\"]],\n"
        "    };\n"
        "    var filter_data_buying = {};\n"
        "    fdm.register('selling', filter_data_selling);\n"
        "</script>\n</body></html>\n").split("\n"))


def buff_pricing_data():
    """A two-page BUFF inventory (103 entries) that meets every case of the pricing step once:
    items with and without wear, a wear on a band bound, a sticker-less knife, a case without
    exterior (and many of them, to fill page 1), a remark with "忽略", goods whose band line ends in
    CRLF, goods whose page holds no filter data, a sell-order reply with an empty list and one that
    says "Too Many Requests" (without BUFF's "code", so read as a reply without orders); page 2 repeats goods and bands of page 1."""
    data = DataSet()
    data.buff_login = {"session": "1-pricing-session"}
    data.steam_login = {"steamLoginSecure": data.buff_user["steamid"] + "%7C%7Cpricing"}
    link = "steam://rungame/730/76561202255233023/+csgo_econ_action_preview%20S76561198000000001A{}D1"
    mw = [["0.07", "0.08"], ["0.08", "0.09"], ["0.09", "0.10"], ["0.10", "0.11"], ["0.11", "0.15"]]
    ft = [["0.15", "0.18"], ["0.18", "0.21"], ["0.21", "0.24"], ["0.24", "0.27"], ["0.27", "0.38"]]
    fn = [["0.00", "0.01"], ["0.01", "0.02"], ["0.02", "0.03"], ["0.03", "0.04"], ["0.04", "0.07"]]
    data.add_goods(33815, bands=mw, orders=[("1288.5", "0.0712"), ("1299", "0.0791"), ("1350", "0.1104"),
                                            ("1260", "0.1432")])
    data.add_goods(42101, bands=ft, orders=[("91.5", "0.1533"), ("86.8", "0.2011"), ("88", "0.3")])
    data.add_goods(871, bands=None, orders=[("2.35", None), ("2.4", None)])
    data.add_goods(42563, bands=fn, orders=[("7350", "0.0262"), ("7400", "0.0119"), ("7299", "0.0571")])
    data.add_goods(35100, bands=ft, orders=[("512", "0.2533")], line_end="\r\n")
    data.add_goods(18001, bands=None, orders=[("36", None)],
                   sell_reply={"error": "Too Many Requests", "extra": None, "msg": None})
    data.add_goods(763236, bands=None, orders=[("1.6", None), ("1.62", None)])
    # Goods 37890 is left out: its page holds no filter data.

    def redline(assetid, wear, remark=""):
        data.add_item(assetid, 33815, "AK-47 | 红线 (略有磨损)", "AK-47 | Redline (Minimal Wear)", paintwear=wear,
                      exterior="略有磨损", action_link=link.format(assetid), remark=remark,
                      stickers=[{"slot": 0, "name": "Tyloo | 2020 RMR", "wear": 0}])

    def water_elemental(assetid, wear):
        data.add_item(assetid, 37890, "格洛克 18 型 | 水灵 (久经沙场)", "Glock-18 | Water Elemental (Field-Tested)",
                      paintwear=wear, exterior="久经沙场", action_link=link.format(assetid))

    redline("27349866011", "0.0745218")
    data.add_item("27349866022", 42101, "M4A1 消音型 | 氮化处理 (久经沙场)", "M4A1-S | Nitro (Field-Tested)",
                  paintwear="0.18", exterior="久经沙场", action_link=link.format("27349866022"))
    data.add_item("27349866033", 871, "印花 | Tyloo | 2020 RMR", "Sticker | Tyloo | 2020 RMR",
                  action_link=link.format("27349866033"))
    data.add_item("27349866044", 42563, "★ 蝴蝶刀 | 多普勒 (崭新出厂)", "★ Butterfly Knife | Doppler (Factory New)",
                  paintwear="0.0213", exterior="崭新出厂", action_link=link.format("27349866044"), tradable_time=0)
    redline("27349866055", "0.0755", remark="自用 忽略")
    data.add_item("27349866066", 35100, "AWP | 二西莫夫 (久经沙场)", "AWP | Asiimov (Field-Tested)",
                  paintwear="0.2511", exterior="久经沙场", action_link=link.format("27349866066"))
    water_elemental("27349866077", "0.3516")
    redline("27349866088", "0.0891")
    data.add_item("27349866099", 18001, "印花 | 猛男 (全息)", "Sticker | Chad (Holo)")
    for n in range(91):
        data.add_item(f"2735{n:07d}", 763236, "命悬一线武器箱", "Clutch Case", tradable_time=1684566245)
    redline("27349866111", "0.0723456")
    water_elemental("27349866122", "0.2913")
    redline("27349866133", "0.0855")
    return data


# --------------------------------------------------------------------------------------------
# Sites


class Site:
    def __init__(self, name, host, tls_context, owner):
        self.name = name
        self.host = host
        self.owner = owner
        self.requests = []
        self.routes = {}
        self.queued = {}
        self.defaults = {}
        self.lock = threading.Lock()
        self.closing = threading.Event()  # set when the sites close: stalled replies end
        site = self

        class Handler(BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.1"
            # Head and body go out in two writes; with Nagle's algorithm the body would wait for the
            # client's delayed acknowledgement of the head (some 40 ms per reply).
            disable_nagle_algorithm = True

            def do_GET(self):
                site._handle(self)

            def log_message(self, *args):
                pass

        self.server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.server.daemon_threads = True
        if tls_context is not None:
            self.server.socket = tls_context.wrap_socket(self.server.socket, server_side=True)
        self.port = self.server.server_address[1]
        self.scheme = "https" if tls_context is not None else "http"
        self.origin = f"{self.scheme}://{host}:{self.port}"
        # A short poll lets close() stop the site at once instead of after half a second.
        self.thread = threading.Thread(target=self.server.serve_forever, kwargs={"poll_interval": 0.05},
                                       daemon=True)

    # -- scripting --
    def route(self, path):
        def register(handler):
            self.routes[path] = handler
            return handler
        return register

    def reply(self, path, reply):
        self.routes[path] = lambda request: reply

    def replies(self, path, replies):
        with self.lock:
            self.queued.setdefault(path, []).extend(replies)

    def clear(self):
        with self.lock:
            self.requests.clear()

    def paths(self):
        return [r.path for r in self.requests]

    # -- serving --
    def _find(self, table, path):
        if path in table:
            return table[path]
        for key, handler in table.items():
            if key.endswith("*") and path.startswith(key[:-1]):
                return handler
        return None

    def _handle(self, http):
        request = Request(self.name, http.command, http.path, list(http.headers.items()))
        request.peer = http.client_address
        if request.path == "/__standin/requests":
            with self.lock:
                recorded = [r.to_json() for r in self.requests]
            return self._send(http, request, Reply.json(recorded))
        if request.path == "/__standin/proxy":
            return self._send(http, request, Reply.json([t for p in self.owner.proxies for t in p.targets]))
        if request.path == "/__standin/queue":
            q = request.query
            reply = Reply(q.get("body", ""), status=int(q.get("status", "200")),
                          content_type=q.get("type", "text/plain; charset=utf-8"))
            self.replies(q["path"], [reply])
            return self._send(http, request, Reply.json({"queued": q["path"]}))
        if request.path == "/__standin/clear":
            with self.lock:
                self.queued.clear()
            return self._send(http, request, Reply.json({"cleared": True}))
        with self.lock:
            self.requests.append(request)
            queue = self.queued.get(request.path)
            reply = queue.pop(0) if queue else None
        if reply is None:
            handler = (self._find(self.routes, request.path) or _test_routes.get(request.path)
                       or self._find(self.defaults, request.path))
            try:
                reply = handler(request) if handler else Reply.status(404, "not found")
            except Exception as error:  # a broken script shows up as a 500, not a hang
                reply = Reply.status(500, f"stand-in handler failed: {error!r}")
        self._send(http, request, reply)

    def _send(self, http, request, reply):
        body = reply.body
        if reply.status in (204, 304) or reply.status < 200:
            body = b""  # these statuses carry no body; one sent anyway would be read as the next reply
        accepts = "gzip" in (request.header("Accept-Encoding") or "")
        compress = reply.gzip == "always" or (reply.gzip and accepts)
        if compress:
            body = gzip.compress(body)
            if reply.gzip_cut:
                body = body[:-reply.gzip_cut]
        http.send_response(reply.status)
        if reply.content_type:
            http.send_header("Content-Type", reply.content_type)
        if compress:
            http.send_header("Content-Encoding", "gzip")
        for name, value in reply.headers:
            http.send_header(name, value)
        for line in reply.cookies:
            http.send_header("Set-Cookie", line)
        http.send_header("Content-Length", str(len(body)))
        http.end_headers()
        if reply.stall_after is not None:
            http.wfile.write(body[:reply.stall_after])
            http.close_connection = True
            connection = http.connection
            deadline = time.monotonic() + 60
            while not self.closing.is_set() and time.monotonic() < deadline:
                readable, _, _ = select.select([connection], [], [], 0.2)
                if readable and not connection.recv(1):  # the client closed its end
                    break
            return
        if reply.reset_after is not None:
            http.wfile.write(body[:reply.reset_after])
            # A zero linger time makes the close a reset (RST) instead of an orderly end (FIN);
            # detaching first keeps the handler's own clean-up from sending a FIN or a TLS alert.
            connection = http.connection
            connection.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
            http.close_connection = True
            os.close(connection.detach())
            return
        http.wfile.write(body)


# Generic endpoints for client-level tests (see the module docstring).
def _chain(request):
    n = int(request.query.get("n", "0"))
    tag = request.query.get("tag", "")
    if n <= 0:
        return Reply("end of chain " + tag)
    return Reply.redirect(f"/__test/chain?n={n - 1}&tag={urllib.parse.quote(tag)}",
                          cookies=[f"hop{n}=v{n}; Path=/"])


def _to(request):
    cookie = request.query.get("cookie")
    reply = Reply.redirect(request.query["url"], int(request.query.get("status", "302")),
                           cookies=[cookie] if cookie else None)
    if "gzipcut" in request.query:  # a redirect whose body is a cut-off gzip stream
        reply.gzip, reply.gzip_cut = "always", int(request.query["gzipcut"])
    return reply


def _text(request):
    text = request.query.get("text", "")
    charset = request.query.get("charset", "gbk")
    declare = request.query.get("declare", "header")
    media = request.query.get("type", "text/html")
    encoded = text.encode(charset)
    if declare == "header":
        return Reply(encoded, content_type=f"{media}; charset={charset}")
    if declare == "meta":
        return Reply(f"<meta charset=\"{charset}\">".encode("ascii") + encoded, content_type=media)
    if declare == "bom":
        bom = {"utf-16le": b"\xff\xfe", "utf-16be": b"\xfe\xff", "utf-8": b"\xef\xbb\xbf"}[charset]
        return Reply(bom + encoded, content_type=media)
    return Reply(encoded, content_type=media)


def _gzip(request):
    return Reply(request.query.get("text", ""), gzip="always" if request.query.get("always") else True)


def _status(request):
    return Reply(request.query.get("body", ""), int(request.query.get("code", "200")))


_MEBIBYTE_OF_ZEROS = gzip.compress(bytes(1 << 20))


def gzip_zeros(n):
    """A gzip body that unpacks to `n` zero bytes, a member per MiB: some hundred KB for hundreds
    of MiB, made at once."""
    whole, rest = divmod(n, 1 << 20)
    return _MEBIBYTE_OF_ZEROS * whole + (gzip.compress(bytes(rest)) if rest or not whole else b"")


def _zeros(request):
    return Reply(gzip_zeros(int(request.query.get("n", "0"))), content_type="application/octet-stream",
                 headers=[("Content-Encoding", "gzip")])


_test_routes = {
    "/__test/echo": lambda request: Reply.json({"ok": True}),
    "/__test/chain": _chain,
    "/__test/to": _to,
    "/__test/text": _text,
    "/__test/gzip": _gzip,
    "/__test/status": _status,
    "/__test/bytes": lambda request: Reply(b"x" * int(request.query.get("n", "0")),
                                           content_type="application/octet-stream"),
    "/__test/zeros": _zeros,
    "/__test/reset": lambda request: Reply.reset(b"x" * 1000, 10, content_type="text/plain"),
}


def _has_cookies(request, wanted):
    cookies = request.cookies
    return all(cookies.get(name) == value for name, value in wanted.items())


def _buff_routes(site, data):
    routes = site.defaults

    def user_info(request):
        if not _has_cookies(request, data.buff_login):
            return Reply.json(buff_error())
        return Reply.json(buff_ok(data.buff_user))

    def inventory(request):
        if not _has_cookies(request, data.buff_login):
            return Reply.json(buff_error())
        page = max(int(request.query.get("page_num", "1") or 1), 1)
        size = max(int(request.query.get("page_size", "100") or 100), 1)
        items = data.inventory[(page - 1) * size:page * size]
        return Reply.json(buff_ok({"items": items, "total_count": len(data.inventory), "page_num": page,
                                   "page_size": size, "total_page": (len(data.inventory) + size - 1) // size}))

    def goods(request):
        try:
            goods_id = int(request.path.rsplit("/", 1)[1])
        except ValueError:
            return Reply.status(404, "not found")
        entry = data.goods.get(goods_id)
        if entry is None:
            return Reply.html("<html><body>商品不存在</body></html>")
        return Reply.html(goods_page(goods_id, entry["bands"], entry.get("line_end", "\n")))

    def sell_order(request):
        entry = data.goods.get(int(request.query.get("goods_id", "0") or 0), {"orders": []})
        if entry.get("sell_reply") is not None:
            return Reply.json(entry["sell_reply"])
        low = request.query.get("min_paintwear")
        high = request.query.get("max_paintwear")
        items = []
        for index, (price, wear) in enumerate(entry["orders"]):
            if low is not None and high is not None:
                if wear is None or not float(low) <= float(wear) < float(high):
                    continue
            items.append({"id": f"order-{index}", "price": price, "goods_id": request.query.get("goods_id"),
                          "asset_info": {"paintwear": wear or ""}, "game": "csgo", "mode": 5})
        return Reply.json(buff_ok({"items": items, "total_count": len(items), "page_num": 1, "page_size": 10}))

    def sales_history(request):
        if not _has_cookies(request, data.buff_login):
            return Reply.json(buff_error())
        page = max(int(request.query.get("page_num", "1") or 1), 1)
        size = max(int(request.query.get("page_size", "100") or 100), 1)
        items = data.sales[(page - 1) * size:page * size]
        goods = {str(o["goods_id"]): {"goods_id": o["goods_id"], "name": data.sales_goods[o["goods_id"]][0],
                                      "market_hash_name": data.sales_goods[o["goods_id"]][1],
                                      "short_name": data.sales_goods[o["goods_id"]][0].split(" (")[0]}
                 for o in items}
        return Reply.json(buff_ok({"goods_infos": goods, "items": items, "page_num": page, "page_size": len(items),
                                   "total_count": len(data.sales) + 5, "total_page": -(-len(data.sales) // size) + 1,
                                   "user_infos": {}}))

    routes["/account/api/user/info"] = user_info
    routes["/api/market/steam_inventory"] = inventory
    routes["/api/market/sell_order/history"] = sales_history
    routes["/goods/*"] = goods
    routes["/api/market/goods/sell_order"] = sell_order


def steam_apikey_page(pulldown_html, persona_html, body_html):
    """The Steam Web API key page around three replaceable pieces: the account pulldown span, the
    persona span and the content of div#bodyContents_ex (whose first p is the key line)."""
    return (
        "<!DOCTYPE html>\n<html class=\"responsive\" lang=\"en\">\n<head>\n"
        "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=UTF-8\">\n"
        "<title>Steam Community :: Steam Web API Key</title>\n"
        "<script type=\"text/javascript\">var g_sessionID = \"0123456789abcdef01234567\";</script>\n"
        "</head>\n<body class=\"flat_page responsive_page\">\n"
        "<div class=\"responsive_page_frame with_header\">\n"
        "<div id=\"global_header\"><div class=\"content\">\n"
        "  <div class=\"logo\"><a href=\"/\"><img src=\"/public/shared/images/header/logo_steam.svg\"></a></div>\n"
        "  <div id=\"global_actions\"><div id=\"global_action_menu\">\n"
        f"    {pulldown_html}\n"
        "    <div class=\"popup_block_new\" id=\"account_dropdown\" style=\"display: none;\">\n"
        "      <div class=\"popup_body popup_menu\">\n"
        "        <a class=\"popup_menu_item\" href=\"/profiles/76561198000000001/\">View my profile</a>\n"
        "        <a class=\"popup_menu_item\" href=\"javascript:Logout();\">Sign out of account: "
        f"{persona_html}</a>\n"
        "      </div>\n    </div>\n"
        "  </div></div>\n</div></div>\n"
        "<div class=\"responsive_page_content\">\n<div id=\"mainContents\">\n"
        "  <h2>Steam Web API Key</h2>\n"
        f"  <div id=\"bodyContents_ex\">\n{body_html}\n  </div>\n"
        "  <div id=\"bodyContents_lo\"><p>By registering for a Steam Web API Key you agree to the Terms of Use."
        "</p></div>\n"
        "</div>\n</div>\n</div>\n</body>\n</html>\n")


def steam_key_body(key):
    """The content of div#bodyContents_ex: the key and its domain, or the form to register one."""
    if key is None:
        return ("    <h2>Register for a new Steam Web API Key</h2>\n"
                "    <form action=\"/dev/registerkey\" method=\"POST\"><label>Domain Name: "
                "<input name=\"domain\"></label><input type=\"submit\" value=\"Register\"></form>")
    return ("    <h2>Your Steam Web API Key</h2>\n"
            f"    <p>Key: {key}</p>\n"
            "    <p>Domain Name: localhost</p>\n"
            "    <form action=\"/dev/revokekey\" method=\"POST\"><input type=\"submit\" "
            "value=\"Revoke My Steam Web API Key\"></form>")


def history_reply(purchases, start, count, total_count=None, steamid="76561198000000001"):
    """A market history page (norender=1) holding the events [(key, member)] from `start` on, in
    the real reply's shape: assets by app and context, one event per purchase (key None: a listing
    event without one), the purchases keyed "<listingid>_<purchaseid>" (an empty array, not an
    object, when there are none)."""
    page = purchases[start:start + count]
    assets = {}
    events = []
    for key, member in page:
        if key is None:  # a listing put up
            events.append({"listingid": member["listingid"], "event_type": 1, "time_event": member["time_event"],
                           "time_event_fraction": 0, "steamid_actor": steamid, "date_event": ""})
            continue
        asset = member.get("asset") if isinstance(member, dict) else None
        if isinstance(asset, dict) and isinstance(asset.get("new_id"), str):
            assets.setdefault("730", {}).setdefault("2", {})[asset["new_id"]] = {
                "currency": 0, "appid": 730, "contextid": "2", "id": asset["new_id"], "classid": "310776",
                "instanceid": "302028390", "amount": "0", "status": 2, "original_amount": "1",
                "unowned_id": asset.get("id", ""), "unowned_contextid": "2", "tradable": 1}
        if isinstance(member, dict):
            events.append({"listingid": member.get("listingid"), "purchaseid": member.get("purchaseid"),
                           "event_type": 4, "time_event": member.get("time_sold"), "time_event_fraction": 0,
                           "steamid_actor": steamid, "date_event": ""})
    return {"success": True, "pagesize": count,
            "total_count": len(purchases) if total_count is None else total_count, "start": start,
            "assets": assets, "events": events,
            "purchases": {key: member for key, member in page if key is not None} or [], "listings": {}}


def _steam_routes(site, data):
    routes = site.defaults

    def apikey(request):
        # Without a login the real site sends the browser to its login page.
        if not _has_cookies(request, data.steam_login):
            return Reply.redirect("/login/home/?goto=dev%2Fapikey")
        account = data.steam_account
        return Reply.html(steam_apikey_page(
            f"<span class=\"pulldown global_action_link\" id=\"account_pulldown\">{account['pulldown']}</span>",
            f"<span class=\"persona online\">{account['persona']}</span>", steam_key_body(account["key"])))

    def login(request):
        return Reply.html("<!DOCTYPE html><html><head><title>Sign In</title></head><body>"
                          "<div class=\"login_form\"><h2>Sign In</h2><input name=\"username\"></div></body></html>")

    def history(request):
        if not _has_cookies(request, data.steam_login):
            return Reply.json({"success": False})
        start = int(request.query.get("start", "0") or 0)
        count = int(request.query.get("count", "100") or 100)
        return Reply.json(history_reply(data.purchases, start, count, data.history_total,
                                        data.buff_user["steamid"]))

    routes["/dev/apikey"] = apikey
    routes["/login/home/"] = login
    routes["/market/myhistory/render/"] = history


def _float_routes(site, data):
    def lookup(request):
        link = request.query.get("url", "")
        if link not in data.floats:
            return Reply.json({"error": "Invalid inspect link", "code": 2}, status=400)
        value = data.floats[link]
        if value is None:  # a reply without the value
            return Reply.json({"iteminfo": {"origin": 8, "quality": 4}})
        return Reply.json({"iteminfo": {"floatvalue": value, "origin": 8, "quality": 4, "rarity": 5,
                                        "paintseed": 661, "defindex": 7, "paintindex": 282,
                                        "s": "0", "a": "1", "d": "1", "m": "0"}})

    site.defaults["/float"] = lookup


# --------------------------------------------------------------------------------------------
# A CONNECT proxy for the proxy tests: *.localhost targets are mapped to 127.0.0.1 (a proxy resolves
# the target name itself, and the system resolver does not know those names).


# Names that only the proxies know (mapped to 127.0.0.1 like *.localhost): a target that is not
# loopback for the client, for the environment-proxy tests. The certificate covers "steam" + it.
STANDIN_ALIAS_SUFFIX = ".standin.test"


class ConnectProxy:
    def __init__(self, reply_delay=0.0):
        self.targets = []  # "host:port" of every CONNECT, in order
        self.reply_delay = reply_delay  # seconds between the tunnel being up and the 200 reply
        self.listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.listener.bind(("127.0.0.1", 0))
        self.listener.listen(16)
        self.port = self.listener.getsockname()[1]
        self.url = f"http://127.0.0.1:{self.port}"
        self.lock = threading.Lock()
        self.running = True
        threading.Thread(target=self._accept, daemon=True).start()

    def _accept(self):
        while self.running:
            try:
                client, _ = self.listener.accept()
            except OSError:
                return
            threading.Thread(target=self._serve, args=(client,), daemon=True).start()

    def _serve(self, client):
        try:
            head = b""
            while b"\r\n\r\n" not in head and len(head) < 65536:
                chunk = client.recv(4096)
                if not chunk:
                    return
                head += chunk
            line = head.split(b"\r\n", 1)[0].decode("latin-1")
            method, target, _ = (line.split(" ") + ["", ""])[:3]
            if method != "CONNECT":
                client.sendall(b"HTTP/1.1 405 Method Not Allowed\r\nContent-Length: 0\r\n\r\n")
                return
            with self.lock:
                self.targets.append(target)
            host, _, port = target.rpartition(":")
            if host == "localhost" or host.endswith(".localhost") or host.endswith(STANDIN_ALIAS_SUFFIX):
                host = "127.0.0.1"
            try:
                upstream = socket.create_connection((host, int(port)), timeout=10)
            except OSError:
                client.sendall(b"HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\n\r\n")
                return
            if self.reply_delay:
                # A slow proxy: the client's TLS handshake cannot start before this reply.
                time.sleep(self.reply_delay)
            client.sendall(b"HTTP/1.1 200 Connection established\r\n\r\n")
            _pipe(client, upstream)
        except OSError:
            pass
        finally:
            client.close()

    def close(self):
        self.running = False
        self.listener.close()


def _pipe(a, b):
    sockets = [a, b]
    try:
        while True:
            readable, _, _ = select.select(sockets, [], [], 30)
            if not readable:
                return
            for s in readable:
                data = s.recv(65536)
                if not data:
                    return
                (b if s is a else a).sendall(data)
    finally:
        b.close()


# --------------------------------------------------------------------------------------------
# The set of sites


def make_certificates(directory, hosts):
    """A test CA and a server certificate for `hosts` (and 127.0.0.1), by the openssl CLI."""
    def run(*args):
        subprocess.run(["openssl", *args], check=True, capture_output=True, cwd=directory)

    ec = ["-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"]
    run("req", "-x509", *ec, "-keyout", "ca.key", "-out", "ca.pem", "-days", "3", "-subj", "/CN=skinprofit test CA",
        "-addext", "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign,cRLSign")
    run("req", *ec, "-keyout", "server.key", "-out", "server.csr", "-subj", "/CN=localhost")
    names = ",".join(f"DNS:{h}" for h in ["localhost", *hosts]) + ",IP:127.0.0.1"
    with open(os.path.join(directory, "server.ext"), "w") as ext:
        ext.write(f"subjectAltName={names}\nbasicConstraints=CA:FALSE\n"
                  "keyUsage=critical,digitalSignature\nextendedKeyUsage=serverAuth\n")
    run("x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", "ca.key", "-CAcreateserial",
        "-out", "server.pem", "-days", "3", "-extfile", "server.ext")
    return os.path.join(directory, "ca.pem"), os.path.join(directory, "server.pem"), os.path.join(directory, "server.key")


def cached_certificates(directory, hosts):
    """The certificates of `make_certificates`, made once in `directory` and reused while they are
    for the same hosts and less than a day old (they are valid for three), so that processes that
    start the sites one after another pay for them once. Safe for processes that start together."""
    os.makedirs(directory, exist_ok=True)
    files = [os.path.join(directory, name) for name in ("ca.pem", "server.pem", "server.key")]
    stamp = os.path.join(directory, "hosts.txt")
    wanted = "\n".join(hosts)
    with open(os.path.join(directory, ".lock"), "w") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        try:
            with open(stamp) as f:
                fresh = f.read() == wanted and time.time() - os.path.getmtime(stamp) < 86400
        except OSError:
            fresh = False
        if not (fresh and all(os.path.exists(f) for f in files)):
            make_certificates(directory, hosts)
            with open(stamp, "w") as f:
                f.write(wanted)
    return tuple(files)


class StandIns:
    """The three sites (buff, steam, float) plus a plain-http site ("plain") for scheme tests."""

    def __init__(self, data=None, hosts=None, cert_dir=None):
        self.data = data or DataSet()
        hosts = {"buff": "buff.163.localhost", "steam": "steam.localhost", "float": "float.localhost",
                 "plain": "plain.localhost", **(hosts or {})}
        self.directory = tempfile.mkdtemp(prefix="skinprofit-standin-")
        names = sorted(set(hosts.values()) | {"steam" + STANDIN_ALIAS_SUFFIX})
        if cert_dir:
            self.ca, cert, key = cached_certificates(cert_dir, names)
        else:
            self.ca, cert, key = make_certificates(self.directory, names)
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(cert, key)
        self.buff = Site("buff", hosts["buff"], context, self)
        self.steam = Site("steam", hosts["steam"], context, self)
        self.float = Site("float", hosts["float"], context, self)
        self.plain = Site("plain", hosts["plain"], None, self)
        self.sites = [self.buff, self.steam, self.float, self.plain]
        _buff_routes(self.buff, self.data)
        _steam_routes(self.steam, self.data)
        _float_routes(self.float, self.data)
        self.buff_cookie_domain = "." + hosts["buff"].split(".", 1)[1] if hosts["buff"].count(".") else hosts["buff"]
        self.proxies = []
        for site in self.sites:
            site.thread.start()

    def proxy(self, reply_delay=0.0):
        """Starts a CONNECT proxy on loopback; its `targets` record what went through it. With a
        `reply_delay` it answers each CONNECT that many seconds after the tunnel is up."""
        proxy = ConnectProxy(reply_delay)
        self.proxies.append(proxy)
        return proxy

    def env(self):
        """Environment for the tool: trust the test CA, use the stand-ins, no outside proxy."""
        return {
            "SSL_CERT_FILE": self.ca,
            "SKINPROFIT_BUFF_ORIGIN": self.buff.origin,
            "SKINPROFIT_BUFF_COOKIE_DOMAIN": self.buff_cookie_domain,
            "SKINPROFIT_STEAM_ORIGIN": self.steam.origin,
            "SKINPROFIT_STEAM_STORE_DOMAIN": "store.steampowered.localhost",
            "SKINPROFIT_FLOAT_ORIGIN": self.float.origin,
            "SKINPROFIT_PROXY_PROBE_URL": self.steam.origin,
            "HTTPS_PROXY": "", "https_proxy": "", "HTTP_PROXY": "", "http_proxy": "",
            "NO_PROXY": "", "no_proxy": "", "ALL_PROXY": "", "all_proxy": "",
        }

    def reset(self, data=None):
        """Every site back to its defaults for the next test: no routes or queued replies of a test,
        no recorded requests; with `data`, the data set refilled from it in place (the default
        routes read this very object)."""
        if data is not None:
            self.data.__dict__.update(data.__dict__)
        for site in self.sites:
            site.routes.clear()
            with site.lock:
                site.queued.clear()
            site.clear()

    def requests(self):
        """Every recorded request of every site, by arrival time."""
        return sorted((r for site in self.sites for r in site.requests), key=lambda r: r.time)

    def cookie_files(self, directory):
        """Writes cookies_buff.txt and cookies_steam.txt that pass the data set's login checks."""
        buff = [{"domain": self.buff.host, "name": name, "value": value, "path": "/", "hostOnly": True}
                for name, value in self.data.buff_login.items()]
        steam = [{"domain": self.steam.host, "name": name, "value": value, "path": "/"}
                 for name, value in {"sessionid": "0123456789abcdef01234567", **self.data.steam_login}.items()]
        with open(os.path.join(directory, "cookies_buff.txt"), "w", encoding="utf-8") as f:
            json.dump(buff, f, ensure_ascii=False, indent=1)
        with open(os.path.join(directory, "cookies_steam.txt"), "w", encoding="utf-8") as f:
            json.dump(steam, f, ensure_ascii=False, indent=1)

    def close(self):
        for proxy in self.proxies:
            proxy.close()
        for site in self.sites:
            site.closing.set()
            site.server.shutdown()
            site.server.server_close()
        shutil.rmtree(self.directory, ignore_errors=True)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()


# --------------------------------------------------------------------------------------------
# Command line: serve until standard input closes (C++ tests) or until killed (demo).


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.split("\n", 1)[0])
    parser.add_argument("--data", choices=["demo", "empty"], default="demo")
    parser.add_argument("--proxy", action="store_true", help="also start a CONNECT proxy")
    parser.add_argument("--slow-proxy", type=float, metavar="SECONDS",
                        help="also start a CONNECT proxy that answers each CONNECT this late")
    parser.add_argument("--env-file", help="write the environment as shell exports to this file")
    parser.add_argument("--cookie-dir", help="write cookie files that pass the login checks here")
    parser.add_argument("--until-stdin-closes", action="store_true")
    parser.add_argument("--cert-dir", help="make the certificates once in this directory and reuse them")
    args = parser.parse_args(argv)
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
    sites = StandIns(demo_data() if args.data == "demo" else DataSet(), cert_dir=args.cert_dir)
    info = {"ca": sites.ca, "env": sites.env(), "origins": {s.name: s.origin for s in sites.sites},
            "items": len(sites.data.inventory), "purchases": len(sites.data.purchases)}
    if args.proxy:
        info["proxy"] = sites.proxy().url
    if args.slow_proxy:
        info["slow_proxy"] = sites.proxy(args.slow_proxy).url
    if args.cookie_dir:
        sites.cookie_files(args.cookie_dir)
    if args.env_file:
        with open(args.env_file, "w") as f:
            for name, value in sites.env().items():
                f.write(f"export {name}={_shell_quote(value)}\n")
    print(json.dumps(info), flush=True)
    try:
        if args.until_stdin_closes:
            while sys.stdin.buffer.read(4096):
                pass
        else:
            threading.Event().wait()
    except (KeyboardInterrupt, SystemExit):
        pass
    finally:
        sites.close()


def _shell_quote(value):
    return "'" + value.replace("'", "'\\''") + "'"


if __name__ == "__main__":
    main()
