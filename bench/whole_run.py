#!/usr/bin/python3
"""Overhead of a whole run: the real binary against the stand-in sites with a large account (2,000
inventory items over 500 goods, 5,000 purchase records), the pauses made instant by the test sleep
shim (LD_PRELOAD, given to the tool by this script only).

Reports the tool's own CPU time per item (user + system of the child process, not the Python
stand-ins that serve it), its peak memory (max RSS), and the requests it made against the count
that the rules prescribe for this account, worked out here from the data set; exits non-zero when
the two counts differ or the run fails.

Usage: bench/whole_run.py [BUILD_DIR]   (default: build/ of this checkout; run scripts/build first)
"""

import math
import os
import resource
import sys
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
sys.path.insert(0, str(ROOT / "tests" / "e2e"))

ITEMS, GOODS, PURCHASES = 2000, 500, 5000
LINK = "steam://rungame/730/76561202255233023/+csgo_econ_action_preview%20S76561198000000001A{}D1"
FT = [["0.15", "0.18"], ["0.18", "0.21"], ["0.21", "0.24"], ["0.24", "0.27"], ["0.27", "0.38"]]
WEARS = ["0.1612", "0.1734", "0.1987", "0.2533"]  # bands 1, 1, 2, 4


def large_account():
    from standin import DataSet

    data = DataSet()
    data.buff_login = {"session": "bench-session"}
    data.steam_login = {"steamLoginSecure": data.buff_user["steamid"] + "%7C%7Cbench"}
    # 400 goods with wear bands, 100 without (stickers, cases); 4 items of each goods.
    for g in range(GOODS):
        goods_id = 100000 + g
        if g < 400:
            data.add_goods(goods_id, bands=FT, orders=[(f"{50 + g}.5", "0.2011"), (f"{60 + g}", "0.1702"),
                                                       (f"{70 + g}", "0.2533")])
        else:
            data.add_goods(goods_id, bands=None, orders=[(f"{1 + g % 7}.25", None)])
    for n in range(ITEMS):
        g, k = divmod(n, 4)
        goods_id, assetid = 100000 + g, str(30000000000 + n)
        remark = "自用 忽略" if n % 97 == 0 else ""
        if g < 400:
            # The fourth item of every fifth goods has no wear on BUFF: the float service gives it.
            wear = "" if (k == 3 and g % 5 == 0) else WEARS[k]
            data.add_item(assetid, goods_id, f"武器 {g} (久经沙场)", f"Weapon {g} (Field-Tested)", paintwear=wear,
                          exterior="久经沙场", action_link=LINK.format(assetid), remark=remark)
        else:
            data.add_item(assetid, goods_id, f"印花 {g}", f"Sticker {g}", remark=remark)
    # The history: every item but every tenth was bought on Steam; the rest were sold since.
    bought = [e["assetid"] for n, e in enumerate(data.inventory) if n % 10 != 9]
    for n in range(PURCHASES):
        new_id = bought[n] if n < len(bought) else str(20000000000 + n)
        data.add_purchase(new_id, 100 + n % 5000, 15, 1690000000 - n * 600)
    for entry in data.inventory:
        if entry["action_link"] and not entry["asset_info"]["paintwear"]:
            data.floats[entry["action_link"]] = 0.2 + int(entry["assetid"]) % 1000 / 10000
    return data


def prescribed(data):
    """Requests the rules prescribe for a first run over `data` (no cache files), counted from the
    data set: user info 1, API-key page 1, the inventory pages, one goods page per goods that has an
    item with a wear (each page holds filter data, so it is fetched once), one sell-order request
    per distinct request URL (goods and band of a wear, or goods alone), the history pages, and a
    float lookup per purchased record with an inspect link and no wear."""
    def band(goods_id, wear):
        for low, high in data.goods[goods_id]["bands"] or []:
            if float(low) <= wear < float(high):
                return low, high
        return None

    goods_pages, sell_orders, table = set(), set(), {}
    for entry in data.inventory:
        exterior = entry["tags"].get("exterior", {}).get("localized_name", "")
        table[entry["assetid"]] = (entry["asset_info"]["paintwear"], entry["action_link"] if exterior else "")
        if "忽略" in entry["asset_extra"]["remark"]:
            continue
        wear = float(entry["asset_info"]["paintwear"] or 0)
        if wear > 0:
            goods_pages.add(entry["goods_id"])
            found = band(entry["goods_id"], wear)
            if found is None:
                continue
            sell_orders.add((entry["goods_id"], found))
        else:
            sell_orders.add((entry["goods_id"], None))
    floats = sum(1 for _, m in data.purchases if m["asset"]["new_id"] in table
                 and not table[m["asset"]["new_id"]][0] and table[m["asset"]["new_id"]][1])
    counts = {"user info": 1, "API-key page": 1, "inventory pages": math.ceil(len(data.inventory) / 100),
              "goods pages": len(goods_pages), "sell orders": len(sell_orders),
              "history pages": math.ceil(len(data.purchases) / 100), "float lookups": floats}
    return counts


def made(sites):
    buff = sites.buff.paths()
    steam = sites.steam.paths()
    return {"user info": buff.count("/account/api/user/info"), "API-key page": steam.count("/dev/apikey"),
            "inventory pages": buff.count("/api/market/steam_inventory"),
            "goods pages": sum(p.startswith("/goods/") for p in buff),
            "sell orders": buff.count("/api/market/goods/sell_order"),
            "history pages": steam.count("/market/myhistory/render/"), "float lookups": len(sites.float.requests)}


def main():
    build = Path(sys.argv[1] if len(sys.argv) > 1 else ROOT / "build").resolve()
    os.environ["SKINPROFIT_BIN"] = str(build / "skinprofit")
    os.environ["SKINPROFIT_SLEEP_SHIM"] = str(build / "libsleep_shim.so")
    import harness
    from standin import StandIns

    data = large_account()
    want = prescribed(data)
    with StandIns(data=data) as sites:
        ws = harness.Workspace(None, "bench")
        ws.write_config(exchangeRate=7.1, interval=3, httpProxy=0)
        sites.cookie_files(ws.work)
        before = resource.getrusage(resource.RUSAGE_CHILDREN)
        started = time.monotonic()
        r = ws.run(env=sites.env(), timeout=1800)
        wall = time.monotonic() - started
        after = resource.getrusage(resource.RUSAGE_CHILDREN)
        got = made(sites)
    complete = r.code == 0 and "开始导出利润报表" in r.before_prompt
    cpu = (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
    # ru_maxrss of the children is that of the largest child so far, in KiB: the tool's when it grew
    # during the run; otherwise a helper (openssl at the stand-ins' start) had more, an upper bound.
    peak_mib = after.ru_maxrss / 1024
    bound = "" if after.ru_maxrss > before.ru_maxrss else "at most "
    print(f"account: {len(data.inventory)} items over {len(data.goods)} goods, {len(data.purchases)} purchases")
    print(f"run: exit code {r.code}, {'complete' if complete else 'NOT complete'}, wall {wall:.1f} s "
          f"(stand-ins included), {len(r.sleeps)} pauses of {r.sleeps[0] if r.sleeps else 0:g} s skipped")
    print(f"tool CPU: {cpu:.3f} s in all, {cpu / len(data.inventory) * 1000:.3f} ms per item (target < 1 ms)")
    print(f"tool peak memory (max RSS): {bound}{peak_mib:.1f} MiB (target < 64 MiB)")
    print(f"{'requests':<16} {'made':>6} {'prescribed':>10}")
    for key in want:
        print(f"{key:<16} {got[key]:>6} {want[key]:>10}{'' if got[key] == want[key] else '  <-- differs'}")
    print(f"{'total':<16} {sum(got.values()):>6} {sum(want.values()):>10}")
    if not complete or got != want:
        print(r.before_prompt[-2000:], file=sys.stderr)
        sys.exit(1)


if __name__ == "__main__":
    main()
