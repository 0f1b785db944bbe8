#include "steam.h"

#include <memory>
#include <vector>

#include "cookie_file.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/proxy_lookup.h"
#include "run_state.h"
#include "settings.h"
#include "util.h"

namespace skinprofit {

HttpClient steamClient;

std::string chooseSteamProxy() {
    if (httpProxy > 0) return format("http://127.0.0.1:%lld", static_cast<long long>(httpProxy));
    if (httpProxy != -1) return {};
    std::optional<ProxyAddress> found = lookupSystemProxy("http", proxyProbeURL, systemProxyPlatform());
    if (!found) return {};
    print(format("当前系统代理配置，代理地址:%s 端口号:%d\n", found->host.c_str(), found->port));
    // An IPv6 address needs its brackets inside a URL.
    if (found->host.find(':') != std::string::npos)
        return format("http://[%s]:%d", found->host.c_str(), found->port);
    return format("http://%s:%d", found->host.c_str(), found->port);
}

void setProxy() {
    std::string proxyUrl = chooseSteamProxy();
    if (!proxyUrl.empty()) steamClient.setProxy(proxyUrl);
}

void steamCookies() {
    const std::string text = readWholeFile("cookies_steam.txt");
    if (text.empty()) {
        print("cookies_steam.txt数据为空，请检查\n");
        waitExit();
    }
    // Cookies of the Steam store do not log in to Steam Community.
    if (text.find(steamStoreDomain) != std::string::npos) {
        print(format("cookies_steam.txt是从steam商店(%s)导出的，请在steam社区(%s)页面上重新导出cookies\n",
                     steamStoreDomain.c_str(), steamCommunityOrigin.c_str()));
        waitExit();
    }

    std::vector<Cookie> records;
    std::size_t sessionIdLength = 0;
    bool boundAccountMatched = false;
    for (const JsonValue& object : cookieObjects(text)) {
        Cookie record;
        record.domain = object.string("domain");
        record.name = object.string("name");
        record.value = object.string("value");
        record.path = object.string("path");
        if (record.name == "sessionid") sessionIdLength = record.value.size();
        if (record.name == "steamLoginSecure" && record.value.starts_with(boundSteamID))
            boundAccountMatched = true;
        records.push_back(std::move(record));
    }
    auto store = std::make_unique<CookieStore>();
    store->setCookies(steamCommunityOrigin, records, static_cast<std::time_t>(unixSeconds()));
    steamClient.setCookieStore(std::move(store));

    if (sessionIdLength == 0) {
        print("steam cookies sessionID为空，请确保cookies正确");
        waitExit();
    }
    if (!boundAccountMatched) {
        print(format("buff绑定的steamID:%s 与cookies_steam.txt文件不一致，请检查\n", boundSteamID.c_str()));
        waitExit();
    }
    print(format("buff绑定的steamID:%s一致性校验通过\n", boundSteamID.c_str()));
}

void checkSteamAccount() {}
void steamHistory() {}

}  // namespace skinprofit
