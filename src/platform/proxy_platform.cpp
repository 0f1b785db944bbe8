// The sources of the system proxy lookup on this machine: the process environment everywhere,
// and on Windows the WinHTTP view of the user's Internet settings and of the machine default.
#include <cstdio>
#include <cstdlib>

#include "platform/proxy_lookup.h"

#ifdef _WIN32
#include <windows.h>
#include <winhttp.h>
#ifdef _MSC_VER
#pragma comment(lib, "winhttp.lib")
#endif
#endif

namespace skinprofit {

namespace {

// The environment answers everywhere; the other sources only where the platform has them.
class EnvironmentProxyPlatform : public ProxyPlatform {
public:
    std::optional<std::string> environment(const char* name) override {
        const char* value = std::getenv(name);
        // An unset variable gives nullopt, while one set to nothing gives an empty string, so the
        // caller can tell the two apart. The copy keeps the result valid if the environment
        // changes later.
        if (value == nullptr) return std::nullopt;
        return std::string(value);
    }
    std::optional<UserProxySettings> userSettings() override { return std::nullopt; }
    std::optional<ProxySetting> autoProxy(std::string_view, std::string_view) override {
        return std::nullopt;
    }
    std::optional<ProxySetting> machineDefault() override { return std::nullopt; }
};

#ifdef _WIN32

// Converts a terminated UTF-16 string to UTF-8 in two calls, the first only to measure. The length
// -1 makes both calls count the terminator: L"ab" measures 3, the buffer gets 3 bytes, and the
// final resize to 2 drops the zero. Null and empty input both give an empty string, so callers may
// pass WinHTTP fields that were left unset.
std::string narrow(const wchar_t* wide) {
    if (wide == nullptr || *wide == L'\0') return {};
    int size = WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
    if (size <= 1) return {};
    std::string out(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide, -1, out.data(), size, nullptr, nullptr);
    out.resize(static_cast<std::size_t>(size - 1));
    return out;
}

// Takes an explicit length because a view need not be terminated, so here the measured size holds
// no terminator and nothing is trimmed; the wstring supplies its own for c_str(). Empty text
// returns early, since the system call rejects a length of zero.
std::wstring widen(std::string_view text) {
    if (text.empty()) return {};
    int size = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring out(static_cast<std::size_t>(size), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size);
    return out;
}

// Takes the strings out of a WINHTTP_PROXY_INFO and frees them.
ProxySetting takeProxyInfo(WINHTTP_PROXY_INFO& info) {
    ProxySetting setting;
    // Both strings are copied before they are freed below. A null proxy, as for a direct
    // connection, becomes an empty list.
    setting.proxyList = narrow(info.lpszProxy);
    setting.bypassList = narrow(info.lpszProxyBypass);
    if (info.lpszProxy != nullptr) GlobalFree(info.lpszProxy);
    if (info.lpszProxyBypass != nullptr) GlobalFree(info.lpszProxyBypass);
    return setting;
}

// Replaces the three answers that the base class leaves at nullopt and inherits the reading of
// environment variables unchanged.
class WindowsProxyPlatform final : public EnvironmentProxyPlatform {
public:
    std::optional<UserProxySettings> userSettings() override {
        WINHTTP_CURRENT_USER_IE_PROXY_CONFIG config{};
        if (!WinHttpGetIEProxyConfigForCurrentUser(&config)) {
            std::fprintf(stderr, "proxy lookup: user proxy settings not readable (error %lu)\n",
                         GetLastError());
            return std::nullopt;
        }
        UserProxySettings settings;
        // Nothing is chosen here: detection, script address and manual proxy are all reported as
        // found, and empty strings mean not configured. That differs from nullopt, which means the
        // settings could not be read.
        settings.autoDetect = config.fAutoDetect != FALSE;
        settings.autoConfigUrl = narrow(config.lpszAutoConfigUrl);
        settings.manual.proxyList = narrow(config.lpszProxy);
        settings.manual.bypassList = narrow(config.lpszProxyBypass);
        // WinHTTP allocates these strings and leaves freeing them to the caller, so this must
        // follow the copies above.
        if (config.lpszAutoConfigUrl != nullptr) GlobalFree(config.lpszAutoConfigUrl);
        if (config.lpszProxy != nullptr) GlobalFree(config.lpszProxy);
        if (config.lpszProxyBypass != nullptr) GlobalFree(config.lpszProxyBypass);
        return settings;
    }

    // Asks WinHTTP which proxy serves `targetUrl`. An empty `scriptUrl` selects discovery through
    // DHCP and DNS; otherwise the script at that address is used. An answer of "direct" is a
    // setting with an empty list, while nullopt means that the lookup failed.
    std::optional<ProxySetting> autoProxy(std::string_view targetUrl, std::string_view scriptUrl) override {
        HINTERNET session = WinHttpOpen(L"skinprofit", WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME,
                                        WINHTTP_NO_PROXY_BYPASS, 0);
        if (session == nullptr) {
            std::fprintf(stderr, "proxy lookup: WinHttpOpen failed (error %lu)\n", GetLastError());
            return std::nullopt;
        }
        // Discovery and script download: 5 s to resolve, 5 s to connect, 20 s to send and to receive.
        WinHttpSetTimeouts(session, 5000, 5000, 20000, 20000);

        // Must outlive the WinHttpGetProxyForUrl call, because the options keep only a pointer
        // into it.
        std::wstring script = widen(scriptUrl);
        WINHTTP_AUTOPROXY_OPTIONS options{};
        if (scriptUrl.empty()) {
            options.dwFlags = WINHTTP_AUTOPROXY_AUTO_DETECT;
            options.dwAutoDetectFlags = WINHTTP_AUTO_DETECT_TYPE_DHCP | WINHTTP_AUTO_DETECT_TYPE_DNS_A;
        } else {
            options.dwFlags = WINHTTP_AUTOPROXY_CONFIG_URL;
            options.lpszAutoConfigUrl = script.c_str();
        }
        // Lets WinHTTP answer with the user's own logon when the server holding the script demands
        // authentication.
        options.fAutoLogonIfChallenged = TRUE;

        std::wstring target = widen(targetUrl);
        WINHTTP_PROXY_INFO info{};
        std::optional<ProxySetting> result;
        if (WinHttpGetProxyForUrl(session, target.c_str(), &options, &info)) {
            result = takeProxyInfo(info);
        } else {
            std::fprintf(stderr, "proxy lookup: %s found no proxy (error %lu)\n",
                         scriptUrl.empty() ? "auto-detection" : "configuration script", GetLastError());
        }
        // Closed only after the failure branch has read GetLastError(), which this call could
        // overwrite.
        WinHttpCloseHandle(session);
        return result;
    }

    std::optional<ProxySetting> machineDefault() override {
        WINHTTP_PROXY_INFO info{};
        if (!WinHttpGetDefaultProxyConfiguration(&info)) {
            std::fprintf(stderr, "proxy lookup: default proxy configuration not readable (error %lu)\n",
                         GetLastError());
            return std::nullopt;
        }
        return takeProxyInfo(info);
    }
};

using SystemPlatform = WindowsProxyPlatform;

#else

using SystemPlatform = EnvironmentProxyPlatform;

#endif

}  // namespace

// Built on the first call and kept until the program ends, so the reference may be held; later
// calls return the same object.
ProxyPlatform& systemProxyPlatform() {
    static SystemPlatform platform;
    return platform;
}

}  // namespace skinprofit
