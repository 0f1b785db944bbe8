"""The history file cache_history.db: a run with it reads only the events added since, and gives
what a run of the same state without it gives (workbook cells, cache_asset.db bytes, closing line,
the history file itself); a file that cannot be used falls back to a whole read, saying why; a run
that ends early writes none, nor a row of cache_totals.db."""

import math
import random
import re
import unittest

import harness
from harness import Workspace
from standin import DataSet, Reply, StandIns
from test_report import EXPORT_LINE, _uint_at, asset_cache, read_cells

HISTORY = "/market/myhistory/render/"
FILE = "cache_history.db"
TOTALS = "cache_totals.db"  # a row per complete run
ENV = {"TZ": "CST-8"}
WHOLE = "，读取全部历史记录"
STEAM_ID = "76561198000000001"
LINK = "steam://rungame/730/76561202255233023/+csgo_econ_action_preview%20S76561198000000001A{}D1"
RECORDS = 24  # asset ids 27349860000 on, in cache_asset.db


def data_set() -> DataSet:
    data = DataSet()
    data.buff_login = {"session": "buff-session"}
    data.steam_login = {"steamLoginSecure": data.buff_user["steamid"] + "%7C%7Csecure"}
    return data


def records() -> dict:
    """The asset records the runs join to: some with a wear, some with an inspect link only (the
    float service gives most of these a value, one none, so it is asked again every time)."""
    table = {}
    for n in range(RECORDS):
        assetid = str(27349860000 + n)
        record = {"Name": f"物品 {n}", "BuffSellPrice": 10 + n}
        if n % 3 == 0:
            record["PaintWear"] = f"0.{n + 10}"
        elif n % 3 == 1:
            record["ActionLink"] = LINK.format(assetid)
        table[assetid] = record
    return table


class HistoryFileRuns(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.sites = StandIns(data=data_set())

    @classmethod
    def tearDownClass(cls):
        cls.sites.close()

    def setUp(self):
        self.sites.reset(data_set())
        self.data = self.sites.data
        for n in range(RECORDS):
            if n % 3 == 1:
                self.data.floats[LINK.format(27349860000 + n)] = None if n == 4 else 0.01 * n + 0.001
        self.serial = 0

    def workspace(self, files=None) -> Workspace:
        ws = Workspace(self)
        ws.write_config(exchangeRate=7.1, interval=3, httpProxy=0)
        self.sites.cookie_files(ws.work)
        for name, content in (files or {"cache_asset.db": asset_cache(records())}).items():
            ws.write(name, content)
        return ws

    def run_tool(self, ws):
        self.sites.steam.clear()
        r = ws.run(env={**self.sites.env(), **ENV})
        self.assertEqual((r.code, r.crash), (0, ""), r.console[-800:])
        self.assertTrue(r.prompted)
        return r

    def history_pages(self):
        return [q for q in self.sites.steam.requests if q.path == HISTORY]

    def outcome(self, ws, r):
        """What must not depend on the file: the report's cells, the asset cache's bytes, the lines
        of the totals (the history's closing line, the notice of another currency, the report's)."""
        lines = r.before_prompt.splitlines()
        [name] = [line[len(EXPORT_LINE):] for line in lines if line.startswith(EXPORT_LINE)]
        totals = [line for line in lines if line.startswith(("steam历史总记录数是", "发现非美元", "报表合计"))]
        return {"cells": read_cells("openpyxl", ws.path(name))["rows"], "cache_asset.db": ws.read("cache_asset.db"),
                "totals": totals}

    # ---- the history ----

    def event(self, rng):
        """A new event: a purchase of a known record (often one bought before: two purchases of one
        asset id), of an item no longer held, in another currency, or a listing without a purchase."""
        self.serial += 1
        kind = rng.random()
        when = 1700000000 + self.serial * 3600
        # Listing and purchase ids whose order differs from the events' order, so that the order of
        # the purchases on a page (by key) is not the events' order.
        listing, purchase = str(rng.randrange(10 ** 17, 10 ** 18)), str(4000000000000000000 + self.serial)
        scratch = DataSet()
        if kind < 0.2:
            scratch.add_listing(when, listing=listing)
        else:
            new_id = str(27349860000 + rng.randrange(RECORDS)) if kind < 0.65 else str(26000000000 + self.serial)
            currency = rng.choice(["2023", "2003"]) if kind > 0.9 else "2001"
            scratch.add_purchase(new_id, rng.randrange(1, 30000), rng.randrange(0, 4500), when, listing=listing,
                                 purchase=purchase, currencyid=currency)
        return scratch.purchases[0]

    def grow(self, rng, count):
        """Adds `count` events at the front of the history (newest first)."""
        self.data.purchases[:0] = [self.event(rng) for _ in range(count)]

    def compare_with_a_run_without_the_file(self, ws):
        """Runs `ws` (with its history file) and a copy of its state without the file; both must end
        alike. Gives the run with the file."""
        bare = self.workspace({name: ws.read(name) for name in ("cache_asset.db", "cache.db")})
        without = self.run_tool(bare)
        whole_pages = len(self.history_pages())
        r = self.run_tool(ws)
        self.assertEqual(self.outcome(ws, r), self.outcome(bare, without))
        # Both files hold the same: the one kept and grown, the one written from a whole read.
        self.assertEqual(ws.read(FILE), bare.read(FILE))
        self.assertEqual(whole_pages, max(1, math.ceil(len(self.data.purchases) / 100)))
        return r

    def test_runs_over_a_growing_history_end_as_whole_reads_and_ask_only_for_new_pages(self):
        rng = random.Random(29)
        self.grow(rng, 230)
        ws = self.workspace()
        r = self.run_tool(ws)
        self.assertIn(f"没有steam购买历史文件{FILE}{WHOLE}", r.before_prompt)
        self.assertEqual(len(self.history_pages()), 3)
        for step, added in enumerate([0, 7, 100, 154, 260, 99]):
            with self.subTest(step=step, added=added):
                self.grow(rng, added)
                kept = len(read_purchase_keys(ws.read(FILE)))
                r = self.compare_with_a_run_without_the_file(ws)
                lines = r.before_prompt.splitlines()
                first = lines.index("开始获取steam第1页购买历史数据")
                self.assertEqual(lines[first - 1], f"steam购买历史文件{FILE}带来{kept}条购买记录，只读取新的历史记录")
                pages = self.history_pages()
                self.assertEqual(len(pages), min(math.ceil((added + 100) / 100),
                                                 math.ceil(len(self.data.purchases) / 100)))
                self.assertEqual([q.query["start"] for q in pages], [str(100 * i) for i in range(len(pages))])
                # The pauses between history pages, then the one before the (empty) sales record.
                self.assertEqual(r.sleeps, [3.0] * (len(pages) - 1) + [3.0])

    # ---- files that cannot be used ----

    def fall_back(self, change_file=None, change_history=None):
        """A first run writes the file; then the file or the history changes and the next run must
        read the whole history, say why, end as a run without the file and write the file anew."""
        rng = random.Random(26)
        self.grow(rng, 180)
        ws = self.workspace()
        self.run_tool(ws)
        self.kept = len(read_purchase_keys(ws.read(FILE)))
        if change_file:
            ws.write(FILE, change_file(ws.read(FILE)))
        if change_history:
            change_history()
        r = self.compare_with_a_run_without_the_file(ws)
        self.assertEqual(len(self.history_pages()), math.ceil(len(self.data.purchases) / 100))
        return r.before_prompt.splitlines()

    def test_another_accounts_file(self):
        lines = self.fall_back(change_file=lambda b: b.replace(STEAM_ID.encode(), b"76561198000000002"))
        self.assertEqual(lines[lines.index("开始获取steam数据") + 1],
                         f"steam购买历史文件{FILE}属于另一个steam账号(76561198000000002){WHOLE}")

    def test_a_damaged_file(self):
        lines = self.fall_back(change_file=lambda b: b[:len(b) // 2])
        line = lines[lines.index("开始获取steam数据") + 1]
        self.assertRegex(line, rf"^steam购买历史文件{FILE}无法读取\(.+\){WHOLE}$")

    def test_a_file_of_another_version(self):
        lines = self.fall_back(change_file=lambda b: with_version(b, 2))
        self.assertEqual(lines[lines.index("开始获取steam数据") + 1], f"steam购买历史文件{FILE}的版本是2，本程序的是1{WHOLE}")

    def test_a_history_that_shrank(self):
        def shrink():
            del self.data.purchases[40:75]
        lines = self.fall_back(change_history=shrink)
        start = lines.index("开始获取steam数据")
        self.assertEqual(lines[start + 1:start + 4], [
            f"steam购买历史文件{FILE}带来{self.kept}条购买记录，只读取新的历史记录", "开始获取steam第1页购买历史数据",
            f"steam历史总记录数{len(self.data.purchases)}条少于上次读取的180条{WHOLE}"])

    # ---- early ends ----

    def test_a_history_that_ends_early_writes_no_file_and_leaves_the_old_one(self):
        # Page 2 refused for good (403 is not asked again): the history ends there; the run exports
        # with the costs it knows but writes no history file.
        rng = random.Random(1)
        self.grow(rng, 150)
        ws = self.workspace()
        self.sites.steam.replies(HISTORY, [Reply.json(self.page(0)), Reply.status(403, "Forbidden")])
        r = self.run_tool(ws)
        self.assertIn("开始获取steam第2页购买历史数据\nsteam历史记录状态不正常\nsteam购买历史没有读完，", r.before_prompt)
        self.assertIn(EXPORT_LINE, r.before_prompt)
        self.assertFalse(ws.path(FILE).exists())
        # Nor a point of the value over time, whose costs would be short.
        self.assertFalse(ws.path(TOTALS).exists())

        self.run_tool(ws)
        saved = ws.read(FILE)
        totals = ws.read(TOTALS)
        self.assertEqual(len(re.findall(rb"\d{4}-\d\d-\d\d \d\d:\d\d:\d\d", totals)), 1)
        self.grow(rng, 120)
        self.sites.steam.replies(HISTORY, [Reply.json(self.page(0)), Reply.status(403, "Forbidden")])
        r = self.run_tool(ws)
        self.assertIn("开始获取steam第2页购买历史数据\nsteam历史记录状态不正常\nsteam购买历史没有读完，", r.before_prompt)
        self.assertIn(EXPORT_LINE, r.before_prompt)
        self.assertEqual(ws.read(FILE), saved)
        self.assertEqual(ws.read(TOTALS), totals)

    def test_an_empty_first_page_is_asked_again_while_the_file_knows_events(self):
        # A throttled first page can come back as a success with total_count 0; read as a history
        # that shrank, it would give a report without costs and a file emptied of its purchases.
        rng = random.Random(3)
        self.grow(rng, 150)
        ws = self.workspace()
        self.run_tool(ws)
        saved = ws.read(FILE)
        from standin import history_reply
        self.sites.steam.replies(HISTORY, [Reply.json(history_reply([], 0, 100, None, STEAM_ID))])
        r = self.run_tool(ws)
        self.assertIn("steam暂时无法正常访问(total_count是0，cache_history.db记录了150条)，30秒后第1次重试\n",
                      r.before_prompt)
        self.assertIn(30, r.sleeps)
        self.assertNotIn(WHOLE, r.before_prompt)
        self.assertIn(EXPORT_LINE, r.before_prompt)
        self.assertEqual(ws.read(FILE), saved)

    def page(self, start):
        from standin import history_reply
        return history_reply(self.data.purchases, start, 100, None, STEAM_ID)


def read_purchase_keys(data: bytes) -> list:
    """The member keys that a history file holds: the map in the last message (the value), read
    through its entries' keys only as far as needed to count them (each record's fields skipped)."""
    messages = []
    at = 0
    while at < len(data):
        length, body = _uint_at(data, at)
        messages.append(data[body:body + length])
        at = body + length
    value = messages[-1]
    count = value.count(b"\x01\x11" + STEAM_ID.encode())  # present once: a sanity check of the shape
    assert count == 1, value[:40]
    keys = []
    at = value.index(STEAM_ID.encode()) + len(STEAM_ID)
    top = 1  # the Steam ID is field 1
    while at < len(value):
        step, at = _uint_at(value, at)
        if step == 0:
            break
        top += step
        if top == 2:  # the total count
            _, at = _uint_at(value, at)
            continue
        entries, at = _uint_at(value, at)  # field 3: the purchases
        for _ in range(entries):
            length, at = _uint_at(value, at)
            keys.append(value[at:at + length].decode())
            at += length
            field = -1
            while True:
                step, at = _uint_at(value, at)
                if step == 0:
                    break
                field += step
                if field in (0, 4):  # texts
                    length, at = _uint_at(value, at)
                    at += length
                else:
                    _, at = _uint_at(value, at)
        break
    return keys


def with_version(data: bytes, version: int) -> bytes:
    """The file with its version field (the value's first field, a signed integer) set anew."""
    at = 0
    while True:
        length, body = _uint_at(data, at)
        if body + length == len(data):
            break
        at = body + length
    value = data[body:]
    _, field = _uint_at(value, 0)  # the type id
    assert value[field] == 1 and value[field + 1] == 2, value[:8]  # step to field 0, version 1
    value = value[:field + 1] + bytes([2 * version]) + value[field + 2:]
    return data[:at] + data[at:body] + value


if __name__ == "__main__":
    harness.main()
