"""Faults on the wire, injected through the stand-in sites into whole runs with the sample account
and the cache files of a complete run before: each kind of request meets transport failures (a
reset mid-body, a redirect loop, a truncated gzip body, a body that unpacks past the size limit),
refusal statuses, a login page where JSON is expected, bytes that are not UTF-8 and a very large
body; and the TLS and proxy faults that hit every request. A passing fault (a broken connection, a
time-out, status 429/500/502, a history page that is not accepted) of the inventory, goods, sell-order
and history requests is asked four more times after the waits (the sleep shim records them) before
the step's message; a final one (403, a web page where BUFF's JSON is expected, a redirect loop,
TLS) ends the run at once. A run that ends early ends through the exit wait with its step's message,
leaves both caches byte for byte (the seed run's caches already hold every page these runs fetch),
writes no workbook and reports no crash; where a step by design does not look at the status (the
float lookup, a goods page answered 200), the run goes on by the rules and its outcome is checked
instead.

A reply that stalls past the two-minute limit is shown with the test shim's SKINPROFIT_CLOCK_SPEED:
every wait of the program that ends with nothing to read counts 60 times its length on the
monotonic clock (the program itself has no hook), so the limit passes in about two seconds."""

import json
import re
import tempfile
import shutil
import socket
import unittest

import harness
from standin import Reply, StandIns, gzip_zeros, make_certificates
from test_report import EXPORT_LINE, read_cache_file, saved_report_name
from test_whole_run import CHECK_FAILED, ENV, HISTORY, PAGE, RATE, SELL_ORDER, SeededCaches, report, workbooks

USER_INFO = "/account/api/user/info"
INVENTORY = "/api/market/steam_inventory"
NEW_GOODS = 99001  # goods of an item added to the inventory, whose page cache.db does not hold
FLOAT_ITEMS = ("27349866022", "27349866099")  # the items whose wear comes from the float service

# Every kind of request of a run: the site and path that answer it.
KINDS = {
    "user info": ("buff", USER_INFO),
    "API-key page": ("steam", "/dev/apikey"),
    "inventory page": ("buff", INVENTORY),
    "goods page": ("buff", f"/goods/{NEW_GOODS}"),
    "sell order": ("buff", SELL_ORDER),
    "history page": ("steam", HISTORY),
    "float lookup": ("float", "/float"),
}
JSON_KINDS = ("user info", "inventory page", "sell order", "history page", "float lookup")

REASONS = {403: "Forbidden", 429: "Too Many Requests", 500: "Internal Server Error", 502: "Bad Gateway"}
LOGIN_PAGE = ("<!DOCTYPE html><html><head><title>登录 - 网易BUFF</title></head><body>"
              "<div class=\"login-box\"><h2>请先登录</h2><a href=\"/account/login\">登录</a></div></body></html>")
NOT_UTF8 = b'{"code": "Login Required", "error": "\xff\xfe\xc3( \xed\xa0\x80 \xe6\x9c", "msg": null}'

BUFF_CHECK = "获取不到账号ID，或重试执行程序，如果无效，请重新导出buff cookies，错误消息:"
INVENTORY_FAILED = "获取buff库存失败，请重试执行程序，如果无效，请重新导出buff cookies，返回数据:"
HISTORY_START = "\n开始获取steam第1页购买历史数据\n"
BROWSER_ADVICE = "请在浏览器中打开buff，通过验证后再运行程序"
RETRY_WAITS = [30, 60, 120, 300]
RETRY_LINES = r"(?:(?:buff|steam)暂时无法正常访问\([^\n]*\)，\d+秒后第\d次重试\n){4}"
HINT = r"提示：[^\n]*\n"  # what an account check's failure says after its line


def status_page(code):
    return f"<html><head><title>{code} {REASONS[code]}</title></head><body><h1>{REASONS[code]}</h1></body></html>"


# ---- what a run should end with, by the rules of the step that meets the fault ----

class Ends:
    """The run ends early: the console before the prompt matches `pattern` (a regex, anchored at
    the end), and the last log event is `event` (level, message), or None for a step without one.
    `retried`: the fault passes, so the request was asked four more times after the waits first."""

    def __init__(self, pattern, event=None, retried=False):
        self.pattern = re.compile(pattern + r"\Z", re.S)
        self.event = event
        self.retried = retried


class Incomplete:
    """The history read ends for good: the step's message (`pattern`), the line that this run's report
    lacks the costs since the last complete read, and the run goes on to save and export; the history
    file stays as it was. `event` and `retried` as for Ends."""

    def __init__(self, pattern, event=None, retried=False):
        self.pattern = re.compile(pattern + r"steam购买历史没有读完，[^\n]*\n开始获取buff出售记录，", re.S)
        self.event = event
        self.retried = retried


class Completes:
    """The run goes on to the report; `check(test, ws, r)` looks at what the rules make of it."""

    def __init__(self, check):
        self.check = check


def after_failed_transfer(kind, error, passing=False):
    """The ending when the request of `kind` gets no reply; `error` is a regex for the error text.
    `passing`: a kind of failure that is asked again (a time-out, a broken connection, a proxy);
    the account checks are not."""
    retries = RETRY_LINES if passing else ""
    return {
        "user info": Ends(re.escape("\n" + BUFF_CHECK) + error + r"\n" + HINT, ("error", "buffID is empty")),
        "API-key page": Ends(re.escape("\n" + CHECK_FAILED) + HINT, ("error", "steamID is empty")),
        "inventory page": Ends(r"\nsteam账号信息[^\n]*\n" + retries + error + r"\n", retried=passing),
        "goods page": Ends(r"\n" + retries + "获取网页数据出错:" + error + r"\n,请重新运行程序", retried=passing),
        "sell order": Ends(r"\n" + retries + "获取网页数据出错:" + error + r"\n,请重新运行程序", retried=passing),
        "history page": Incomplete(re.escape(HISTORY_START) + retries + "steam记录获取异常，请稍后重试或更换快速稳定的代理 错误代码:"
                                   + error + r"\n", ("error", "steamHistory error"), retried=passing),
        # No reply says nothing about the wear: it stays unknown.
        "float lookup": Completes(wear_from_float_service("")),
    }[kind]


def after_reply(kind, status, body):
    """The ending when the request of `kind` is answered with `status` and `body` (a text). 429,
    500 and 502 pass (asked again), 403 is a final refusal; under 200 a web page is BUFF's refusal
    where JSON is expected, and a history page that is not accepted passes."""
    passing = status in (429, 500, 502)
    if kind == "goods page" and status == 200:
        return Completes(no_band)
    if kind in ("goods page", "sell order") and status == 403:
        return Ends(re.escape("\nbuff拒绝了请求 状态码:403 " + BROWSER_ADVICE + "\n"), ("error", "buff refusal"))
    if kind == "sell order" and status == 200:
        return Ends(re.escape("\nbuff拒绝了请求 返回了网页而不是数据(可能是验证码或登录页) " + BROWSER_ADVICE + "\n"),
                    ("error", "buff refusal"))
    history_retried = status != 403
    return {
        "user info": Ends(re.escape("\n" + BUFF_CHECK + body + "\n") + HINT, ("error", "buffID is empty")),
        "API-key page": Ends(re.escape("\n" + CHECK_FAILED) + HINT, ("error", "steamID is empty")),
        "inventory page": Ends(re.escape("\n" + INVENTORY_FAILED + body + "\n"), ("error", "inventory error"),
                               retried=passing),
        "goods page": Ends(re.escape(f"\n网页状态码不正常 状态码:{status}, 数据:{body} 请重新运行程序"), retried=passing),
        "sell order": Ends(re.escape(f"\n网页状态码不正常 状态码:{status}, 数据:{body} 请重新运行程序"), retried=passing),
        "history page": Incomplete(re.escape(HISTORY_START) + (RETRY_LINES if history_retried else "")
                                   + re.escape("steam历史记录状态不正常\n"), retried=history_retried),
        # A reply without a value (no JSON, or no floatvalue in it) leaves the wear unknown, like no reply.
        "float lookup": Completes(wear_from_float_service("")),
    }[kind]


def wear_from_float_service(wear):
    def check(test, ws, r):
        _, rows = report(ws, r)
        test.assertEqual([rows[a][1] for a in FLOAT_ITEMS], [wear, wear])
        assets = read_cache_file(ws.read("cache_asset.db"))
        test.assertEqual([assets[a].get("PaintWear", "") for a in FLOAT_ITEMS], [wear, wear])
    return check


def no_band(test, ws, r):
    test.assertIn("第11个饰品 名称:AK-47 | 红线 (略有磨损) 磨损度无法匹配，自动设置为高价\n", r.before_prompt)
    test.assertNotIn(PAGE.format(test.sites.buff.origin, NEW_GOODS), read_cache_file(ws.read("cache.db")))
    _, rows = report(ws, r)
    test.assertEqual(rows["27349869999"][7], 0)


def no_price(test, ws, r):
    items = [line for line in r.before_prompt.splitlines() if line.startswith("第")]
    test.assertFalse([line for line in items if "饰品主体价格" in line])
    test.assertTrue([line for line in items if line.endswith("没有可供参考的价格")])
    _, rows = report(ws, r)
    test.assertEqual({row[7] for row in rows.values()}, {0})


class Faults(SeededCaches):
    def prepare(self, kind):
        """A workspace with the caches of the seed run; for the goods page, an item of goods whose
        page is not cached, so that the run asks for it."""
        self.reset()
        if kind == "goods page":
            self.data.inventory.insert(10, self.data.inventory[0] | {"assetid": "27349869999", "goods_id": NEW_GOODS})
        return self.seeded_workspace()

    def inject(self, kind, reply):
        site, path = KINDS[kind]
        getattr(self.sites, site).reply(path, reply)

    def run_and_check(self, ws, outcome, env=None):
        for site in self.sites.sites:
            site.clear()
        r = ws.run(env={**self.sites.env(), **ENV, **(env or {})})
        self.assertEqual(r.code, 0)
        self.assertTrue(r.console.startswith(r.before_prompt + harness.PROMPT + "\n"), r.console[-300:])
        self.assertEqual(r.crash, "")
        if isinstance(outcome, Completes):
            self.assertEqual(len(workbooks(ws)), 1)
            saved_report_name(r.before_prompt)  # the report was saved and its totals shown
            outcome.check(self, ws, r)
            return r
        self.assertRegex(r.before_prompt, outcome.pattern)
        if isinstance(outcome, Incomplete):
            self.assertEqual(len(workbooks(ws)), 1)
            saved_report_name(r.before_prompt)
            self.assertEqual(ws.read("cache_history.db"), self.caches["cache_history.db"])
            self.assertEqual(r.crash, "")
            retries = [e["wait"] for e in r.log if e["message"] == "retry"]
            self.assertEqual(retries, RETRY_WAITS if outcome.retried else [])
            errors = [(e["level"], e["message"]) for e in r.log if e["level"] == "error"]
            if outcome.event is not None:
                self.assertIn(outcome.event, errors)
            return r
        retries = [e["wait"] for e in r.log if e["message"] == "retry"]
        self.assertEqual(retries, RETRY_WAITS if outcome.retried else [])
        self.assertEqual(r.sleeps[len(r.sleeps) - len(retries):], retries)
        errors = [(e["level"], e["message"]) for e in r.log if e["level"] == "error"]
        if outcome.event is None:
            self.assertEqual([e for e in errors if e[1] != "price items error"], [])
        else:
            self.assertEqual((r.log[-1]["level"], r.log[-1]["message"]), outcome.event)
        self.assert_files_left_alone(ws, r)  # the seed run's caches hold every page these runs fetch
        return r

    def test_transport_failures_on_every_kind_of_request(self):
        loop = lambda path: Reply.redirect(path.rstrip("*"))  # a page that redirects to itself
        faults = [
            # name, reply, error text, whether the failure passes (asked again)
            ("connection reset mid-body", lambda path: Reply.reset('{"code": "OK", "data": {"items": []}}' * 400, 5000),
             r"[^\n]*[Rr]eset[^\n]*", True),
            ("redirect loop", loop, "stopped after 10 redirects", False),
        ]
        for name, reply, error, passing in faults:
            for kind in KINDS:
                with self.subTest(name, kind=kind):
                    ws = self.prepare(kind)
                    self.inject(kind, reply(KINDS[kind][1]))
                    r = self.run_and_check(ws, after_failed_transfer(kind, error, passing))
                    if name == "redirect loop" and kind != "float lookup":
                        site, path = KINDS[kind]
                        self.assertEqual(len([q for q in getattr(self.sites, site).requests if q.path == path]), 11)
                    if kind in ("user info", "API-key page"):
                        self.assertEqual(r.log[-1]["resp"], "")
                    if kind == "user info":
                        self.assertRegex(r.log[-1]["error"], "^" + error + "$")

    def test_refusal_statuses_on_every_kind_of_request(self):
        for status in REASONS:
            for kind in KINDS:
                with self.subTest(status=status, kind=kind):
                    ws = self.prepare(kind)
                    self.inject(kind, Reply.html(status_page(status), status=status))
                    r = self.run_and_check(ws, after_reply(kind, status, status_page(status)))
                    if kind in ("user info", "inventory page"):
                        self.assertEqual(r.log[-1]["resp"], status_page(status))

    def test_login_page_where_json_is_expected(self):
        for kind in JSON_KINDS:
            with self.subTest(kind=kind):
                ws = self.prepare(kind)
                self.inject(kind, Reply.html(LOGIN_PAGE))
                self.run_and_check(ws, after_reply(kind, 200, LOGIN_PAGE))

    def test_truncated_gzip_body(self):
        # A body cut inside its compressed stream is no reply: it must not be read as a shorter text
        # (a cut-off sell-order reply would price the item at 0 and the run would look complete).
        body = json.dumps({"code": "OK", "data": {"items": [{"n": i} for i in range(2000)], "total_count": 0}})
        for kind in KINDS:
            with self.subTest(kind=kind):
                ws = self.prepare(kind)
                self.inject(kind, Reply.truncated_gzip(body, 200, content_type="application/json"))
                self.run_and_check(ws, after_failed_transfer(kind, "compressed body cut off before its end"))

    def test_reply_that_unpacks_past_the_size_limit(self):
        # About 260 KB of gzip that unpack to one byte more than 256 MiB: no reply, whatever it holds.
        body = gzip_zeros(268435456 + 1)
        for kind in KINDS:
            with self.subTest(kind=kind):
                ws = self.prepare(kind)
                self.inject(kind, Reply(body, content_type="application/json", headers=[("Content-Encoding", "gzip")]))
                self.run_and_check(ws, after_failed_transfer(kind, "the reply is larger than 268435456 bytes"))

    def test_bytes_that_are_not_utf8(self):
        # The reply reaches the console and the log; the log stays valid UTF-8 JSON (the harness
        # reads it strictly).
        # Ill-formed UTF-8 is no valid JSON: where JSON is expected it is no whole reply, which
        # passes like a cut one.
        shown = r"[^\n]*Login Required[^\n]*"
        cases = [
            ("user info", 200, Ends(re.escape("\n" + BUFF_CHECK) + shown + r"\n" + HINT, ("error", "buffID is empty"))),
            ("inventory page", 200, Ends(re.escape("\n" + INVENTORY_FAILED) + shown + r"\n",
                                         ("error", "inventory error"), retried=True)),
            ("goods page", 500, Ends(r"\n网页状态码不正常 状态码:500, 数据:" + shown + " 请重新运行程序", retried=True)),
        ]
        for kind, status, outcome in cases:
            with self.subTest(kind=kind):
                ws = self.prepare(kind)
                self.inject(kind, Reply(NOT_UTF8, status, "application/json; charset=utf-8"))
                r = self.run_and_check(ws, outcome)
                if outcome.event is not None:
                    self.assertIn("Login Required", r.log[-1]["resp"])

    def test_fifty_megabyte_body(self):
        # A history page of 50 MB that is no history: read whole, judged by "success" like any page,
        # so asked again; the next answer is the real page and the run completes.
        ws = self.prepare("history page")
        self.sites.steam.replies(HISTORY, [Reply.html("<html><body>" + "<p>padding</p>" * (50 * 1024 * 1024 // 14))])
        r = self.run_and_check(ws, Completes(lambda test, ws, r: None))
        # The seeded history file holds the whole history: page 1 covers what is new and one page more.
        self.assertIn(HISTORY_START + "steam暂时无法正常访问(状态码:200 历史记录不完整或success不为true)，30秒后第1次重试\n"
                      "steam历史总记录数是115条 ", r.before_prompt)
        self.assertEqual([e["attempt"] for e in r.log if e["message"] == "retry"], [1])

    def test_reply_that_stalls_past_the_time_limit(self):
        # A time-out passes: the sell order is asked again after the wait and answered, and the run
        # completes as an undisturbed one.
        ws = self.prepare("sell order")
        self.sites.buff.replies(SELL_ORDER, [Reply.stall(json.dumps({"code": "OK", "data": {"items": []}}) * 100, 40,
                                                         content_type="application/json")])
        r = self.run_and_check(ws, Completes(lambda test, ws, r: None), env={"SKINPROFIT_CLOCK_SPEED": "60"})
        timed_out = r"Operation timed out after 1[12]\d{4} milliseconds with 40 out of \d+ bytes received"
        self.assertRegex(r.before_prompt, r"\nbuff暂时无法正常访问\(" + timed_out + r"\)，30秒后第1次重试\n")
        self.assertFalse([line for line in r.before_prompt.splitlines() if "没有可供参考的价格" in line
                          and "0.085500" not in line])  # only the band without listings has no price

    def test_certificate_from_an_unknown_ca_is_refused(self):
        other = tempfile.mkdtemp(prefix="other-ca-")
        self.addCleanup(shutil.rmtree, other, True)
        ca, _, _ = make_certificates(other, ["unused.localhost"])
        ws = self.prepare("user info")
        refused = "SSL certificate problem: unable to get local issuer certificate"
        r = self.run_and_check(ws, after_failed_transfer("user info", refused), env={"SSL_CERT_FILE": ca})
        self.assertEqual((r.log[-1]["resp"], r.log[-1]["error"]), ("", refused))
        self.assertEqual(self.sites.buff.requests, [])  # refused before any request went out

    def test_unknown_ca_on_each_client_and_on_a_redirect_hop(self):
        # The same sites again, behind a certificate of a CA that the run does not trust.
        rogue = StandIns(data=self.sites.data)
        self.addCleanup(rogue.close)
        refused = r"SSL certificate problem: unable to get local issuer certificate"
        direct = [
            # request kind, the origin setting that points at the rogue site
            ("user info", "SKINPROFIT_BUFF_ORIGIN", rogue.buff),
            ("API-key page", "SKINPROFIT_STEAM_ORIGIN", rogue.steam),
            ("float lookup", "SKINPROFIT_FLOAT_ORIGIN", rogue.float),
        ]
        for kind, setting, site in direct:
            with self.subTest("direct", kind=kind):
                ws = self.prepare(kind)
                rogue.buff.clear(), rogue.steam.clear(), rogue.float.clear()
                env = {setting: site.origin}
                if setting == "SKINPROFIT_STEAM_ORIGIN":
                    env["SKINPROFIT_PROXY_PROBE_URL"] = site.origin
                self.run_and_check(ws, after_failed_transfer(kind, refused), env=env)
                self.assertEqual(site.requests, [])
        for kind, (name, path) in KINDS.items():
            with self.subTest("redirect hop", kind=kind):
                ws = self.prepare(kind)
                site = getattr(rogue, name)
                site.clear()
                target = site.origin + path.rstrip("*")
                self.inject(kind, Reply.redirect(target))
                self.run_and_check(ws, after_failed_transfer(kind, refused))
                self.assertEqual(site.requests, [])  # refused before the request went out
                origin = getattr(self.sites, name)
                self.assertTrue([q for q in origin.requests if q.path.startswith(path.rstrip("*"))])

    def test_buff_unreachable(self):
        # No answer at all: the line and the log say why instead of showing an empty reply, and the
        # log keeps "resp" (empty) before "error".
        with socket.socket() as s:  # a port that nothing listens on
            s.bind(("127.0.0.1", 0))
            port = s.getsockname()[1]
        ws = self.prepare("user info")
        refused = rf"Failed to connect to 127\.0\.0\.1 port {port}\b[^\n]*"
        r = self.run_and_check(ws, after_failed_transfer("user info", refused),
                               env={"SKINPROFIT_BUFF_ORIGIN": f"https://127.0.0.1:{port}"})
        event = r.log[-1]
        self.assertEqual(list(event), ["level", "resp", "error", "time", "message"])
        self.assertEqual(event["resp"], "")
        self.assertRegex(event["error"], "^" + refused + "$")
        self.assertIn(BUFF_CHECK + event["error"] + "\n", r.before_prompt)
        self.assertEqual(self.sites.buff.requests, [])

    def test_configured_proxy_not_running(self):
        with socket.socket() as s:  # a port that nothing listens on
            s.bind(("127.0.0.1", 0))
            port = s.getsockname()[1]
        ws = self.prepare("API-key page")
        ws.write_config(exchangeRate=RATE, interval=3, httpProxy=port)
        r = self.run_and_check(ws, after_failed_transfer("API-key page", ""))
        self.assertEqual(r.log[-1]["resp"], "")
        self.assertEqual(self.sites.steam.requests, [])


if __name__ == "__main__":
    harness.main()
