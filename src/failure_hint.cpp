/*
 * Turns a failed request, or a reply that lacks the expected account data, into one line of advice
 * with its newline. transferHint covers requests that got no reply, while buffAccountHint and
 * steamAccountHint cover replies that did arrive. Those two test their cases from top to bottom
 * and return at the first match, so the order of the tests decides which advice wins. Nothing here
 * prints or keeps state.
 */
#include "failure_hint.h"

#include "platform/net/url_parts.h"
#include "platform/text/ascii.h"
#include "platform/text/format.h"
#include "platform/text/json_reading.h"

namespace skinprofit {

namespace {

// Carries the closing newline, so it has to stay the last piece of a transferHint text.
constexpr std::string_view kCookiesFine = "；这不是cookies的问题，不用重新导出cookies\n";

std::string viaProxy(std::string_view proxy) {
    return proxy.empty() ? std::string() : "（经过代理" + std::string(proxy) + "）";
}

}  // namespace

// A URL that does not parse, or has an empty host, comes back whole, so a hint still has something
// to name.
std::string siteHost(std::string_view url) {
    Result<Url> parsed = parseUrl(url);
    return parsed && !parsed->host.empty() ? parsed->host : std::string(url);
}

std::string transferHint(const TransferError& error, std::string_view host, std::string_view proxy) {
    const std::string site(host);
    switch (error.kind) {
        case TransferErrorKind::NoNetwork:
            return "提示：没有网络：找不到" + site +
                   "的地址，本次运行还没有连上过任何网站。请检查网络连接（网线、Wi-Fi）后重试" +
                   std::string(kCookiesFine);
        case TransferErrorKind::HostNotFound:
            return "提示：找不到" + site +
                   "的地址（域名解析失败），而别的网站连得上。请检查DNS设置，或在config."
                   "txt的httpProxy里设置代理" +
                   std::string(kCookiesFine);
        // The proxy is the subject of this sentence, so it is named directly rather than through
        // viaProxy; an empty one leaves just "代理没有响应".
        case TransferErrorKind::Proxy:
            return "提示：代理" + (proxy.empty() ? std::string() : std::string(proxy)) +
                   "没有响应：请确认代理软件正在运行，并且它的地址和端口与config."
                   "txt里httpProxy的设置（或系统代理）一致" +
                   std::string(kCookiesFine);
        case TransferErrorKind::Timeout:
            return "提示：连接" + site + "超时" + viaProxy(proxy) + "。请检查网络和代理是否稳定，稍后重试" +
                   std::string(kCookiesFine);
        case TransferErrorKind::Tls:
            return "提示：与" + site + "的安全连接(TLS)没有建立起来" + viaProxy(proxy) +
                   "：可能是代理或杀毒软件拦截了HTTPS，或者电脑的系统时间不对。请检查后重试" +
                   std::string(kCookiesFine);
        case TransferErrorKind::Connection:
            return "提示：连不上" + site + "，或者连接中途断开了" + viaProxy(proxy) +
                   "。请检查网络和代理后重试" + std::string(kCookiesFine);
        // These kinds have no advice of their own and share the text below the switch, which
        // quotes error.message.
        case TransferErrorKind::TooManyRedirects:
        case TransferErrorKind::TooLarge:
        case TransferErrorKind::Other: break;
    }
    return "提示：" + site + "没有给出可用的回复（" + error.message + "），请稍后重试" +
           std::string(kCookiesFine);
}

std::string buffAccountHint(long status, std::string_view body) {
    std::string code;
    // A body that is not JSON leaves the code empty, and the status and the body's first character
    // decide instead.
    if (isValidJson(body)) code = parseJson(body).string("code");
    // Tested before the status, so a 403 carrying this code still gets the login advice.
    if (code == "Login Required")
        return "提示：buff的登录已失效（Login Required）：请在浏览器中登录buff，再重新导出cookies_buff.txt\n";
    const std::string_view trimmed = ascii::trim(body, " \t\r\n");
    if (status == 403 || status == 412)
        return format(
            "提示：buff拒绝了请求（状态码%ld），多半是请求太频繁或需要验证：请在浏览器中打开buff，"
            "通过验证后再运行程序\n",
            status);
    if (status == 429 || status >= 500)
        return format("提示：buff暂时不能正常访问（状态码%ld）：请稍后重试，不用重新导出cookies\n", status);
    // Stands before the general status test, so a 404 with an HTML body is reported as a web page,
    // while a 403 with one was already reported as a refusal.
    if (!trimmed.empty() && trimmed.front() == '<')
        return "提示：buff返回了网页而不是账号数据（可能是登录页或验证页）：请在浏览器中打开buff，"
               "登录并通过验证后，再重新导出cookies_buff.txt\n";
    if (status != 200) return format("提示：buff返回了状态码%ld，不是账号数据：请稍后重试\n", status);
    const std::string what = code.empty() ? std::string() : "（code:" + code + "）";
    return "提示：buff的回复里没有账号ID" + what + "：请在浏览器中登录buff，再重新导出cookies_buff.txt\n";
}

bool looksLikeSteamLoginPage(std::string_view html) {
    for (std::string_view mark :
         {"<title>Sign In", "login_form", "/login/home", "data-featuretarget=\"login\""}) {
        if (html.find(mark) != std::string_view::npos) return true;
    }
    return false;
}

// The login page is tested first because it can arrive with status 200. A persona on a 200 page
// shows the login works, so only the key is missing.
std::string steamAccountHint(long status, std::string_view persona, bool loginPage) {
    if (loginPage)
        return "提示：steam返回了登录页，cookies_steam.txt里的登录已失效：请在浏览器中登录steam社区"
               "(steamcommunity.com)，再重新导出cookies_steam.txt\n";
    if (status != 200)
        return format("提示：steam返回了状态码%ld，不是API Key页面：请稍后重试；一直这样的话，请换一个代理\n",
                      status);
    if (!persona.empty())
        return "提示：steam账号" + std::string(persona) +
               "已登录，但还没有Steam Web API Key：请在浏览器中打开https://steamcommunity.com/dev/apikey "
               "注册一个（域名可以随便填，例如localhost），再运行程序；cookies没有问题，不用重新导出\n";
    return "提示：steam返回的页面里没有账号名，多半是登录已失效：请在浏览器中登录steam社区，"
           "再重新导出cookies_steam.txt\n";
}

}  // namespace skinprofit
