#!/usr/bin/python3
"""The Steam history of a large account read with the history file: the real binary against the
stand-in sites with a history of 82,681 events (one in three a purchase, the others listings), the
pauses made instant by the test sleep shim. The first run has no cache_history.db and reads every
page; then 150 events are added at the front and a second run reads only what is new.

Reports, for each run, the history pages asked for, the tool's CPU time (user + system) and its peak
memory (max RSS), both measured by /usr/bin/time around the tool alone; then the history file's
size. The file's load time is history_file_bench's (BM_LoadHistoryFile). Exits non-zero when a run
fails or the page counts are not 827 and at most 3.

Usage: bench/history_run.py [BUILD_DIR]   (default: build/ of this checkout; run scripts/build first)
"""

import math
import os
import sys
import tempfile
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
sys.path.insert(0, str(ROOT / "tests" / "e2e"))

EVENTS, ADDED = 82681, 150
HISTORY = "/market/myhistory/render/"


def event(data, n):
    """Event n counted from the oldest: every third a purchase."""
    when = 1500000000 + n * 600
    if n % 3 == 0:
        data.add_purchase(str(20000000000 + n), 100 + n % 5000, 15 + n % 700, when,
                          listing=str(3000000000000000000 + n), purchase=str(4000000000000000000 + n))
    else:
        data.add_listing(when, listing=str(3000000000000000000 + n))
    return data.purchases.pop()


def account():
    from standin import DataSet

    data = DataSet()
    data.buff_login = {"session": "bench-session"}
    data.steam_login = {"steamLoginSecure": data.buff_user["steamid"] + "%7C%7Cbench"}
    data.purchases = [event(data, n) for n in reversed(range(EVENTS))]  # newest first
    return data


def measured_run(ws, sites):
    """One run under /usr/bin/time: (result, history pages, CPU seconds, peak MiB)."""
    with tempfile.NamedTemporaryFile("r", suffix=".time") as figures:
        sites.steam.clear()
        r = ws.run(env=sites.env(), timeout=3600, wrapper=["/usr/bin/time", "-q", "-f", "%U %S %M", "-o", figures.name])
        user, system, peak_kib = figures.read().split()[-3:]
    pages = sum(1 for q in sites.steam.requests if q.path == HISTORY)
    if r.code != 0 or "开始导出利润报表" not in r.before_prompt:
        print(r.before_prompt[-2000:], file=sys.stderr)
        sys.exit(1)
    return r, pages, float(user) + float(system), int(peak_kib) / 1024


def main():
    build = Path(sys.argv[1] if len(sys.argv) > 1 else ROOT / "build").resolve()
    os.environ["SKINPROFIT_BIN"] = str(build / "skinprofit")
    os.environ["SKINPROFIT_SLEEP_SHIM"] = str(build / "libsleep_shim.so")
    import harness
    from standin import StandIns

    data = account()
    purchases = sum(1 for key, _ in data.purchases if key)
    print(f"history: {EVENTS} events, {purchases} purchases")
    with StandIns(data=data) as sites:
        ws = harness.Workspace(None, "bench")
        ws.write_config(exchangeRate=7.1, interval=3, httpProxy=0)
        sites.cookie_files(ws.work)
        started = time.monotonic()
        r, first_pages, first_cpu, first_peak = measured_run(ws, sites)
        first_wall = time.monotonic() - started
        size = ws.path("cache_history.db").stat().st_size
        data.purchases[:0] = [event(data, EVENTS + n) for n in reversed(range(ADDED))]
        started = time.monotonic()
        r, second_pages, second_cpu, second_peak = measured_run(ws, sites)
        second_wall = time.monotonic() - started
        closing = [line for line in r.before_prompt.splitlines() if line.startswith("steam历史总记录数是")]
    print(f"first run (no history file): {first_pages} history pages (whole: {math.ceil(EVENTS / 100)}), "
          f"tool CPU {first_cpu:.2f} s, peak memory {first_peak:.1f} MiB, wall {first_wall:.1f} s with the stand-ins")
    print(f"second run ({ADDED} new events): {second_pages} history pages, tool CPU {second_cpu:.2f} s, "
          f"peak memory {second_peak:.1f} MiB, wall {second_wall:.1f} s with the stand-ins")
    print(f"cache_history.db after the first run: {size} bytes ({size / 1024 / 1024:.2f} MiB)")
    print(f"closing line of the second run: {closing[-1] if closing else '(none)'}")
    print("at interval 3 the pauses alone take: "
          f"{(first_pages - 1) * 3 / 60:.1f} min (first run), {(second_pages - 1) * 3} s (second run)")
    if first_pages != math.ceil(EVENTS / 100) or second_pages > 3:
        sys.exit(1)


if __name__ == "__main__":
    main()
