/*
 * Compares whole hint texts for failed requests, so a change of wording in a hint needs the same
 * change here. Transport failures go through transferHint with an error, a host and a proxy, and
 * siteHost is checked apart for cutting a URL down to such a host. Replies that did arrive go to
 * buffAccountHint with status and raw body, or to steamAccountHint with status, account name and
 * the verdict of looksLikeSteamLoginPage. The tables also fix which cause wins when a reply fits
 * more than one.
 */
#include "failure_hint.h"

#include <gtest/gtest.h>

namespace skinprofit {
namespace {

// Joined to each expected text of the first table. It brings its own leading semicolon and the
// closing line end, so the rows carry neither.
constexpr std::string_view kCookiesFine = "；这不是cookies的问题，不用重新导出cookies\n";

// Each kind of a request without a reply gets its own cause and fix; none of them sends the user to
// export cookies again.
TEST(FailureHint, RequestWithoutAReplyByKind) {
    using enum TransferErrorKind;
    const std::string host = "steamcommunity.com";
    struct Case {
        TransferErrorKind kind;
        // Empty stands for no proxy. Timeout has a row for each case: with a proxy the hint adds
        // its address in brackets, without one the brackets are gone.
        std::string proxy;
        std::string hint;
    } cases[] = {
        {NoNetwork, "",
         "提示：没有网络：找不到steamcommunity."
         "com的地址，本次运行还没有连上过任何网站。请检查网络连接（网线、Wi-Fi）后重试"},
        {HostNotFound, "",
         "提示：找不到steamcommunity.com的地址（域名解析失败），而别的网站连得上。请检查DNS设置，或在config."
         "txt的httpProxy里设置代理"},
        {Proxy, "http://127.0.0.1:7890",
         "提示：代理http://"
         "127.0.0.1:7890没有响应：请确认代理软件正在运行，并且它的地址和端口与config."
         "txt里httpProxy的设置（或系统代理）一致"},
        {Timeout, "", "提示：连接steamcommunity.com超时。请检查网络和代理是否稳定，稍后重试"},
        {Timeout, "http://127.0.0.1:7890",
         "提示：连接steamcommunity.com超时（经过代理http://"
         "127.0.0.1:7890）。请检查网络和代理是否稳定，稍后重试"},
        {Tls, "",
         "提示：与steamcommunity.com的安全连接(TLS)"
         "没有建立起来：可能是代理或杀毒软件拦截了HTTPS，或者电脑的系统时间不对。请检查后重试"},
        {Connection, "", "提示：连不上steamcommunity.com，或者连接中途断开了。请检查网络和代理后重试"},
        {Other, "", "提示：steamcommunity.com没有给出可用的回复（the text），请稍后重试"},
        {TooManyRedirects, "", "提示：steamcommunity.com没有给出可用的回复（the text），请稍后重试"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.hint);
        // The error's own message, "the text", shows up only for Other and TooManyRedirects; the
        // other kinds are explained by their kind alone.
        EXPECT_EQ(transferHint(TransferError{c.kind, "the text"}, host, c.proxy),
                  c.hint + std::string(kCookiesFine));
    }
}

// The port is dropped along with scheme and path, and a text that is no URL comes back unchanged,
// so a hint still has something to name.
TEST(FailureHint, SiteHost) {
    EXPECT_EQ(siteHost("https://buff.163.com/account/api/user/info"), "buff.163.com");
    EXPECT_EQ(siteHost("https://steam.localhost:4431/dev/apikey"), "steam.localhost");
    EXPECT_EQ(siteHost("not a url"), "not a url");
}

// A BUFF reply without an account id: a login that lapsed and a page send the user to the browser
// and to export again; a refusal or a passing fault by status does not blame the cookies.
TEST(FailureHint, BuffAccountReply) {
    struct Case {
        const char* what;
        // Status and body are weighed together: HTML under 200 is a login or check page, while
        // HTML under 403 is a refusal. "Login Required" gives the same hint under 200 and 401.
        long status;
        std::string body;
        std::string hint;
    } cases[] = {
        {"login required", 200, R"({"code": "Login Required", "error": "请先登录"})",
         "提示：buff的登录已失效（Login Required）：请在浏览器中登录buff，再重新导出cookies_buff.txt\n"},
        {"login required under 401", 401, R"({"code": "Login Required"})",
         "提示：buff的登录已失效（Login Required）：请在浏览器中登录buff，再重新导出cookies_buff.txt\n"},
        {"a page", 200, "  <html><body>验证</body></html>",
         "提示：buff返回了网页而不是账号数据（可能是登录页或验证页）：请在浏览器中打开buff，登录并通过验证后"
         "，"
         "再重新导出cookies_buff.txt\n"},
        {"refused", 403, "<html>403</html>",
         "提示：buff拒绝了请求（状态码403），多半是请求太频繁或需要验证：请在浏览器中打开buff，通过验证后再运"
         "行程序\n"},
        {"rate limit", 429, "", "提示：buff暂时不能正常访问（状态码429）：请稍后重试，不用重新导出cookies\n"},
        {"server fault", 502, "bad gateway",
         "提示：buff暂时不能正常访问（状态码502）：请稍后重试，不用重新导出cookies\n"},
        {"other status", 404, "", "提示：buff返回了状态码404，不是账号数据：请稍后重试\n"},
        {"another code", 200, R"({"code": "Invalid Argument"})",
         "提示：buff的回复里没有账号ID（code:Invalid "
         "Argument）：请在浏览器中登录buff，再重新导出cookies_buff.txt\n"},
        {"no id", 200, R"({"code": "OK", "data": {}})",
         "提示：buff的回复里没有账号ID（code:OK）：请在浏览器中登录buff，再重新导出cookies_buff.txt\n"},
        {"empty", 200, "",
         "提示：buff的回复里没有账号ID：请在浏览器中登录buff，再重新导出cookies_buff.txt\n"},
    };
    for (const auto& c : cases) EXPECT_EQ(buffAccountHint(c.status, c.body), c.hint) << c.what;
}

// The API-key page: the login page (told by its marks), a logged-in page without a key (where to
// register one), another status, and a page without the account name.
TEST(FailureHint, SteamAccountPage) {
    const std::string login =
        "提示：steam返回了登录页，cookies_steam.txt里的登录已失效：请在浏览器中登录steam社区(steamcommunity."
        "com)，"
        "再重新导出cookies_steam.txt\n";
    struct Case {
        const char* what;
        long status;
        std::string page;
        // Empty when the page named no account. With status 200 that reads as a lapsed login, but
        // under 502 the status is reported instead.
        std::string persona;
        std::string hint;
    } cases[] = {
        {"login page by its title", 200, "<html><head><title>Sign In</title></head></html>", "", login},
        {"login page by its form", 200, "<div class=\"login_form\"></div>", "", login},
        {"login page of the new site", 200, "<div data-featuretarget=\"login\"></div>", "", login},
        {"no key", 200, "<html>Register</html>", "test_account",
         "提示：steam账号test_account已登录，但还没有Steam Web API Key：请在浏览器中打开"
         "https://steamcommunity.com/dev/apikey 注册一个（域名可以随便填，例如localhost），再运行程序；"
         "cookies没有问题，不用重新导出\n"},
        {"status", 502, "<html>Bad Gateway</html>", "",
         "提示：steam返回了状态码502，不是API Key页面：请稍后重试；一直这样的话，请换一个代理\n"},
        {"no account name", 200, "<html><body>Error</body></html>", "",
         "提示：steam返回的页面里没有账号名，多半是登录已失效：请在浏览器中登录steam社区，再重新导出cookies_"
         "steam.txt\n"},
    };
    for (const auto& c : cases) {
        // The page text counts only through the login check; the name is given by hand, so finding
        // it in a page is not covered here.
        EXPECT_EQ(steamAccountHint(c.status, c.persona, looksLikeSteamLoginPage(c.page)), c.hint) << c.what;
    }
}

}  // namespace
}  // namespace skinprofit
