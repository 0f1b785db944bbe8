#!/usr/bin/python3
"""The BUFF sales record of a large account read with the sales file: the real binary against the
stand-in sites with 20,000 sales (a tenth of them joined to a Steam purchase, a few failed), the
pauses made instant by the test sleep shim. The first run has no cache_sales.db and reads every page
(and the empty one after them); then 30 sales are added at the front and a second run reads only
what is new.

Reports, for each run, the sales pages asked for, the tool's CPU time (user + system) and its peak
memory (max RSS), both measured by /usr/bin/time around the tool alone; the workbook's size and
cache_sales.db's. Exits non-zero when a run fails or the page counts are not 201 and 1.

Usage: bench/sales_run.py [BUILD_DIR]   (default: build/ of this checkout; run scripts/build first)
"""

import os
import sys
import tempfile
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
sys.path.insert(0, str(ROOT / "tests" / "e2e"))

SALES, ADDED = 20000, 30
PATH = "/api/market/sell_order/history"


def sale(data, n):
    """Sale n counted from the oldest; every tenth bought on Steam, every 97th failed."""
    asset = str(30000000000 + n)
    if n % 10 == 0:
        data.add_purchase(asset, 500 + n % 3000, 75, 1600000000 + n * 600)
    price = f"{10 + n % 900}.{n % 100:02d}"
    fee = f"{(10 + n % 900) * 0.015:.2f}"
    data.add_sale(f"B{n:08d}", asset, price, fee, 1700000000 + n * 600, state="FAIL" if n % 97 == 0 else "SUCCESS")


def account():
    from standin import DataSet

    data = DataSet()
    data.buff_login = {"session": "bench-session"}
    data.steam_login = {"steamLoginSecure": data.buff_user["steamid"] + "%7C%7Cbench"}
    for n in range(SALES):
        sale(data, n)
    data.purchases.reverse()  # newest first
    return data


def measured_run(ws, sites):
    """One run under /usr/bin/time: (result, sales pages, CPU seconds, peak MiB)."""
    with tempfile.NamedTemporaryFile("r", suffix=".time") as figures:
        sites.buff.clear()
        r = ws.run(env=sites.env(), timeout=3600, wrapper=["/usr/bin/time", "-q", "-f", "%U %S %M", "-o", figures.name])
        user, system, peak_kib = figures.read().split()[-3:]
    pages = sum(1 for q in sites.buff.requests if q.path == PATH)
    if r.code != 0 or "已售出合计" not in r.before_prompt:
        print(r.before_prompt[-2000:], file=sys.stderr)
        sys.exit(1)
    return r, pages, float(user) + float(system), int(peak_kib) / 1024


def workbook_size(ws):
    return max((p.stat().st_size, p.name) for p in ws.work.iterdir() if p.suffix == ".xlsx")[0]


def main():
    build = Path(sys.argv[1] if len(sys.argv) > 1 else ROOT / "build").resolve()
    os.environ["SKINPROFIT_BIN"] = str(build / "skinprofit")
    os.environ["SKINPROFIT_SLEEP_SHIM"] = str(build / "libsleep_shim.so")
    import harness
    from standin import StandIns

    data = account()
    print(f"sales record: {SALES} orders, {len(data.purchases)} of them bought on Steam")
    with StandIns(data=data) as sites:
        ws = harness.Workspace(None, "bench")
        ws.write_config(exchangeRate=7.1, interval=3, httpProxy=0)
        sites.cookie_files(ws.work)
        started = time.monotonic()
        r, first_pages, first_cpu, first_peak = measured_run(ws, sites)
        first_wall = time.monotonic() - started
        first_book = workbook_size(ws)
        size = ws.path("cache_sales.db").stat().st_size
        for n in range(SALES, SALES + ADDED):
            sale(data, n)
        data.purchases.insert(0, data.purchases.pop())
        started = time.monotonic()
        r, second_pages, second_cpu, second_peak = measured_run(ws, sites)
        second_wall = time.monotonic() - started
        totals = [line for line in r.before_prompt.splitlines() if line.startswith("已售出合计")]
    print(f"first run (no sales file): {first_pages} sales pages, tool CPU {first_cpu:.2f} s, "
          f"peak memory {first_peak:.1f} MiB, wall {first_wall:.1f} s with the stand-ins, workbook {first_book} bytes")
    print(f"second run ({ADDED} new sales): {second_pages} sales pages, tool CPU {second_cpu:.2f} s, "
          f"peak memory {second_peak:.1f} MiB, wall {second_wall:.1f} s with the stand-ins")
    print(f"cache_sales.db after the first run: {size} bytes ({size / 1024 / 1024:.2f} MiB)")
    print(f"sales totals of the second run: {totals[-1] if totals else '(none)'}")
    print(f"at interval 3 the pauses alone take: {first_pages * 3 / 60:.1f} min (first run), "
          f"{second_pages * 3} s (second run)")
    if first_pages != SALES // 100 + 1 or second_pages != 1:
        sys.exit(1)


if __name__ == "__main__":
    main()
