// Fuzz target for the Set-Cookie parser and the storing rules: the input is a response's
// Set-Cookie lines (one per line). Nothing may crash, a cookie a site sets never goes to another
// site, and the Cookie header never breaks out of its line.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/net/cookie_date.h"
#include "platform/net/cookie_store.h"
#include "rule_check.h"

using namespace skinprofit;
using namespace skinprofit::fuzzing;

namespace {

constexpr std::time_t kNow = 1'700'000'000;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    std::vector<std::string> lines;
    for (std::size_t start = 0; start <= input.size();) {
        std::size_t end = input.find('\n', start);
        if (end == std::string_view::npos) end = input.size();
        lines.emplace_back(input.substr(start, end - start));
        start = end + 1;
    }
    for (const std::string& line : lines) {
        std::optional<Cookie> cookie = CookieStore::parseSetCookie(line);
        if (cookie && cookie->name.empty()) fail("a cookie without a name");
        (void)parseCookieDate(line);
    }

    CookieStore store;
    store.learnFromResponse("https://buff.163.com/api/market/goods", lines, kNow);
    // A second response later may replace or delete what the first one set.
    store.learnFromResponse("http://sub.buff.163.com/", lines, kNow + 3600);
    for (std::string_view url : {"https://buff.163.com/api/market/goods/sell_order", "http://buff.163.com/",
                                 "https://x.163.com/api", "https://buff.163.com"}) {
        for (std::time_t when : {kNow, kNow + 7200, std::numeric_limits<std::time_t>::max()}) {
            CookieHeader header = store.cookieHeader(url, when);
            if (header.value.find_first_of("\r\n") != std::string::npos)
                fail("line break in the Cookie header");
            if (header.warning && header.warning->find_first_of("\r\n") != std::string::npos)
                fail("line break in the cookie warning");
        }
    }
    for (std::string_view foreign : {"https://steamcommunity.com/", "https://163.com.evil.com/",
                                     "https://evil-buff.163.com.cn/", "https://127.0.0.1/"}) {
        if (!store.cookiesFor(foreign, kNow).empty()) fail("cookie sent to another site");
    }
    return 0;
}
