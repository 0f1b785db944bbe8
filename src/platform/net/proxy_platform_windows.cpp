// The sources of the system proxy lookup on Windows: the environment, and WinHTTP's view of the
// user's Internet settings and of the machine default.
#include <windows.h>
#include <winhttp.h>

#include <string>

#include "platform/net/proxy_platform.h"
#include "platform/text/utf16.h"

#ifdef _MSC_VER
#pragma comment(lib, "winhttp.lib")
#endif

namespace skinprofit {

namespace {

// WinHTTP leaves a string pointer null when the setting is absent, so null turns into an empty
// string here and the callers need no check of their own.
std::string narrowOrEmpty(const wchar_t* wide) { return wide == nullptr ? std::string() : narrow(wide); }

// "proxy lookup: <what> (error <the system's error code>)".
Error lookupFault(const std::string& what, DWORD code) {
    return Error{"proxy lookup: " + what + " (error " + std::to_string(code) + ")"};
}

// Takes the strings out of a WINHTTP_PROXY_INFO and frees them.
ProxySetting takeProxyInfo(WINHTTP_PROXY_INFO& info) {
    // Both strings are copied before GlobalFree runs, because WinHTTP hands their ownership to the
    // caller. The pointers in info dangle afterwards, so a WINHTTP_PROXY_INFO may be passed here
    // only once.
    ProxySetting setting;
    setting.proxyList = narrowOrEmpty(info.lpszProxy);
    setting.bypassList = narrowOrEmpty(info.lpszProxyBypass);
    if (info.lpszProxy != nullptr) GlobalFree(info.lpszProxy);
    if (info.lpszProxyBypass != nullptr) GlobalFree(info.lpszProxyBypass);
    return setting;
}

// Replaces the three sources that the base class answers with nullopt and inherits the
// environment. Each override returns a filled optional on success, even if its strings are empty,
// and a lookupFault when the WinHTTP call fails.
class WindowsProxyPlatform final : public EnvironmentProxyPlatform {
public:
    Result<std::optional<UserProxySettings>> userSettings() override {
        // Zeroed so that strings WinHTTP does not set stay null, which the copies and the frees
        // below rely on.
        WINHTTP_CURRENT_USER_IE_PROXY_CONFIG config{};
        if (!WinHttpGetIEProxyConfigForCurrentUser(&config))
            return lookupFault("user proxy settings not readable", GetLastError());
        UserProxySettings settings;
        // A BOOL counts as true for any nonzero value, so it is compared with FALSE rather than
        // TRUE.
        settings.autoDetect = config.fAutoDetect != FALSE;
        settings.autoConfigUrl = narrowOrEmpty(config.lpszAutoConfigUrl);
        settings.manual.proxyList = narrowOrEmpty(config.lpszProxy);
        settings.manual.bypassList = narrowOrEmpty(config.lpszProxyBypass);
        // The settings hold their own narrow copies by now, so the system's strings can be
        // released.
        if (config.lpszAutoConfigUrl != nullptr) GlobalFree(config.lpszAutoConfigUrl);
        if (config.lpszProxy != nullptr) GlobalFree(config.lpszProxy);
        if (config.lpszProxyBypass != nullptr) GlobalFree(config.lpszProxyBypass);
        return std::optional<UserProxySettings>(std::move(settings));
    }

    Result<std::optional<ProxySetting>> autoProxy(std::string_view targetUrl,
                                                  std::string_view scriptUrl) override {
        // The session itself uses no proxy, since discovery and the script download happen while
        // the proxy is still being looked up.
        HINTERNET session = WinHttpOpen(L"skinprofit", WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME,
                                        WINHTTP_NO_PROXY_BYPASS, 0);
        if (session == nullptr) return lookupFault("WinHttpOpen failed", GetLastError());
        // Discovery and script download: 5 s to resolve, 5 s to connect, 20 s to send and to receive.
        WinHttpSetTimeouts(session, 5000, 5000, 20000, 20000);

        // options keeps only a pointer to this text, so the string has to live until
        // WinHttpGetProxyForUrl has returned.
        std::wstring script = widen(scriptUrl);
        WINHTTP_AUTOPROXY_OPTIONS options{};
        // Exactly one method is requested per call: an empty scriptUrl asks for discovery over
        // DHCP and DNS, anything else for that script alone.
        if (scriptUrl.empty()) {
            options.dwFlags = WINHTTP_AUTOPROXY_AUTO_DETECT;
            options.dwAutoDetectFlags = WINHTTP_AUTO_DETECT_TYPE_DHCP | WINHTTP_AUTO_DETECT_TYPE_DNS_A;
        } else {
            options.dwFlags = WINHTTP_AUTOPROXY_CONFIG_URL;
            options.lpszAutoConfigUrl = script.c_str();
        }
        options.fAutoLogonIfChallenged = TRUE;

        std::wstring target = widen(targetUrl);
        WINHTTP_PROXY_INFO info{};
        Result<std::optional<ProxySetting>> result = std::optional<ProxySetting>();
        // Success can also mean a direct connection. The proxy pointer is then null and the
        // setting comes back with an empty proxyList.
        if (WinHttpGetProxyForUrl(session, target.c_str(), &options, &info)) {
            result = std::optional<ProxySetting>(takeProxyInfo(info));
        } else {
            // GetLastError is read before WinHttpCloseHandle, which could replace the code.
            result = lookupFault(std::string(scriptUrl.empty() ? "auto-detection" : "configuration script") +
                                     " found no proxy",
                                 GetLastError());
        }
        WinHttpCloseHandle(session);
        return result;
    }

    Result<std::optional<ProxySetting>> machineDefault() override {
        WINHTTP_PROXY_INFO info{};
        if (!WinHttpGetDefaultProxyConfiguration(&info))
            return lookupFault("default proxy configuration not readable", GetLastError());
        return std::optional<ProxySetting>(takeProxyInfo(info));
    }
};

}  // namespace

ProxyPlatform& systemProxyPlatform() {
    // Built on the first call and kept until the process ends, so the returned reference stays
    // valid for callers.
    static WindowsProxyPlatform platform;
    return platform;
}

}  // namespace skinprofit
