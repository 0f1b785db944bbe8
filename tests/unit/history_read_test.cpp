// The history file (its stream, its reading, what makes it unusable) and the decisions of a read
// with it: whole or incremental, when to stop, where each purchase stands, the join order.
#include <gtest/gtest.h>

#include <limits>
#include <random>

#include "cache_history.h"
#include "history_read.h"
#include "platform/files/value_stream_writer.h"
#include "run_state.h"
#include "steam.h"
#include "test_support.h"

namespace skinprofit {
namespace {

using namespace skinprofit::testing;
using State = HistoryFileLoad::State;

constexpr const char* kSteamId = "76561198000000001";
constexpr const char* kWhole = "，读取全部历史记录\n";

Purchase purchase(std::string key, std::string newId, std::int64_t amount, std::string currency = "2001") {
    return Purchase{.newId = std::move(newId),
                    .paidAmount = amount,
                    .paidFee = amount / 10,
                    .timeSold = 1684479845 + amount,
                    .currencyId = std::move(currency),
                    .key = std::move(key)};
}

PurchaseHistory sampleHistory() {
    PurchaseHistory history{.totalCount = 250, .purchases = {}};
    history.purchases["3_1"] = {purchase("3_1", "27349866001", 1234), 249};
    history.purchases["3_2"] = {purchase("3_2", "", 0, ""), 0};
    history.purchases["3_3"] = {purchase("3_3", "x", -5, "2023"), -1};
    return history;
}

HistoryFileLoad readFile(std::int64_t version, std::string steamId, std::int64_t totalCount,
                         std::size_t purchases) {
    HistoryFileLoad load{State::Read, "", {version, std::move(steamId), {totalCount, {}}}};
    for (std::size_t i = 0; i < purchases; ++i) {
        const std::string key = "1_" + std::to_string(i);
        load.file.history.purchases[key] = {purchase(key, "a", 1), 0};
    }
    return load;
}

HistoryFileLoad unreadFile(State state, std::string fault) {
    HistoryFileLoad load;
    load.state = state;
    load.fault = std::move(fault);
    return load;
}

class HistoryFileTest : public RunStateTest {
protected:
    ScratchWorkingDirectory dir_;
};

TEST_F(HistoryFileTest, WhatIsSavedReadsBackWhole) {
    for (const PurchaseHistory& history : {PurchaseHistory{}, sampleHistory()}) {
        const std::string bytes = encodeHistoryFile(kSteamId, history);
        Result<HistoryFile> file = decodeHistoryFile(bytes);
        ASSERT_TRUE(file) << file.error();
        EXPECT_EQ(file->version, kHistoryFileVersion);
        EXPECT_EQ(file->steamId, kSteamId);
        EXPECT_EQ(file->history, history);
    }
}

TEST_F(HistoryFileTest, TheSaveStepWritesTheRunsHistoryForTheCheckedAccount) {
    boundSteamID = kSteamId;
    purchaseHistory = sampleHistory();
    ConsoleCapture console;
    saveHistoryCache();
    EXPECT_EQ(console.text(), "");
    HistoryFileLoad load = readHistoryCache();
    ASSERT_EQ(load.state, State::Read) << load.fault;
    EXPECT_EQ(load.file.steamId, kSteamId);
    EXPECT_EQ(load.file.history, purchaseHistory);
    // The same process writes the same bytes again (the type ids stay).
    EXPECT_EQ(encodeHistoryFile(kSteamId, purchaseHistory), encodeHistoryFile(kSteamId, purchaseHistory));
}

TEST_F(HistoryFileTest, AFileThatDoesNotReadWholeIsUnreadable) {
    EXPECT_EQ(readHistoryCache().state, State::Missing);
    const std::string whole = encodeHistoryFile(kSteamId, sampleHistory());
    // A stream of the other caches' shape: a map, not the history record.
    vstream::resetTypeIds();
    std::string map;
    {
        vstream::StreamWriter writer;
        const std::int64_t id = vstream::mapTypeId(vstream::kText, vstream::kText);
        map = writer.mapDefinition(id, vstream::kText, vstream::kText);
        vstream::MessageBuffer value;
        vstream::StreamWriter::beginValue(value, id);
        value.putUint(0);
        map += std::string(*value.finish());
    }
    for (const std::string& bytes :
         {std::string(), whole.substr(0, whole.size() - 3), whole.substr(0, 40), map}) {
        dir_.write(kHistoryFileName, bytes);
        HistoryFileLoad load = readHistoryCache();
        EXPECT_EQ(load.state, State::Unreadable) << bytes.size();
        EXPECT_NE(load.fault, "");
        EXPECT_FALSE(decodeHistoryFile(bytes));
    }
    dir_.write(kHistoryFileName, whole);
    EXPECT_EQ(readHistoryCache().state, State::Read);
}

// A history stream whose purchase record has the fields `purchaseFields` (each written as text
// "7" when declared a text, else as the integer 7), one purchase under key "k".
std::string historyStream(const std::vector<vstream::FieldEntry>& purchaseFields) {
    vstream::resetTypeIds();
    const std::int64_t purchaseId = vstream::recordTypeId("P");
    const std::int64_t mapId = vstream::mapTypeId(vstream::kText, purchaseId);
    const std::int64_t historyId = vstream::recordTypeId("H");
    const std::vector<vstream::FieldEntry> top{{"Version", vstream::kInt},
                                               {"SteamId", vstream::kText},
                                               {"TotalCount", vstream::kInt},
                                               {"Purchases", mapId}};
    vstream::StreamWriter writer;
    std::string stream = writer.recordDefinition(historyId, {}, top);
    stream += writer.mapDefinition(mapId, vstream::kText, purchaseId);
    stream += writer.recordDefinition(purchaseId, {}, purchaseFields);
    vstream::MessageBuffer value;
    value.putInt(historyId);
    vstream::RecordEncoder record(value);
    record.intField(0, kHistoryFileVersion);
    record.textField(1, kSteamId);
    record.intField(2, 9);
    record.nestedField(3);
    value.putUint(1);
    value.putText("k");
    vstream::RecordEncoder purchase(value);
    for (std::size_t i = 0; i < purchaseFields.size(); ++i) {
        if (purchaseFields[i].type == vstream::kText) {
            purchase.textField(static_cast<int>(i), "7");
        } else {
            purchase.intField(static_cast<int>(i), 7);
        }
    }
    purchase.end();
    record.end();
    return stream + std::string(*value.finish());
}

TEST_F(HistoryFileTest, PurchaseFieldsAreMatchedByNameAndType) {
    // Fields in another order, one the program does not know, and two missing: read by name.
    Result<HistoryFile> read = decodeHistoryFile(historyStream({{"Position", vstream::kInt},
                                                                {"Note", vstream::kText},
                                                                {"NewId", vstream::kText},
                                                                {"PaidFee", vstream::kInt}}));
    ASSERT_TRUE(read) << read.error();
    EXPECT_EQ(read->history.totalCount, 9);
    const KeptPurchase expected{
        Purchase{.newId = "7", .paidAmount = 0, .paidFee = 7, .timeSold = 0, .currencyId = "", .key = "k"},
        7};
    EXPECT_EQ(read->history.purchases, (std::map<std::string, KeptPurchase>{{"k", expected}}));
    // An amount declared as a text is a fault, not a zero.
    Result<HistoryFile> wrong =
        decodeHistoryFile(historyStream({{"NewId", vstream::kText}, {"PaidAmount", vstream::kText}}));
    ASSERT_FALSE(wrong);
    EXPECT_EQ(wrong.error(), "field PaidAmount has the wrong type 6");
}

TEST(HistoryStart, TheFileIsUsedOnlyWhenItIsThisAccountsAndOfThisVersion) {
    const std::string name = kHistoryFileName;
    struct Case {
        HistoryFileLoad load;
        bool incremental;
        std::string console;
    } cases[] = {
        {unreadFile(State::Missing, ""), false, "没有steam购买历史文件" + name + kWhole},
        {unreadFile(State::Unreadable, "unexpected end of data"), false,
         "steam购买历史文件" + name + "无法读取(unexpected end of data)" + kWhole},
        {readFile(kHistoryFileVersion, kSteamId, -1, 0), false,
         "steam购买历史文件" + name + "无法读取(negative total count)" + kWhole},
        {readFile(2, kSteamId, 10, 3), false, "steam购买历史文件" + name + "的版本是2，本程序的是1" + kWhole},
        {readFile(0, kSteamId, 10, 3), false, "steam购买历史文件" + name + "的版本是0，本程序的是1" + kWhole},
        {readFile(kHistoryFileVersion, "76561198000000002", 10, 3), false,
         "steam购买历史文件" + name + "属于另一个steam账号(76561198000000002)" + kWhole},
        {readFile(kHistoryFileVersion, kSteamId, 10, 3), true,
         "steam购买历史文件" + name + "带来3条购买记录，只读取新的历史记录\n"},
        {readFile(kHistoryFileVersion, kSteamId, 0, 0), true,
         "steam购买历史文件" + name + "带来0条购买记录，只读取新的历史记录\n"},
    };
    for (const Case& c : cases) {
        const HistoryStart start = judgeHistoryFile(c.load, kSteamId);
        EXPECT_EQ(start.incremental, c.incremental) << c.console;
        EXPECT_EQ(start.console, c.console);
    }
}

TEST(HistoryStart, AHistoryBelowTheSavedCountIsReadWhole) {
    EXPECT_EQ(shrunkHistoryLine(500, 499),
              std::optional<std::string>("steam历史总记录数499条少于上次读取的500条" + std::string(kWhole)));
    EXPECT_EQ(shrunkHistoryLine(500, 500), std::nullopt);
    EXPECT_EQ(shrunkHistoryLine(500, 82681), std::nullopt);
    EXPECT_NE(shrunkHistoryLine(1, 0), std::nullopt);
}

TEST(HistoryPages, AReadWithTheFileStopsOnceTheNewEventsAndOnePageMoreAreCovered) {
    struct Case {
        PageProgress progress;
        bool another;
    } cases[] = {
        // A whole read goes on while total_count lies beyond the pages read.
        {{false, 0, 100, 101, false}, true},
        {{false, 0, 100, 100, false}, false},
        {{false, 0, 100, 0, false}, false},
        {{false, 0, 82700, 82681, false}, false},
        // With the file: N new events need the pages that cover N + 100 events.
        {{true, 0, 100, 500, false}, false},
        {{true, 0, 100, 500, true}, true},  // the page brought a purchase the file lacks: read on
        {{true, 150, 100, 500, false}, true},
        {{true, 150, 200, 500, false}, true},
        {{true, 150, 300, 500, false}, false},
        {{true, 150, 300, 500, true}, true},
        {{true, 200, 200, 500, false}, true},
        {{true, 200, 300, 500, false}, false},
        {{true, 201, 300, 500, false}, true},
        {{true, 200, 300, 500, true}, true},
        {{true, 200, 400, 500, true}, true},
        {{true, 200, 500, 500, true}, false},  // the end of the history ends it anyway
        {{true, 0, 100, 50, true}, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(readsAnotherPage(c.progress), c.another)
            << c.progress.incremental << " N=" << c.progress.newEvents << " read=" << c.progress.read
            << " total=" << c.progress.pageTotal << " unknown=" << c.progress.pageHadUnknown;
    }
}

TEST(HistoryPages, EventsAreReadAsTheKeysOfTheirPurchases) {
    // A listing put up (no purchase id), then a purchase; ids as the real replies give them, texts.
    const HistoryPage page = readHistoryPage(R"({"success":true,"total_count":2,"events":[
        {"listingid":"9","event_type":1},{"listingid":"5","purchaseid":"1","event_type":4}],
        "purchases":{"5_1":{"asset":{"new_id":"a"},"paid_amount":1}}})");
    EXPECT_EQ(page.eventKeys, (std::vector<std::string>{"9_", "5_1"}));
    ASSERT_EQ(page.purchases.size(), 1u);
    EXPECT_EQ(page.purchases[0].key, "5_1");
    EXPECT_EQ(placePurchases(page, 0, 2)[0].position, 0);  // the older of the two events
}

TEST(HistoryPages, APurchaseIsPlacedByItsEventCountedFromTheOldest) {
    HistoryPage page;
    page.totalCount = 250;
    page.purchases = {purchase("5_1", "a", 1), purchase("6_2", "b", 2), purchase("7_3", "c", 3)};
    // Events newest first; a listing event has no purchase; 7_3 has no event on the page.
    page.eventKeys = {"9_", "6_2", "5_1", "5_1"};
    const std::vector<KeptPurchase> placed = placePurchases(page, 200, 250);
    ASSERT_EQ(placed.size(), 3u);
    EXPECT_EQ(placed[0], (KeptPurchase{page.purchases[0], 250 - 1 - 202}));
    EXPECT_EQ(placed[1], (KeptPurchase{page.purchases[1], 250 - 1 - 201}));
    EXPECT_EQ(placed[2], (KeptPurchase{page.purchases[2], 250 - 1 - 200}));
    // Counts from a hostile reply are held at the limits.
    const std::int64_t min = std::numeric_limits<std::int64_t>::min();
    EXPECT_EQ(placePurchases(page, 200, min)[0].position, min);
    PurchaseHistory file{0, {{"5_1", {page.purchases[0], min}}, {"6_2", {page.purchases[1], 0}}}};
    const std::vector<Purchase> unread = unreadPurchases(file, PurchaseHistory{250, {}});
    ASSERT_EQ(unread.size(), 2u);
    EXPECT_EQ(unread[0].key, "6_2");  // its event on page 3, the other's beyond every page
}

// A whole read of `events` (newest first; an empty key is an event without a purchase) joins the
// purchases page by page, on a page in member key order: the order unreadPurchases must give.
std::vector<std::string> wholeReadOrder(const std::vector<std::string>& events) {
    std::vector<std::string> order;
    for (std::size_t start = 0; start < events.size(); start += 100) {
        std::vector<std::string> page;
        for (std::size_t i = start; i < std::min(events.size(), start + 100); ++i) {
            if (!events[i].empty()) page.push_back(events[i]);
        }
        std::sort(page.begin(), page.end());
        order.insert(order.end(), page.begin(), page.end());
    }
    return order;
}

TEST(HistoryJoin, TheFilesPurchasesJoinInTheOrderOfAWholeReadOfTheGrownHistory) {
    std::mt19937 random(29);
    for (int round = 0; round < 200; ++round) {
        // The history at the file's read, then grown at its front by `grown` events.
        const std::size_t old = random() % 450;
        const std::size_t grown = random() % 350;
        std::vector<std::string> events;
        for (std::size_t i = 0; i < old + grown; ++i) {
            // Keys whose order differs from the events' (random digits).
            events.push_back(random() % 3 == 0 ? ""
                                               : std::to_string(random() % 100000) + "_" + std::to_string(i));
        }
        const std::int64_t oldTotal = static_cast<std::int64_t>(old);
        const std::int64_t total = static_cast<std::int64_t>(old + grown);
        PurchaseHistory file{oldTotal, {}};
        for (std::size_t i = grown; i < events.size(); ++i) {
            if (events[i].empty()) continue;
            file.purchases[events[i]] = {purchase(events[i], events[i], 1),
                                         oldTotal - 1 - static_cast<std::int64_t>(i - grown)};
        }
        // The pages read now: the ones that cover the new events and one page more.
        const std::size_t pagesRead = std::min((grown + 100 + 99) / 100, (events.size() + 99) / 100);
        PurchaseHistory read{total, {}};
        for (std::size_t i = 0; i < std::min(events.size(), pagesRead * 100); ++i) {
            if (!events[i].empty()) read.purchases[events[i]] = {purchase(events[i], events[i], 1), 0};
        }
        // The pages read are joined first, as they come; the file's follow.
        const auto readEnd =
            events.begin() + static_cast<std::ptrdiff_t>(std::min(events.size(), pagesRead * 100));
        std::vector<std::string> got = wholeReadOrder(std::vector<std::string>(events.begin(), readEnd));
        for (const Purchase& p : unreadPurchases(file, read)) got.push_back(p.key);
        ASSERT_EQ(got, wholeReadOrder(events)) << "old " << old << " grown " << grown;
    }
}

// A page that brings a purchase the file lacks makes the read go on past the N + 100 events it
// would stop at, and the purchase found there joins, its record with its cost; the history kept
// then holds it.
TEST_F(HistoryFileTest, APurchaseTheFileLacksReadsOnAndGetsItsCost) {
    boundSteamID = kSteamId;
    // The file knows all 400 events' purchases but two: "lost_1" on the first page and "lost_2"
    // on the second, beyond the first N + 100 events (no event is new: N = 0).
    auto eventKey = [](int index) { return std::to_string(1000 + index) + "_" + std::to_string(index); };
    auto keyAt = [&](int index) {
        return index == 50 ? std::string("lost_1") : index == 150 ? "lost_2" : eventKey(index);
    };
    PurchaseHistory file{400, {}};
    for (int i = 0; i < 400; ++i) {
        if (i == 50 || i == 150) continue;
        file.purchases[keyAt(i)] = {purchase(keyAt(i), "id" + std::to_string(i), 100), 399 - i};
    }
    dir_.write("cache_history.db", encodeHistoryFile(kSteamId, file));
    auto page = [&](int start) {
        HistoryPage read{.success = true, .totalCount = 400, .purchases = {}, .eventKeys = {}};
        for (int i = start; i < start + 100; ++i) {
            read.eventKeys.push_back(keyAt(i));
            read.purchases.push_back(
                purchase(keyAt(i), i == 150 ? "27349866150" : "id" + std::to_string(i), 1234));
        }
        return read;
    };
    ConsoleCapture console;
    HistoryRead read = HistoryRead::start();
    EXPECT_TRUE(read.afterPage(page(0), 0));      // lost_1: a page more
    EXPECT_TRUE(read.afterPage(page(100), 100));  // lost_2, beyond N + 100: yet a page more
    const HistoryPage third = page(200);
    EXPECT_FALSE(read.afterPage(third, 200));  // nothing unknown: the end, with a page left
    assetTable["27349866150"].Name = "AK-47";
    assetTable["27349866150"].PaintWear = "0.1";  // no float lookup
    mergePurchases(page(100).purchases);
    EXPECT_EQ(read.finish().size(), 100u);                      // the file's purchases beyond the pages read
    EXPECT_EQ(assetTable["27349866150"].SteamBuyPrice, 13.57);  // 1234 + 123 cents
    EXPECT_TRUE(purchaseHistory.purchases.contains("lost_1"));
    EXPECT_EQ(purchaseHistory.purchases.at("lost_2").position, 249);
}

// A read that ends early: the line says why (a refusal, a fault whose retries ran out, a request
// without a usable reply).
TEST(HistoryIncomplete, TheLineSaysWhy) {
    const std::string rest =
        "：本次报表缺少上次完整读取以来购买的物品的成本价（已知的成本价照常使用），"
        "cache_history.db没有更新，下次运行会重新读取\n";
    EXPECT_EQ(historyIncompleteLine({ReplyVerdict::Final, ReplyEnding::StatusMessage, "状态码:403", {}}),
              "steam购买历史没有读完，steam拒绝了请求(状态码:403)" + rest);
    EXPECT_EQ(historyIncompleteLine({ReplyVerdict::Passing, ReplyEnding::TransferMessage, "timed out", {}}),
              "steam购买历史没有读完，多次重试后仍未正常响应(timed out)" + rest);
    EXPECT_EQ(historyIncompleteLine(
                  {ReplyVerdict::Final, ReplyEnding::TransferMessage, "stopped after 10 redirects", {}}),
              "steam购买历史没有读完，没有得到可用的回复(stopped after 10 redirects)" + rest);
}

// Records without a cost (rescanned from the inventory) take the asset cache's cost, time and
// missing wear; the others stay.
TEST(HistoryIncomplete, RecordsWithoutACostTakeTheAssetCaches) {
    // A record with a BUFF price, a cost, a name, a purchase time and a wear.
    auto record = [](double price, double cost, std::string name, std::string time, std::string wear = "") {
        Asset asset;
        asset.BuffSellPrice = price;
        asset.SteamBuyPrice = cost;
        asset.Name = std::move(name);
        asset.BuyTime = std::move(time);
        asset.PaintWear = std::move(wear);
        return asset;
    };
    AssetTable table{
        {"rescanned", record(20, 0, "scanned again", "")},
        {"joined now", record(0, 3, "", "2026-01-01 00:00:00")},
        {"free", record(0, 0, "", "2026-01-02 00:00:00")},  // a cost of 0 with a time is a cost
        {"new", record(0, 0, "not in the cache", "")},
    };
    const AssetTable cached{
        {"rescanned", record(10, 1.5, "", "2025-05-05 05:05:05", "0.25")},
        {"joined now", record(0, 9, "", "2020-01-01 00:00:00")},
        {"free", record(0, 9, "", "2020-01-01 00:00:00", "0.5")},
        {"new", record(0, 0, "", "")},
        {"sold", record(0, 4, "", "")},
    };
    keepCachedCosts(table, cached);
    EXPECT_EQ(table.at("rescanned"), record(20, 1.5, "scanned again", "2025-05-05 05:05:05", "0.25"));
    EXPECT_EQ(table.at("joined now"), record(0, 3, "", "2026-01-01 00:00:00"));
    EXPECT_EQ(table.at("free"), record(0, 0, "", "2026-01-02 00:00:00"));
    EXPECT_EQ(table.at("new"), record(0, 0, "not in the cache", ""));
    EXPECT_FALSE(table.contains("sold"));
}

}  // namespace
}  // namespace skinprofit
