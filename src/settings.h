// Process-wide settings: the values of config.txt and the addresses of the outside services.
#pragma once

#include <cstdint>
#include <string>

#include "wallet_currency.h"

namespace skinprofit {

// From config.txt, set once before the first step (see config.h).
extern SteamCurrency walletCurrency;  // the Steam wallet's currency; US dollars unless set
extern double exchangeRate;           // yuan paid for one unit of the wallet currency
extern std::int64_t interval;         // seconds between paced requests
extern std::int64_t httpProxy;        // >0 local proxy port, -1 system proxy, else none

// Outside addresses. Real defaults; each can be overridden by an environment variable
// (for mirrors and for the stand-in sites of the tests).
extern std::string buffOrigin;            // SKINPROFIT_BUFF_ORIGIN
extern std::string buffCookieDomain;      // SKINPROFIT_BUFF_COOKIE_DOMAIN
extern std::string steamCommunityOrigin;  // SKINPROFIT_STEAM_ORIGIN
extern std::string steamStoreDomain;      // SKINPROFIT_STEAM_STORE_DOMAIN
extern std::string floatServiceOrigin;    // SKINPROFIT_FLOAT_ORIGIN
extern std::string proxyProbeURL;         // SKINPROFIT_PROXY_PROBE_URL

// Certificates the clients trust: the system's bundle, and one more bundle beside it (tests and
// private mirrors; libcurl reads no such variable itself).
extern std::string caBundleFile;  // SKINPROFIT_CA_BUNDLE
extern std::string extraCaFile;   // SSL_CERT_FILE; empty: none

// The config.txt values to 0 (the wallet currency to US dollars); the addresses and certificate files to
// their defaults, then the environment overrides that are set and non-empty; hands the certificate files to
// the HTTP clients. Part of resetRunState().
void resetSettings();

}  // namespace skinprofit
