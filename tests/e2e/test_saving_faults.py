"""Saves that go wrong at the worst moment: a run killed (SIGKILL) after a cache's (or the history
file's) temporary file is written and before it is renamed into place, and a disk that is full when
the caches and the workbook are saved. The old caches survive whole either way; a leftover temporary file goes with
the next successful save (a report's, whose name changes with every run, with the next saved
report)."""

import os
import re
import subprocess
import tempfile
import unittest

import harness
from test_report import EXPORT_LINE, read_cache_file, saved_report_name
from test_whole_run import ENV, SeededCaches, workbooks

CACHES = ("cache_asset.db", "cache.db", "cache_history.db")


def leftovers(ws):
    return sorted(name for name in os.listdir(ws.work) if ".tmp-" in name)


class InterruptedSave(SeededCaches):
    def killed_at_rename_of(self, ws, name):
        shims = [os.environ["SKINPROFIT_SLEEP_SHIM"], os.environ["SKINPROFIT_RENAME_KILL_SHIM"]]
        return ws.run(env={**self.sites.env(), **ENV, "LD_PRELOAD": ":".join(shims),
                           "SKINPROFIT_KILL_AT_RENAME": name})

    def test_a_save_killed_before_its_rename_leaves_the_old_cache_and_the_next_save_clears_up(self):
        for name in CACHES:
            with self.subTest(killed_saving=name):
                self.reset()
                ws = self.seeded_workspace()
                # The run learns one more item of goods not seen before: both new caches differ.
                self.data.add_goods(99001, bands=[["0.00", "0.07"], ["0.07", "0.08"], ["0.08", "0.15"]],
                                    orders=[("1300", "0.0745")])
                self.data.inventory.append(self.data.inventory[0] | {"assetid": "27349869990", "goods_id": 99001})
                self.data.add_purchase("27349869990", 1250, 187, 1700000000)  # a new purchase of it
                r = self.killed_at_rename_of(ws, name)
                self.assertEqual(r.code, -9, r.console[-500:])
                self.assertFalse(r.prompted)
                self.assertEqual(ws.read(name), self.caches[name])
                stray = leftovers(ws)
                self.assertEqual(len(stray), 1, stray)
                self.assertRegex(stray[0], rf"^{re.escape(name)}\.tmp-\d+-\d+$")
                # The stray file is the whole new cache, written and flushed; only its rename was lost.
                self.assertNotEqual(ws.read(stray[0]), self.caches[name])
                if name == "cache_history.db":
                    self.assertIn(b"27349869990", ws.read(stray[0]))
                else:
                    new = read_cache_file(ws.read(stray[0]))
                    self.assertTrue(any("27349869990" == key or "/goods/99001?" in key for key in new))
                if name == "cache.db":
                    self.assertIn("27349869990", read_cache_file(ws.read("cache_asset.db")))
                self.assertEqual(workbooks(ws), [])

                r = ws.run(env={**self.sites.env(), **ENV})
                self.assertEqual((r.code, r.crash), (0, ""))
                self.assertEqual(leftovers(ws), [])
                saved_report_name(r.before_prompt)  # the report was saved and its totals shown
                self.assertEqual(len(workbooks(ws)), 1)
                self.assertIn("27349869990", read_cache_file(ws.read("cache_asset.db")))

    def test_an_interrupted_report_is_cleared_up_by_the_next_saved_report(self):
        # A report's name changes with every run: its leftover is found by the form of its name.
        ws = self.seeded_workspace()
        r = self.killed_at_rename_of(ws, "*.xlsx")
        self.assertEqual(r.code, -9, r.console[-500:])
        self.assertIn(EXPORT_LINE, r.console)
        self.assertEqual(workbooks(ws), [])
        interrupted = leftovers(ws)
        self.assertEqual(len(interrupted), 1, interrupted)
        self.assertRegex(interrupted[0], r"^\d{4}-\d\d-\d\d \d\d-\d\d-\d\d\.xlsx\.tmp-\d+-\d+$")

        ended = subprocess.Popen(["true"])
        ended.wait()
        planted_ended = f"2023-05-18 09-00-00.xlsx.tmp-{ended.pid}-1"
        still_saving = f"2023-05-18 09-00-01.xlsx.tmp-{os.getpid()}-1"  # a running process's
        other_name = f"2023-05-18 09-00-02.xlsx.tmp-{ended.pid}-1.bak"
        other_file = f"report.xlsx.tmp-{ended.pid}-1"
        for name in (planted_ended, still_saving, other_name, other_file):
            ws.write(name, "half a save")

        r = ws.run(env={**self.sites.env(), **ENV})
        self.assertEqual((r.code, r.crash), (0, ""))
        self.assertEqual(len(workbooks(ws)), 1)
        self.assertEqual(leftovers(ws), sorted([still_saving, other_name, other_file]))


def mount_tmpfs(path, size):
    """Mounts a tmpfs of `size` bytes on `path`; False where this process may not mount."""
    if os.geteuid() != 0:
        return False
    done = subprocess.run(["mount", "-t", "tmpfs", "-o", f"size={size}", "tmpfs", str(path)],
                          capture_output=True)
    return done.returncode == 0


def fill(directory):
    """Writes a file in `directory` until the file system has no space left."""
    with open(os.path.join(directory, "filler"), "wb", buffering=0) as f:
        block = b"\0" * 4096
        try:
            while True:
                f.write(block)
        except OSError:
            pass
        try:
            while True:
                f.write(b"\0")
        except OSError:
            pass


class FullDisk(SeededCaches):
    def test_a_full_disk_at_save_time_leaves_the_old_caches_whole(self):
        ws = harness.Workspace(self)
        if not mount_tmpfs(ws.work, 1024 * 1024):
            self.skipTest("no tmpfs can be mounted here (needs root)")
        self.addCleanup(subprocess.run, ["umount", "-l", str(ws.work)], capture_output=True)
        ws.write_config(exchangeRate=7.1, interval=3, httpProxy=0)
        self.sites.cookie_files(ws.work)
        for name, content in self.caches.items():
            ws.write(name, content)
        fill(ws.work)

        r = ws.run(env={**self.sites.env(), **ENV})
        self.assertEqual((r.code, r.crash), (0, ""))
        self.assertTrue(r.prompted)
        lines = r.before_prompt.splitlines()
        full = "No space left on device"
        self.assertRegex(lines[-8], rf"^encode error: write cache_asset\.db\.tmp-\d+-\d+: {full}$")
        self.assertRegex(lines[-7], rf"^encode error: write cache\.db\.tmp-\d+-\d+: {full}$")
        self.assertRegex(lines[-6], rf"^encode error: write cache_history\.db\.tmp-\d+-\d+: {full}$")
        self.assertRegex(lines[-5], rf"^encode error: write cache_sales\.db\.tmp-\d+-\d+: {full}$")
        self.assertRegex(lines[-4], rf"^encode error: write cache_totals\.db\.tmp-\d+-\d+: {full}$")
        self.assertTrue(lines[-3].startswith("buff出售手续费按"), lines[-8:])
        self.assertTrue(lines[-2].startswith(EXPORT_LINE), lines[-8:])
        self.assertIn(full, lines[-1])
        for name, content in self.caches.items():
            self.assertEqual(ws.read(name), content, name)
        self.assertEqual(leftovers(ws), [])
        self.assertEqual(workbooks(ws), [])


if __name__ == "__main__":
    harness.main()
