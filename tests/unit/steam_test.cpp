#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "platform/json_reading.h"
#include "run_state.h"
#include "settings.h"
#include "steam.h"
#include "test_support.h"

namespace skinprofit {
namespace {

constexpr const char* kKey = "0123456789ABCDEF0123456789ABCDEF";
constexpr const char* kMasked = "****************************CDEF";

// An API-key page shaped like the real one, with the three parts replaceable.
std::string apiKeyPage(const std::string& pulldown, const std::string& persona, const std::string& body) {
    return "<!DOCTYPE html>\n<html class=\"responsive\"><head><title>Steam Community :: Steam Web API "
           "Key</title>"
           "<script>var g_steamID = \"76561198000000001\";</script></head><body class=\"flat_page\">\n"
           "<div id=\"global_header\"><div id=\"global_actions\">" +
           pulldown + "</div></div>\n<div class=\"responsive_page_content\">" + persona +
           "\n<div id=\"mainContents\"><h2>Steam Web API Key</h2>\n<div id=\"bodyContents_ex\">" + body +
           "</div></div></div></body></html>\n";
}

const std::string kPulldown =
    "<span class=\"pulldown global_action_link\" id=\"account_pulldown\">测试昵称</span>";
const std::string kPersona = "<span class=\"persona online\">test_account</span>";
const std::string kKeyBody =
    std::string("<h2>Your Steam Web API Key</h2>\n<p>Key: ") + kKey + "</p>\n<p>Domain Name: localhost</p>\n";

std::string deepNest(int depth) {
    std::string html;
    for (int i = 0; i < depth; ++i) html += "<div>";
    html += "x";
    for (int i = 0; i < depth; ++i) html += "</div>";
    return html;
}

TEST(ApiKeyPage, ReadsTheThreeTextsAndJudgesThem) {
    struct Case {
        const char* name;
        std::string page;
        ApiKeyPage read;
        bool passed;
    } cases[] = {
        {"real shape",
         apiKeyPage(kPulldown, kPersona, kKeyBody),
         {"测试昵称", "test_account", std::string("Key: ") + kKey},
         true},
        {"key line with blanks and line breaks around it",
         apiKeyPage(kPulldown, kPersona, std::string("<p>\n\t Key: ") + kKey + " \n&nbsp;</p>"),
         {"测试昵称", "test_account", std::string("Key: ") + kKey},
         true},
        {"two separators",
         apiKeyPage(kPulldown, kPersona, "<p>Key: AB: CD</p>"),
         {"测试昵称", "test_account", "Key: AB: CD"},
         false},
        {"label only",
         apiKeyPage(kPulldown, kPersona, "<p>Key: </p>"),
         {"测试昵称", "test_account", "Key:"},
         false},
        {"persona span with more classes",
         apiKeyPage(kPulldown, "<span class=\"persona online in-game\">test_account</span>", kKeyBody),
         {"测试昵称", "", std::string("Key: ") + kKey},
         false},
        {"persona span with the classes in another order",
         apiKeyPage(kPulldown, "<span class=\"online persona\">test_account</span>", kKeyBody),
         {"测试昵称", "", std::string("Key: ") + kKey},
         false},
        {"nested markup in the persona span",
         apiKeyPage(kPulldown, "<span class=\"persona online\"><b>test</b><i>_acc<!--x-->ount</i></span>",
                    kKeyBody),
         {"测试昵称", "test_account", std::string("Key: ") + kKey},
         true},
        {"no pulldown",
         apiKeyPage("", kPersona, kKeyBody),
         {"", "test_account", std::string("Key: ") + kKey},
         true},
        {"empty persona",
         apiKeyPage(kPulldown, "<span class=\"persona online\"> </span>", kKeyBody),
         {"测试昵称", "", std::string("Key: ") + kKey},
         false},
        {"p not a direct child of bodyContents_ex",
         apiKeyPage(kPulldown, kPersona, std::string("<div><p>Key: ") + kKey + "</p></div>"),
         {"测试昵称", "test_account", ""},
         false},
        {"form feeds around the persona",
         apiKeyPage(kPulldown, "<span class=\"persona online\">\ftest_account\f</span>", kKeyBody),
         {"测试昵称", "test_account", std::string("Key: ") + kKey},
         true},
        {"key line ending in a line tabulation reference",
         apiKeyPage(kPulldown, kPersona, std::string("<p>Key: ") + kKey + "&#11;</p>"),
         {"测试昵称", "test_account", std::string("Key: ") + kKey},
         true},
        {"persona of one form feed",
         apiKeyPage(kPulldown, "<span class=\"persona online\">\f</span>", kKeyBody),
         {"测试昵称", "", std::string("Key: ") + kKey},
         false},
        {"persona only inside a template",
         apiKeyPage(kPulldown, "<template>" + kPersona + "</template>", kKeyBody),
         {"测试昵称", "", std::string("Key: ") + kKey},
         false},
        {"nested 2,000 deep before the key",
         apiKeyPage(kPulldown, kPersona + deepNest(2000), kKeyBody),
         {"测试昵称", "test_account", std::string("Key: ") + kKey},
         true},
        {"login page", "<html><body><div class=\"login_form\">登录</div></body></html>", {"", "", ""}, false},
        {"empty body", "", {"", "", ""}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ApiKeyPage read = readApiKeyPage(c.page);
        EXPECT_EQ(read.pulldown, c.read.pulldown);
        EXPECT_EQ(read.persona, c.read.persona);
        EXPECT_EQ(read.keyLine, c.read.keyLine);
        ApiKeyVerdict verdict = judgeApiKeyPage(c.page);
        EXPECT_EQ(verdict.passed, c.passed);
        if (c.passed) {
            EXPECT_EQ(verdict.apiKey, kKey);
            EXPECT_EQ(verdict.accountLine, "steam账号信息 昵称: " + c.read.pulldown + " 账号名: " +
                                               c.read.persona + " Steam Web API Key: " + kMasked + "\n");
        } else {
            EXPECT_EQ(verdict.apiKey, "");
            EXPECT_EQ(verdict.accountLine, "");
        }
    }
}

TEST(ApiKeyPage, RefusedPageIsLoggedWithoutTheKey) {
    // The persona is missing but the key line gives the key: every occurrence is masked.
    std::string page = apiKeyPage(kPulldown, "", kKeyBody + "<script>var k = \"" + kKey + "\";</script>");
    ApiKeyVerdict verdict = judgeApiKeyPage(page);
    ASSERT_FALSE(verdict.passed);
    EXPECT_EQ(verdict.loggedPage.find(kKey), std::string::npos);
    EXPECT_EQ(verdict.loggedPage.size(), page.size());
    std::string expected = page;
    for (std::size_t at; (at = expected.find(kKey)) != std::string::npos;) expected.replace(at, 32, kMasked);
    EXPECT_EQ(verdict.loggedPage, expected);

    // The key line does not split into two parts: the trimmed line itself is masked.
    std::string line = std::string("Key: ") + kKey + ": extra";
    page = apiKeyPage(kPulldown, kPersona, "<p>  " + line + "\n</p>");
    verdict = judgeApiKeyPage(page);
    ASSERT_FALSE(verdict.passed);
    EXPECT_EQ(verdict.loggedPage.find(kKey), std::string::npos);
    EXPECT_NE(verdict.loggedPage.find("<p>  " + std::string(line.size() - 4, '*') + "xtra\n</p>"),
              std::string::npos);

    // Nothing to mask: the page is logged as it is.
    page = "<html><body>登录</body></html>";
    EXPECT_EQ(judgeApiKeyPage(page).loggedPage, page);
    EXPECT_EQ(judgeApiKeyPage("").loggedPage, "");
}

TEST(ApiKeyPage, KeySplitAndMasking) {
    struct Split {
        const char* line;
        const char* key;
    } splits[] = {
        {"Key: ABCD1234", "ABCD1234"},
        {"Key:ABCD", ""},
        {"Key: A: B", ""},
        {"Key:", ""},
        {": x", "x"},
        {"", ""},
        {"a:  b", " b"},
        {"Key: 键值", "键值"},
    };
    for (const Split& s : splits) EXPECT_EQ(apiKeyFromLine(s.line), s.key) << s.line;

    struct Mask {
        std::string key, masked;
    } masks[] = {
        {kKey, kMasked},
        {"", ""},
        {"ABCD", "ABCD"},
        {"ABCDE", "*BCDE"},
        {"一二三四五", "*二三四五"},
        {"\xFF"
         "ABCD",
         "*ABCD"},
        {"ab\xE4\xB8"
         "cd",
         "**\xE4\xB8"
         "cd"},
    };
    for (const Mask& m : masks) EXPECT_EQ(maskKey(m.key), m.masked) << m.key;

    EXPECT_EQ(maskEvery("k=SECRET1 and SECRET1SECRET1", "SECRET1"), "k=***RET1 and ***RET1***RET1");
    EXPECT_EQ(maskEvery("abc", ""), "abc");
    EXPECT_EQ(maskEvery("aaaaaa", "aaaaa"), "*aaaaa");
}

TEST(SteamHistory, PageReadingAndPurchases) {
    struct PageCase {
        const char* json;
        bool success;
        std::int64_t total;
    } pages[] = {
        {R"({"success":true,"total_count":250})", true, 250},
        {R"({"success":1,"total_count":"101"})", true, 101},
        {R"({"success":"TRUE"})", true, 0},
        {R"({"success":"t","total_count":-5})", true, -5},
        {R"({"success":false,"total_count":3})", false, 3},
        {R"({"success":null})", false, 0},
        {R"({"success":"yes"})", false, 0},
        {"<html>error</html>", false, 0},
        {"", false, 0},
    };
    for (const PageCase& p : pages) {
        HistoryPage read = readHistoryPage(parseJson(p.json));
        EXPECT_EQ(read.success, p.success) << p.json;
        EXPECT_EQ(read.totalCount, p.total) << p.json;
    }

    // Only an object of purchases gives entries.
    EXPECT_TRUE(readPurchases(parseJson(R"({"purchases":[]})")).empty());
    EXPECT_TRUE(readPurchases(parseJson(R"({"purchases":[{"paid_amount":5}]})")).empty());
    EXPECT_TRUE(readPurchases(parseJson(R"({"purchases":"x"})")).empty());
    EXPECT_TRUE(readPurchases(parseJson(R"({})")).empty());

    std::vector<Purchase> read = readPurchases(parseJson(R"({"purchases":{
        "1_2":{"asset":{"new_id":"27349866022"},"paid_amount":1234,"paid_fee":185,"time_sold":1684479845},
        "3_4":{"asset":{"new_id":27349866033},"paid_amount":"31","paid_fee":true,"time_sold":"1687000000"},
        "5_6":{"paid_amount":12.9,"paid_fee":"4.5","time_sold":null}}})"));
    ASSERT_EQ(read.size(), 3u);
    EXPECT_EQ(read[0].newId, "27349866022");
    EXPECT_EQ(read[0].paidAmount, 1234);
    EXPECT_EQ(read[0].paidFee, 185);
    EXPECT_EQ(read[0].timeSold, 1684479845);
    EXPECT_EQ(read[1].newId, "");  // a number is no asset id
    EXPECT_EQ(read[1].paidAmount, 31);
    EXPECT_EQ(read[1].paidFee, 1);
    EXPECT_EQ(read[1].timeSold, 1687000000);
    EXPECT_EQ(read[2].newId, "");
    EXPECT_EQ(read[2].paidAmount, 12);
    EXPECT_EQ(read[2].paidFee, 0);
    EXPECT_EQ(read[2].timeSold, 0);
}

TEST(SteamHistory, JoinedRecordPriceTimeAndTotals) {
    testing::ScopedTimeZone zone("CST-8");
    Asset record;
    record.Name = "M4A1-S | Nitro";
    record.PaintWear = "0.25";
    record.ActionLink = "steam://x";
    record.BuffSellPrice = 88;
    Asset joined = withPurchase(record, Purchase{"1", 1234, 185, 1684479845});
    EXPECT_EQ(joined.SteamBuyPrice, 14.19);
    EXPECT_EQ(joined.BuyTime, "2023-05-19 15:04:05");
    Asset unchanged = joined;
    unchanged.SteamBuyPrice = record.SteamBuyPrice;
    unchanged.BuyTime = record.BuyTime;
    EXPECT_EQ(unchanged, record);

    struct TimeCase {
        std::int64_t t;
        const char* text;
    } times[] = {
        {1000000000, "2001-09-09 09:46:40"},
        {9999999999, "2286-11-21 01:46:39"},
        {999999999, ""},
        {0, ""},
        {-1684479845, ""},
        {10000000000, ""},
    };
    for (const TimeCase& t : times) EXPECT_EQ(purchaseTime(t.t), t.text) << t.t;

    constexpr std::int64_t max = std::numeric_limits<std::int64_t>::max();
    constexpr std::int64_t min = std::numeric_limits<std::int64_t>::min();
    EXPECT_EQ(purchaseCents(Purchase{"", 1234, 185, 0}), 1419);
    EXPECT_EQ(purchaseCents(Purchase{"", max, max, 0}), max);
    EXPECT_EQ(purchaseCents(Purchase{"", min, -1, 0}), min);

    EXPECT_EQ(historyClosingLine(250, 12345), "steam历史总记录数是250条 总金额$123.45\n");
    EXPECT_EQ(historyClosingLine(0, 0), "steam历史总记录数是0条 总金额$0.00\n");
    EXPECT_EQ(historyClosingLine(-1, -5), "steam历史总记录数是-1条 总金额$-0.05\n");
}

TEST(SteamHistory, PageMergesMatchedRecordsAndCountsEveryPurchase) {
    testing::ScopedTimeZone zone("CST-8");
    Asset withWear;
    withWear.PaintWear = "0.0745218";
    withWear.ActionLink = "steam://no-request-since-the-wear-is-known";
    assetTable["A"] = withWear;
    assetTable["B"] = Asset{};  // no wear, no inspect link: no request either
    assetTable[""] = Asset{};   // matched only by purchases without a usable asset id
    steamPage(R"({"success":true,"purchases":{
        "x":{"asset":{"new_id":"A"},"paid_amount":1234,"paid_fee":185,"time_sold":1684479845},
        "y":{"asset":{"new_id":"B"},"paid_amount":100,"paid_fee":15,"time_sold":12},
        "z":{"asset":{"new_id":"gone"},"paid_amount":500,"paid_fee":75,"time_sold":1600000000},
        "w":{"asset":{"new_id":7},"paid_amount":1,"paid_fee":2,"time_sold":1600000000}}})");
    EXPECT_EQ(purchaseTotalCents, 1419 + 115 + 575 + 3);
    EXPECT_EQ(assetTable.size(), 3u);
    EXPECT_EQ(assetTable["A"].SteamBuyPrice, 14.19);
    EXPECT_EQ(assetTable["A"].BuyTime, "2023-05-19 15:04:05");
    EXPECT_EQ(assetTable["A"].PaintWear, "0.0745218");
    EXPECT_EQ(assetTable["B"].SteamBuyPrice, 1.15);
    EXPECT_EQ(assetTable["B"].BuyTime, "");
    EXPECT_EQ(assetTable["B"].PaintWear, "");
    EXPECT_EQ(assetTable[""].SteamBuyPrice, 0.03);

    steamPage(R"({"purchases":[{"asset":{"new_id":"A"},"paid_amount":1}]})");
    steamPage("not json");
    EXPECT_EQ(purchaseTotalCents, 1419 + 115 + 575 + 3);
}

TEST(FloatLookup, UrlAndReplyReading) {
    floatServiceOrigin = "https://float.example";  // the reset after the test puts it back
    EXPECT_EQ(floatLookupURL("a b:/c%"), "https://float.example/float?url=a+b%3A%2Fc%25");

    struct Case {
        const char* body;
        const char* wear;
    } cases[] = {
        {R"({"iteminfo":{"floatvalue":0.07123456789}})", "0.07123456789"},
        {R"({"iteminfo":{"floatvalue":1e-7}})", "0.0000001"},
        {R"({"iteminfo":{"floatvalue":0.2311203157901764,"origin":8}})", "0.2311203157901764"},
        {R"({"iteminfo":{"floatvalue":"0.25"}})", "0.25"},
        {R"({"iteminfo":{"floatvalue":"abc"}})", "0"},
        {R"({"iteminfo":{"floatvalue":true}})", "1"},
        {R"({"iteminfo":{"floatvalue":null}})", "0"},
        {R"({"iteminfo":{}})", "0"},
        {R"({"error":"Invalid inspect link","code":2})", "0"},
        {"<html>502 Bad Gateway</html>", "0"},
        {"", "0"},
    };
    for (const Case& c : cases) EXPECT_EQ(readFloatReply(c.body), c.wear) << c.body;
}

TEST(FloatLookup, NoRequestWithoutNeedAndNoInventedWearWithoutReply) {
    floatServiceOrigin = "https://127.0.0.1:1";  // nothing listens: any request fails at once
    Asset asset;
    EXPECT_EQ(getPaintWear(asset), "");
    asset.PaintWear = "0.5";
    asset.ActionLink = "steam://x";
    EXPECT_EQ(getPaintWear(asset), "0.5");
    asset.PaintWear.clear();
    EXPECT_EQ(getPaintWear(asset), "");  // a transport failure keeps the wear unknown
}

}  // namespace
}  // namespace skinprofit
