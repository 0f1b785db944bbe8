/*
 * Checks how API-key pages, purchase history pages and float service replies are read, and how
 * purchases are joined to asset records. The page tests build HTML from replaceable parts and
 * compare the texts read, the verdict and the masked copy for the log. The history tests range
 * from single functions to whole pages, which change the shared asset table, the running total and
 * the flag for the other-currency notice. Tests that set these globals count on the reset that
 * follows a test. Where a local time is compared, the time zone is fixed first.
 */
#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "platform/text/json_reading.h"
#include "run_state.h"
#include "settings.h"
#include "steam.h"
#include "test_support.h"

namespace skinprofit {
namespace {

constexpr const char* kKey = "0123456789ABCDEF0123456789ABCDEF";

// Merges one history page, given as the reply text, as the history step does with a page it accepted.
void steamPage(std::string_view body) { mergePurchases(readHistoryPage(body).purchases); }
// What masking makes of kKey: the last four characters stay and the other 28 become stars, so the
// length is still 32.
constexpr const char* kMasked = "****************************CDEF";

// An API-key page shaped like the real one, with the three parts replaceable.
std::string apiKeyPage(const std::string& pulldown, const std::string& persona, const std::string& body) {
    // The body lands directly inside bodyContents_ex, so a paragraph passed as the body is its
    // direct child. The case that wraps the paragraph in a div changes just that and expects no
    // key line.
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
// Both paragraphs are direct children of the container, yet the key line expected back is the
// first one alone.
const std::string kKeyBody =
    std::string("<h2>Your Steam Web API Key</h2>\n<p>Key: ") + kKey + "</p>\n<p>Domain Name: localhost</p>\n";

// The nesting is balanced, so markup placed after it is back at the outer level. A depth of 2
// gives two opening tags, the x and two closing tags.
std::string deepNest(int depth) {
    std::string html;
    for (int i = 0; i < depth; ++i) html += "<div>";
    html += "x";
    for (int i = 0; i < depth; ++i) html += "</div>";
    return html;
}

TEST(ApiKeyPage, ReadsTheThreeTextsAndJudgesThem) {
    // The read member holds the three texts expected from the reader, and passed is the verdict on
    // them. An empty persona or a key line that does not split in two refuses the page, while a
    // missing nickname does not. The persona span is matched by its exact class text, so one more
    // class or another order leaves the persona empty. Trimming also removes form feeds, no-break
    // spaces and line tabulations given as references.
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
        // The judge gets the raw page rather than the texts just read, so both functions are
        // checked on the same input independently.
        ApiKeyVerdict verdict = judgeApiKeyPage(c.page);
        EXPECT_EQ(verdict.passed, c.passed);
        if (c.passed) {
            EXPECT_EQ(verdict.apiKey, kKey);
            // The nickname is copied as read. For the page without a pulldown, the line therefore
            // has nothing between the nickname label and the account label, and the page still
            // passes.
            EXPECT_EQ(verdict.accountLine, "steam账号信息 昵称: " + c.read.pulldown + " 账号名: " +
                                               c.read.persona + " Steam Web API Key: " + kMasked + "\n");
        } else {
            // A refused page gives neither key nor account line, even where the reader did find a
            // valid key line, as in the cases with an empty persona.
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
    // Masking puts one star in place of one character, so with an ASCII key the logged page is
    // exactly as long as the original.
    EXPECT_EQ(verdict.loggedPage.size(), page.size());
    std::string expected = page;
    // Replaces one occurrence per round, and 32 is the length of kKey. The loop ends because the
    // masked text does not contain the key again.
    for (std::size_t at; (at = expected.find(kKey)) != std::string::npos;) expected.replace(at, 32, kMasked);
    EXPECT_EQ(verdict.loggedPage, expected);

    // The key line does not split into two parts: the trimmed line itself is masked.
    std::string line = std::string("Key: ") + kKey + ": extra";
    page = apiKeyPage(kPulldown, kPersona, "<p>  " + line + "\n</p>");
    verdict = judgeApiKeyPage(page);
    ASSERT_FALSE(verdict.passed);
    EXPECT_EQ(verdict.loggedPage.find(kKey), std::string::npos);
    // The line has 5 + 32 + 7 = 44 characters, so 40 stars are followed by its last four, "xtra".
    // The blanks before it and the line break after it are outside the trimmed text and stay as
    // they were.
    EXPECT_NE(verdict.loggedPage.find("<p>  " + std::string(line.size() - 4, '*') + "xtra\n</p>"),
              std::string::npos);

    // Nothing to mask: the page is logged as it is.
    page = "<html><body>登录</body></html>";
    EXPECT_EQ(judgeApiKeyPage(page).loggedPage, page);
    EXPECT_EQ(judgeApiKeyPage("").loggedPage, "");
}

TEST(ApiKeyPage, KeySplitAndMasking) {
    // The separator is a colon followed by one blank, and the line must split at it into exactly
    // two parts. "Key:ABCD" has no separator and "Key: A: B" has two, so both give no key. The
    // label may be empty, as in ": x", and a second blank belongs to the key, so "a:  b" gives "
    // b".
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

    // The last four characters stay and the ones before them become a star each. Characters are
    // counted, not bytes: five Chinese characters give one star and four characters. A byte that
    // is not part of valid UTF-8 counts as a character of its own, so the two stray bytes between
    // "ab" and "cd" are among the last four and stay.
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

    // SECRET1 has seven characters, so three stars and RET1 replace it. Two occurrences that touch
    // are masked one by one.
    EXPECT_EQ(maskEvery("k=SECRET1 and SECRET1SECRET1", "SECRET1"), "k=***RET1 and ***RET1***RET1");
    // An empty search text occurs at every position, so it has to return the text unchanged rather
    // than loop.
    EXPECT_EQ(maskEvery("abc", ""), "abc");
    // The search goes on behind a masked occurrence. The first five letters become "*aaaa" and the
    // one left over is no match, although the original text holds a second, overlapping
    // occurrence.
    EXPECT_EQ(maskEvery("aaaaaa", "aaaaa"), "*aaaaa");
}

// A purchase member as a 2026 history reply holds it; `currency` is the "currencyid" member's
// JSON text (empty: the member left out).
std::string purchaseMember(const std::string& newId, int paidAmount, int paidFee,
                           const std::string& currency) {
    // The received currency stays at 2001 and the asset's own currency at 0 whatever the caller
    // passes, so a reader that took the currency from either of them would fail the tests with
    // other currencies. The sale time is fixed at 1767225600, midnight UTC on 1 January 2026.
    return R"({"listingid":"5280000000000000001","purchaseid":"5280000000000000002","time_sold":1767225600,)"
           R"("steamid_purchaser":"76561198000000001","needs_rollback":0,"failed":0,"asset":{"currency":0,)"
           R"("appid":730,"contextid":"2","id":"41000000000","classid":"310776","instanceid":"302028390",)"
           R"("amount":"1","status":2,"new_id":")" +
           newId + R"(","new_contextid":"2"},)" +
           (currency.empty() ? "" : R"("currencyid":)" + currency + ",") + R"("paid_amount":)" +
           std::to_string(paidAmount) + R"(,"paid_fee":)" + std::to_string(paidFee) +
           R"(,"received_amount":)" + std::to_string(paidAmount) + R"(,"received_currencyid":"2001"})";
}

TEST(SteamHistory, PageReadingAndPurchases) {
    const std::string whole =
        R"({"success":true,"pagesize":100,"total_count":1,"start":0,"purchases":{"1_2":)" +
        purchaseMember("41000000001", 1234, 185, R"("2001")") + "}}";
    // Success is read leniently: true, 1, "TRUE" and "t" count as yes, while null and "yes" do
    // not. The total may be a number or digits in a string, may be negative, and is 0 when left
    // out. It is also read from a page that reports failure. Text that is not one complete JSON
    // value gives neither success, total nor purchases; blanks and line breaks around it do no
    // harm, but one extra brace does.
    struct PageCase {
        std::string json;
        bool success;
        std::int64_t total;
        std::size_t purchases;
    } pages[] = {
        {R"({"success":true,"total_count":250})", true, 250, 0},
        {R"({"success":1,"total_count":"101"})", true, 101, 0},
        {R"({"success":"TRUE"})", true, 0, 0},
        {R"({"success":"t","total_count":-5})", true, -5, 0},
        {R"({"success":false,"total_count":3})", false, 3, 0},
        {R"({"success":null})", false, 0, 0},
        {R"({"success":"yes"})", false, 0, 0},
        {"<html>error</html>", false, 0, 0},
        {"", false, 0, 0},
        {" \n" + whole + "\r\n", true, 1, 1},
        // A page cut anywhere is no page, though the lenient reading would find "success" and the
        // purchase without its fee.
        {whole.substr(0, whole.find(R"("paid_fee")")), false, 0, 0},
        {whole.substr(0, whole.size() - 1), false, 0, 0},
        {whole + "}", false, 0, 0},
    };
    for (const PageCase& p : pages) {
        HistoryPage read = readHistoryPage(p.json);
        EXPECT_EQ(read.success, p.success) << p.json;
        EXPECT_EQ(read.totalCount, p.total) << p.json;
        EXPECT_EQ(read.purchases.size(), p.purchases) << p.json;
    }

    // Only an object of purchases gives entries.
    EXPECT_TRUE(readPurchases(parseJson(R"({"purchases":[]})")).empty());
    EXPECT_TRUE(readPurchases(parseJson(R"({"purchases":[{"paid_amount":5}]})")).empty());
    EXPECT_TRUE(readPurchases(parseJson(R"({"purchases":"x"})")).empty());
    EXPECT_TRUE(readPurchases(parseJson(R"({})")).empty());

    // The three entries mix JSON types to fix the conversions. Digits in a string count as a
    // number, true is 1, 12.9 is cut to 12, and both "4.5" and null give 0. The asset id is
    // stricter and must be a string. The third entry has no asset at all and is still returned,
    // with an empty id.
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

TEST(SteamHistory, OnlyPurchasesInDollarsHaveACost) {
    // In this notation the sign is reversed: CST-8 is eight hours ahead of UTC. Midnight UTC on 1
    // January 2026 therefore reads 08:00:00 in the expected times.
    testing::ScopedTimeZone zone("CST-8");
    struct Case {
        const char* currency;  // the member's JSON text; empty: no member
        const char* read;
        // The paid amount and the fee add up to the cost: 1234 + 185 = 1419. An empty optional
        // means no known cost, which is different from a cost of 0 cents.
        std::optional<std::int64_t> cents;
    } cases[] = {
        {R"("2001")", "2001", 1419},
        {"", "", 1419},
        {"null", "", 1419},
        {R"("")", "", 1419},
        {"2001", "2001", 1419},  // a number reads as its written form
        {R"("2006")", "2006", std::nullopt},
        {R"("2023")", "2023", std::nullopt},
        {"2006", "2006", std::nullopt},
        {R"("2001 ")", "2001 ", std::nullopt},
        {"2001.0", "2001.0", std::nullopt},
        {"false", "false", std::nullopt},
    };
    for (const Case& c : cases) {
        const std::string page = R"({"success":true,"purchases":{"1_2":)" +
                                 purchaseMember("41000000001", 1234, 185, c.currency) + "}}";
        const std::vector<Purchase> read = readHistoryPage(page).purchases;
        ASSERT_EQ(read.size(), 1u) << page;
        // The id is compared as text, exactly as read. That is why "2001" with a trailing blank
        // and the number 2001.0 are not dollars, while a missing, null or empty id counts as the
        // wallet's own currency.
        EXPECT_EQ(read[0].currencyId, c.read) << c.currency;
        EXPECT_EQ(walletCents(read[0], dollarCurrency()), c.cents) << c.currency;

        // Not in dollars: the record still learns its time, but has no cost.
        Asset joined = withPurchase(Asset{}, read[0], dollarCurrency());
        // The record holds the price in whole units, so 1419 cents become 14.19. A purchase
        // without a cost leaves the price at 0.
        EXPECT_EQ(joined.SteamBuyPrice, c.cents ? 14.19 : 0) << c.currency;
        EXPECT_EQ(joined.BuyTime, "2026-01-01 08:00:00") << c.currency;
    }
    EXPECT_EQ(otherCurrencyPurchaseLine("2006", dollarCurrency()),
              "发现非美元的steam购买记录，货币编号:"
              "2006（美元是2001）。非美元的购买记录在报表中没有成本价，也不计入总金额\n");
}

// The wallet setting decides which purchases carry a cost: those paid in its currency, and those
// without a currency id (the account's own).
TEST(SteamHistory, PurchasesInTheWalletCurrencyHaveACost) {
    const SteamCurrency yuan = *currencyByIso("CNY");
    const SteamCurrency euro = *currencyByIso("EUR");
    // The same id can go either way depending on the wallet: 2023 has a cost for a yuan wallet and
    // none for a euro one. The short form "23" does not match 2023.
    struct Case {
        const char* currency;
        const SteamCurrency* wallet;
        std::optional<std::int64_t> cents;
    } cases[] = {
        {"2023", &yuan, 1419},          {"2001", &yuan, std::nullopt}, {"", &yuan, 1419},
        {"2003", &euro, 1419},          {"2023", &euro, std::nullopt}, {"2003", &yuan, std::nullopt},
        {"2023 ", &yuan, std::nullopt}, {"23", &yuan, std::nullopt},
    };
    for (const Case& c : cases) {
        // The members are given by position: asset id, paid amount, fee, sale time and currency id
        // come first, in that order. Swapping the amount and the fee would go unnoticed here,
        // since only their sum is checked.
        const Purchase purchase{"41000000001", 1234, 185, 1767225600, c.currency, "1_2"};
        EXPECT_EQ(walletCents(purchase, *c.wallet), c.cents) << c.currency << " " << c.wallet->iso;
        EXPECT_EQ(withPurchase(Asset{}, purchase, *c.wallet).SteamBuyPrice, c.cents ? 14.19 : 0)
            << c.currency;
    }
    // The wallet currency appears by name and number, the purchase's currency by its number alone.
    EXPECT_EQ(otherCurrencyPurchaseLine("2001", yuan),
              "发现非人民币的steam购买记录，货币编号:"
              "2001（人民币是2023）。非人民币的购买记录在报表中没有成本价，也不计入总金额\n");
    EXPECT_EQ(historyClosingLine(3, 123456, yuan), "steam历史总记录数是3条 总金额¥1234.56\n");
    // Yuan amounts carry a sign directly before the number, euro amounts the code and a blank.
    // Cents are padded to two digits, so 5 becomes 0.05.
    EXPECT_EQ(historyClosingLine(3, 5, euro), "steam历史总记录数是3条 总金额EUR 0.05\n");

    // The join counts only the wallet's purchases into the total, and tells of the first other one.
    const PurchaseJoin dollars =
        joinPurchase(Purchase{"A", 100, 15, 0, "2001", ""}, nullptr, PurchaseTotals{7, false}, yuan);
    // A dollar purchase is foreign to a yuan wallet: the total stays at 7 and the flag is raised,
    // so that the next such purchase is not reported again.
    EXPECT_EQ(dollars.totals, (PurchaseTotals{7, true}));
    EXPECT_EQ(dollars.output.console, otherCurrencyPurchaseLine("2001", yuan));
    const PurchaseJoin own =
        joinPurchase(Purchase{"A", 100, 15, 0, "2023", ""}, nullptr, PurchaseTotals{7, true}, yuan);
    // 7 + 100 + 15 = 122. The purchase counts although no record was matched, and a raised flag is
    // not lowered by a purchase in the wallet's currency.
    EXPECT_EQ(own.totals, (PurchaseTotals{122, true}));
}

TEST(SteamHistory, PurchasesInAnotherCurrencyJoinWithoutCostAndAreSaidOnce) {
    testing::ScopedTimeZone zone("CST-8");
    testing::ConsoleCapture console;
    testing::LogCapture log;
    // These ids match purchases 1 to 4 of the page below. The id "gone" is left out on purpose, to
    // show what a purchase without a record does.
    assetTable["41000000001"] = Asset{};
    assetTable["41000000002"] = Asset{};
    assetTable["41000000003"] = Asset{};
    assetTable["41000000004"] = Asset{};
    steamPage(R"({"success":true,"purchases":{"1":)" + purchaseMember("41000000001", 1234, 185, R"("2001")") +
              R"(,"2":)" + purchaseMember("41000000002", 9000, 1350, R"("2006")") + R"(,"3":)" +
              purchaseMember("41000000003", 31, 4, "") + R"(,"4":)" +
              purchaseMember("41000000004", 777, 111, R"("2023")") + R"(,"5":)" +
              purchaseMember("gone", 5000, 750, R"("2023")") + "}}");
    steamPage(R"({"success":true,"purchases":{"6":)" + purchaseMember("gone", 1, 2, R"("2006")") + "}}");

    // Just the first purchase, 1234 + 185, and the third, 31 + 4 without a currency id, are
    // counted. The other three on the first page and the one on the second are in other currencies
    // and add nothing.
    EXPECT_EQ(purchaseTotalCents, 1419 + 35);
    EXPECT_EQ(assetTable["41000000001"].SteamBuyPrice, 14.19);
    EXPECT_EQ(assetTable["41000000002"].SteamBuyPrice, 0);
    EXPECT_EQ(assetTable["41000000002"].BuyTime, "2026-01-01 08:00:00");
    EXPECT_EQ(assetTable["41000000003"].SteamBuyPrice, 0.35);
    EXPECT_EQ(assetTable["41000000004"].SteamBuyPrice, 0);
    EXPECT_EQ(assetTable["41000000004"].BuyTime, "2026-01-01 08:00:00");
    // Four purchases on two pages are in other currencies, with two different ids between them.
    // One line is printed, and it names the id met first, so the flag has to outlast a page.
    EXPECT_EQ(console.text(), otherCurrencyPurchaseLine("2006", dollarCurrency()));
    const std::string events = log.text();
    EXPECT_NE(events.find(R"({"level":"info","currencyid":"2006","walletCurrency":"USD","time":)"),
              std::string::npos)
        << events;
    EXPECT_NE(events.find(R"("message":"purchase not in wallet currency"})"), std::string::npos) << events;
    // The first and the last place of the text being the same means that the event was logged
    // exactly once.
    EXPECT_EQ(events.find("purchase not in wallet currency"), events.rfind("purchase not in wallet currency"))
        << events;

    // Once per run: the next run says it again.
    resetRunState();
    // The capture still holds the line of the first run, which would otherwise be part of the
    // comparison below.
    console.clear();
    steamPage(R"({"success":true,"purchases":{"7":)" + purchaseMember("gone", 1, 2, R"("2023")") + "}}");
    EXPECT_EQ(console.text(), otherCurrencyPurchaseLine("2023", dollarCurrency()));
}

TEST(SteamHistory, JoinedRecordPriceTimeAndTotals) {
    testing::ScopedTimeZone zone("CST-8");
    Asset record;
    record.Name = "M4A1-S | Nitro";
    record.PaintWear = "0.25";
    record.ActionLink = "steam://x";
    record.BuffSellPrice = 88;
    Asset joined = withPurchase(record, Purchase{"1", 1234, 185, 1684479845, "", ""}, dollarCurrency());
    EXPECT_EQ(joined.SteamBuyPrice, 14.19);
    EXPECT_EQ(joined.BuyTime, "2023-05-19 15:04:05");
    // Putting the two joined members back to their old values must give the original record again.
    // This shows that the join left the rest alone without naming each member.
    Asset unchanged = joined;
    unchanged.SteamBuyPrice = record.SteamBuyPrice;
    unchanged.BuyTime = record.BuyTime;
    EXPECT_EQ(unchanged, record);
    // An unusable time leaves the time unknown, also over one an earlier purchase gave the record.
    EXPECT_EQ(withPurchase(joined, Purchase{"1", 1234, 185, 12, "", ""}, dollarCurrency()).BuyTime, "");

    // Times from 1000000000 to 9999999999, those with ten digits, are accepted. One second outside
    // either end gives an empty text, as do zero and negative values. The expected texts are eight
    // hours ahead of UTC.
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
    // The sum is held at the limits of the 64-bit type: max + max stays max, and min - 1 stays
    // min. Plain signed addition would overflow here, which C++ leaves undefined.
    EXPECT_EQ(purchaseCents(Purchase{"", 1234, 185, 0, "", ""}), 1419);
    EXPECT_EQ(purchaseCents(Purchase{"", max, max, 0, "", ""}), max);
    EXPECT_EQ(purchaseCents(Purchase{"", min, -1, 0, "", ""}), min);

    EXPECT_EQ(historyClosingLine(250, 12345, dollarCurrency()), "steam历史总记录数是250条 总金额$123.45\n");
    EXPECT_EQ(historyClosingLine(0, 0, dollarCurrency()), "steam历史总记录数是0条 总金额$0.00\n");
    // Negative values are formatted too, with the minus sign behind the currency sign.
    EXPECT_EQ(historyClosingLine(-1, -5, dollarCurrency()), "steam历史总记录数是-1条 总金额$-0.05\n");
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
    // Every purchase counts, with or without a record: 1234 + 185, 100 + 15, 500 + 75 and 1 + 2,
    // which makes 2112 cents.
    EXPECT_EQ(purchaseTotalCents, 1419 + 115 + 575 + 3);
    // The purchase for "gone" did not add a record; the merge changes existing ones only.
    EXPECT_EQ(assetTable.size(), 3u);
    EXPECT_EQ(assetTable["A"].SteamBuyPrice, 14.19);
    EXPECT_EQ(assetTable["A"].BuyTime, "2023-05-19 15:04:05");
    EXPECT_EQ(assetTable["A"].PaintWear, "0.0745218");
    EXPECT_EQ(assetTable["B"].SteamBuyPrice, 1.15);
    // The sale time of 12 is out of range, so the time stays empty while the cost is still set.
    EXPECT_EQ(assetTable["B"].BuyTime, "");
    EXPECT_EQ(assetTable["B"].PaintWear, "");
    // The id of purchase "w" is the number 7, which reads as an empty id. That matches the record
    // stored under the empty key, and 1 + 2 cents become 0.03.
    EXPECT_EQ(assetTable[""].SteamBuyPrice, 0.03);

    steamPage(R"({"purchases":[{"asset":{"new_id":"A"},"paid_amount":1}]})");
    steamPage("not json");
    steamPage(R"({"success":true,"purchases":{"x":{"asset":{"new_id":"A"},"paid_amount":1234)");
    // None of the three pages above adds to the total: the purchases are a list in the first, the
    // second is not JSON, and the third is cut off, although it names a known asset and an amount.
    EXPECT_EQ(purchaseTotalCents, 1419 + 115 + 575 + 3);
}

TEST(SteamHistory, JoinOfOnePurchase) {
    testing::ScopedTimeZone zone("CST-8");
    constexpr std::int64_t max = std::numeric_limits<std::int64_t>::max();
    Asset withWear;
    withWear.Name = "AK";
    withWear.PaintWear = "0.25";
    withWear.ActionLink = "steam://inspect";
    withWear.BuffSellPrice = 88;
    withWear.SteamBuyPrice = 3;  // an earlier join's: replaced
    withWear.BuyTime = "2020-01-01 00:00:00";
    // Differs from withWear in the missing wear alone, so a float lookup wanted for this record
    // and not for the other one comes down to the wear.
    Asset linkOnly = withWear;
    linkOnly.PaintWear.clear();
    Asset bare;  // no wear, no inspect link

    const Purchase dollars{"A", 1234, 185, 1684479845, "2001", ""};
    const Purchase noCurrency{"A", 1234, 185, 1684479845, "", ""};
    const Purchase yuan{"A", 9000, 1350, 1684479845, "2023", ""};
    // The whole output expected for the first purchase in another currency: the console line and
    // one log entry. Other joins must give an empty output.
    const Output notice{otherCurrencyPurchaseLine("2023", dollarCurrency()),
                        {{LogEntry::Level::Info,
                          {{"currencyid", std::string("2023")}, {"walletCurrency", std::string("USD")}},
                          "purchase not in wallet currency"}}};
    // A null matched pointer stands for a purchase whose asset has no record. The totals before
    // and after are the cents and the flag for another currency. A dollar purchase adds 1419, so
    // 100 becomes 1519, and starting 10 below the limit stops at the limit.
    struct Case {
        const char* title;
        Purchase purchase;
        const Asset* matched;
        PurchaseTotals before;
        PurchaseTotals after;
        bool noticed;
        double cost;  // of the joined record
        // A lookup is wanted when a record was matched, its wear is unknown and it has an inspect
        // link. The currency plays no part, so the yuan purchase with linkOnly wants one too.
        bool lookup;
    } cases[] = {
        {"dollars, record with its wear",
         dollars,
         &withWear,
         {100, false},
         {1519, false},
         false,
         14.19,
         false},
        {"no currency is dollars", noCurrency, &withWear, {0, true}, {1419, true}, false, 14.19, false},
        {"wear unknown, inspect link known",
         dollars,
         &linkOnly,
         {0, false},
         {1419, false},
         false,
         14.19,
         true},
        {"neither wear nor link", dollars, &bare, {0, false}, {1419, false}, false, 14.19, false},
        {"no record: only the total", dollars, nullptr, {5, false}, {1424, false}, false, 0, false},
        {"the total is held at its limit",
         dollars,
         nullptr,
         {max - 10, false},
         {max, false},
         false,
         0,
         false},
        {"first in another currency: told, no cost", yuan, &linkOnly, {7, false}, {7, true}, true, 0, true},
        {"told once a run", yuan, &withWear, {7, true}, {7, true}, false, 0, false},
        {"told without a record too", yuan, nullptr, {0, false}, {0, true}, true, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        const PurchaseJoin join = joinPurchase(c.purchase, c.matched, c.before, dollarCurrency());
        EXPECT_EQ(join.totals.cents, c.after.cents);
        EXPECT_EQ(join.totals.otherCurrencySeen, c.after.otherCurrencySeen);
        EXPECT_EQ(join.output, c.noticed ? notice : Output{});
        EXPECT_EQ(join.wantsFloatLookup, c.lookup);
        // A joined record comes back exactly when one was matched. The assertion is fatal because
        // the lines below use the record and the matched pointer together.
        ASSERT_EQ(join.record.has_value(), c.matched != nullptr);
        if (!join.record) continue;
        // The purchase's cost and time; the rest of the record as it was, its wear included.
        Asset expected = *c.matched;
        // The cost of 3 left by an earlier join is replaced, not added to. With a purchase in
        // another currency it is replaced by 0.
        expected.SteamBuyPrice = c.cost;
        expected.BuyTime = "2023-05-19 15:04:05";
        EXPECT_EQ(*join.record, expected);
    }
}

// The notice and the float lookups of a page come in its purchases' order, and a purchase joins
// against the record as the purchase before it left it.
TEST(SteamHistory, PageIsJoinedPurchaseByPurchaseInItsOrder) {
    floatServiceOrigin = "https://127.0.0.1:1";  // nothing listens: every lookup fails at once
    testing::ConsoleCapture console;
    testing::LogCapture log;
    Asset linkOnly;
    linkOnly.ActionLink = "steam://inspect";
    assetTable["A"] = linkOnly;
    assetTable["B"] = linkOnly;
    steamPage(R"({"success":true,"purchases":{"1":)" + purchaseMember("A", 100, 15, R"("2001")") +
              R"(,"2":)" + purchaseMember("gone", 100, 15, R"("2006")") + R"(,"3":)" +
              purchaseMember("B", 100, 15, R"("2001")") + R"(,"4":)" +
              purchaseMember("B", 200, 30, R"("2001")") + "}}");
    std::vector<std::string> messages;
    const std::string events = log.text();
    // Collects the message texts of the log in order. The search pattern is 11 characters long, so
    // moving on by 11 lands on the first character of the message, and the text runs up to the
    // next quote.
    for (std::size_t at = 0; (at = events.find(R"("message":")", at)) != std::string::npos;) {
        at += 11;
        messages.push_back(events.substr(at, events.find('"', at) - at));
    }
    // B is asked again by its second purchase: the first lookup left its wear unknown.
    EXPECT_EQ(messages, (std::vector<std::string>{"float lookup error", "purchase not in wallet currency",
                                                  "float lookup error", "float lookup error"}));
    // The third failure in a row stops the lookups.
    EXPECT_EQ(console.text(), otherCurrencyPurchaseLine("2006", dollarCurrency()) + floatLookupStopLine());
    // The second purchase of B replaces the 1.15 of the first with (200 + 30) / 100 = 2.3.
    EXPECT_EQ(assetTable["B"].SteamBuyPrice, 2.3);
    // Both purchases of B count in the total, although the record keeps the cost of the later one.
    // The purchase in currency 2006 adds nothing.
    EXPECT_EQ(purchaseTotalCents, 115 + 115 + 230);
}

TEST(FloatLookup, UrlAndReplyReading) {
    floatServiceOrigin = "https://float.example";  // the reset after the test puts it back
    // The link is encoded as a query value: the blank becomes a plus sign, and the colon, slash
    // and percent sign become escapes. Unescaped, they could change how the service reads the
    // link.
    EXPECT_EQ(floatLookupURL("a b:/c%"), "https://float.example/float?url=a+b%3A%2Fc%25");

    // The wear is kept as text, so the digits of the reply survive and 1e-7 is written out as
    // 0.0000001. A value that is present but not numeric, such as "abc" or an object, reads as
    // "0", and true reads as "1". The empty optional is kept for replies without a value, so that
    // an unknown wear is not mistaken for a wear of 0.
    struct Case {
        const char* body;
        std::optional<std::string> wear;
    } cases[] = {
        {R"({"iteminfo":{"floatvalue":0.07123456789}})", "0.07123456789"},
        {R"({"iteminfo":{"floatvalue":1e-7}})", "0.0000001"},
        {R"({"iteminfo":{"floatvalue":0.2311203157901764,"origin":8}})", "0.2311203157901764"},
        {R"({"iteminfo":{"floatvalue":0}})", "0"},
        {R"({"iteminfo":{"floatvalue":"0.25"}})", "0.25"},
        {R"({"iteminfo":{"floatvalue":"abc"}})", "0"},
        {R"({"iteminfo":{"floatvalue":true}})", "1"},
        {R"({"iteminfo":{"floatvalue":false}})", "0"},
        {R"({"iteminfo":{"floatvalue":{"v":0.5}}})", "0"},
        {" {\"iteminfo\":{\"floatvalue\":0.5}}\n", "0.5"},
        // No value: the wear stays unknown.
        {R"({"iteminfo":{"floatvalue":null}})", std::nullopt},
        {R"({"iteminfo":{}})", std::nullopt},
        {R"({"error":"Valve's servers didn't reply in time","code":4})", std::nullopt},
        {R"({"error":"Invalid inspect link","code":2})", std::nullopt},
        {"<html>502 Bad Gateway</html>", std::nullopt},
        {"", std::nullopt},
        {R"({"iteminfo":{"floatvalue":0.5})", std::nullopt},  // cut
        {R"({"iteminfo":{"floatvalue":0.5}} x)", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(readFloatReply(c.body), c.wear) << c.body;
}

TEST(FloatLookup, NoRequestWithoutNeedAndNoInventedWearWithoutReply) {
    floatServiceOrigin = "https://127.0.0.1:1";  // nothing listens: any request fails at once
    Asset asset;
    EXPECT_EQ(getPaintWear(asset), "");
    asset.PaintWear = "0.5";
    asset.ActionLink = "steam://x";
    // The known wear is returned as it is, although an inspect link is there too.
    EXPECT_EQ(getPaintWear(asset), "0.5");
    asset.PaintWear.clear();
    // The capture starts after the two calls that need no request, so the event checked below
    // comes from the call that follows, which has a link and no wear.
    testing::LogCapture log;
    EXPECT_EQ(getPaintWear(asset), "");  // a transport failure keeps the wear unknown
    const std::string events = log.text();
    EXPECT_NE(events.find(R"({"level":"error","error":")"), std::string::npos) << events;
    EXPECT_NE(events.find(R"("message":"float lookup error"})"), std::string::npos) << events;
}

TEST(FloatLookup, FailuresThatCountTowardStopping) {
    using Answer = Result<HttpResponse, TransferError>;
    // The flag tells whether the answer counts as a failure of the service. Timeouts, refused
    // connections and the 5xx replies count, whatever their body holds. A 400, or a 200 that
    // carries an error instead of a value, does not, so a run of bad links cannot stop the lookups
    // for the remaining items.
    const std::pair<Answer, bool> cases[] = {
        {TransferError{TransferErrorKind::Timeout, "timed out"}, true},
        {TransferError{TransferErrorKind::Connection, "refused"}, true},
        {HttpResponse{500, R"({"error":"Valve's servers didn't reply in time","code":4})", ""}, true},
        {HttpResponse{503, R"({"code":5})", ""}, true},
        {HttpResponse{502, "<html>Bad Gateway</html>", ""}, true},
        {HttpResponse{400, R"({"error":"Invalid inspect link","code":2})", ""}, false},  // about one item
        {HttpResponse{200, R"({"error":"Invalid inspect link","code":2})", ""}, false},
        {HttpResponse{200, R"({"iteminfo":{"floatvalue":0.25}})", ""}, false},
    };
    for (const auto& [answer, failed] : cases) {
        EXPECT_EQ(floatLookupFailed(answer), failed) << (answer ? answer->body : answer.error());
    }
}

}  // namespace
}  // namespace skinprofit
