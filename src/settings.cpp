#include "settings.h"

#include <cstdlib>

#include "platform/net/http_client.h"

namespace skinprofit {

SteamCurrency walletCurrency = dollarCurrency();
double exchangeRate = 0;
std::int64_t interval = 0;
std::int64_t httpProxy = 0;

std::string buffOrigin;
std::string buffCookieDomain;
std::string steamCommunityOrigin;
std::string steamStoreDomain;
std::string floatServiceOrigin;
std::string proxyProbeURL;
std::string caBundleFile;
std::string extraCaFile;

namespace {

void setFromEnvironment(std::string& setting, const char* variable, const char* fallback) {
    const char* value = std::getenv(variable);
    setting = (value != nullptr && *value != '\0') ? value : fallback;
}

}  // namespace

void resetSettings() {
    walletCurrency = dollarCurrency();
    exchangeRate = 0;
    interval = 0;
    httpProxy = 0;
    setFromEnvironment(buffOrigin, "SKINPROFIT_BUFF_ORIGIN", "https://buff.163.com");
    setFromEnvironment(buffCookieDomain, "SKINPROFIT_BUFF_COOKIE_DOMAIN", ".163.com");
    setFromEnvironment(steamCommunityOrigin, "SKINPROFIT_STEAM_ORIGIN", "https://steamcommunity.com");
    setFromEnvironment(steamStoreDomain, "SKINPROFIT_STEAM_STORE_DOMAIN", "store.steampowered.com");
    setFromEnvironment(floatServiceOrigin, "SKINPROFIT_FLOAT_ORIGIN", "https://api.csgotrader.app");
    setFromEnvironment(proxyProbeURL, "SKINPROFIT_PROXY_PROBE_URL", "https://steamcommunity.com");
    setFromEnvironment(caBundleFile, "SKINPROFIT_CA_BUNDLE", "/etc/ssl/certs/ca-certificates.crt");
    setFromEnvironment(extraCaFile, "SSL_CERT_FILE", "");
    setTrustedCertificates({caBundleFile, extraCaFile});
}

}  // namespace skinprofit
