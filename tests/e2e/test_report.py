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
           "buff当前价格(已扣除手续费)", "纯利润(已扣除手续费)", "纯利润率(已扣除手续费)", "buff链接",
           "购买时间", "可交易时间", "备注"]
READER = Path(__file__).resolve().parent.parent / "support" / "xlsx_cells.py"
SEEDS = Path(__file__).resolve().parent.parent.parent / "fuzz" / "seeds"
EXPORT_LINE = "开始导出利润报表，文件名为"


def read_cells(reader: str, path: Path) -> dict:
    out = subprocess.run(["/usr/bin/python3", str(READER), reader, str(path)], check=True,
                         capture_output=True, timeout=600).stdout
    return json.loads(out)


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
        last_line = r.before_prompt.splitlines()[-1]
        self.assertTrue(last_line.startswith(EXPORT_LINE), r.before_prompt)
        name = last_line[len(EXPORT_LINE):]
        self.assertIn(name, names_between(start, end))
        self.assertTrue(r.before_prompt.endswith(last_line + "\n"))
        workbooks = sorted(p.name for p in ws.work.iterdir() if "xlsx" in p.name)
        self.assertEqual(workbooks, [name])  # and no temporary file left behind

        header_only = [[["s", h] for h in HEADERS]]
        openpyxl = read_cells("openpyxl", ws.path(name))
        self.assertEqual(openpyxl["sheets"], ["Sheet1"])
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
        name = r.before_prompt.splitlines()[-1][len(EXPORT_LINE):]

        def s(text):
            return ["s", text]

        def n(value):
            return ["n", float(value).hex()]

        expected = [
            [s(h) for h in HEADERS],
            [s("1001"), s("0.2345678"), s("AK-47 | 红线 (久经沙场)"), s("AK-47 | Redline (Field-Tested)"), n(10),
             n(7), n(70), n(80), n(9.6525), n(13.789285714285715), s(link), s("2023-05-01 10:00:00"),
             s("2023-05-08 10:00:00"), s("")],
            [s("1002"), s(""), s("印花 | 无价之宝"), s(""), n(0), n(7), n(0), n(55.5), n(0), n(0), s(""), s(""),
             s("2023-05-08 10:00:00"), s("获取不到购买成本价")],
            [s("1003"), s(""), s("★ 蝴蝶刀（★） | 多普勒 (崭新出厂)"), s(""), n(0.05), n(7), n(0.35000000000000003),
             n(80), n(76.88216249999999), n(21966.33214285714), s(""), s(""), s(""), s("")],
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


if __name__ == "__main__":
    harness.main()
