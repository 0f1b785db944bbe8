#include "buff.h"

#include <memory>
#include <vector>

#include "cookie_file.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "settings.h"
#include "util.h"

namespace skinprofit {

HttpClient buffClient;
HeaderMap buffHeaders;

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
    const std::string text = readWholeFile("cookies_buff.txt");
    if (text.empty()) {
        print("cookies_buff.txt数据为空，请检查\n");
        waitExit();
    }
    std::vector<Cookie> records;
    for (const JsonValue& object : cookieObjects(text)) {
        Cookie record;
        record.domain = object.string("domain");
        // Cookies of another site mean the user exported from the wrong page.
        if (record.domain.find(buffCookieDomain) == std::string::npos) {
            print("cookies文件不对，请确保在buff页面上导出cookies\n");
            waitExit();
        }
        record.name = object.string("name");
        record.value = object.string("value");
        if (record.value.find('"') != std::string::npos) continue;
        record.path = object.string("path");
        records.push_back(std::move(record));
    }
    auto store = std::make_unique<CookieStore>();
    store->setCookies(buffOrigin, records, static_cast<std::time_t>(unixSeconds()));
    buffClient.setCookieStore(std::move(store));
    buildBuffHeaders();
}

void checkBuffAccount() {}
void buffInventory() {}

}  // namespace skinprofit
