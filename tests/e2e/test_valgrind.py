"""One complete run (the demo's sample account, both caches written, the workbook exported) under
valgrind's memcheck: no invalid read or write, no use of uninitialised memory, no definite leak.
Only with the normal build; a sanitizer build cannot run under valgrind."""

import shutil
import unittest
from pathlib import Path

import harness
from harness import Workspace
from test_report import saved_report_name
from test_whole_run import ENV, RATE, StandInsPerClass, workbooks

ERRORS_FOUND = 97
SUPPRESSIONS = Path(__file__).resolve().parent / "valgrind.supp"


@unittest.skipIf(harness.SANITIZED, "a sanitizer build cannot run under valgrind")
@unittest.skipIf(shutil.which("valgrind") is None, "valgrind is not installed (scripts/test-packages.txt)")
class Memcheck(StandInsPerClass):
    def test_a_complete_run_is_clean(self):
        ws = Workspace(self)
        ws.write_config(exchangeRate=RATE, interval=3, httpProxy=0)
        self.sites.cookie_files(ws.work)
        report = ws.root / "memcheck.txt"
        wrapper = ["valgrind", "--tool=memcheck", f"--error-exitcode={ERRORS_FOUND}", "--leak-check=full",
                   "--show-leak-kinds=definite", "--errors-for-leak-kinds=definite", f"--suppressions={SUPPRESSIONS}",
                   f"--log-file={report}"]
        r = ws.run(env={**self.sites.env(), **ENV}, wrapper=wrapper, timeout=540)
        summary = report.read_text("utf-8", "replace")
        self.assertEqual(r.code, 0, summary[-4000:])
        self.assertIn("ERROR SUMMARY: 0 errors", summary)
        saved_report_name(r.before_prompt)  # the report was saved and its totals shown
        self.assertEqual(len(workbooks(ws)), 1)
        self.assertEqual(r.crash, "")


if __name__ == "__main__":
    harness.main()
