// The decisions of the BUFF account check and the inventory scan.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "buff.h"
#include "test_support.h"

namespace skinprofit {
namespace {

// The id decides whether the reply is an account but is not part of the result, so every passing
// row expects the same three fields. Presence counts, not truth: 0, false and {} pass, while an
// empty string, null and a missing id fail.
TEST(BuffAccountReply, IdMustReadAsNonEmptyTextInAnyType) {
    const BuffAccount account{"测试用户", "138****0000", "76561198000000001"};
    // Shared tail of the data object. Each row puts its id before it and adds the two closing
    // braces, so the rows differ in the id alone.
    const std::string rest =
        R"("nickname": "测试用户", "mobile": "138****0000", "steamid": "76561198000000001")";
    struct Case {
        std::string reply;
        bool passes;
    } cases[] = {
        {R"({"code": "OK", "data": {"id": "U1001", )" + rest + "}}", true},
        {R"({"code": "OK", "data": {"id": 1001, )" + rest + "}}", true},
        {R"({"code": "OK", "data": {"id": 0, )" + rest + "}}", true},
        {R"({"code": "OK", "data": {"id": false, )" + rest + "}}", true},
        {R"({"code": "OK", "data": {"id": {}, )" + rest + "}}", true},
        {R"({"code": "OK", "data": {"id": "", )" + rest + "}}", false},
        {R"({"code": "OK", "data": {"id": null, )" + rest + "}}", false},
        {R"({"code": "OK", "data": {)" + rest + "}}", false},
        {R"({"code": "Login Required", "error": "请先登录", "extra": null})", false},
        {"<html><body>502 Bad Gateway</body></html>", false},
        {"", false},  // no reply at all
    };
    for (const auto& c : cases) {
        const std::optional<BuffAccount> read = readBuffAccount(c.reply);
        // ASSERT ends the test at the first row that disagrees, and the reply printed with it
        // tells which one that was.
        ASSERT_EQ(read.has_value(), c.passes) << c.reply;
        if (read) {
            EXPECT_EQ(*read, account) << c.reply;
        }
    }
}

TEST(BuffAccountReply, NonStringMembersReadAsEmpty) {
    // Wrongly typed members do not fail the account: the numeric nickname and steamid and the
    // absent mobile all read as empty texts. The reply also has no "code" and is still accepted,
    // since its id is there.
    const auto read =
        readBuffAccount(R"({"data": {"id": "U1", "nickname": 7, "steamid": 76561198000000001}})");
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(*read, (BuffAccount{"", "", ""}));
}

// A readable page needs code "OK", an object as data and a complete document. Missing or null
// items still count as an empty inventory, so a caller must look at readable to tell an empty
// inventory from a failed reply: both have zero entries. The total may also come as text, as "250"
// does.
TEST(InventoryPage, OnlyBuffsSuccessReplyIsAnInventory) {
    struct Case {
        const char* title;
        const char* reply;
        bool readable;
        std::size_t entries;
        std::int64_t total;
    } cases[] = {
        {"two entries",
         R"({"code": "OK", "data": {"items": [{"assetid": "1"}, {"assetid": "2"}], "total_count": 2}})", true,
         2, 2},
        {"empty inventory", R"({"code": "OK", "data": {"items": [], "total_count": 0}})", true, 0, 0},
        {"no items inside data", R"({"code": "OK", "data": {}})", true, 0, 0},
        {"items null", R"({"code": "OK", "data": {"items": null, "total_count": "250"}})", true, 0, 250},
        {"expired login", R"({"code": "Login Required", "error": "请先登录", "extra": null, "msg": null})",
         false, 0, 0},
        {"rate limit", R"({"code": "Too Many Requests", "error": "请求过于频繁"})", false, 0, 0},
        {"data null", R"({"code": "OK", "data": null})", false, 0, 0},
        {"data an array", R"({"code": "OK", "data": []})", false, 0, 0},
        {"an HTML page", "<html><body>503</body></html>", false, 0, 0},
        {"nothing", "", false, 0, 0},
        {"blanks around a whole page",
         " \r\n{\"code\": \"OK\", \"data\": {\"items\": [], \"total_count\": 0}}\n", true, 0, 0},
        // A page cut inside an entry would give a record of goods 0; cut after it, a short inventory.
        {"cut inside an entry",
         R"({"code": "OK", "data": {"items": [{"assetid": "1", "goods_id": 33815}, {"assetid": "2", "goo)",
         false, 0, 0},
        {"cut after an entry", R"({"code": "OK", "data": {"items": [{"assetid": "1", "goods_id": 33815})",
         false, 0, 0},
        {"cut before the end", R"({"code": "OK", "data": {"items": [], "total_count": 0})", false, 0, 0},
        {"more after the page", R"({"code": "OK", "data": {"items": [], "total_count": 0}}})", false, 0, 0},
    };
    // EXPECT lets the remaining rows run after a failure. Unreadable rows check the entries and
    // total too, so nothing from a cut page may leak into the result.
    for (const auto& c : cases) {
        const InventoryPage page = readInventoryPage(c.reply);
        EXPECT_EQ(page.readable, c.readable) << c.title;
        EXPECT_EQ(page.entries.size(), c.entries) << c.title;
        EXPECT_EQ(page.totalCount, c.total) << c.title;
    }
}

TEST(InventoryPage, PagesFetchedForATotal) {
    // Pages a scan fetches when every page is full and the reply names `total`.
    auto pagesFor = [](std::int64_t total, bool pagesGiveEntries) {
        InventoryPage page;
        page.totalCount = total;
        // One blank entry stands for a full page. A total of 250 still leads to 3 pages, so the
        // decision rests on the total and the page size, and on the page merely not being empty.
        if (pagesGiveEntries) page.entries.resize(1);
        // Counting starts at 1 because the first page is fetched before any total is known; that
        // is why totals of 0 and -5 still expect one page. The limit of 1000 in the loop ends the
        // test if the rule never says stop.
        std::int64_t fetched = 1;
        while (hasNextInventoryPage(fetched, page) && fetched < 1000) ++fetched;
        return fetched;
    };
    // The edges lie at multiples of the page size of 100: after one page 100 is covered, while 101
    // needs a second page for its last entry. 200 ends at exactly two.
    struct Case {
        std::int64_t total;
        std::int64_t pages;
    } cases[] = {{0, 1}, {-5, 1}, {1, 1}, {100, 1}, {101, 2}, {200, 2}, {250, 3}};
    for (const auto& c : cases) EXPECT_EQ(pagesFor(c.total, true), c.pages) << c.total;
    // A page without entries ends the scan whatever the total says.
    EXPECT_EQ(pagesFor(1000000, false), 1);
}

// The page number and the time in seconds go into the address unchanged. The comparison covers the
// whole text, so the order of the parameters and the empty "search=" matter as well.
TEST(InventoryPage, UrlCarriesPageSizeAndTime) {
    EXPECT_EQ(
        inventoryPageURL("https://buff.example", 2, 1700000000),
        "https://buff.example/api/market/steam_inventory?game=csgo&force=0&page_num=2&page_size=100&search=&"
        "state=all&_=1700000000");
}

TEST(InventoryRecord, FieldsOfAFreshRecord) {
    // The expected times are local times, so the zone is fixed to keep them the same on each
    // machine. POSIX writes the offset with the sign reversed: "CST-8" is eight hours ahead of
    // UTC, which turns 1684479845 (07:04:05 UTC) into 15:04:05.
    testing::ScopedTimeZone zone("CST-8");
    const std::string origin = "https://buff.example";
    // The rows show how loosely typed fields are read: a goods_id may be a number or text, 42101.9
    // is cut to 42101, and a missing one becomes 0. A tradable_time of 0 gives an empty text,
    // while the text "20230519" is read as a date at midnight. The inspect link needs an exterior
    // name that is text, so the numeric 3 drops it. The raw strings use the delimiter j because
    // names such as "(略有磨损)" put a parenthesis right before a quote, which would end a plain raw
    // string.
    struct Case {
        const char* title;
        const char* entry;
        Asset record;
    } cases[] = {
        {"an item with wear and exterior",
         R"j({"assetid": "27349866011", "goods_id": 33815, "name": "AK-47 | 红线 (略有磨损)",
             "market_hash_name": "AK-47 | Redline (Minimal Wear)", "tradable_time": 1684479845,
             "asset_info": {"paintwear": "0.0745218"}, "tags": {"exterior": {"localized_name": "略有磨损"}},
             "action_link": "steam://rungame/730/1/+csgo_econ_action_preview%20S1A2D3"})j",
         {0, 0, "AK-47 | 红线 (略有磨损)", "AK-47 | Redline (Minimal Wear)", "", "2023-05-19 15:04:05",
          origin + "/goods/33815", "0.0745218", "steam://rungame/730/1/+csgo_econ_action_preview%20S1A2D3"}},
        {"no exterior: no inspect link even when one is given",
         R"j({"assetid": "1", "goods_id": "871", "name": "印花 | Tyloo", "tradable_time": 0,
             "asset_info": {"paintwear": ""}, "tags": {}, "action_link": "steam://x"})j",
         {0, 0, "印花 | Tyloo", "", "", "", origin + "/goods/871", "", ""}},
        {"exterior without wear keeps the link for the float lookup",
         R"j({"goods_id": 42101.9, "asset_info": {"paintwear": ""},
             "tags": {"exterior": {"localized_name": "久经沙场"}}, "action_link": "steam://y"})j",
         {0, 0, "", "", "", "", origin + "/goods/42101", "", "steam://y"}},
        {"a wear number is no text",
         R"j({"goods_id": 5, "asset_info": {"paintwear": 0.25}, "tradable_time": "20230519",
             "tags": {"exterior": {"localized_name": 3}}, "action_link": "steam://z"})j",
         {0, 0, "", "", "", "2023-05-19 00:00:00", origin + "/goods/5", "", ""}},
        {"nothing at all", "{}", {0, 0, "", "", "", "", origin + "/goods/0", "", ""}},
    };
    for (const auto& c : cases) {
        const JsonValue entry = parseJson(c.entry);
        // Checks the row's own JSON first, so that a typing error in an entry is reported as such
        // and not as a difference between records.
        ASSERT_TRUE(entry.exists()) << c.title;
        EXPECT_EQ(inventoryRecord(entry, origin), c.record) << c.title;
    }
}

}  // namespace
}  // namespace skinprofit
