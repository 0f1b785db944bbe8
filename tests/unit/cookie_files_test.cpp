#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>

#include "buff.h"
#include "cookie_file.h"
#include "platform/console.h"
#include "platform/url_parts.h"
#include "run_state.h"
#include "settings.h"
#include "steam.h"
#include "util.h"

namespace skinprofit {
namespace {

// Runs each import in a fresh temporary working directory with known settings, the console
// captured and both clients holding a marker store.
class CookieFiles : public testing::Test {
protected:
    void SetUp() override {
        previous_ = std::filesystem::current_path();
        char pattern[] = "/tmp/skinprofit-cookies-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        std::filesystem::current_path(dir_);

        resetRunState();
        buffOrigin = "https://buff.163.com";
        buffCookieDomain = ".163.com";
        steamCommunityOrigin = "https://steamcommunity.com";
        steamStoreDomain = "store.steampowered.com";
        buffHeaders.clear();
        installMarker(buffClient, buffOrigin);
        installMarker(steamClient, steamCommunityOrigin);
        console_.clear();
        captureConsole(&console_);
    }

    void TearDown() override {
        captureConsole(nullptr);
        std::filesystem::current_path(previous_);
        std::filesystem::remove_all(dir_);
        buffClient.setCookieStore(std::make_unique<CookieStore>());
        steamClient.setCookieStore(std::make_unique<CookieStore>());
        buffHeaders.clear();
        resetRunState();
    }

    static void installMarker(HttpClient& client, const std::string& origin) {
        auto store = std::make_unique<CookieStore>();
        store->setCookies(origin, {Cookie{"marker", "1", "", "", {}, {}, false, false}}, 0);
        client.setCookieStore(std::move(store));
    }

    static void write(const char* name, const std::string& text) {
        std::ofstream(name, std::ios::binary) << text;
    }

    // Runs an import; true when it ended the run.
    static bool ends(void (*import)()) {
        try {
            import();
            return false;
        } catch (const RunEnded&) {
            return true;
        }
    }

    std::string buffHeader(const std::string& path = "/api/market/goods") {
        return buffClient.cookieStore().cookieHeader(buffOrigin + path, 0);
    }
    std::string steamHeader(const std::string& path = "/market/myhistory/render/?query=") {
        return steamClient.cookieStore().cookieHeader(steamCommunityOrigin + path, 0);
    }

    std::filesystem::path previous_, dir_;
    std::string console_;
};

constexpr const char* kWrongSite = "cookies文件不对，请确保在buff页面上导出cookies\n";
constexpr const char* kBuffEmpty = "cookies_buff.txt数据为空，请检查\n";

TEST_F(CookieFiles, BuffImport) {
    struct Case {
        const char* what;
        std::optional<std::string> file;  // nullopt: no file
        const char* printed;
        bool ended;
        const char* header;  // what BUFF requests carry afterwards ("marker=1": nothing installed)
    } cases[] = {
        {"missing file", std::nullopt, kBuffEmpty, true, "marker=1"},
        {"empty file", "", kBuffEmpty, true, "marker=1"},
        {"host-domain export",
         R"([{"domain":"buff.163.com","name":"session","value":"s1","path":"/","hostOnly":true},
             {"domain":".163.com","name":"csrf_token","value":"t2","path":"/","expirationDate":1}])",
         "", false, "session=s1; csrf_token=t2"},
        {"sibling host passes the test but is not stored",
         R"([{"domain":"mail.163.com","name":"m","value":"1","path":"/"},{"domain":".163.com","name":"k","value":"2"}])",
         "", false, "k=2"},
        {"third object without domain",
         R"([{"domain":".163.com","name":"a","value":"1"},{"domain":".163.com","name":"b","value":"2"},{"name":"c"}])",
         kWrongSite, true, "marker=1"},
        {"domain of another site", R"([{"domain":".steamcommunity.com","name":"a","value":"1"}])", kWrongSite,
         true, "marker=1"},
        {"domain not a string", R"([{"domain":163,"name":"a","value":"1"}])", kWrongSite, true, "marker=1"},
        {"domain test is case-sensitive", R"([{"domain":".163.COM","name":"a","value":"1"}])", kWrongSite,
         true, "marker=1"},
        {"element not an object", R"([{"domain":".163.com","name":"a","value":"1"}, 5])", kWrongSite, true,
         "marker=1"},
        {"double quote skipped silently, bad bytes dropped when sent",
         R"([{"domain":".163.com","name":"q","value":"a\"b"},{"domain":".163.com","name":"s","value":"x;y中"}])",
         "", false, "s=xy"},
        {"empty list", "[]", "", false, ""},
        {"blanks only", " \n\t ", "", false, ""},
        {"null", "null", "", false, ""},
        {"byte-order mark", "\xEF\xBB\xBF[{\"domain\":\".163.com\",\"name\":\"a\",\"value\":\"1\"}]", "",
         false, ""},
        {"not JSON", "name=value", "", false, ""},
        // What stands complete before a cut is read, in the cut object too.
        {"truncated JSON",
         R"([{"domain":".163.com","name":"a","value":"1"},{"domain":".163.com","name":"b","value":"2)", "",
         false, "a=1; b="},
        {"one object", R"({"domain":".163.com","name":"solo","value":"1","path":"/"})", "", false, "solo=1"},
        {"same identity keeps the first place",
         R"([{"domain":".163.com","name":"a","value":"1","path":"/"},{"domain":".163.com","name":"b","value":"2","path":"/"},
             {"domain":".163.com","name":"a","value":"3","path":"/"}])",
         "", false, "a=3; b=2"},
        {"path limits the cookie",
         R"([{"domain":".163.com","name":"p","value":"1","path":"/market"},{"domain":".163.com","name":"r","value":"2"}])",
         "", false, "r=2"},
    };
    for (const auto& c : cases) {
        TearDown();
        SetUp();
        if (c.file) write("cookies_buff.txt", *c.file);
        testing::internal::CaptureStderr();
        bool ended = ends(&buffCookies);
        std::string header = buffHeader();
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(console_, c.printed) << c.what;
        EXPECT_EQ(ended, c.ended) << c.what;
        EXPECT_EQ(header, c.header) << c.what;
        EXPECT_EQ(buffHeaders.size(), c.ended ? 0u : 10u) << c.what;
    }
}

TEST_F(CookieFiles, BuffHeaderSetIsBuiltAnew) {
    buffOrigin = "https://buff.localhost:8443";
    buildBuffHeaders();
    ASSERT_EQ(buffHeaders.size(), 10u);
    for (const auto& [name, value] : buffHeaders) {
        EXPECT_EQ(name, asciiLower(name));
        EXPECT_FALSE(value.empty()) << name;
    }
    EXPECT_EQ(buffHeaders["referer"], "https://buff.localhost:8443/market/sell_order/to_deliver?game=csgo");
    EXPECT_EQ(buffHeaders["x-requested-with"], "XMLHttpRequest");

    // Building again replaces the whole set: a rewritten referer goes back to its first value.
    HeaderMap first = buffHeaders;
    buffHeaders["referer"] = "https://buff.localhost:8443/goods/1";
    buffHeaders["extra"] = "x";
    buildBuffHeaders();
    EXPECT_EQ(buffHeaders, first);
}

constexpr const char* kId = "76561198000000001";
constexpr const char* kSessionEmpty = "steam cookies sessionID为空，请确保cookies正确";
constexpr const char* kPassed = "buff绑定的steamID:76561198000000001一致性校验通过\n";
constexpr const char* kMismatch =
    "buff绑定的steamID:76561198000000001 与cookies_steam.txt文件不一致，请检查\n";

std::string steamCookie(const std::string& name, const std::string& value,
                        const std::string& domain = "steamcommunity.com", const std::string& path = "/") {
    return R"({"domain":")" + domain + R"(","name":")" + name + R"(","value":")" + value + R"(","path":")" +
           path + R"("})";
}

TEST_F(CookieFiles, SteamImport) {
    const std::string session = steamCookie("sessionid", "abc123");
    const std::string login = steamCookie("steamLoginSecure", std::string(kId) + "%7C%7CeyJ0");
    struct Case {
        const char* what;
        std::optional<std::string> file;
        const char* boundId;
        std::string printed;
        bool ended;
        std::string header;  // on the market-history request
    } cases[] = {
        {"missing file", std::nullopt, kId, "cookies_steam.txt数据为空，请检查\n", true, "marker=1"},
        {"empty file", "", kId, "cookies_steam.txt数据为空，请检查\n", true, "marker=1"},
        {"good", "[" + session + "," + login + "]", kId, kPassed, false,
         "sessionid=abc123; steamLoginSecure=" + std::string(kId) + "%7C%7CeyJ0"},
        {"store domain anywhere, even in a value",
         "[" + session + "," + login + "," + steamCookie("x", "see store.steampowered.com") + "]", kId,
         "cookies_steam.txt是从steam商店(store.steampowered.com)导出的，请在steam社区(https://"
         "steamcommunity.com)页面上重新导出cookies\n",
         true, "marker=1"},
        {"empty list: store installed, then the sessionid message", "[]", kId, kSessionEmpty, true, ""},
        {"byte-order mark reads as empty", "\xEF\xBB\xBF[" + session + "," + login + "]", kId, kSessionEmpty,
         true, ""},
        {"last sessionid decides",
         "[" + session + "," + login + "," + steamCookie("sessionid", "", "steamcommunity.com", "/x") + "]",
         kId, kSessionEmpty, true, "sessionid=abc123; steamLoginSecure=" + std::string(kId) + "%7C%7CeyJ0"},
        {"no steamLoginSecure", "[" + session + "]", kId, kMismatch, true, "sessionid=abc123"},
        {"steamLoginSecure of another account",
         "[" + session + "," + steamCookie("steamLoginSecure", "7656119800000000") + "]", kId, kMismatch,
         true, "sessionid=abc123; steamLoginSecure=7656119800000000"},
        {"one match is enough",
         "[" + session + "," + login + "," +
             steamCookie("steamLoginSecure", "other", "steamcommunity.com", "/market") + "]",
         kId, kPassed, false,
         "steamLoginSecure=other; sessionid=abc123; steamLoginSecure=" + std::string(kId) + "%7C%7CeyJ0"},
        {"empty bound id lets any login pass",
         "[" + session + "," + steamCookie("steamLoginSecure", "x") + "]", "",
         "buff绑定的steamID:一致性校验通过\n", false, "sessionid=abc123; steamLoginSecure=x"},
        {"foreign domain counts for the notes but is not stored",
         "[" + steamCookie("sessionid", "s", "help.steampowered.com") + "," +
             steamCookie("steamLoginSecure", kId, "help.steampowered.com") + "]",
         kId, kPassed, false, ""},
        {"one object", session, kId, kMismatch, true, "sessionid=abc123"},
        {"bytes below the space are blanks between tokens",
         "[\x0b" + session + ",\x1f" + login + std::string(1, '\0') + "]", kId, kPassed, false,
         "sessionid=abc123; steamLoginSecure=" + std::string(kId) + "%7C%7CeyJ0"},
        {"/market path",
         "[" + session + "," + login + "," + steamCookie("m", "1", ".steamcommunity.com", "/market") + "]",
         kId, kPassed, false, "m=1; sessionid=abc123; steamLoginSecure=" + std::string(kId) + "%7C%7CeyJ0"},
    };
    for (const auto& c : cases) {
        TearDown();
        SetUp();
        boundSteamID = c.boundId;
        if (c.file) write("cookies_steam.txt", *c.file);
        bool ended = ends(&steamCookies);
        EXPECT_EQ(console_, c.printed) << c.what;
        EXPECT_EQ(ended, c.ended) << c.what;
        EXPECT_EQ(steamHeader(), c.header) << c.what;
        // Cookie values never reach the console.
        EXPECT_EQ(console_.find("abc123"), std::string::npos) << c.what;
        EXPECT_EQ(console_.find("%7C%7C"), std::string::npos) << c.what;
    }
}

TEST_F(CookieFiles, SteamCookiesGoOnlyToSteamCommunity) {
    boundSteamID = kId;
    write("cookies_steam.txt", "[" + steamCookie("sessionid", "abc") + "," +
                                   steamCookie("steamLoginSecure", kId) + "," +
                                   steamCookie("m", "1", "steamcommunity.com", "/market") + "]");
    ASSERT_FALSE(ends(&steamCookies));
    EXPECT_EQ(steamHeader("/dev/apikey"), std::string("sessionid=abc; steamLoginSecure=") + kId);
    EXPECT_EQ(steamClient.cookieStore().cookieHeader("https://api.csgofloat.com/float?url=x", 0), "");
}

TEST(CookieFile, ReadsWholeFilesAndLists) {
    EXPECT_EQ(readWholeFile("/nonexistent/cookies.txt"), "");
    EXPECT_EQ(readWholeFile("/"), "");  // a directory counts as unreadable
    EXPECT_EQ(cookieObjects("\x01 [1,2] \x02").size(), 2u);
    EXPECT_EQ(cookieObjects("\"text\"").size(), 1u);
    EXPECT_EQ(cookieObjects("{}").size(), 1u);
    EXPECT_EQ(cookieObjects("[[]]").size(), 1u);
    EXPECT_TRUE(cookieObjects("[] []").empty());
}

}  // namespace
}  // namespace skinprofit
