// The Windows sources of the system proxy lookup (proxy_platform_windows.cpp): the environment, in
// which both spellings of a name are one variable, and WinHTTP's reading of the user's Internet
// settings and of the machine default, which are set here in the registry as the Internet options
// and `netsh winhttp set proxy` store them (and put back afterwards).
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

#include "platform/net/proxy_lookup.h"
#include "test_support.h"

namespace skinprofit {
namespace {

using testing::ScopedEnvironment;

// The same path is used under both roots: HKEY_CURRENT_USER for the user's settings and
// HKEY_LOCAL_MACHINE for the WinHTTP default.
const wchar_t* const kConnections =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings\\Connections";

// The stored form: a header (a format number, a counter, the flags), then each text after its length.
std::string settingsBlob(std::uint32_t format, std::uint32_t flags,
                         std::initializer_list<std::string> texts) {
    std::string blob;
    // Appends four bytes, lowest first, whatever the byte order of the machine: 0x46 becomes 46 00
    // 00 00.
    auto number = [&blob](std::uint32_t n) {
        for (int i = 0; i < 4; ++i) blob.push_back(static_cast<char>((n >> (8 * i)) & 0xFF));
    };
    number(format);
    number(0);
    number(flags);
    for (const std::string& text : texts) {
        number(static_cast<std::uint32_t>(text.size()));
        blob += text;
    }
    blob.append(32, '\0');
    return blob;
}

// Single bits to be combined: direct with a manual proxy is 3, direct with a script is 5.
constexpr std::uint32_t kDirect = 1, kManualProxy = 2, kScript = 4;

// Sets one binary registry value for the test's lifetime, then puts back what was there.
class RegistryValue {
public:
    // The old value must be read before the new one is written, or there would be nothing to put
    // back. Errors do not throw: the test has to check status() before relying on the setting.
    RegistryValue(HKEY root, const wchar_t* key, const wchar_t* name, const std::string& data) : name_(name) {
        status_ = RegCreateKeyExW(root, key, 0, nullptr, 0, KEY_READ | KEY_WRITE, nullptr, &key_, nullptr);
        if (status_ != ERROR_SUCCESS) return;
        DWORD size = 0;
        // Asking without a buffer gives the size alone, and the second call fetches the bytes. If
        // the value does not exist, previous_ stays empty.
        if (RegQueryValueExW(key_, name, nullptr, nullptr, nullptr, &size) == ERROR_SUCCESS) {
            previous_.emplace(size, '\0');
            RegQueryValueExW(key_, name, nullptr, nullptr, reinterpret_cast<BYTE*>(previous_->data()), &size);
        }
        status_ = RegSetValueExW(key_, name, 0, REG_BINARY, reinterpret_cast<const BYTE*>(data.data()),
                                 static_cast<DWORD>(data.size()));
    }
    ~RegistryValue() {
        if (key_ == nullptr) return;
        if (previous_) {
            RegSetValueExW(key_, name_, 0, REG_BINARY, reinterpret_cast<const BYTE*>(previous_->data()),
                           static_cast<DWORD>(previous_->size()));
        } else {
            // There was no value before the test, so it is removed rather than left behind empty.
            RegDeleteValueW(key_, name_);
        }
        RegCloseKey(key_);
    }
    // A copy would restore the value and close the same key handle a second time.
    RegistryValue(const RegistryValue&) = delete;
    RegistryValue& operator=(const RegistryValue&) = delete;

    LSTATUS status() const { return status_; }

private:
    // The pointer is kept, not the text, so the name must outlive the object. The tests pass
    // string literals.
    const wchar_t* name_;
    HKEY key_ = nullptr;
    LSTATUS status_ = ERROR_SUCCESS;
    std::optional<std::string> previous_;
};

TEST(WindowsProxySources, BothSpellingsOfTheEnvironmentNameAreOneVariable) {
    // Cleared before HTTP_PROXY is set. The two names are one variable on Windows, so the other
    // order would wipe the value just written.
    ScopedEnvironment lower("http_proxy", nullptr);
    ScopedEnvironment upper("HTTP_PROXY", "10.9.9.9:3128");
    ProxyPlatform& platform = systemProxyPlatform();
    EXPECT_EQ(platform.environment("http_proxy"), "10.9.9.9:3128");
    EXPECT_EQ(lookupSystemProxy("http", "https://steamcommunity.com", platform).address,
              (ProxyAddress{"10.9.9.9", 3128}));
}

TEST(WindowsProxySources, TheUsersManualProxyAndItsBypassList) {
    // The environment is asked before the user's settings, so a proxy there would hide the one
    // from the registry.
    ScopedEnvironment variable("HTTP_PROXY", nullptr);
    ScopedEnvironment noProxy("NO_PROXY", nullptr);
    RegistryValue settings(
        HKEY_CURRENT_USER, kConnections, L"DefaultConnectionSettings",
        settingsBlob(0x46, kDirect | kManualProxy,
                     {"http=127.0.0.1:7890;https=127.0.0.1:7891", "<local>;*.corp.example", ""}));
    ASSERT_EQ(settings.status(), ERROR_SUCCESS);
    ProxyPlatform& platform = systemProxyPlatform();
    Result<std::optional<UserProxySettings>> user = platform.userSettings();
    ASSERT_TRUE(user) << user.error();
    ASSERT_TRUE(user->has_value());
    EXPECT_EQ((*user)->manual.proxyList, "http=127.0.0.1:7890;https=127.0.0.1:7891");
    EXPECT_EQ((*user)->manual.bypassList, "<local>;*.corp.example");
    EXPECT_EQ((*user)->autoConfigUrl, "");
    // The http entry is picked by name, hence port 7890 and not the 7891 of https.
    EXPECT_EQ(lookupSystemProxy("http", "https://steamcommunity.com", platform).address,
              (ProxyAddress{"127.0.0.1", 7890}));
    // The host matches "*.corp.example", which ends the lookup with no proxy instead of moving on
    // to the machine default.
    EXPECT_EQ(lookupSystemProxy("http", "https://buff.corp.example", platform).address, std::nullopt);
}

TEST(WindowsProxySources, TheUsersConfigurationScript) {
    // The two empty texts hold the places of proxy list and bypass list, so that the address is
    // read as the script's. The test reads the settings without running autoProxy, so nothing has
    // to answer at that address.
    RegistryValue settings(HKEY_CURRENT_USER, kConnections, L"DefaultConnectionSettings",
                           settingsBlob(0x46, kDirect | kScript, {"", "", "http://127.0.0.1:9/proxy.pac"}));
    ASSERT_EQ(settings.status(), ERROR_SUCCESS);
    Result<std::optional<UserProxySettings>> user = systemProxyPlatform().userSettings();
    ASSERT_TRUE(user) << user.error();
    ASSERT_TRUE(user->has_value());
    EXPECT_EQ((*user)->manual.proxyList, "");
    EXPECT_EQ((*user)->autoConfigUrl, "http://127.0.0.1:9/proxy.pac");
}

TEST(WindowsProxySources, TheMachineDefault) {
    RegistryValue settings(HKEY_LOCAL_MACHINE, kConnections, L"WinHttpSettings",
                           settingsBlob(0x18, kManualProxy, {"127.0.0.1:8080", "<local>"}));
    // Just a refused access skips the test. Any other error fails it at the assertion below.
    if (settings.status() == ERROR_ACCESS_DENIED)
        GTEST_SKIP() << "the machine's settings need an administrator";
    ASSERT_EQ(settings.status(), ERROR_SUCCESS);
    Result<std::optional<ProxySetting>> machine = systemProxyPlatform().machineDefault();
    ASSERT_TRUE(machine) << machine.error();
    ASSERT_TRUE(machine->has_value());
    EXPECT_EQ((*machine)->proxyList, "127.0.0.1:8080");
    EXPECT_EQ((*machine)->bypassList, "<local>");
}

}  // namespace
}  // namespace skinprofit
