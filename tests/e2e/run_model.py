"""What a complete run should ask of the stand-in sites, and what it should find, worked out from a
data set (standin.DataSet) alone, without the program: the requests in order with the pauses
between them, each item's price, and the rows of the report.

A request is a tuple (site, what):
    ("buff", "/account/api/user/info")   ("steam", "/dev/apikey")
    ("buff", "inventory 2")              the inventory page 2
    ("buff", "/goods/33815")             a goods page
    ("buff", "sell_order <query>")       a sell-order request, its query without the timestamp
    ("steam", "history 100")             the history page starting at 100
    ("buff", "sales 2")                  page 2 of the seller's sales record
    ("float", "<inspect link>")          a float lookup
and a pause is ("pause", seconds).
"""

from __future__ import annotations

import math
import time
from dataclasses import dataclass, field

PAGE_SIZE = 100
SELL_ORDER_QUERY = "game=csgo&goods_id={}&page_num=1&sort_by=default&mode=&allow_tradable_cooldown=1"


def _wear(text):
    try:
        return float(text) if text else 0.0
    except ValueError:
        return 0.0


@dataclass
class Model:
    requests: list = field(default_factory=list)  # (site, what) and ("pause", s), in order
    prices: dict = field(default_factory=dict)  # asset id -> BuffSellPrice
    pages_cached: set = field(default_factory=set)  # goods ids whose page is in the page cache after the run
    floats: dict = field(default_factory=dict)  # asset id -> wear text from the float service
    history_pages: int = 0
    sales_pages: int = 0

    def count(self, site=None):
        """Requests made (of one site, or of all)."""
        return sum(1 for s, _ in self.requests if s != "pause" and (site is None or s == site))

    def pauses(self):
        return [what for s, what in self.requests if s == "pause"]


def shortest(value):
    """The shortest decimal text that reads back as `value`, without exponent (as the program writes
    a wear from the float service); for the values of the data sets."""
    text = repr(value)
    assert "e" not in text, text
    return text[:-2] if text.endswith(".0") else text


def _band(data, goods_id, wear):
    goods = data.goods.get(goods_id)
    if goods is None or goods["bands"] is None or goods.get("line_end", "\n") != "\n":
        return None
    for index, (low, high) in enumerate(goods["bands"], 1):
        if float(low) <= wear < float(high):
            return index, float(low), float(high)
    return None


def _first_price(data, goods_id, band):
    goods = data.goods.get(goods_id, {"orders": []})
    for price, wear in goods["orders"]:
        if band is None or (wear is not None and band[1] <= float(wear) < band[2]):
            return float(price)
    return 0.0


def sales_file_after(data):
    """What cache_sales.db holds after a complete run over `data`: the ids of the final orders and
    the created_at of the oldest order under way (0: none)."""
    finals = {o["id"] for o in data.sales if o["state"] in ("SUCCESS", "FAIL")}
    pending = [max(o["created_at"], 1) for o in data.sales if o["state"] not in ("SUCCESS", "FAIL")]
    return finals, min(pending, default=0)


def model_run(data, interval=3, cached_pages=(), cached_records=None, history_known=None, sales_file=None) -> Model:
    """The complete run over `data`: `cached_pages` are goods ids whose pages cache.db holds;
    `cached_records` maps asset ids of cache_asset.db to their (PaintWear, ActionLink);
    `history_known` is the event count of cache_history.db, which then holds every purchase of the
    history but those of the events added since (None: no such file)."""
    m = Model()
    pause = ("pause", float(interval))
    cached = set(cached_pages)
    m.requests += [("buff", "/account/api/user/info"), ("steam", "/dev/apikey")]
    records = {k: list(v) for k, v in (cached_records or {}).items()}  # asset id -> [PaintWear, ActionLink]
    prices_asked = {}
    total = len(data.inventory)
    page = 1
    while True:
        m.requests.append(("buff", f"inventory {page}"))
        entries = data.inventory[(page - 1) * PAGE_SIZE:page * PAGE_SIZE]
        for entry in entries:
            assetid = entry["assetid"]
            exterior = entry["tags"].get("exterior", {}).get("localized_name", "")
            records[assetid] = [entry["asset_info"]["paintwear"], entry["action_link"] if exterior else ""]
            m.prices[assetid] = 0.0
            if "忽略" in entry["asset_extra"]["remark"]:
                continue
            goods_id, wear = entry["goods_id"], _wear(entry["asset_info"]["paintwear"])
            band = None
            if wear > 0:
                if goods_id not in cached:
                    m.requests += [pause, ("buff", f"/goods/{goods_id}")]
                    if goods_id in data.goods:  # a page with filter data is kept
                        cached.add(goods_id)
                band = _band(data, goods_id, wear)
                if band is None or band[1] < 0 or band[2] <= 0:
                    continue
            query = SELL_ORDER_QUERY.format(goods_id)
            if band is not None:
                query += "&min_paintwear=%.2f&max_paintwear=%.2f" % (band[1], band[2])
            if query not in prices_asked:
                m.requests += [pause, ("buff", "sell_order " + query)]
                prices_asked[query] = float("%.2f" % _first_price(data, goods_id, band))
            m.prices[assetid] = prices_asked[query]
        if not entries or page * PAGE_SIZE >= total:
            break
        page += 1
    m.pages_cached = cached

    history_total = len(data.purchases) if data.history_total is None else data.history_total
    # With the file, the pages that cover the new events and one page more; its other purchases are
    # joined after the last page, in the order of the pages they stand on.
    read_events = None
    if history_known is not None:
        read_events = max(PAGE_SIZE, -(-(history_total - history_known + PAGE_SIZE) // PAGE_SIZE) * PAGE_SIZE)

    def join(members):
        for key, member in members:
            if key is None:  # an event without a purchase
                continue
            record = records.get(member["asset"]["new_id"])
            if record is None or record[0] or not record[1]:
                continue
            link = record[1]
            m.requests.append(("float", link))
            value = data.floats.get(link, 0)
            record[0] = shortest(float(value if value is not None else 0))
            m.floats[member["asset"]["new_id"]] = record[0]

    start = 0
    while True:
        m.requests.append(("steam", f"history {start}"))
        m.history_pages += 1
        join(data.purchases[start:start + PAGE_SIZE])
        start += PAGE_SIZE
        if history_total <= start or (read_events is not None and start >= read_events):
            break
        m.requests.append(pause)
    join(data.purchases[start:])

    # The sales record after the history, each page after a pause, until an empty page or, with
    # cache_sales.db (`sales_file`, as sales_file_after gives it), a page that meets a final order
    # of the file and reaches back past every order that was under way.
    finals, pending_since = sales_file or (set(), 0)
    page = 1
    while True:
        m.requests += [pause, ("buff", f"sales {page}")]
        m.sales_pages += 1
        orders = data.sales[(page - 1) * PAGE_SIZE:page * PAGE_SIZE]
        if not orders:
            break
        if any(o["id"] in finals for o in orders) and (
                not pending_since or min(o["created_at"] for o in orders) < pending_since):
            break
        page += 1
    return m


def seller_fee_factor(data):
    """1 less BUFF's seller fee as a run takes it: from the newest sale (fee / price to 0.1 percentage
    point), else 2.5 %."""
    for order in data.sales:
        if order["state"] == "SUCCESS" and float(order["price"]) > 0:
            permille = math.floor(float(order["fee"]) / float(order["price"]) * 1000 + 0.5)
            return (1000 - permille) / 1000
    return 0.975


def wire(sites, result) -> list:
    """The requests that the stand-in sites recorded during a run, in the model's form and in order
    of arrival, with the pauses of `result` (a harness Result) placed by the time they were asked."""
    events = []
    for request in sites.requests():
        if request.site == "buff":
            if request.path == "/api/market/steam_inventory":
                what = f"inventory {request.query.get('page_num')}"
            elif request.path == "/api/market/sell_order/history":
                what = f"sales {request.query.get('page_num')}"
            elif request.path == "/api/market/goods/sell_order":
                what = "sell_order " + request.target.split("?", 1)[1].rpartition("&_=")[0]
            else:
                what = request.path
        elif request.site == "steam" and request.path == "/market/myhistory/render/":
            what = f"history {request.query.get('start')}"
        elif request.site == "float":
            what = request.query.get("url", "")
        else:
            what = request.path
        events.append((request.time, (request.site, what)))
    events += [(at, ("pause", seconds)) for seconds, at in zip(result.sleeps, result.sleep_times)]
    return [event for _, event in sorted(events, key=lambda e: e[0])]


def local_time(seconds, utc_offset_hours=8):
    """A Unix time as the report shows it, in a zone of fixed offset (the tests run with TZ=CST-8)."""
    return time.strftime("%Y-%m-%d %H:%M:%S", time.gmtime(seconds + utc_offset_hours * 3600)) if seconds else ""


def report_rows(data, model, exchange_rate, buff_origin, kept=None) -> dict:
    """The report's rows by asset id (14 values each, as Python values), for the inventory of `data`
    after a run described by `model`; `kept` adds rows of records that only the asset cache holds (as
    an earlier report showed them while the items were held)."""
    purchases = {}
    for key, member in data.purchases:
        if key is not None:  # an event without a purchase
            purchases[member["asset"]["new_id"]] = member
    rows = {assetid: values[:13] + [remark(values[13], NOT_HELD)] for assetid, values in (kept or {}).items()}
    for entry in data.inventory:
        assetid = entry["assetid"]
        wear = entry["asset_info"]["paintwear"] or model.floats.get(assetid, "")
        trade = local_time(entry["tradable_time"]) if entry["tradable_time"] else ""
        skipped = "忽略" in entry["asset_extra"]["remark"]  # not priced, as its remark asks
        rows[assetid] = row(assetid, wear, entry["name"], entry["market_hash_name"], purchases.get(assetid),
                            exchange_rate, model.prices[assetid], f"{buff_origin}/goods/{entry['goods_id']}", trade,
                            seller_fee_factor(data), skipped)
    return rows


NO_COST, NO_PRICE, NOT_HELD = "获取不到购买成本价", "没有buff价格", "不在当前库存"
SKIPPED = "buff备注要求忽略(没有查价格)"


def totals_line(rows, held, fee_factor=0.975) -> str:
    """The console line of the report's totals, for `rows` as report_rows gives them and the asset
    ids of the items held now."""
    # In the order of asset ids, as the program adds them up.
    both = [r for k, r in sorted(rows.items()) if k in held and r[4] > 0 and r[7] > 0]
    cost = proceeds = profit = 0.0
    for r in both:
        cost += r[6]
        proceeds += r[7] * fee_factor * 0.99
        profit += r[8]
    no_price = sum(1 for k, r in rows.items() if k in held and r[7] <= 0)
    no_cost = sum(1 for k, r in rows.items() if k in held and r[4] <= 0)
    money = lambda value: f"{value:.2f}".replace("-0.00", "0.00")
    return (f"报表合计：{len(both)}件有价格和成本，成本{money(cost)}元，buff到手{money(proceeds)}元，纯利润{money(profit)}元；"
            f"当前库存中没有buff价格的{no_price}件，没有购买成本价的{no_cost}件；"
            f"不在当前库存的{sum(1 for k in rows if k not in held)}件")


def remark(before, more):
    return f"{before}；{more}" if before else more


def row(assetid, wear, name, market_hash_name, purchase, rate, price, link, trade_time, fee_factor=0.975,
        skipped=False):
    """The row of an item held now: the fees come off the sale price; without a price or a cost
    there is no profit, and the remark says what is missing (or that the item was `skipped`)."""
    cost = (purchase["paid_amount"] + purchase["paid_fee"]) / 100 if purchase else 0.0
    bought = local_time(purchase["time_sold"]) if purchase else ""
    yuan = rate * cost
    profit = rate_percent = 0.0
    if cost > 0 and price > 0:
        profit = price * fee_factor * 0.99 - yuan
        rate_percent = 100 * profit / yuan
    note = NO_COST if cost <= 0 else ""
    if price <= 0:
        note = remark(note, SKIPPED if skipped else NO_PRICE)
    return [assetid, wear, name, market_hash_name, cost, rate, yuan, price, profit, rate_percent, link,
            bought, trade_time, note]
