/*
 * Runs the system proxy lookup from its smallest parts up to the step that applies it. Address
 * reading, loopback names, bypass patterns and single proxy settings are checked first, each
 * against a table of inputs and expected answers. The whole lookup then runs over FakePlatform,
 * which supplies scripted sources and logs the order in which they are asked, so the tests can
 * tell where a search stopped as well as what it found. The last tests cover the platform's real
 * sources, the choice between the httpProxy setting and the system's proxy, and the console line
 * setProxy prints.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <optional>
#include <set>
#include <vector>

#include "platform/net/proxy_lookup.h"
#include "platform/net/url_parts.h"
#include "platform/system/console.h"
#include "settings.h"
#include "steam.h"
#include "test_support.h"

namespace skinprofit {
namespace {

// Outer blanks, a scheme, user info and a trailing slash are dropped before host and port are
// split, and an IPv6 host loses its brackets. A missing, empty or zero port becomes 8443, whatever
// the scheme. A port that is negative, not a number or above 65535 gives BadPort, and a number as
// long as 99999999999 must not wrap into range. A missing host, a blank inside it, a non-ASCII
// name or broken brackets give Unreadable.
TEST(ProxyLookup, ReadsAddresses) {
    struct Case {
        const char* text;
        AddressKind kind;
        // Both failing kinds must come back with an empty host and port 0, since the address is
        // compared in each row, not just in the readable ones.
        const char* host;
        int port;
    } cases[] = {
        {"127.0.0.1:7890", AddressKind::Address, "127.0.0.1", 7890},
        {"http://127.0.0.1:7890/", AddressKind::Address, "127.0.0.1", 7890},
        {"  socks5://proxy.lan:1080  ", AddressKind::Address, "proxy.lan", 1080},
        {"user:pw@proxy.lan:3128", AddressKind::Address, "proxy.lan", 3128},
        {"proxy.lan", AddressKind::Address, "proxy.lan", 8443},
        {"proxy.lan:", AddressKind::Address, "proxy.lan", 8443},
        {"proxy.lan:0", AddressKind::Address, "proxy.lan", 8443},
        {"proxy.lan:65535", AddressKind::Address, "proxy.lan", 65535},
        {"[::1]:8080", AddressKind::Address, "::1", 8080},
        {"[::1]", AddressKind::Address, "::1", 8443},
        {"proxy.lan:65536", AddressKind::BadPort, "", 0},
        {"proxy.lan:-1", AddressKind::BadPort, "", 0},
        {"proxy.lan:http", AddressKind::BadPort, "", 0},
        {"proxy.lan:99999999999", AddressKind::BadPort, "", 0},
        {"", AddressKind::Unreadable, "", 0},
        {"http://", AddressKind::Unreadable, "", 0},
        {":8080", AddressKind::Unreadable, "", 0},
        {"bad host:80", AddressKind::Unreadable, "", 0},
        {"[::1", AddressKind::Unreadable, "", 0},
        {"[::1]x", AddressKind::Unreadable, "", 0},
        {"\xe4\xbb\xa3\xe7\x90\x86:80", AddressKind::Unreadable, "", 0},
    };
    for (const auto& c : cases) {
        ReadAddress read = readProxyAddress(c.text);
        EXPECT_EQ(read.kind, c.kind) << c.text;
        EXPECT_EQ(read.address, (ProxyAddress{c.host, c.port})) << c.text;
    }
}

// The one loopback test: the environment proxy never serves these hosts, and "<local>" matches them.
TEST(LoopbackHost, NamesUnderLocalhostAndLoopbackAddresses) {
    // Case, surrounding blanks and one trailing dot do not matter. A subdomain of localhost
    // counts, but ".localhost" has no label before the dot and does not. An IPv4 address needs its
    // four parts and a first part of 127, so "127.0.0" is refused. IPv6 loopback is accepted in
    // short, long or bracketed form, while the IPv4-mapped form is not.
    struct Case {
        const char* host;
        bool loopback;
    } cases[] = {
        {"localhost", true},
        {"LocalHost", true},
        {" localhost\t", true},
        {"localhost.", true},
        {"steam.localhost", true},
        {"buff.163.LOCALHOST", true},
        {"127.0.0.1", true},
        {"127.8.9.10", true},
        {"127.255.255.255", true},
        {"::1", true},
        {"[::1]", true},
        {"0:0:0:0:0:0:0:1", true},
        {".localhost", false},
        {"localhost.example", false},
        {"notlocalhost", false},
        {"my-localhost", false},
        {"126.0.0.1", false},
        {"128.0.0.1", false},
        {"127.0.0", false},
        {"::2", false},
        {"::ffff:127.0.0.1", false},
        {"[::1", false},
        {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(isLoopbackHost(c.host), c.loopback) << c.host;
}

TEST(ProxyLookup, MatchesBypassLists) {
    struct Case {
        const char* patterns;
        // The separator belongs to the source: environment lists use commas and proxy settings use
        // semicolons. With the wrong one, "a.com,steamcommunity.com" is a single pattern that
        // matches neither host.
        char separator;
        const char* host;
        bool matches;
    } cases[] = {
        {"<local>", ';', "localhost", true},
        {"<local>", ';', "LocalHost", true},
        {"<local>", ';', "127.0.0.1", true},
        {"<local>", ';', "127.8.9.10", true},
        {"<local>", ';', "::1", true},
        {"<local>", ';', "buff.163.localhost", true},  // the client's own loopback names
        {"<local>", ';', "localhost.", true},
        {"<local>", ';', "0:0:0:0:0:0:0:1", true},
        {"<local>", ';', "intranet", false},
        {"<local>", ';', "localhost.example", false},
        {"<local>", ';', "steamcommunity.com", false},
        {"steamcommunity.com", ';', "steamcommunity.com", true},
        {"steamcommunity.com", ';', "api.steamcommunity.com", true},   // "*." retry
        {".steamcommunity.com", ';', "api.steamcommunity.com", true},  // leading dot dropped on retry
        {".steamcommunity.com", ';', "steamcommunity.com", false},
        {"community.com", ';', "steamcommunity.com", false},
        {"*community.com", ';', "steamcommunity.com", true},
        {"*.steamcommunity.com", ';', "steamcommunity.com", false},  // no retry for "*" patterns
        {"steam*.com", ';', "steamcommunity.com", true},
        {"steam?ommunity.com", ';', "steamcommunity.com", true},
        {"[rs]teamcommunity.com", ';', "steamcommunity.com", true},
        {"[!s]teamcommunity.com", ';', "steamcommunity.com", false},
        {"[^a-r]teamcommunity.com", ';', "steamcommunity.com", true},
        {"[a-r]teamcommunity.com", ';', "steamcommunity.com", false},
        {"STEAMcommunity.COM", ';', "steamcommunity.com", true},
        {"10.*", ';', "10.1.2.3", true},
        {"10.*", ';', "110.1.2.3", false},
        {"foo;  ; bar ; steamcommunity.com ", ';', "steamcommunity.com", true},
        {";;", ';', "steamcommunity.com", false},
        {"", ';', "steamcommunity.com", false},
        {"a.com,steamcommunity.com", ',', "steamcommunity.com", true},
        {"a.com,steamcommunity.com", ';', "steamcommunity.com", false},
        {"*", ',', "anything", true},
        {"[unclosed", ';', "[unclosed", true},
        {"a\\*b", ';', "a*b", true},
        {"a\\*b", ';', "axb", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(bypassMatches(c.patterns, c.separator, c.host), c.matches) << c.patterns << " / " << c.host;
    }
}

// UseProxy and NoProxy both end a lookup, while AskNext passes it to the following source. An
// entry without a name serves any protocol, a named one just its own, and the last usable entry
// wins: "a:1;http=b:2;c:3" gives c:3 for http. An entry for https alone leaves nothing for http,
// hence AskNext.
TEST(ProxyLookup, JudgesProxyLists) {
    struct Case {
        const char* list;
        // The bypass list counts even when the proxy list is empty: "*.com" with no proxy at all
        // still gives NoProxy, not AskNext.
        const char* bypass;
        ProxyVerdict verdict;
        const char* host;
        int port;
    } cases[] = {
        {"127.0.0.1:7890", "", ProxyVerdict::UseProxy, "127.0.0.1", 7890},
        {"  a:1  ", "", ProxyVerdict::UseProxy, "a", 1},
        {"http=a:1;https=b:2", "", ProxyVerdict::UseProxy, "a", 1},
        {"https=b:2;http=a:1", "", ProxyVerdict::UseProxy, "a", 1},
        {"https=b:2", "", ProxyVerdict::AskNext, "", 0},
        {"HTTP=a:1", "", ProxyVerdict::AskNext, "", 0},  // names are case-sensitive
        {" http =a:1", "", ProxyVerdict::UseProxy, "a", 1},
        {"a:1;b:2", "", ProxyVerdict::UseProxy, "b", 2},
        {"a:1;http=b:2;c:3", "", ProxyVerdict::UseProxy, "c", 3},
        {"a", "", ProxyVerdict::UseProxy, "a", 8443},
        {"a:1;", "", ProxyVerdict::UseProxy, "a", 1},
        {"a:1;bad host:2", "", ProxyVerdict::UseProxy, "a", 1},  // unreadable: left out
        {"a:1;b:70000", "", ProxyVerdict::NoProxy, "", 0},       // bad port last: an empty place
        {"b:70000;a:1", "", ProxyVerdict::UseProxy, "a", 1},
        {"", "", ProxyVerdict::AskNext, "", 0},
        {";;", "", ProxyVerdict::AskNext, "", 0},
        {"bad host", "", ProxyVerdict::AskNext, "", 0},
        {"a:1", "steamcommunity.com", ProxyVerdict::NoProxy, "", 0},
        {"", "*.com", ProxyVerdict::NoProxy, "", 0},
        {"a:1", "<local>", ProxyVerdict::UseProxy, "a", 1},
    };
    for (const auto& c : cases) {
        SourceAnswer answer = judgeProxySetting({c.list, c.bypass}, "http", "steamcommunity.com");
        EXPECT_EQ(answer.verdict, c.verdict) << c.list << " / " << c.bypass;
        // Without a proxy the address has no meaning, so the empty host and port 0 in those rows
        // are fillers that are not compared.
        if (c.verdict == ProxyVerdict::UseProxy) {
            EXPECT_EQ(answer.address, (ProxyAddress{c.host, c.port})) << c.list;
        }
    }
}

// Scripted sources; records which were asked. A source named in `failing` cannot be read.
class FakePlatform final : public ProxyPlatform {
public:
    // Variables by exact name. The map is case-sensitive, so HTTP_PROXY and http_proxy are two
    // variables here.
    std::map<std::string, std::string> env;
    std::optional<UserProxySettings> user;
    // The two answers of autoProxy, without and with a script, and the answer of machineDefault.
    // Each is nullopt until a test sets it, which means the source has nothing to say.
    std::optional<ProxySetting> detected, scripted, machine;
    // Holds the names "user", "detect", "script" and "machine", the same words that go into the
    // log and the error text.
    std::set<std::string> failing;
    // Each source adds its name and a semicolon when called, so "user;detect;" means detection was
    // reached and the script was not.
    std::string asked;

    // An unset name gives nullopt, a variable set to nothing gives an empty string. Reads are not
    // logged, so a lookup settled by the environment leaves `asked` empty.
    std::optional<std::string> environment(const char* name) override {
        auto it = env.find(name);
        if (it == env.end()) return std::nullopt;
        return it->second;
    }
    Result<std::optional<UserProxySettings>> userSettings() override {
        // Logged before the failure check, so a source that cannot be read still counts as asked.
        asked += "user;";
        if (failing.contains("user")) return fault("user");
        return user;
    }
    // One call serves two sources: an empty script address asks for automatic detection, any other
    // for the configuration script. The target URL and the script's address do not affect the
    // answer.
    Result<std::optional<ProxySetting>> autoProxy(std::string_view, std::string_view script) override {
        const std::string source = script.empty() ? "detect" : "script";
        asked += source + ";";
        if (failing.contains(source)) return fault(source);
        return script.empty() ? detected : scripted;
    }
    Result<std::optional<ProxySetting>> machineDefault() override {
        asked += "machine;";
        if (failing.contains("machine")) return fault("machine");
        return machine;
    }

private:
    static Error fault(const std::string& source) {
        return Error{"proxy lookup: " + source + " not readable"};
    }
};

TEST(ProxyLookup, EnvironmentSource) {
    struct Case {
        std::map<std::string, std::string> env;
        std::optional<ProxyAddress> found;
    } cases[] = {
        {{{"HTTP_PROXY", "http://10.0.0.1:3128"}}, ProxyAddress{"10.0.0.1", 3128}},
        {{{"http_proxy", " 10.0.0.2:3128 "}}, ProxyAddress{"10.0.0.2", 3128}},
        {{{"HTTP_PROXY", "10.0.0.1:1"}, {"http_proxy", "10.0.0.2:2"}}, ProxyAddress{"10.0.0.1", 1}},
        {{{"HTTP_PROXY", "  "}, {"http_proxy", "10.0.0.2:2"}}, ProxyAddress{"10.0.0.2", 2}},
        {{{"HTTP_PROXY", "10.0.0.1:99999"}, {"http_proxy", "10.0.0.2:2"}}, ProxyAddress{"10.0.0.2", 2}},
        {{{"HTTP_PROXY", "bad host"}}, std::nullopt},
        {{{"HTTPS_PROXY", "10.0.0.3:3"}}, std::nullopt},  // another protocol's variable
        {{{"HTTP_PROXY", "10.0.0.1:1"}, {"NO_PROXY", "example.org,steamcommunity.com"}}, std::nullopt},
        {{{"HTTP_PROXY", "10.0.0.1:1"}, {"no_proxy", ".steamcommunity.com"}}, ProxyAddress{"10.0.0.1", 1}},
        {{{"HTTP_PROXY", "10.0.0.1:1"}, {"no_proxy", "*"}}, std::nullopt},
        // A non-empty NO_PROXY is the list; no_proxy is then not read.
        {{{"HTTP_PROXY", "10.0.0.1:1"}, {"NO_PROXY", "example.org"}, {"no_proxy", "*"}},
         ProxyAddress{"10.0.0.1", 1}},
        {{{"HTTP_PROXY", "10.0.0.1:1"}, {"NO_PROXY", ""}, {"no_proxy", "*"}}, std::nullopt},
        {{}, std::nullopt},
    };
    for (const auto& c : cases) {
        // A fresh platform for each row has no other source filled in, so an address that is found
        // can only come from the row's variables.
        FakePlatform platform;
        platform.env = c.env;
        // The label shows the first variable of the row. The row without variables is tested for
        // first, because begin() of an empty map must not be dereferenced.
        EXPECT_EQ(lookupSystemProxy("http", "https://steamcommunity.com", platform).address, c.found)
            << (c.env.empty() ? "" : c.env.begin()->first + "=" + c.env.begin()->second);
    }
}

// The order is environment, the user's settings, detection, script, the manual proxy, then the
// machine default. The first source that names a proxy or bypasses the host ends the search.
TEST(ProxyLookup, SourcesInOrder) {
    UserProxySettings manualOnly;
    manualOnly.manual = {"127.0.0.1:7890", ""};
    // Detection, script and manual proxy are all switched on, so the order among them shows. With
    // manualOnly, neither detection nor the script may be asked.
    UserProxySettings everything;
    everything.autoDetect = true;
    everything.autoConfigUrl = "http://wpad.lan/proxy.pac";
    everything.manual = {"m:3", ""};

    struct Case {
        const char* what;
        std::map<std::string, std::string> env;
        std::optional<UserProxySettings> user;
        std::optional<ProxySetting> detected, scripted, machine;
        std::optional<ProxyAddress> found;
        // The exact log expected. It proves that later sources were left alone: in "bypass ends
        // the lookup" the script and the machine both have a proxy ready, yet the log stops at
        // "user;detect;".
        const char* asked;
    } cases[] = {
        {"manual", {}, manualOnly, {}, {}, {}, ProxyAddress{"127.0.0.1", 7890}, "user;"},
        {"environment first", {{"HTTP_PROXY", "e:1"}}, manualOnly, {}, {}, {}, ProxyAddress{"e", 1}, ""},
        {"detection wins",
         {},
         everything,
         ProxySetting{"d:1", ""},
         ProxySetting{"s:2", ""},
         {},
         ProxyAddress{"d", 1},
         "user;detect;"},
        {"script next",
         {},
         everything,
         std::nullopt,
         ProxySetting{"s:2", ""},
         {},
         ProxyAddress{"s", 2},
         "user;detect;script;"},
        {"direct script asks on",
         {},
         everything,
         ProxySetting{"", ""},
         ProxySetting{"", ""},
         {},
         ProxyAddress{"m", 3},
         "user;detect;script;"},
        {"bypass ends the lookup",
         {},
         everything,
         ProxySetting{"d:1", "*.com"},
         ProxySetting{"s:2", ""},
         ProxySetting{"x:9", ""},
         std::nullopt,
         "user;detect;"},
        {"https entry alone asks on",
         {},
         UserProxySettings{false, "", {"https=b:2", ""}},
         {},
         {},
         ProxySetting{"x:9", ""},
         ProxyAddress{"x", 9},
         "user;machine;"},
        {"unreadable settings skip to machine",
         {},
         std::nullopt,
         {},
         {},
         ProxySetting{"x:9", ""},
         ProxyAddress{"x", 9},
         "user;machine;"},
        {"manual bypass",
         {},
         UserProxySettings{false, "", {"m:3", "steamcommunity.com"}},
         {},
         {},
         ProxySetting{"x:9", ""},
         std::nullopt,
         "user;"},
        {"bad port last",
         {},
         UserProxySettings{false, "", {"m:3;n:65536", ""}},
         {},
         {},
         ProxySetting{"x:9", ""},
         std::nullopt,
         "user;"},
        {"nothing anywhere", {}, std::nullopt, {}, {}, std::nullopt, std::nullopt, "user;machine;"},
    };
    for (const auto& c : cases) {
        // A new platform per row, since `asked` only grows and would carry over the previous row's
        // calls.
        FakePlatform platform;
        platform.env = c.env;
        platform.user = c.user;
        platform.detected = c.detected;
        platform.scripted = c.scripted;
        platform.machine = c.machine;
        SystemProxy found = lookupSystemProxy("http", "https://steamcommunity.com/", platform);
        EXPECT_EQ(found.address, c.found) << c.what;
        // No source is set to fail here, so one that merely has no answer must not be reported as
        // a fault.
        EXPECT_TRUE(found.faults.empty()) << c.what;
        EXPECT_EQ(platform.asked, c.asked) << c.what;
    }
}

// A source that cannot be read has no answer: the lookup asks on, and hands back the source's
// error, in the order asked, for the caller to write (the lookup prints nothing).
TEST(ProxyLookup, UnreadableSourcesAskOnAndComeBackAsFaults) {
    // The settings that would switch on detection, script and manual proxy. When "user" fails they
    // are never delivered, so the lookup goes straight to the machine default.
    UserProxySettings everything;
    everything.autoDetect = true;
    everything.autoConfigUrl = "http://wpad.lan/proxy.pac";
    everything.manual = {"m:3", ""};
    struct Case {
        const char* what;
        // In the second row the manual proxy m:3 answers before the machine is reached. In the
        // last row failing "user" and "machine" is enough to leave nothing, because the sources
        // between them depend on the user's settings.
        std::set<std::string> failing;
        std::optional<ProxyAddress> found;
        std::vector<std::string> faults;
    } cases[] = {
        {"user settings", {"user"}, ProxyAddress{"x", 9}, {"proxy lookup: user not readable"}},
        {"detection and script",
         {"detect", "script"},
         ProxyAddress{"m", 3},
         {"proxy lookup: detect not readable", "proxy lookup: script not readable"}},
        {"everything",
         {"user", "machine"},
         std::nullopt,
         {"proxy lookup: user not readable", "proxy lookup: machine not readable"}},
    };
    for (const Case& c : cases) {
        FakePlatform platform;
        platform.user = everything;
        platform.machine = ProxySetting{"x:9", ""};
        platform.failing = c.failing;
        ::testing::internal::CaptureStderr();
        SystemProxy found = lookupSystemProxy("http", "https://steamcommunity.com/", platform);
        // Taking the text also ends the capture. GoogleTest allows one stderr capture at a time,
        // so each round has to close its own before the next begins.
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), "") << c.what;
        EXPECT_EQ(found.address, c.found) << c.what;
        EXPECT_EQ(found.faults, c.faults) << c.what;
    }
}

// Uses the real platform instead of the scripted one. These sources must succeed with an empty
// answer, which sends the lookup on without leaving a fault.
TEST(ProxyLookup, LinuxSourcesReportNothing) {
    ProxyPlatform& platform = systemProxyPlatform();
    Result<std::optional<UserProxySettings>> user = platform.userSettings();
    Result<std::optional<ProxySetting>> detected = platform.autoProxy("https://steamcommunity.com", "");
    Result<std::optional<ProxySetting>> machine = platform.machineDefault();
    // The outer Result says whether the source could be read, the optional inside whether it had
    // anything. The first must hold before the second may be looked at.
    ASSERT_TRUE(user && detected && machine);
    EXPECT_FALSE(user->has_value());
    EXPECT_FALSE(detected->has_value());
    EXPECT_FALSE(machine->has_value());
}

// The choice itself, from the setting and what the system lookup found.
TEST(SteamProxy, ChoiceFromTheSettingAndTheSystemProxy) {
    const std::optional<ProxyAddress> none;
    const ProxyAddress lan{"10.9.9.9", 3128};
    struct Case {
        std::int64_t httpProxy;
        std::optional<ProxyAddress> found;
        SteamProxyChoice choice;
    } cases[] = {
        {7890, none, {"http://127.0.0.1:7890", ""}},
        {7890, lan, {"http://127.0.0.1:7890", ""}},  // a port wins over whatever the system has
        {1, none, {"http://127.0.0.1:1", ""}},
        {70000, none, {"http://127.0.0.1:70000", ""}},
        {0, lan, {"", ""}},
        {-2, lan, {"", ""}},
        {-1, none, {"", ""}},
        {-1, lan, {"http://10.9.9.9:3128", "当前系统代理配置，代理地址:10.9.9.9 端口号:3128\n"}},
        {-1,
         ProxyAddress{"proxy.lan", 8443},
         {"http://proxy.lan:8443", "当前系统代理配置，代理地址:proxy.lan 端口号:8443\n"}},
        {-1,
         ProxyAddress{"::1", 7890},
         {"http://[::1]:7890", "当前系统代理配置，代理地址:::1 端口号:7890\n"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.httpProxy << " " << (c.found ? c.found->host : "(none)"));
        const SteamProxyChoice choice = chooseSteamProxy(c.httpProxy, c.found);
        EXPECT_EQ(choice.url, c.choice.url);
        EXPECT_EQ(choice.console, c.choice.console);
    }
}

// The step with the environment source of this process: the system is asked only for -1.
TEST(SetProxy, LooksTheSystemProxyUpOnlyWhenAskedAndSaysWhatItFound) {
    struct Case {
        std::int64_t httpProxy;
        // The rows other than -1 have a proxy in the environment too, so their silence shows that
        // the setting decided and not the lack of a proxy.
        const char* environmentProxy;  // HTTP_PROXY, or nullptr
        const char* printed;
    } cases[] = {
        {7890, "10.9.9.9:1", ""},
        {0, "10.9.9.9:1", ""},
        {-2, "10.9.9.9:1", ""},
        {-1, nullptr, ""},
        {-1, "http://10.9.9.9:3128", "当前系统代理配置，代理地址:10.9.9.9 端口号:3128\n"},
        {-1, "socks5://proxy.lan", "当前系统代理配置，代理地址:proxy.lan 端口号:8443\n"},
    };
    // The other variables the lookup reads are cleared for the whole test. A http_proxy of the
    // machine running it could answer the row without a proxy, and a bypass list could hide the
    // expected one.
    testing::ScopedEnvironment lower("http_proxy", nullptr), noProxy("NO_PROXY", nullptr),
        lowerNoProxy("no_proxy", nullptr);
    for (const auto& c : cases) {
        testing::ScopedEnvironment variable("HTTP_PROXY", c.environmentProxy);
        // setProxy takes no arguments and reads these two globals, so they have to be set before
        // the call.
        httpProxy = c.httpProxy;
        proxyProbeURL = "https://steamcommunity.com";
        testing::ConsoleCapture console;
        setProxy();
        EXPECT_EQ(console.text(), c.printed) << c.httpProxy;
    }
}

}  // namespace
}  // namespace skinprofit
