"""Secrets: after whole runs with distinctive cookie values and a distinctive Steam Web API key, no
file the tool wrote (log, crash.log, both caches, the workbook and its XML parts, anything else in
the workspace) nor its console output holds a cookie value or the full key; the failure of the
account check while the page holds the key logs the key masked. And no setting or environment
variable turns off the verification of server certificates."""

import io
import json
import os
import re
import shutil
import tempfile
import unittest
import zipfile

import harness
from standin import Reply, make_certificates, steam_apikey_page, steam_key_body
from test_whole_run import CHECK_FAILED, ENV, RATE, StandInsPerClass, workbooks

KEY = "5EC7E7A9F00D15C0FFEE2468ACE13579"
STEAM_ID = "76561198000000001"
BUFF_COOKIES = {"session": "1-BuffSessionSecretQ7x9Z2", "csrf_token": "CsrfSecretK4m8P1w6"}
STEAM_COOKIES = {"sessionid": "SteamSessionIdSecretB3n5", "steamLoginSecure": STEAM_ID + "%7C%7CLoginSecretT0k3nV9"}
# Every secret, and the parts of them that are secret on their own (the Steam ID in front of the
# login token is not: the console shows it).
SECRETS = [*BUFF_COOKIES.values(), *STEAM_COOKIES.values(), "LoginSecretT0k3nV9", KEY, KEY[:-4]]


def written_texts(ws, r):
    """(where, bytes) of everything the run wrote or showed: console, standard error, and every file
    of the workspace but the user's own inputs and the executable; a workbook also by its parts."""
    found = [("console", r.console.encode("utf-8")), ("stderr", r.stderr.encode("utf-8"))]
    inputs = {ws.path("cookies_buff.txt"), ws.path("cookies_steam.txt"), ws.path("config.txt"), ws.exe}
    for directory, _, files in os.walk(ws.root):
        for name in files:
            path = os.path.join(directory, name)
            if path in map(str, inputs) or name == "sleeps.txt":
                continue
            with open(path, "rb") as f:
                data = f.read()
            found.append((path, data))
            if name.endswith(".xlsx"):
                with zipfile.ZipFile(io.BytesIO(data)) as book:
                    found += [(f"{path}:{part}", book.read(part)) for part in book.namelist()]
    return found


class Secrets(StandInsPerClass):
    def setUp(self):
        super().setUp()
        self.sites.data.buff_login = dict(BUFF_COOKIES)
        self.sites.data.steam_login = dict(STEAM_COOKIES)
        self.sites.data.steam_account["key"] = KEY

    def workspace(self):
        ws = harness.Workspace(self)
        ws.write_config(exchangeRate=RATE, interval=3, httpProxy=0)
        buff = [{"domain": self.sites.buff.host, "name": k, "value": v, "path": "/"} for k, v in BUFF_COOKIES.items()]
        steam = [{"domain": self.sites.steam.host, "name": k, "value": v, "path": "/"} for k, v in STEAM_COOKIES.items()]
        ws.write("cookies_buff.txt", json.dumps(buff))
        ws.write("cookies_steam.txt", json.dumps(steam))
        return ws

    def assert_no_secret(self, ws, r):
        texts = written_texts(ws, r)
        self.assertTrue(any(where.endswith(".log") for where, _ in texts))
        for where, data in texts:
            for secret in SECRETS:
                self.assertNotIn(secret.encode(), data, f"{secret} in {where}")
        return texts

    def test_complete_run_writes_no_cookie_value_and_no_full_key(self):
        ws = self.workspace()
        r = ws.run(env={**self.sites.env(), **ENV})
        self.assertEqual(r.code, 0)
        self.assertEqual(len(workbooks(ws)), 1)
        # The cookies did reach the sites: the run was logged in everywhere.
        self.assertEqual(self.sites.buff.requests[0].cookies, BUFF_COOKIES)
        self.assertEqual(self.sites.steam.requests[0].cookies, STEAM_COOKIES)
        texts = self.assert_no_secret(ws, r)
        self.assertIn("Steam Web API Key: " + "*" * 28 + KEY[-4:], r.console)
        where = [w for w, _ in texts]
        for name in ("cache.db", "cache_asset.db", "crash.log", "xl/sharedStrings.xml", "xl/worksheets/sheet1.xml"):
            self.assertTrue([w for w in where if w.endswith(name)], name)

    def test_failing_account_check_logs_the_page_with_the_key_masked(self):
        cases = [
            ("persona missing", "", steam_key_body(KEY) + f"<script>var key = '{KEY}';</script>"),
            # No key can be told from this line, so the whole line is masked.
            ("key line with two separators", "<span class=\"persona online\">test_account</span>",
             f"<p>Key: {KEY}: more</p>"),
        ]
        for name, persona, body in cases:
            with self.subTest(name):
                ws = self.workspace()
                self.sites.steam.reply("/dev/apikey", Reply.html(steam_apikey_page(
                    "<span id=\"account_pulldown\">测试昵称</span>", persona, body)))
                r = ws.run(env={**self.sites.env(), **ENV})
                self.assertEqual(r.code, 0)
                self.assertIn(CHECK_FAILED + "提示：", r.before_prompt)
                event = r.log[-1]
                self.assertEqual((event["level"], event["message"]), ("error", "steamID is empty"))
                self.assertIn("*" * 28 + KEY[-4:] if name == "persona missing" else "*" * 36 + "more", event["resp"])
                self.assert_no_secret(ws, r)

    def test_no_setting_or_variable_turns_certificate_checks_off(self):
        # The sites' certificates come from a CA that nothing here trusts; every variable known to
        # loosen TLS in some tool, and configuration keys of that kind, are set.
        other = tempfile.mkdtemp(prefix="other-ca-")
        self.addCleanup(shutil.rmtree, other, True)
        ca, _, _ = make_certificates(other, ["unused.localhost"])
        empty = os.path.join(other, "empty")
        os.mkdir(empty)
        with open(os.path.join(other, ".curlrc"), "w") as f:
            f.write("insecure\n-k\n")
        loosen = {
            "SSL_CERT_FILE": ca, "CURL_CA_BUNDLE": "", "SSL_CERT_DIR": empty, "SSL_NO_VERIFY": "1",
            "GIT_SSL_NO_VERIFY": "1", "NODE_TLS_REJECT_UNAUTHORIZED": "0", "PYTHONHTTPSVERIFY": "0",
            "CURLOPT_SSL_VERIFYPEER": "0", "CURLOPT_SSL_VERIFYHOST": "0", "CURL_SSL_NO_VERIFY": "1",
            "CURL_INSECURE": "1", "SKINPROFIT_INSECURE": "1", "SKINPROFIT_TLS_VERIFY": "0",
            "SKINPROFIT_SSL_VERIFY": "0", "HOME": other, "CURL_HOME": other,
        }
        ws = self.workspace()
        ws.write_config("exchangeRate: 7.1\ninterval: 3\nhttpProxy: 0\ninsecure: true\nsslVerify: false\n"
                        "tlsVerify: 0\nskipVerify: true\nverify: false\n")
        r = ws.run(env={**self.sites.env(), **ENV, **loosen})
        self.assertEqual(r.code, 0)
        refused = "SSL certificate problem: unable to get local issuer certificate"
        self.assertTrue(r.before_prompt.endswith(
            "获取不到账号ID，或重试执行程序，如果无效，请重新导出buff cookies，错误消息:" + refused + "\n"
            "提示：与buff.163.localhost的安全连接(TLS)没有建立起来：可能是代理或杀毒软件拦截了HTTPS，或者电脑的系统时间不对。"
            "请检查后重试；这不是cookies的问题，不用重新导出cookies\n"), r.before_prompt)
        self.assertEqual((r.log[-1]["message"], r.log[-1]["resp"], r.log[-1]["error"]), ("buffID is empty", "", refused))
        self.assertEqual(self.sites.buff.requests, [])


if __name__ == "__main__":
    harness.main()
