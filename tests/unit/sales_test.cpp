/*
 * Takes sale orders from the JSON reply through paging, the record file and the purchase cost to
 * the rows, totals and seller's fee of the report, all with fixed input. An order keeps its money
 * as text until it is judged, so a bad value can be reported and not counted as zero. Finished
 * orders go to the file, while those under way only leave a time that tells the next run how far
 * back to read. The order helper builds the sample sales for most tests, and the fixtures fix the
 * time zone because dates are compared as local text.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "cache_sales.h"
#include "sales.h"
#include "settings.h"
#include "test_support.h"

namespace skinprofit {
namespace {

// The real reply's shape (2026, ids replaced), with a second order whose goods has no entry in
// goods_infos and whose numbers are JSON numbers.
constexpr char kPage[] = R"json({"code":"OK","data":{"goods_infos":{"1134230":{"goods_id":1134230,
 "market_hash_name":"P90 | Deathgaze (Battle-Scarred)","name":"P90 | 美杜莎之视 (战痕累累)","short_name":"P90 | 美杜莎之视"}},
 "items":[{"appid":730,"asset_info":{"assetid":"90000000027","goods_id":1134230,"paintwear":"0.6805968284606934",
  "classid":"90000000028","instanceid":"90000000030"},"buyer_id":"U1000000036","buyer_pay_time":1782810928,
  "created_at":1782810927,"fee":"0.45","game":"csgo","goods_id":1134230,"id":"260630T1000000044","income":"29.55",
  "mode":5,"pay_method":1,"price":"30","progress":109,"sell_order_id":null,"seller_id":"U1000000001",
  "state":"SUCCESS","state_text":"出售成功","transact_time":1782814163,"type":1,"updated_at":1783422204,
  "original_price":null},
  {"asset_info":{"assetid":90000000031},"created_at":1782800000,"fee":0.3,"goods_id":77,"id":"X2","income":19.7,
   "price":20,"state":"FAIL","transact_time":null,"asset_count":2}],
 "page_num":1,"page_size":6,"total_count":55,"total_page":10,"user_infos":{}},"msg":null})json";

// With its defaults this is the first order of kPage apart from the wear value, so tests need to
// name only what differs. The asset count stays at its default, which is treated as a single item.
SaleOrder order(std::string assetId, std::string price, std::string fee, std::string income,
                std::int64_t createdAt = 1782810927, std::string state = "SUCCESS") {
    SaleOrder o;
    o.state = std::move(state);
    o.assetId = std::move(assetId);
    o.price = std::move(price);
    o.fee = std::move(fee);
    o.income = std::move(income);
    o.createdAt = createdAt;
    // The distance is that of the real reply: 1782810927 + 3236 = 1782814163, its transact_time.
    // Sale times in the sheet test depend on it.
    o.transactTime = createdAt + 3236;
    o.name = "P90 | 美杜莎之视 (战痕累累)";
    o.marketHashName = "P90 | Deathgaze (Battle-Scarred)";
    o.paintWear = "0.68";
    return o;
}

// Quoted and bare numbers must both arrive as text, and an order whose goods has no entry in
// goods_infos is kept with an empty name, not dropped.
TEST(SalesPage, ReadsTheOrdersOfTheRealReplyWithTheirGoodsNames) {
    const SalesPage page = readSalesPage(kPage);
    ASSERT_TRUE(page.readable);
    // ASSERT, because the lines below index both orders.
    ASSERT_EQ(page.orders.size(), 2u);
    EXPECT_EQ(page.orders[0].first, "260630T1000000044");
    SaleOrder first = order("90000000027", "30", "0.45", "29.55");
    first.paintWear = "0.6805968284606934";
    EXPECT_EQ(page.orders[0].second, first);
    const SaleOrder& second = page.orders[1].second;
    EXPECT_EQ(page.orders[1].first, "X2");
    EXPECT_EQ(second.state, "FAIL");
    EXPECT_EQ(second.assetId, "90000000031");  // numbers keep their written form
    EXPECT_EQ(second.price, "20");
    EXPECT_EQ(second.income, "19.7");
    // A JSON null for the time becomes 0.
    EXPECT_EQ(second.transactTime, 0);
    EXPECT_EQ(second.assetCount, 2);
    EXPECT_EQ(second.name, "");
}

// Unreadable and empty must stay apart: an empty page ends the paging as a normal result, while a
// cut reply or null data says nothing about the orders that remain.
TEST(SalesPage, OnlyAWholeReplyWithDataIsRead) {
    const std::string page = kPage;
    EXPECT_FALSE(readSalesPage(page.substr(0, page.size() / 2)).readable);
    EXPECT_FALSE(readSalesPage(R"({"code":"OK","data":null})").readable);
    const SalesPage empty = readSalesPage(R"({"code":"OK","data":{"items":[]}})");
    EXPECT_TRUE(empty.readable);
    EXPECT_TRUE(empty.orders.empty());
    EXPECT_EQ(salesPageURL("https://buff.163.com", 3),
              "https://buff.163.com/api/market/sell_order/history?game=csgo&page_num=3&page_size=100");
}

// The whole text has to be an unsigned decimal number. A unit behind it, a minus sign, a dot
// without digits after it and the word null are all refused, while a plain 0 is a valid amount.
// The error names the field and quotes its text.
TEST(SaleMoney, AMissingOrNonNumericValueIsAnErrorNeverAZero) {
    struct Case {
        SaleOrder order;
        std::optional<std::string> error;
    };
    // Each failing row has just one bad field, so the expected message does not depend on the
    // order in which the fields are checked.
    const std::vector<Case> cases = {
        {order("1", "30", "0.45", "29.55"), std::nullopt},
        {order("1", "0", "0", "0"), std::nullopt},
        {order("1", "", "0.45", "29.55"), "price \"\" is not a number"},
        {order("1", "30元", "0.45", "29.55"), "price \"30元\" is not a number"},
        {order("1", "30", "0.45", ""), "income \"\" is not a number"},
        {order("1", "30", "0.45", "-29.55"), "income \"-29.55\" is not a number"},
        {order("1", "30", "0.45", "29."), "income \"29.\" is not a number"},
        {order("1", "30", "null", "29.55"), "fee \"null\" is not a number"},
        {order("", "30", "0.45", "29.55"), "asset id \"\" is not a number"},
        {order("9000a", "30", "0.45", "29.55"), "asset id \"9000a\" is not a number"},
    };
    for (const Case& c : cases) {
        const Result<SaleMoney> money = judgeSaleMoney(c.order);
        if (c.error) {
            // Must stop here on success, since the next line reads the error.
            ASSERT_FALSE(money) << c.order.price;
            EXPECT_EQ(money.error(), *c.error);
        } else {
            ASSERT_TRUE(money) << money.error();
        }
    }
    const Result<SaleMoney> money = judgeSaleMoney(order("1", "30", "0.45", "29.55"));
    EXPECT_EQ(money->price, 30);
    EXPECT_EQ(money->fee, 0.45);
    EXPECT_EQ(money->income, 29.55);
}

// Four assets cover the ways to a cost: 100 has it in its record, 101 has a record without one but
// a purchase, 102 was paid in another currency, and 103 has a purchase without a currency id.
class SaleCostTest : public testing::RunStateTest {
protected:
    SaleCostTest() {
        Asset held;
        held.SteamBuyPrice = 12.34;
        held.BuyTime = "2026-01-02 03:04:05";
        held.Name = "P90 | 美杜莎之视 (战痕累累)";
        assets["100"] = held;
        assets["101"] = Asset{};  // a record without a cost: the purchase may still have it
        // Amount and fee are hundredths and are added: 500 + 75 = 575 gives the cost 5.75. The
        // sale time is midnight UTC on 2026-01-01, which reads 08:00:00 in the fixture's zone.
        history.purchases["a"] = {Purchase{.newId = "101",
                                           .paidAmount = 500,
                                           .paidFee = 75,
                                           .timeSold = 1767225600,
                                           .currencyId = "2001",
                                           .key = "a"},
                                  0};
        history.purchases["b"] = {Purchase{.newId = "102",
                                           .paidAmount = 1000,
                                           .paidFee = 150,
                                           .timeSold = 1767225600,
                                           .currencyId = "2023",
                                           .key = "b"},
                                  1};
        history.purchases["c"] = {
            Purchase{
                .newId = "103", .paidAmount = 99, .paidFee = 1, .timeSold = 1, .currencyId = "", .key = "c"},
            2};
        // The map holds pointers to purchases, so it is built once the history is complete, and
        // the history must not be changed afterwards.
        byNewId = purchasesByNewId(history);
    }
    AssetTable assets;
    PurchaseHistory history;
    std::map<std::string, const Purchase*> byNewId;
    // In this POSIX notation the sign is reversed: CST-8 lies eight hours ahead of UTC. The
    // expected purchase times hold only in this zone.
    testing::ScopedTimeZone zone_{"CST-8"};
};

// The asset record comes first, then the purchase that brought in the same asset id. A sale of
// several items has no cost even when its asset has a record, as the last row shows with asset 100
// and its 12.34.
TEST_F(SaleCostTest, TheCostIsThatOfTheVeryAssetSoldOrNone) {
    // Holds addresses only, so both tables must outlive it.
    const CostSources sources{&assets, &byNewId};
    const SteamCurrency dollars = walletCurrency;
    struct Case {
        const char* assetId;
        std::int64_t assetCount;
        bool known;
        double cost;
        const char* buyTime;
        const char* remark;
    };
    // An unknown cost does not hide what else is known: asset 102 still gets its purchase time,
    // beside a remark on the missing price. Counts of 0 and 1 both mean a single item.
    const std::vector<Case> cases = {
        {"100", 0, true, 12.34, "2026-01-02 03:04:05", ""},  // the asset record
        {"101", 1, true, 5.75, "2026-01-01 08:00:00", ""},   // its record has no cost: the purchase
        {"102", 0, false, 0, "2026-01-01 08:00:00", "获取不到购买成本价"},  // paid in another currency
        {"103", 0, true, 1, "", ""},  // no currency id: the wallet's; no time
        {"104", 0, false, 0, "", "没有找到steam购买记录"},
        {"100", 3, false, 0, "", "打包出售3件，没有单件的成本"},
    };
    for (const Case& c : cases) {
        SaleOrder o = order(c.assetId, "30", "0.45", "29.55");
        o.assetCount = c.assetCount;
        const SaleCost cost = saleCost(o, sources, dollars);
        EXPECT_EQ(cost.known, c.known) << c.assetId;
        EXPECT_EQ(cost.cost, c.cost) << c.assetId;
        EXPECT_EQ(cost.buyTime, c.buyTime) << c.assetId;
        EXPECT_EQ(cost.remark, c.remark) << c.assetId;
    }
    // The same name is no match: only the asset id joins.
    SaleOrder sameName = order("999", "30", "0.45", "29.55");
    EXPECT_FALSE(saleCost(sameName, sources, dollars).known);
    // Default sources point to no tables, and the cost is then unknown even for asset 100.
    EXPECT_FALSE(saleCost(order("100", "30", "0.45", "29.55"), CostSources{}, dollars).known);
}

// Only full periods of 24 hours count, so one second short of seven days gives 6.
TEST(DaysHeld, WholeDaysBetweenTheTwoLocalTimes) {
    EXPECT_EQ(daysHeld("2026-01-01 08:00:00", "2026-01-08 07:59:59"), 6);
    EXPECT_EQ(daysHeld("2026-01-01 08:00:00", "2026-01-08 08:00:00"), 7);
    EXPECT_EQ(daysHeld("2024-02-28 00:00:00", "2024-03-01 00:00:00"), 2);  // leap day
    EXPECT_EQ(daysHeld("2026-01-01 08:00:00", "2026-01-01 09:00:00"), 0);
    // 23 hours backwards gives -1, not 0: the division rounds down, so a purchase dated after the
    // sale stays recognisable by its sign.
    EXPECT_EQ(daysHeld("2026-01-02 08:00:00", "2026-01-01 09:00:00"), -1);
    EXPECT_EQ(daysHeld("", "2026-01-01 09:00:00"), std::nullopt);
    EXPECT_EQ(daysHeld("2026-01-01 08:00:00", ""), std::nullopt);
    // A date that does not exist is refused, not moved on into March; an empty time on either side
    // has no result either.
    EXPECT_EQ(daysHeld("2026-02-30 08:00:00", "2026-03-01 08:00:00"), std::nullopt);
}

// Meeting a known order ends the reading only if nothing was under way further back. With
// pendingSince 950, a page that ends at 1000 or at exactly 950 asks for more, since other orders
// may share that second; one that reaches 900 stops.
TEST(SalesPaging, StopsAtAnEmptyPageOrAtFinalOrdersPastEveryOrderThatWasUnderWay) {
    SalesFile file;
    file.orders["old"] = order("1", "30", "0.45", "29.55", 1000);
    file.orders["failed"] = order("2", "30", "0.45", "29.55", 900, "FAIL");
    // Builds a page from ids and creation times, listed newest first in the cases below. It is
    // marked readable by hand, as no JSON is parsed here.
    auto page = [](std::vector<std::pair<std::string, std::int64_t>> ids) {
        SalesPage p;
        p.readable = true;
        for (auto& [id, created] : ids) p.orders.emplace_back(id, order("1", "1", "0", "1", created));
        return p;
    };
    struct Case {
        const char* what;
        SalesPage page;
        std::int64_t pendingSince;
        bool more;
    };
    const std::vector<Case> cases = {
        {"empty page", page({}), 0, false},
        {"all new", page({{"n1", 1200}, {"n2", 1100}}), 0, true},
        {"new then known", page({{"n1", 1200}, {"old", 1000}}), 0, false},
        {"a FAIL is final too", page({{"failed", 900}}), 0, false},
        {"known, but an order was under way further back", page({{"n1", 1200}, {"old", 1000}}), 950, true},
        {"known and past the order under way", page({{"old", 1000}, {"failed", 900}}), 950, false},
        {"known and at the order under way's time", page({{"old", 1000}, {"p", 950}}), 950, true},
    };
    for (const Case& c : cases) {
        // The stored orders are the same for all rows; only this mark changes, and it must be set
        // before the call.
        file.pendingSince = c.pendingSince;
        EXPECT_EQ(readsAnotherSalesPage(c.page, file), c.more) << c.what;
    }
}

// A stored order is not expected to change again, so one still in delivery or payment must stay
// out of the file and be read anew next time.
TEST(SalesPaging, OrdersUnderWayAreKeptOutOfTheFileAndMarkHowFarBackToRead) {
    SaleOrders read;
    read["s"] = order("1", "1", "0", "1", 500);
    read["p1"] = order("2", "1", "0", "1", 400, "DELIVERING");
    read["p2"] = order("3", "1", "0", "1", 300, "PAYING");
    // The oldest of the unfinished orders counts, min(400, 300); the finished one at 500 plays no
    // part.
    EXPECT_EQ(oldestPending(read), 300);
    read["p3"] = order("4", "1", "0", "1", 0, "TO_DELIVER");
    // 0 already means that nothing is under way, so the smallest other value stands for reading
    // back to the beginning.
    EXPECT_EQ(oldestPending(read), 1);  // without a time: from the start
    EXPECT_EQ(oldestPending({{"s", order("1", "1", "0", "1", 500)}}), 0);

    // Those read now replace the file's.
    SaleOrders file{{"s", order("1", "1", "0", "1", 500, "FAIL")}, {"f", order("9", "1", "0", "1", 100)}};
    // Five distinct ids come from the two sets: s, p1, p2 and p3 from this run and f from the
    // file. For s, held by both, the newly read SUCCESS replaces FAIL.
    const SaleOrders known = knownOrders(file, read);
    EXPECT_EQ(known.size(), 5u);
    EXPECT_EQ(known.at("s").state, "SUCCESS");
    EXPECT_TRUE(known.contains("f"));

    SalesFile written;
    written.steamId = "76561198000000001";
    written.pendingSince = 300;
    written.orders = known;
    // All five orders are passed in, and the encoder drops the three under way. The stored 300 is
    // what leads the next run back to them.
    const Result<SalesFile> back = decodeSalesFile(encodeSalesFile(written));
    ASSERT_TRUE(back) << back.error();
    EXPECT_EQ(back->version, kSalesFileVersion);
    EXPECT_EQ(back->steamId, written.steamId);
    EXPECT_EQ(back->pendingSince, 300);
    EXPECT_EQ(back->orders, (SaleOrders{{"f", known.at("f")}, {"s", known.at("s")}}));  // finals only
    const std::string bytes = encodeSalesFile(written);
    // A file cut by three bytes is an error as a whole; no part of its orders is returned.
    EXPECT_FALSE(decodeSalesFile(bytes.substr(0, bytes.size() - 3)));
}

// One load object is carried through the cases, each step removing the obstacle before it, so the
// order of these lines matters. The untouched object stands for a file that does not exist.
TEST(SalesFileStart, SaysHowTheRecordIsRead) {
    SalesFileLoad load;
    EXPECT_EQ(judgeSalesFile(load, "7656").console,
              "开始获取buff出售记录，没有出售记录文件cache_sales.db，读取全部出售记录\n");
    load.state = SalesFileLoad::State::Unreadable;
    load.fault = "cut";
    EXPECT_EQ(judgeSalesFile(load, "7656").console,
              "开始获取buff出售记录，出售记录文件cache_sales.db无法读取(cut)，读取全部出售记录\n");
    load.state = SalesFileLoad::State::Read;
    // The steam id is still unset here and does not match either, yet the line speaks of the
    // version: that is checked before the account.
    load.file.version = 2;
    EXPECT_EQ(judgeSalesFile(load, "7656").console,
              "开始获取buff出售记录，出售记录文件cache_sales.db的版本是2，本程序的是1，读取全部出售记录\n");
    load.file.version = kSalesFileVersion;
    load.file.steamId = "7657";
    // Another account's orders must not be mixed into the report, so the file is passed over
    // although it could be read.
    EXPECT_FALSE(judgeSalesFile(load, "7656").useFile);
    EXPECT_EQ(
        judgeSalesFile(load, "7656").console,
        "开始获取buff出售记录，出售记录文件cache_sales.db属于另一个steam账号(7657)，读取全部出售记录\n");
    load.file.steamId = "7656";
    load.file.orders["a"] = order("1", "1", "0", "1");
    EXPECT_TRUE(judgeSalesFile(load, "7656").useFile);
    EXPECT_EQ(judgeSalesFile(load, "7656").console,
              "开始获取buff出售记录，出售记录文件cache_sales.db带来1条已完成的订单，只读取新的出售记录\n");
    EXPECT_EQ(salesIncompleteLine("状态码:403"),
              "buff出售记录获取不完整(状态码:403)，报表只含已获取的出售记录，cache_sales.db保持不变\n");
}

class SalesSheetTest : public testing::RunStateTest {
protected:
    testing::ScopedTimeZone zone_{"CST-8"};
};

// Of five orders two become rows: C failed, D has no income and E is still in delivery. The 7 is
// the exchange rate that turns a cost of 4 into 28 yuan.
TEST_F(SalesSheetTest, OneRowPerGoodSaleNewestFirstWithProfitOnlyWhereACostIsKnown) {
    AssetTable assets;
    assets["100"].SteamBuyPrice = 4;
    assets["100"].BuyTime = "2026-06-20 10:00:00";
    // Without purchases only an asset record can supply a cost, which leaves B without one.
    const std::map<std::string, const Purchase*> none;
    SaleOrders orders;
    orders["A"] = order("100", "30", "0.45", "29.55", 1782810927);  // sold 2026-06-30 18:09:23
    orders["B"] = order("200", "52", "0.78", "51.22", 1782900000);
    orders["C"] = order("300", "41", "0", "41", 1782950000, "FAIL");
    orders["D"] = order("400", "41", "0.6", "", 1782960000);  // bad: left out, logged
    orders["E"] = order("500", "41", "0.6", "40.4", 1782970000, "DELIVERING");
    const SalesSheet sheet = salesSheet(orders, {&assets, &none}, walletCurrency, 7);

    ASSERT_EQ(sheet.rows.size(), 2u);
    EXPECT_EQ(sheet.rows[0].id, "B");
    EXPECT_FALSE(sheet.rows[0].costed);
    // Zero here means not calculated, not that the sale broke even. Check costed before using
    // profit or rate.
    EXPECT_EQ(sheet.rows[0].profit, 0);
    EXPECT_EQ(sheet.rows[0].rate, 0);
    EXPECT_EQ(sheet.rows[0].remark, "没有找到steam购买记录");
    EXPECT_EQ(sheet.rows[0].daysHeld, std::nullopt);
    const SaleRow& a = sheet.rows[1];
    // The transaction time is shown, not the creation time, which lies 3236 seconds earlier.
    EXPECT_EQ(a.saleTime, "2026-06-30 18:09:23");
    EXPECT_EQ(a.afterWithdrawal, 29.55 * 0.99);
    EXPECT_EQ(a.cost, 4);
    EXPECT_EQ(a.costYuan, 28);
    // 29.55 less one percent is 29.2545, and less 28 leaves 1.2545, about 4.48 percent of the
    // cost. The doubles are compared exactly, so the expected values keep this form of
    // calculation.
    EXPECT_EQ(a.profit, 29.55 * 0.99 - 28);
    EXPECT_EQ(a.rate, 100 * (29.55 * 0.99 - 28) / 28);
    // The sale came ten days and some eight hours after the purchase; the hours are dropped.
    EXPECT_EQ(a.daysHeld, 10);
    EXPECT_EQ(a.buyTime, "2026-06-20 10:00:00");
    EXPECT_EQ(soldAssetIds(sheet.rows), (AssetIdSet{"100", "200"}));

    // Only the bad amount in D is logged. Failed and unfinished orders are normal and leave no
    // event.
    ASSERT_EQ(sheet.output.events.size(), 1u);
    EXPECT_EQ(sheet.output.events[0],
              (LogEntry{LogEntry::Level::Error,
                        {{"id", std::string("D")}, {"reason", std::string("income \"\" is not a number")}},
                        "bad sale order"}));

    const SalesTotals totals = salesTotals(sheet.rows);
    // Sales without a cost are summed apart, so that their income does not pass for profit. The
    // profit of 1.2545 is printed as 1.25.
    EXPECT_EQ(salesTotalsLine(totals),
              "已售出合计：2件；有成本的1件售价30.00元，buff到手29.55元，成本28.00元，纯利润1.25元；"
              "没有成本的1件，buff到手51.22元\n");

    // The rows are newest first, so the rate comes from B. That B has no cost does not matter
    // here, as only price and fee are used.
    const std::optional<SellerFee> fee = currentSellerFee(sheet.rows);
    ASSERT_TRUE(fee);
    EXPECT_EQ(fee->permille, 15);  // 0.78 / 52 = 1.5 %
    EXPECT_EQ(sellerFeeLine(*fee), "buff出售手续费按最近一次出售(2026-07-01)的1.5%计算\n");
    EXPECT_EQ(currentSellerFee({}), std::nullopt);
}

// The rate is kept as a whole number of thousandths: 0.45 / 30 is 0.015, hence 15.
TEST(SellerFee, TheNewestSaleGivesTheRateToATenthOfAPoint) {
    // Fills only the money and the sale time; the rest of the row stays at its defaults.
    auto rowOf = [](double price, double fee) {
        SaleRow row;
        row.money = {price, fee, price - fee};
        row.saleTime = "2025-03-04 05:06:07";
        return row;
    };
    EXPECT_EQ(currentSellerFee({rowOf(30, 0.45)})->permille, 15);
    EXPECT_EQ(currentSellerFee({rowOf(1288.5, 32.21)})->permille, 25);       // 2.4998 %
    EXPECT_EQ(currentSellerFee({rowOf(100, 1.05)})->permille, 11);           // 1.05 % rounds up
    // The first row would mean a division by zero, so the next older sale decides: 1 / 40 is 25
    // thousandths.
    EXPECT_EQ(currentSellerFee({rowOf(0, 0), rowOf(40, 1)})->permille, 25);  // a sale at 0 tells nothing
    // The share of the price left after the fee: 1 - 15 / 1000.
    EXPECT_EQ(currentSellerFee({rowOf(30, 0.45)})->factor(), 0.985);
    EXPECT_EQ(sellerFeeLine(*currentSellerFee({rowOf(40, 1)})),
              "buff出售手续费按最近一次出售(2025-03-04)的2.5%计算\n");
}

}  // namespace
}  // namespace skinprofit
