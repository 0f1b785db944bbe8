#include "steam.h"

#include "cookie_file.h"
#include "platform/console.h"
#include "platform/proxy_lookup.h"
#include "run_state.h"
#include "settings.h"
#include "util.h"

namespace skinprofit {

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
    if (proxyUrl.empty()) return;
    // Only a strange host from the system lookup can make an invalid URL; the client then keeps
    // the environment's proxy.
    if (Status set = steamClient.setProxy(proxyUrl); !set) print("代理地址无效，未使用: " + proxyUrl + "\n");
}

void steamCookies() {
    Result<SteamCookieVerdict> verdict = judgeSteamCookies(
        readCookieFile("cookies_steam.txt"), steamStoreDomain, steamCommunityOrigin, boundSteamID);
    if (!verdict) {
        print(verdict.error());
        waitExit();
    }
    installCookies(steamClient, steamCommunityOrigin, verdict->records);
    print(verdict->message);
    if (!verdict->accepted) waitExit();
}

void checkSteamAccount() {}
void steamHistory() {}

}  // namespace skinprofit
