#include "buff.h"

#include <vector>

#include "cookie_file.h"
#include "platform/console.h"
#include "settings.h"
#include "util.h"

namespace skinprofit {

void buildBuffHeaders() {
    buffHeaders = HeaderMap{
        {"accept", "application/json, text/javascript, */*; q=0.01"},
        {"accept-language", "zh-CN,zh;q=0.9"},
        {"cache-control", "no-cache"},
        {"pragma", "no-cache"},
        {"referer", buffOrigin + "/market/sell_order/to_deliver?game=csgo"},
        {"sec-fetch-dest", "empty"},
        {"sec-fetch-mode", "cors"},
        {"sec-fetch-site", "same-origin"},
        {"user-agent",
         "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/537.36 (KHTML, like Gecko) "
         "Chrome/101.0.4951.64 Safari/537.36"},
        {"x-requested-with", "XMLHttpRequest"},
    };
}

void buffCookies() {
    Result<std::vector<Cookie>> records =
        judgeBuffCookies(readCookieFile("cookies_buff.txt"), buffCookieDomain);
    if (!records) {
        print(records.error());
        waitExit();
    }
    installCookies(buffClient, buffOrigin, *records);
    buildBuffHeaders();
}

void checkBuffAccount() {}
void buffInventory() {}

}  // namespace skinprofit
