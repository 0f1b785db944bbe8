"""The cache files at the start of a run: loaded before any site is contacted, faults reported in
order (asset cache, then page cache), and left alone by a run that stops before its saving steps."""

import unittest
from pathlib import Path

import harness
from harness import Workspace

SEEDS = Path(__file__).resolve().parent.parent.parent / "fuzz" / "seeds"


def seed(name: str) -> bytes:
    return bytes.fromhex((SEEDS / f"{name}.hex").read_text())


class CacheFilesAtStart(unittest.TestCase):
    def run_with(self, asset_cache: bytes, page_cache: bytes):
        ws = Workspace(self)
        ws.write_config(exchangeRate=7.1, interval=3)
        ws.write("cache_asset.db", asset_cache)
        ws.write("cache.db", page_cache)
        # No cookie files: the run stops at the cookie import, after loading and before saving.
        r = ws.run()
        self.assertEqual(r.code, 0)
        self.assertTrue(r.prompted)
        self.assertEqual(ws.read("cache_asset.db"), asset_cache)
        self.assertEqual(ws.read("cache.db"), page_cache)
        return r.before_prompt.split("\n")

    def test_faults_are_printed_in_load_order_and_the_run_goes_on(self):
        lines = self.run_with(seed("asset_cache_two")[:-3], b"")
        self.assertEqual(lines[1:3], ["decode error: unexpected end of file inside a message",
                                      "decode error: empty file"])
        self.assertGreater(len(lines), 3)  # the next step still ran and reported

    def test_well_formed_files_load_silently(self):
        lines = self.run_with(seed("asset_cache_composite"), seed("page_cache"))
        self.assertFalse([line for line in lines if line.startswith(("decode error:", "open file error:"))])
        self.assertGreater(len(lines), 2)


if __name__ == "__main__":
    harness.main()
