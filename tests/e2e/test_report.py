"""The profit report as the real program writes it at the end of a run."""

import json
import struct
import subprocess
import time
import unittest
from pathlib import Path

import harness
from harness import Workspace
from standin import DataSet, StandIns

HEADERS = ["资产ID", "磨损度", "名称", "英文名", "steam购入价格(美元)", "卡价", "steam购入价格(人民币)",
           "buff当前价格(未扣除手续费)", "纯利润(已扣除手续费)", "纯利润率(已扣除手续费)", "buff链接",
           "购买时间", "可交易时间", "备注"]
READER = Path(__file__).resolve().parent.parent / "support" / "xlsx_cells.py"
SEEDS = Path(__file__).resolve().parent.parent.parent / "fuzz" / "seeds"
EXPORT_LINE = "开始导出利润报表，文件名为"
TOTALS_LINE = "报表合计："
NO_COST, NO_PRICE, NOT_HELD = "获取不到购买成本价", "没有buff价格", "不在当前库存"
SKIPPED = "buff备注要求忽略(没有查价格)"


def read_cells(reader: str, path: Path) -> dict:
    out = subprocess.run(["/usr/bin/python3", str(READER), reader, str(path)], check=True,
                         capture_output=True, timeout=600).stdout
    return json.loads(out)


def saved_report_name(before_prompt: str) -> str:
    """The workbook's name from the export line of a run whose report was saved: the line before the
    two totals lines, which end what the run prints."""
    *_, export_line, totals_line, _ = before_prompt.rstrip("\n").splitlines()
    assert export_line.startswith(EXPORT_LINE) and totals_line.startswith(TOTALS_LINE), before_prompt[-500:]
    return export_line[len(EXPORT_LINE):]


def prepare_complete_run(ws: Workspace, sites: StandIns) -> None:
    """Configuration and cookie files with which a run gets through every step to the report."""
    ws.write_config(exchangeRate=7.1, interval=3, httpProxy=0)
    sites.cookie_files(ws.work)


def empty_inventory_sites() -> StandIns:
    """Stand-in sites whose logins pass and whose BUFF inventory is empty."""
    data = DataSet()
    data.buff_login = {"session": "buff-session"}
    data.steam_login = {"steamLoginSecure": data.buff_user["steamid"] + "%7C%7Cxyz"}
    return StandIns(data=data)


# ---- a cache_asset.db with chosen records (value-stream encoding) ----

ASSET_FIELDS = ["BuffSellPrice", "SteamBuyPrice", "Name", "MarketHashName", "BuyTime", "TradeTime", "BuffLink",
                "PaintWear", "ActionLink"]


def _uint(n: int) -> bytes:
    if n < 128:
        return bytes([n])
    raw = n.to_bytes((n.bit_length() + 7) // 8, "big")
    return bytes([256 - len(raw)]) + raw


def _uint_at(data: bytes, at: int):
    if data[at] < 128:
        return data[at], at + 1
    count = 256 - data[at]
    return int.from_bytes(data[at + 1:at + 1 + count], "big"), at + 1 + count


def _text(value: str) -> bytes:
    raw = value.encode("utf-8")
    return _uint(len(raw)) + raw


def _float(value: float) -> bytes:
    return _uint(int.from_bytes(struct.pack("<d", value), "big"))  # the bytes in reverse order


def asset_cache(table: dict) -> bytes:
    """The type definitions of an asset cache (taken from a seed file), then a map value holding
    `table` (asset id -> {field: value}); fields left out are zero or empty, as the format omits them."""
    seed = bytes.fromhex((SEEDS / "asset_cache_two.hex").read_text())
    at = 0
    while True:  # every message but the last (the value) is a type definition
        length, body = _uint_at(seed, at)
        if body + length == len(seed):
            break
        at = body + length
    entries = b""
    for asset_id, record in table.items():
        entries += _text(asset_id)
        previous = -1
        for index, name in enumerate(ASSET_FIELDS):
            value = record.get(name)
            if not value:
                continue
            entries += _uint(index - previous) + (_float(value) if index < 2 else _text(value))
            previous = index
        entries += b"\x00"
    body = _uint(2 * 66) + b"\x00" + _uint(len(table)) + entries  # a value of type 66, the map
    return seed[:at] + _uint(len(body)) + body


def _messages(data: bytes):
    at = 0
    while at < len(data):
        length, body = _uint_at(data, at)
        yield data[body:body + length]
        at = body + length


def read_cache_file(data: bytes) -> dict:
    """The map of a cache file as the program writes it: cache.db gives {url: segment text},
    cache_asset.db {asset id: {field: value}} (only the fields that the record holds)."""
    value = list(_messages(data))[-1]
    at = _uint_at(value, 0)[1]  # the type id
    assert value[at] == 0, "single-value step"
    count, at = _uint_at(value, at + 1)
    table = {}

    def text(at):
        length, at = _uint_at(value, at)
        return value[at:at + length].decode("utf-8"), at + length

    for _ in range(count):
        key, at = text(at)
        if len(list(_messages(data))) == 2:  # the page cache: a map definition and the value
            table[key], at = text(at)
            continue
        record, index = {}, -1
        while True:
            step, at = _uint_at(value, at)
            if step == 0:
                break
            index += step
            if index < 2:
                raw, at = _uint_at(value, at)
                record[ASSET_FIELDS[index]] = struct.unpack("<d", raw.to_bytes(8, "big"))[0]
            else:
                record[ASSET_FIELDS[index]], at = text(at)
        table[key] = record
    return table


def names_between(start: float, end: float) -> set:
    """Workbook names for every second from start to end, in the UTC+8 zone the runs use."""
    return {time.strftime("%Y-%m-%d %H-%M-%S.xlsx", time.gmtime(t + 8 * 3600))
            for t in range(int(start), int(end) + 1)}


class Report(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.sites = empty_inventory_sites()

    @classmethod
    def tearDownClass(cls):
        cls.sites.close()

    def run_tool(self, ws: Workspace):
        return ws.run(env={**self.sites.env(), "TZ": "CST-8"})

    def test_run_ends_with_the_workbook_named_after_the_local_time(self):
        ws = Workspace(self)
        prepare_complete_run(ws, self.sites)
        start = time.time()
        r = self.run_tool(ws)
        end = time.time()
        self.assertEqual(r.code, 0)
        self.assertTrue(r.prompted)
        name = saved_report_name(r.before_prompt)
        self.assertIn(name, names_between(start, end))
        self.assertTrue(r.before_prompt.endswith(
            f"{EXPORT_LINE}{name}\n{TOTALS_LINE}0件有价格和成本，成本0.00元，buff到手0.00元，纯利润0.00元；"
            "当前库存中没有buff价格的0件，没有购买成本价的0件；不在当前库存的0件\n"
            "已售出合计：0件；有成本的0件售价0.00元，buff到手0.00元，成本0.00元，纯利润0.00元；没有成本的0件，buff到手0.00元\n"))
        workbooks = sorted(p.name for p in ws.work.iterdir() if "xlsx" in p.name)
        self.assertEqual(workbooks, [name])  # and no temporary file left behind

        header_only = [[["s", h] for h in HEADERS]]
        openpyxl = read_cells("openpyxl", ws.path(name))
        self.assertEqual(openpyxl["sheets"], ["Sheet1", "已售出", "汇总"])
        self.assertEqual(openpyxl["rows"], header_only)

    def test_records_become_rows_with_the_exact_values(self):
        ws = Workspace(self)
        prepare_complete_run(ws, self.sites)
        ws.write_config(exchangeRate=7, interval=3, httpProxy=0)
        link = "https://buff.163.com/goods/33960"
        ws.write("cache_asset.db", asset_cache({
            "1001": {"SteamBuyPrice": 10, "BuffSellPrice": 80, "Name": "AK-47 | 红线 (久经沙场)",
                     "MarketHashName": "AK-47 | Redline (Field-Tested)", "BuyTime": "2023-05-01 10:00:00",
                     "TradeTime": "2023-05-08 10:00:00", "BuffLink": link, "PaintWear": "0.2345678"},
            "1002": {"BuffSellPrice": 55.5, "Name": "印花 | 无价之宝", "TradeTime": "2023-05-08 10:00:00"},
            "1003": {"SteamBuyPrice": 0.05, "BuffSellPrice": 80, "Name": "★ 蝴蝶刀（★） | 多普勒 (崭新出厂)"},
        }))
        r = self.run_tool(ws)
        self.assertEqual(r.code, 0)
        name = saved_report_name(r.before_prompt)

        def s(text):
            return ["s", text]

        def n(value):
            return ["n", float(value).hex()]

        # The inventory is empty: every record came from the cache alone and is no longer held.
        expected = [
            [s(h) for h in HEADERS],
            [s("1001"), s("0.2345678"), s("AK-47 | 红线 (久经沙场)"), s("AK-47 | Redline (Field-Tested)"), n(10),
             n(7), n(70), n(80), n(7.219999999999999), n(10.314285714285713), s(link), s("2023-05-01 10:00:00"),
             s("2023-05-08 10:00:00"), s(NOT_HELD)],
            [s("1002"), s(""), s("印花 | 无价之宝"), s(""), n(0), n(7), n(0), n(55.5), n(0), n(0), s(""), s(""),
             s("2023-05-08 10:00:00"), s(f"{NO_COST}；{NOT_HELD}")],
            [s("1003"), s(""), s("★ 蝴蝶刀（★） | 多普勒 (崭新出厂)"), s(""), n(0.05), n(7), n(0.35000000000000003),
             n(80), n(76.87), n(21962.85714285714), s(""), s(""), s(""), s(NOT_HELD)],
        ]
        by_id = lambda row: row[0][1]  # the record order is not part of the report
        rows = read_cells("openpyxl", ws.path(name))["rows"]
        self.assertEqual(rows[0], expected[0])
        self.assertEqual(sorted(rows[1:], key=by_id), expected[1:])

        # LibreOffice keeps about 15 significant digits of a number and shows an empty text as blank.
        def libreoffice_view(cell):
            if cell is None or cell == s(""):
                return None
            if cell[0] == "n":
                return ["n", "%.15g" % float.fromhex(cell[1])]
            return cell

        rows = read_cells("libreoffice", ws.path(name))["rows"]
        self.assertEqual([[libreoffice_view(c) for c in row] for row in [rows[0]] + sorted(rows[1:], key=by_id)],
                         [[libreoffice_view(c) for c in row] for row in expected])

    def test_save_failure_is_printed_and_the_run_still_ends_through_the_exit_wait(self):
        ws = Workspace(self)
        prepare_complete_run(ws, self.sites)
        # Directories under every name the run can choose: the save cannot replace them.
        start = time.time()
        names = names_between(start, start + 30)
        for name in names:
            (ws.work / name).mkdir()
            (ws.work / name / "keep.txt").write_text("keep")
        r = self.run_tool(ws)
        self.assertEqual(r.code, 0)
        self.assertTrue(r.prompted)
        export_line, error_line = r.before_prompt.splitlines()[-2:]
        name = export_line[len(EXPORT_LINE):]
        self.assertIn(name, names)
        self.assertEqual(error_line, f"rename {name}: Is a directory")
        self.assertEqual((ws.work / name / "keep.txt").read_text(), "keep")
        self.assertEqual(sorted(p.name for p in ws.work.iterdir() if "xlsx" in p.name), sorted(names))


class Totals(unittest.TestCase):
    """The totals line after a run that prices and costs a few held items, beside a record that only
    the asset cache still has."""

    def test_totals_count_only_held_rows_with_a_price_and_a_cost(self):
        data = DataSet()
        data.buff_login = {"session": "buff-session"}
        data.steam_login = {"steamLoginSecure": data.buff_user["steamid"] + "%7C%7Cxyz"}
        data.add_goods(900, bands=None, orders=[("80", None), ("81", None)])
        case = "命悬一线武器箱"
        data.add_item("5001", 900, case)
        data.add_item("5002", 900, case)
        data.add_item("5003", 900, case, remark="自用 忽略")  # not priced: no price
        data.add_item("5004", 900, case)  # no purchase: no cost
        for asset_id, cents, fee in (("5001", 1000, 0), ("5002", 1150, 172), ("5003", 1000, 150)):
            data.add_purchase(asset_id, cents, fee, 1684479845)
        ws = Workspace(self)
        with StandIns(data=data) as sites:
            prepare_complete_run(ws, sites)
            ws.write_config(exchangeRate=7, interval=3, httpProxy=0)
            ws.write("cache_asset.db", asset_cache({"4001": {"SteamBuyPrice": 100, "BuffSellPrice": 999,
                                                             "Name": "sold long ago"}}))
            r = ws.run(env={**sites.env(), "TZ": "CST-8"})
            origin = sites.env()["SKINPROFIT_BUFF_ORIGIN"]
        self.assertEqual(r.code, 0)
        name = saved_report_name(r.before_prompt)
        # 5001: 70 paid, 80 x 0.975 x 0.99 = 77.22 after fees; 5002: 92.54 paid, 77.22 after fees.
        self.assertEqual(r.before_prompt.splitlines()[-2],
                         "报表合计：2件有价格和成本，成本162.54元，buff到手154.44元，纯利润-8.10元；"
                         "当前库存中没有buff价格的1件，没有购买成本价的1件；不在当前库存的1件")

        rows = {row[0][1]: row for row in read_cells("openpyxl", ws.path(name))["rows"][1:]}
        profit_and_remark = {k: (float.fromhex(row[8][1]), float.fromhex(row[9][1]), row[13][1])
                             for k, row in rows.items()}
        self.assertEqual(profit_and_remark, {
            "5001": (80 * 0.975 * 0.99 - 70, 100 * (80 * 0.975 * 0.99 - 70) / 70, ""),
            "5002": (80 * 0.975 * 0.99 - 7 * 13.22, 100 * (80 * 0.975 * 0.99 - 7 * 13.22) / (7 * 13.22), ""),
            "5003": (0, 0, SKIPPED),  # its remark asks to ignore it
            "5004": (0, 0, NO_COST),
            "4001": (999 * 0.975 * 0.99 - 700, 100 * (999 * 0.975 * 0.99 - 700) / 700, NOT_HELD),
        })

        # On paper and by click: the held items' BUFF links open their goods page, the header row
        # is printed on every page of a landscape print one page wide.
        layout = read_cells("layout", ws.path(name))
        link = f"{origin}/goods/900"
        self.assertEqual({cell: (v["text"], v["target"], v["style"]) for cell, v in layout["links"].items()},
                         {f"K{row}": (link, link, "Hyperlink") for row in range(3, 7)})
        self.assertEqual(layout["print"], {"orientation": "landscape", "fitToWidth": 1, "fitToHeight": 0,
                                           "fitToPage": True, "titleRows": "$1:$1"})


if __name__ == "__main__":
    harness.main()
