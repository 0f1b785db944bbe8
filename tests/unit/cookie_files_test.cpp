/*
 * Checks how the cookie exports in cookies_buff.txt and cookies_steam.txt are read, judged and put
 * into the clients' stores. The judgement tests work on text alone: a judge function returns
 * records or a refusal, and headerAfterStoring() shows what a store filled with those records
 * would send. The CookieSteps tests run the whole import, which takes no arguments and works from
 * files in the working directory and shared settings such as buffOrigin and boundSteamID, so these
 * must be set beforehand. An import that stops the run throws RunEnded, which ends() turns into a
 * bool.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "buff.h"
#include "cookie_file.h"
#include "platform/files/file_io.h"
#include "platform/text/ascii.h"
#include "run_state.h"
#include "settings.h"
#include "steam.h"
#include "test_support.h"
#include "util.h"

namespace skinprofit {
namespace {

using testing::ConsoleCapture;
using testing::ScratchWorkingDirectory;

// The Cookie header that a store filled with `records` for `origin` gives a request to `url`.
std::string headerAfterStoring(const std::vector<Cookie>& records, const std::string& origin,
                               const std::string& url) {
    // A new store for each call keeps one case's cookies out of the next. Records that do not fit
    // the origin are dropped on storing, those that do not fit the URL on sending, so the header
    // shows the effect of both.
    CookieStore store;
    store.setCookies(origin, records, 0);
    return store.cookieHeader(url, 0).value;
}

constexpr const char* kWrongSite = "cookies文件不对，请确保在buff页面上导出cookies\n";
constexpr const char* kBuffEmpty = "cookies_buff.txt数据为空，请检查\n";
// The second half of a sentence: the text before it ends by naming the page to export from, BUFF's
// or the Steam community's, so the refusals for both files share this part.
constexpr const char* kExportJson =
    "上用导出cookies的浏览器扩展重新导出，选择导出为JSON（JSON数组：以“["
    "”开头，每个cookie是一个带domain、name、"
    "value、path的对象）\n";
const std::string kBuffNetscapeText =
    std::string(
        "cookies_buff.txt是Netscape格式的cookies.txt（每行一个cookie，各项用Tab分隔），程序读不了这种格式。"
        "请在buff页面") +
    kExportJson;
const std::string kBuffHeaderText =
    std::string(
        "cookies_buff.txt是一行Cookie请求头（name=value; name2=value2 这样的写法），程序读不了这种格式。"
        "请在buff页面") +
    kExportJson;
// The case table holds plain pointers. These stay valid because the strings they point into are
// constants of the same file, defined above them and so built first.
const char* const kBuffNetscape = kBuffNetscapeText.c_str();
const char* const kBuffHeaderLine = kBuffHeaderText.c_str();

// What a text is taken for: the JSON export, or one of the two forms people save by mistake.
TEST(CookieJudgement, TheFormsOfAnExport) {
    using enum CookieTextFormat;
    // The seven tab-separated fields of a cookies.txt line: domain, flag, path, flag, expiry,
    // name, value. The cases below change one trait at a time to find where a line stops counting
    // as one.
    const std::string netscapeLine = ".163.com\tTRUE\t/\tFALSE\t1767225600\tsession\ts1";
    // Json is also the answer for text that fits no known form, such as HTML, an empty file or a
    // lone "Cookie:"; whether it can be read is settled later. The UTF-16 cases give their length
    // because the text holds zero bytes, at which a C string would end.
    struct Case {
        const char* what;
        std::string text;
        CookieTextFormat format;
    } cases[] = {
        {"JSON array", R"([{"domain":".163.com","name":"a","value":"1"}])", Json},
        {"JSON object", R"({"a":"1"})", Json},
        {"JSON after blanks", " \r\n [] ", Json},
        {"empty", "", Json},
        {"HTML", "<html><body>登录</body></html>", Json},
        {"JSON with a tab-separated line after it", "[]\n" + netscapeLine, Json},
        {"Netscape with its header line",
         "# Netscape HTTP Cookie File\n# https://curl.se\n\n" + netscapeLine + "\n", Netscape},
        {"the older header line alone", "# HTTP Cookie File\r\n", Netscape},
        {"Netscape lines only, CRLF", netscapeLine + "\r\n" + netscapeLine + "\r\n", Netscape},
        {"an HttpOnly line", "#HttpOnly_.163.com\tTRUE\t/\tTRUE\t0\tsession\ts1\n", Netscape},
        {"a session cookie's negative expiry", ".163.com\tTRUE\t/\tFALSE\t-1\ta\t1\n", Netscape},
        {"six fields", ".163.com\tTRUE\t/\tFALSE\t0\tsession\n", Json},
        {"flags not TRUE or FALSE", ".163.com\tyes\t/\tno\t0\ta\t1\n", Json},
        // A table of seven columns with flags and a number is no cookie line without its path.
        {"a third field that is no path", "row\tTRUE\tname\tFALSE\t12\ta\t1\n", Json},
        {"UTF-16 LE without a mark", std::string("[\0{\0\"\0}\0]\0", 10), Utf16WithoutMark},
        {"UTF-16 BE without a mark", std::string("\0[\0]", 4), Utf16WithoutMark},
        {"zero bytes only", std::string(4, '\0'), Json},
        {"one byte", "[", Json},
        {"header pairs", "session=s1; csrf_token=t2", HeaderLine},
        {"after Cookie:", "Cookie: session=s1; csrf_token=t2;\r\n", HeaderLine},
        {"after cookie: in small letters", "cookie:session=s1", HeaderLine},
        {"one pair, a value with = and blanks", "Device-Id = a=b c", HeaderLine},
        {"two header lines", "a=1; b=2\nc=3\n", HeaderLine},
        {"a line that is no pair", "a=1\nhello\n", Json},
        {"a name with a blank", "my name=1", Json},
        {"Cookie: alone", "Cookie:", Json},
    };
    for (const auto& c : cases) EXPECT_EQ(cookieTextFormat(c.text), c.format) << c.what;
}

// Notepad's "Unicode" and "Unicode big endian" files are read as the text they hold; without a
// mark, the refusal says to save the file as UTF-8.
TEST(CookieJudgement, Utf16Files) {
    const std::string json = R"([{"domain":".163.com","name":"session","value":"s1","path":"/"}])";
    std::string littleEndian = "\xFF\xFE", bigEndian = "\xFE\xFF", unmarked;
    // The JSON is plain ASCII, so each character becomes one UTF-16 unit whose other byte is zero:
    // '[' is 5B 00 in little endian and 00 5B in big endian. Other characters would need a real
    // conversion here.
    for (char c : json) {
        littleEndian += {c, '\0'};
        bigEndian += {'\0', c};
        unmarked += {c, '\0'};
    }
    // Only a UTF-16 mark causes a conversion. The UTF-8 mark and unmarked UTF-16 come back byte
    // for byte, because the judgements deal with them: the first is read past, the second refused
    // with advice.
    struct Case {
        const char* what;
        std::string bytes;
        std::string text;
    } cases[] = {
        {"UTF-16 LE with its mark", littleEndian, json},
        {"UTF-16 BE with its mark", bigEndian, json},
        {"UTF-16 LE Chinese", std::string("\xFF\xFE\x2D\x4E\x87\x65", 6), "中文"},
        {"UTF-8 with its mark, kept for the judgements", "\xEF\xBB\xBF[]", "\xEF\xBB\xBF[]"},
        {"UTF-16 without a mark, kept", unmarked, unmarked},
        {"plain", json, json},
    };
    for (const auto& c : cases) EXPECT_EQ(cookieTextFromBytes(c.bytes), c.text) << c.what;

    // Follows the converted text into the judgement, to show that neither the mark nor the zero
    // bytes are left over to spoil the JSON.
    Result<std::vector<Cookie>> read = judgeBuffCookies(cookieTextFromBytes(littleEndian), ".163.com");
    ASSERT_TRUE(read);
    ASSERT_EQ(read->size(), 1u);
    EXPECT_EQ((*read)[0].value, "s1");
    // Both judgements give the same advice and put only their own file name in front of it.
    const std::string advice =
        "是按UTF-16（记事本的“Unicode”）保存的，程序读不了。请用记事本打开它，点“另存为”，"
        "把“编码”选为UTF-8后保存，再运行程序\n";
    Result<std::vector<Cookie>> buff = judgeBuffCookies(unmarked, ".163.com");
    ASSERT_FALSE(buff);
    EXPECT_EQ(buff.error(), "cookies_buff.txt" + advice);
    Result<SteamCookieVerdict> steam = judgeSteamCookies(unmarked, "store", "https://c", "1");
    ASSERT_FALSE(steam);
    EXPECT_EQ(steam.error(), "cookies_steam.txt" + advice);
}

TEST(CookieJudgement, Buff) {
    // An empty text is refused, yet blanks, "null", "[]" and text that is not JSON are taken and
    // simply yield no cookies. The domain test reads the exported text, while storing applies the
    // cookie rules: mail.163.com passes the first as part of .163.com but is not stored for
    // buff.163.com.
    struct Case {
        const char* what;
        std::string text;
        const char* refusal;  // "" when the file is taken
        const char* header;   // what a BUFF request carries once the records are stored
    } cases[] = {
        {"empty text (a missing or unreadable file reads so)", "", kBuffEmpty, ""},
        {"host-domain export",
         R"([{"domain":"buff.163.com","name":"session","value":"s1","path":"/","hostOnly":true},
             {"domain":".163.com","name":"csrf_token","value":"t2","path":"/","expirationDate":1}])",
         "", "session=s1; csrf_token=t2"},
        {"sibling host passes the test but is not stored",
         R"([{"domain":"mail.163.com","name":"m","value":"1","path":"/"},{"domain":".163.com","name":"k","value":"2"}])",
         "", "k=2"},
        {"third object without domain",
         R"([{"domain":".163.com","name":"a","value":"1"},{"domain":".163.com","name":"b","value":"2"},{"name":"c"}])",
         kWrongSite, ""},
        {"domain of another site", R"([{"domain":".steamcommunity.com","name":"a","value":"1"}])", kWrongSite,
         ""},
        {"domain not a string", R"([{"domain":163,"name":"a","value":"1"}])", kWrongSite, ""},
        {"domain test is case-sensitive", R"([{"domain":".163.COM","name":"a","value":"1"}])", kWrongSite,
         ""},
        {"element not an object", R"([{"domain":".163.com","name":"a","value":"1"}, 5])", kWrongSite, ""},
        {"double quote skipped silently, bad bytes dropped when sent",
         R"([{"domain":".163.com","name":"q","value":"a\"b"},{"domain":".163.com","name":"s","value":"x;y中"}])",
         "", "s=xy"},
        {"empty list", "[]", "", ""},
        {"blanks only", " \n\t ", "", ""},
        {"null", "null", "", ""},
        {"byte-order mark, read as without it",
         "\xEF\xBB\xBF[{\"domain\":\".163.com\",\"name\":\"a\",\"value\":\"1\"}]", "", "a=1"},
        {"byte-order mark alone is empty", "\xEF\xBB\xBF", kBuffEmpty, ""},
        {"only one mark is taken off", "\xEF\xBB\xBF\xEF\xBB\xBF[{\"domain\":\".163.com\",\"name\":\"a\"}]",
         "", ""},
        {"not JSON", "<html>x</html>", "", ""},
        {"a Cookie header", "session=s1; csrf_token=t2", kBuffHeaderLine, ""},
        {"Netscape's cookies.txt", "buff.163.com\tFALSE\t/\tTRUE\t0\tsession\ts1\n", kBuffNetscape, ""},
        {"a JSON object keeps its refusal", R"({"session":"s1","csrf_token":"t2"})", kWrongSite, ""},
        // What stands complete before a cut is read, in the cut object too.
        {"truncated JSON",
         R"([{"domain":".163.com","name":"a","value":"1"},{"domain":".163.com","name":"b","value":"2)", "",
         "a=1; b="},
        {"one object", R"({"domain":".163.com","name":"solo","value":"1","path":"/"})", "", "solo=1"},
        {"same identity keeps the first place",
         R"([{"domain":".163.com","name":"a","value":"1","path":"/"},{"domain":".163.com","name":"b","value":"2","path":"/"},
             {"domain":".163.com","name":"a","value":"3","path":"/"}])",
         "", "a=3; b=2"},
        {"path limits the cookie",
         R"([{"domain":".163.com","name":"p","value":"1","path":"/market"},{"domain":".163.com","name":"r","value":"2"}])",
         "", "r=2"},
    };
    for (const auto& c : cases) {
        Result<std::vector<Cookie>> records = judgeBuffCookies(c.text, ".163.com");
        // A refused case ends here, so its header column is not looked at. In an accepted case the
        // records are stored and the header is compared too.
        if (*c.refusal != '\0') {
            ASSERT_FALSE(records.ok()) << c.what;
            EXPECT_EQ(records.error(), c.refusal) << c.what;
            continue;
        }
        ASSERT_TRUE(records.ok()) << c.what << ": " << records.error();
        // The request path decides as well: a cookie with the path /market is left out for
        // /api/market/goods, because that path does not begin with /market.
        EXPECT_EQ(
            headerAfterStoring(*records, "https://buff.163.com", "https://buff.163.com/api/market/goods"),
            c.header)
            << c.what;
    }
}

// The id is written out again inside kPassed and kMismatch, so a change here has to be made in
// those two texts as well.
constexpr const char* kId = "76561198000000001";
// Unlike the other messages this one has no line end, and the tests compare the whole text.
constexpr const char* kSessionEmpty = "steam cookies sessionID为空，请确保cookies正确";
constexpr const char* kPassed = "buff绑定的steamID:76561198000000001一致性校验通过\n";
constexpr const char* kMismatch =
    "buff绑定的steamID:76561198000000001 与cookies_steam.txt文件不一致，请检查\n";
constexpr const char* kCommunity = "https://steamcommunity.com";

std::string steamCookie(const std::string& name, const std::string& value,
                        const std::string& domain = "steamcommunity.com", const std::string& path = "/") {
    // The parts are pasted in without escaping, so a quote or backslash in an argument would
    // change the JSON around it. The domain and path defaults give a cookie that goes with each
    // request to the community host.
    return R"({"domain":")" + domain + R"(","name":")" + name + R"(","value":")" + value + R"(","path":")" +
           path + R"("})";
}

TEST(CookieJudgement, Steam) {
    const std::string session = steamCookie("sessionid", "abc123");
    // The login value starts with the account id, followed by "||" in percent-encoded form and a
    // token. The judgement compares the start of the value with the bound id, so an id further
    // inside does not count.
    const std::string login = steamCookie("steamLoginSecure", std::string(kId) + "%7C%7CeyJ0");
    // There are two ways to fail. With a refusal there are no records at all. Otherwise the
    // records are returned together with a message, and `accepted` tells whether the account test
    // passed; the header is checked even when it did not, because the records are stored in that
    // case too.
    struct Case {
        const char* what;
        std::string text;
        const char* boundId;
        std::string refusal;  // before anything is installed; "" when the records are installed
        std::string message;  // printed after installing
        bool accepted;
        std::string header;  // on the market-history request
    } cases[] = {
        {"empty text", "", kId, "cookies_steam.txt数据为空，请检查\n", "", false, ""},
        {"good", "[" + session + "," + login + "]", kId, "", kPassed, true,
         "sessionid=abc123; steamLoginSecure=" + std::string(kId) + "%7C%7CeyJ0"},
        {"store domain anywhere, even in a value",
         "[" + session + "," + login + "," + steamCookie("x", "see store.steampowered.com") + "]", kId,
         "cookies_steam.txt是从steam商店(store.steampowered.com)导出的，请在steam社区(https://"
         "steamcommunity.com)页面上重新导出cookies\n",
         "", false, ""},
        {"empty list: the sessionid message", "[]", kId, "", kSessionEmpty, false, ""},
        {"byte-order mark, read as without it", "\xEF\xBB\xBF[" + session + "," + login + "]", kId, "",
         kPassed, true, "sessionid=abc123; steamLoginSecure=" + std::string(kId) + "%7C%7CeyJ0"},
        {"byte-order mark alone is empty", "\xEF\xBB\xBF", kId, "cookies_steam.txt数据为空，请检查\n", "",
         false, ""},
        {"last sessionid decides",
         "[" + session + "," + login + "," + steamCookie("sessionid", "", "steamcommunity.com", "/x") + "]",
         kId, "", kSessionEmpty, false,
         "sessionid=abc123; steamLoginSecure=" + std::string(kId) + "%7C%7CeyJ0"},
        {"no steamLoginSecure", "[" + session + "]", kId, "", kMismatch, false, "sessionid=abc123"},
        {"steamLoginSecure of another account",
         "[" + session + "," + steamCookie("steamLoginSecure", "7656119800000000") + "]", kId, "", kMismatch,
         false, "sessionid=abc123; steamLoginSecure=7656119800000000"},
        {"the bound id inside the value but not at its start",
         "[" + session + "," + steamCookie("steamLoginSecure", "1" + std::string(kId) + "%7C%7CeyJ0") + "]",
         kId, "", kMismatch, false, "sessionid=abc123; steamLoginSecure=1" + std::string(kId) + "%7C%7CeyJ0"},
        {"one match is enough",
         "[" + session + "," + login + "," +
             steamCookie("steamLoginSecure", "other", "steamcommunity.com", "/market") + "]",
         kId, "", kPassed, true,
         "steamLoginSecure=other; sessionid=abc123; steamLoginSecure=" + std::string(kId) + "%7C%7CeyJ0"},
        {"empty bound id lets any login pass",
         "[" + session + "," + steamCookie("steamLoginSecure", "x") + "]", "", "",
         "buff绑定的steamID:一致性校验通过\n", true, "sessionid=abc123; steamLoginSecure=x"},
        {"foreign domain counts for the notes but is not stored",
         "[" + steamCookie("sessionid", "s", "help.steampowered.com") + "," +
             steamCookie("steamLoginSecure", kId, "help.steampowered.com") + "]",
         kId, "", kPassed, true, ""},
        {"one object", session, kId, "", kMismatch, false, "sessionid=abc123"},
        // Other forms than JSON hold a sessionid all the same: the form is what is wrong.
        {"Netscape's cookies.txt",
         "# Netscape HTTP Cookie File\nsteamcommunity.com\tFALSE\t/\tTRUE\t0\tsessionid\tabc123\n", kId,
         "cookies_steam.txt是Netscape格式的cookies.txt（每行一个cookie，各项用Tab分隔），程序读不了这种格式。"
         "请在steam社区页面" +
             std::string(kExportJson),
         "", false, ""},
        {"a Cookie header", "Cookie: sessionid=abc123; steamLoginSecure=" + std::string(kId) + "%7C%7CeyJ0",
         kId,
         "cookies_steam.txt是一行Cookie请求头（name=value; name2=value2 这样的写法），程序读不了这种格式。"
         "请在steam社区页面" +
             std::string(kExportJson),
         "", false, ""},
        {"bytes below the space are blanks between tokens",
         "[\x0b" + session + ",\x1f" + login + std::string(1, '\0') + "]", kId, "", kPassed, true,
         "sessionid=abc123; steamLoginSecure=" + std::string(kId) + "%7C%7CeyJ0"},
        {"/market path",
         "[" + session + "," + login + "," + steamCookie("m", "1", ".steamcommunity.com", "/market") + "]",
         kId, "", kPassed, true,
         "m=1; sessionid=abc123; steamLoginSecure=" + std::string(kId) + "%7C%7CeyJ0"},
    };
    // In the expected headers a cookie with the longer path comes first, so one for /market stands
    // before those for "/". Two cookies of one name but different paths are separate and both are
    // sent, while one for /x is stored but not sent to this URL.
    for (const auto& c : cases) {
        Result<SteamCookieVerdict> verdict =
            judgeSteamCookies(c.text, "store.steampowered.com", kCommunity, c.boundId);
        if (!c.refusal.empty()) {
            ASSERT_FALSE(verdict.ok()) << c.what;
            EXPECT_EQ(verdict.error(), c.refusal) << c.what;
            continue;
        }
        ASSERT_TRUE(verdict.ok()) << c.what << ": " << verdict.error();
        EXPECT_EQ(verdict->message, c.message) << c.what;
        EXPECT_EQ(verdict->accepted, c.accepted) << c.what;
        EXPECT_EQ(headerAfterStoring(verdict->records, kCommunity,
                                     std::string(kCommunity) + "/market/myhistory/render/?query="),
                  c.header)
            << c.what;
        // Cookie values never reach the console.
        EXPECT_EQ(verdict->message.find("abc123"), std::string::npos) << c.what;
        // The printed messages may hold the bound id, which is also the start of the login value,
        // so this looks for the separator that follows the id in the cookie.
        EXPECT_EQ(verdict->message.find("%7C%7C"), std::string::npos) << c.what;
    }
}

TEST(CookieJudgement, SteamCookiesGoOnlyToSteamCommunity) {
    Result<SteamCookieVerdict> verdict =
        judgeSteamCookies("[" + steamCookie("sessionid", "abc") + "," + steamCookie("steamLoginSecure", kId) +
                              "," + steamCookie("m", "1", "steamcommunity.com", "/market") + "]",
                          "store.steampowered.com", kCommunity, kId);
    ASSERT_TRUE(verdict.ok());
    // The /market cookie is stored like the others but missing here, since /dev/apikey lies
    // outside its path.
    EXPECT_EQ(headerAfterStoring(verdict->records, kCommunity, std::string(kCommunity) + "/dev/apikey"),
              std::string("sessionid=abc; steamLoginSecure=") + kId);
    // The same records give a request to another host no cookies, whatever their paths.
    EXPECT_EQ(headerAfterStoring(verdict->records, kCommunity, "https://api.csgofloat.com/float?url=x"), "");
}

TEST(CookieFile, ReadsWholeFilesAndLists) {
    // The two results must stay apart: nullopt leads to the message that the file is missing, an
    // empty text to the one that its data is empty.
    EXPECT_EQ(readCookieFile("/nonexistent/cookies.txt"), std::nullopt);
    EXPECT_EQ(readCookieFile("/"), "");  // a directory counts as unreadable
    // An array gives its elements, and control bytes around it count as blanks. Any other single
    // value counts as a list of one, so "{}" gives one entry and "[[]]" gives one, the inner
    // array.
    EXPECT_EQ(cookieObjects("\x01 [1,2] \x02").size(), 2u);
    EXPECT_EQ(cookieObjects("\"text\"").size(), 1u);
    EXPECT_EQ(cookieObjects("{}").size(), 1u);
    EXPECT_EQ(cookieObjects("[[]]").size(), 1u);
    // Two values one after the other are not one JSON text, so nothing is taken, not even from the
    // first.
    EXPECT_TRUE(cookieObjects("[] []").empty());
}

// A missing file is said to be missing, with the folder looked in, and a name saved with a hidden
// extension added is named with the way to rename it.
TEST(CookieFile, MissingFileMessages) {
    // The flag tells whether a file with the doubled extension, such as cookies_steam.txt.txt,
    // lies in the folder. Without it the text says where to save the export; with it the text
    // explains how to rename the file that is there.
    EXPECT_EQ(
        missingCookieFileMessage("cookies_buff.txt", "D:\\skinprofit", false),
        "没有找到cookies_buff.txt（文件夹：D:\\skinprofit），请把导出的cookies保存到这个文件夹，文件名正好是"
        "cookies_buff.txt\n");
    EXPECT_EQ(missingCookieFileMessage("cookies_steam.txt", "D:\\skinprofit", true),
              "没有找到cookies_steam.txt（文件夹：D:\\skinprofit）。文件夹里有“cookies_steam.txt."
              "txt”：Windows隐藏了文件"
              "扩展名，保存时名字多出了一个“.txt”。请在资源管理器的“查看”菜单里勾选“文件扩展名”（Windows "
              "11：查看 → "
              "显示 → 文件扩展名），再把它改名为“cookies_steam.txt”\n");
}

// The steps around the judgements: read the file of the working directory, print, install in the
// site's client, end the run.
class CookieSteps : public testing::RunStateTest {
protected:
    // The base fixture is set up first, so the values given here are the ones the tests see. The
    // imports take no arguments and work from these shared settings and clients.
    void SetUp() override {
        RunStateTest::SetUp();
        buffOrigin = "https://buff.163.com";
        buffCookieDomain = ".163.com";
        steamCommunityOrigin = kCommunity;
        steamStoreDomain = "store.steampowered.com";
        // A marker in each client shows whether a store was installed.
        installCookies(buffClient, buffOrigin, {Cookie{"marker", "1", "", "", {}, {}, false, false}});
        // The marker has neither domain nor path of its own and still goes with the requests that
        // the two header helpers below describe. As long as "marker=1" comes back, nothing has
        // replaced that client's store.
        installCookies(steamClient, steamCommunityOrigin,
                       {Cookie{"marker", "1", "", "", {}, {}, false, false}});
    }

    // Runs an import; true when it ended the run.
    static bool ends(void (*import)()) {
        // Only RunEnded counts as an end of the run. Another exception passes through and fails
        // the test instead of being taken for a refusal.
        try {
            import();
            return false;
        } catch (const RunEnded&) {
            return true;
        }
    }
    // Reads the client's own store, not a fresh one, so it shows what the import has installed.
    static std::string buffHeader() {
        return buffClient.cookieStore().cookieHeader(buffOrigin + "/api/market/goods", 0).value;
    }
    static std::string steamHeader() {
        return steamClient.cookieStore()
            .cookieHeader(steamCommunityOrigin + "/market/myhistory/render/?query=", 0)
            .value;
    }

    // Each test writes its cookie files into a working directory of its own. console_ gathers what
    // is printed until clear() is called, so tests with several imports clear it between them to
    // compare one message at a time.
    ScratchWorkingDirectory dir_;
    ConsoleCapture console_;
};

TEST_F(CookieSteps, BuffRefusalPrintsEndsAndInstallsNothing) {
    // The message names the folder that was looked in, so the expected text needs the current
    // directory in the same form.
    const std::string folder = pathText(std::filesystem::current_path());
    EXPECT_TRUE(ends(&buffCookies));  // no file
    EXPECT_EQ(console_.text(), missingCookieFileMessage("cookies_buff.txt", folder, false));
    EXPECT_EQ(buffHeader(), "marker=1");
    EXPECT_TRUE(buffHeaders.empty());

    console_.clear();
    // Only the name with the doubled extension exists now. Its content would be accepted, but the
    // import does not read it and reports the file as missing.
    dir_.write("cookies_buff.txt.txt", R"([{"domain":".163.com","name":"a","value":"1"}])");
    EXPECT_TRUE(ends(&buffCookies));
    EXPECT_EQ(console_.text(), missingCookieFileMessage("cookies_buff.txt", folder, true));

    console_.clear();
    // The wrongly named file from the step before is still there. Once the right name exists that
    // one is read, and the complaint is about its empty content.
    dir_.write("cookies_buff.txt", "");
    EXPECT_TRUE(ends(&buffCookies));
    EXPECT_EQ(console_.text(), kBuffEmpty);

    console_.clear();
    dir_.write("cookies_buff.txt", R"([{"domain":".163.com","name":"a","value":"1"},{"name":"c"}])");
    EXPECT_TRUE(ends(&buffCookies));
    EXPECT_EQ(console_.text(), kWrongSite);
    // The last file held one good record next to the bad one. The marker shows that not even the
    // good record was installed.
    EXPECT_EQ(buffHeader(), "marker=1");
}

TEST_F(CookieSteps, BuffImportInstallsTheStoreAndBuildsTheHeaderSet) {
    dir_.write("cookies_buff.txt", R"([{"domain":"buff.163.com","name":"session","value":"s1","path":"/"}])");
    // The record carries the exact host instead of .163.com and is still accepted and sent.
    EXPECT_FALSE(ends(&buffCookies));
    EXPECT_EQ(console_.text(), "");
    // The marker is gone: an import replaces the client's store and does not add to it.
    EXPECT_EQ(buffHeader(), "session=s1");
    // The set was still empty after the refusals in the test above, so it is filled only by an
    // import that succeeds.
    EXPECT_EQ(buffHeaders.size(), 10u);
    // The Steam client is not touched.
    EXPECT_EQ(steamHeader(), "marker=1");
}

TEST_F(CookieSteps, SteamImportInstallsBeforeTheAccountTestEndsTheRun) {
    // The account test compares against this shared id, so it has to be set before the first
    // import.
    boundSteamID = kId;
    EXPECT_TRUE(ends(&steamCookies));  // no file
    EXPECT_EQ(console_.text(), missingCookieFileMessage("cookies_steam.txt",
                                                        pathText(std::filesystem::current_path()), false));
    EXPECT_EQ(steamHeader(), "marker=1");

    console_.clear();
    // There is a sessionid but no steamLoginSecure, so the records can be installed while the
    // account test fails. The marker then gives way to the new cookie although the run ends.
    dir_.write("cookies_steam.txt", "[" + steamCookie("sessionid", "abc123") + "]");
    EXPECT_TRUE(ends(&steamCookies));
    EXPECT_EQ(console_.text(), kMismatch);
    EXPECT_EQ(steamHeader(), "sessionid=abc123");

    console_.clear();
    // This sessionid differs from the one installed before, so a header that still shows abc123
    // proves that the store was left alone. The refusal comes from the store domain in the value
    // of the third cookie.
    dir_.write("cookies_steam.txt", "[" + steamCookie("sessionid", "s") + "," +
                                        steamCookie("steamLoginSecure", kId) + "," +
                                        steamCookie("x", "store.steampowered.com") + "]");
    EXPECT_TRUE(ends(&steamCookies));
    EXPECT_EQ(steamHeader(), "sessionid=abc123");  // a refusal installs nothing

    console_.clear();
    dir_.write("cookies_steam.txt",
               "[" + steamCookie("sessionid", "s") + "," + steamCookie("steamLoginSecure", kId) + "]");
    EXPECT_FALSE(ends(&steamCookies));
    EXPECT_EQ(console_.text(), kPassed);
    // The earlier sessionid has been replaced, not joined by a second one.
    EXPECT_EQ(steamHeader(), std::string("sessionid=s; steamLoginSecure=") + kId);
}

TEST_F(CookieSteps, BuffHeaderSetIsBuiltAnew) {
    // An origin with a port and another host shows that the referer is made from buffOrigin at the
    // time of building. A later change of the origin reaches the headers only through another
    // build.
    buffOrigin = "https://buff.localhost:8443";
    buildBuffHeaders();
    ASSERT_EQ(buffHeaders.size(), 10u);
    for (const auto& [name, value] : buffHeaders) {
        // Lookups in this file use small letters, such as "referer" and "x-requested-with", so the
        // names have to be kept that way.
        EXPECT_EQ(name, ascii::lower(name));
        EXPECT_FALSE(value.empty()) << name;
    }
    EXPECT_EQ(buffHeaders["referer"], "https://buff.localhost:8443/market/sell_order/to_deliver?game=csgo");
    EXPECT_EQ(buffHeaders["x-requested-with"], "XMLHttpRequest");

    // Building again replaces the whole set: a rewritten referer goes back to its first value.
    HeaderMap first = buffHeaders;
    // One entry is changed and one added, to tell a full rebuild from a merge: a merge could
    // restore the referer but would leave "extra" behind, and the comparison would fail.
    buffHeaders["referer"] = "https://buff.localhost:8443/goods/1";
    buffHeaders["extra"] = "x";
    buildBuffHeaders();
    EXPECT_EQ(buffHeaders, first);
}

}  // namespace
}  // namespace skinprofit
