"""The profit report as the real program writes it at the end of a run."""

import json
import subprocess
import time
import unittest
from pathlib import Path

import harness
from harness import Workspace

HEADERS = ["资产ID", "磨损度", "名称", "英文名", "steam购入价格(美元)", "卡价", "steam购入价格(人民币)",
           "buff当前价格(已扣除手续费)", "纯利润(已扣除手续费)", "纯利润率(已扣除手续费)", "buff链接",
           "购买时间", "可交易时间", "备注"]
READER = Path(__file__).resolve().parent.parent / "support" / "xlsx_cells.py"
EXPORT_LINE = "开始导出利润报表，文件名为"


def read_cells(reader: str, path: Path) -> dict:
    out = subprocess.run(["/usr/bin/python3", str(READER), reader, str(path)], check=True,
                         capture_output=True, timeout=600).stdout
    return json.loads(out)


def prepare_complete_run(ws: Workspace) -> None:
    """Configuration and cookie files with which a run gets through every step to the report."""
    ws.write_config(exchangeRate=7.1, interval=3, httpProxy=0)
    ws.write("cookies_buff.txt", json.dumps(
        [{"domain": ".163.com", "name": "session", "value": "buff-session", "path": "/"}]))
    ws.write("cookies_steam.txt", json.dumps(
        [{"domain": "steamcommunity.com", "name": "sessionid", "value": "0123456789ab", "path": "/"},
         {"domain": "steamcommunity.com", "name": "steamLoginSecure", "value": "76561198000000000%7C%7Cxyz",
          "path": "/"}]))


def names_between(start: float, end: float) -> set:
    """Workbook names for every second from start to end, in the UTC+8 zone the runs use."""
    return {time.strftime("%Y-%m-%d %H-%M-%S.xlsx", time.gmtime(t + 8 * 3600))
            for t in range(int(start), int(end) + 1)}


class Report(unittest.TestCase):
    def test_run_ends_with_the_workbook_named_after_the_local_time(self):
        ws = Workspace(self)
        prepare_complete_run(ws)
        start = time.time()
        r = ws.run(env={"TZ": "CST-8"})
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
        self.assertEqual(read_cells("libreoffice", ws.path(name))["rows"], header_only)

    def test_save_failure_is_printed_and_the_run_still_ends_through_the_exit_wait(self):
        ws = Workspace(self)
        prepare_complete_run(ws)
        # Directories under every name the run can choose: the save cannot replace them.
        start = time.time()
        names = names_between(start, start + 30)
        for name in names:
            (ws.work / name).mkdir()
            (ws.work / name / "keep.txt").write_text("keep")
        r = ws.run(env={"TZ": "CST-8"})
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
