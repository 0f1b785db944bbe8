#include "summary.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "cache_totals.h"
#include "platform/files/file_io.h"
#include "test_support.h"

namespace skinprofit {
namespace {

SaleRow sale(std::string time, double profit, bool costed = true) {
    SaleRow row;
    row.saleTime = std::move(time);
    row.profit = profit;
    row.costed = costed;
    return row;
}

// The 24 months end with the run's month and step back across years; a sale counts in the month of
// its local sale time, a sale without a cost and one outside the window count nothing.
TEST(SummaryMonths, TheLast24MonthsEndingWithTheRunsMonth) {
    const std::vector<SaleRow> sales = {
        sale("2026-12-01 00:00:00", 10),
        sale("2026-12-31 23:59:59", -2.5),
        sale("2026-01-15 10:00:00", 4),
        sale("2025-01-01 00:00:00", -7),         // the oldest month
        sale("2024-12-31 23:59:59", 1000),       // a month before the window
        sale("2027-01-01 00:00:00", 1000),       // after the run's month (a clock set back)
        sale("2026-12-10 10:00:00", 99, false),  // no cost: no profit to count
        sale("", 5),                             // no time
    };
    const std::vector<MonthProfit> months = monthlyProfits(sales, 2026, 12);
    ASSERT_EQ(months.size(), 24u);
    EXPECT_EQ(months.front(), (MonthProfit{"2025-01", -7}));
    EXPECT_EQ(months[12], (MonthProfit{"2026-01", 4}));
    EXPECT_EQ(months.back(), (MonthProfit{"2026-12", 7.5}));
    double others = 0;
    for (std::size_t i = 1; i < 23; ++i) others += months[i].profit;
    EXPECT_EQ(others, 4);

    // January: the window starts in February two years before.
    const std::vector<MonthProfit> january = monthlyProfits({}, 2026, 1);
    EXPECT_EQ(january.front().month, "2024-02");
    EXPECT_EQ(january[10].month, "2024-12");
    EXPECT_EQ(january[11].month, "2025-01");
    EXPECT_EQ(january.back().month, "2026-01");
}

Asset record(double buy, double sell, std::string marketName, std::string name = "") {
    Asset a;
    a.SteamBuyPrice = buy;
    a.BuffSellPrice = sell;
    a.MarketHashName = std::move(marketName);
    a.Name = std::move(name);
    return a;
}

// Only held items with both a price and a cost count, each under the kind of its market name, at
// the fee given; every kind is listed, in the report's order.
TEST(SummaryKinds, HeldItemsWithPriceAndCostByKind) {
    const AssetTable records = {
        {"1", record(10, 100, "AK-47 | Redline (Field-Tested)")},
        {"2", record(20, 300, "★ Karambit | Doppler (Factory New)")},
        {"3", record(5, 50, "M4A1-S | Printstream (Minimal Wear)")},
        {"4", record(0, 50, "AK-47 | Redline (Field-Tested)")},  // no cost
        {"5", record(5, 0, "AK-47 | Redline (Field-Tested)")},   // no price
        {"6", record(5, 50, "Clutch Case")},                     // not held
        {"7", record(1, 2, "Sealed Graffiti | Lambda (Blood Red)")},
    };
    const AssetIdSet held = {"1", "2", "3", "4", "5", "7"};
    const std::vector<KindHolding> kinds = holdingByKind(records, held, 7, 0.98);
    ASSERT_EQ(kinds.size(), std::size(kItemKinds));
    for (std::size_t i = 0; i < kinds.size(); ++i) EXPECT_EQ(kinds[i].kind, kItemKinds[i]);
    auto of = [&kinds](ItemKind kind) { return kinds[static_cast<std::size_t>(kind)]; };
    EXPECT_EQ(of(ItemKind::Rifle),
              (KindHolding{ItemKind::Rifle, 2, 7 * 10 + 7 * 5.0, 100 * 0.98 * 0.99 + 50 * 0.98 * 0.99}));
    EXPECT_EQ(of(ItemKind::Knife), (KindHolding{ItemKind::Knife, 1, 140, 300 * 0.98 * 0.99}));
    EXPECT_EQ(of(ItemKind::Other), (KindHolding{ItemKind::Other, 1, 7, 2 * 0.98 * 0.99}));
    EXPECT_EQ(of(ItemKind::Case).items, 0);
    EXPECT_EQ(of(ItemKind::Gloves), (KindHolding{ItemKind::Gloves}));
}

// The largest gains and losses among held items with price and cost, each side bounded; a profit
// of exactly 0 is neither; ties go by asset id; the name is the Chinese one, else the market name.
TEST(SummaryTopItems, LargestGainsAndLossesBounded) {
    AssetTable records;
    AssetIdSet held;
    // Profits at fee factor 1/0.99 (so proceeds = price): price - 7 × cost.
    auto add = [&](std::string id, double cost, double price, std::string name = "") {
        records[id] =
            record(cost, price, "AK-47 | Redline (Field-Tested)", name.empty() ? "物品" + id : name);
        held.insert(id);
    };
    add("a", 1, 17);                                                              // +10
    add("b", 1, 12);                                                              // +5
    add("c", 1, 37);                                                              // +30
    add("d", 1, 7);                                                               // 0
    add("e", 1, 2);                                                               // -5
    add("f", 10, 20);                                                             // -50
    add("g", 1, 12);                                                              // +5, ties with b
    add("h", 1, 1);                                                               // -6
    records["i"] = record(1, 107, "AK-47 | Redline (Field-Tested)", "没在库存");  // not held
    records["j"] = record(1, 57, "Clutch Case");                                  // held, no Chinese name
    held.insert("j");
    const double factor = 1 / 0.99;
    const TopItems top = topItems(records, held, 7, factor, 3);
    ASSERT_EQ(top.gains.size(), 3u);
    EXPECT_EQ(top.gains[0].name, "Clutch Case");
    EXPECT_NEAR(top.gains[0].profit, 50, 1e-9);
    EXPECT_EQ(top.gains[1].name, "物品c");
    EXPECT_EQ(top.gains[2].name, "物品a");
    ASSERT_EQ(top.losses.size(), 3u);
    EXPECT_EQ(top.losses[0].name, "物品f");
    EXPECT_NEAR(top.losses[0].profit, -50, 1e-9);
    EXPECT_EQ(top.losses[1].name, "物品h");
    EXPECT_EQ(top.losses[2].name, "物品e");

    const TopItems wide = topItems(records, held, 7, factor, 10);
    ASSERT_EQ(wide.gains.size(), 5u);  // j c a b g: d's zero is not a gain
    EXPECT_EQ(wide.gains[3].name, "物品b");
    EXPECT_EQ(wide.gains[4].name, "物品g");
    EXPECT_EQ(wide.losses.size(), 3u);
}

TotalsRow totals(double cost, double proceeds) {
    TotalsRow row;
    row.pricedAndCosted = 3;
    row.cost = cost;
    row.proceeds = proceeds;
    row.profit = proceeds - cost;
    return row;
}

TEST(SummaryValueSeries, TheLastRowsOldestFirstToTheMinute) {
    TotalsRows rows;
    for (int day = 1; day <= 28; ++day) {
        std::tm local{};
        local.tm_year = 126;
        local.tm_mon = 1;
        local.tm_mday = day;
        local.tm_hour = 3;
        local.tm_min = 4;
        local.tm_sec = 5;
        rows[totalsTime(local)] = totals(day, 2 * day);
    }
    const std::vector<ValuePoint> last = valueSeries(rows, 3);
    EXPECT_EQ(last,
              (std::vector<ValuePoint>{
                  {"2026-02-26 03:04", 26, 52}, {"2026-02-27 03:04", 27, 54}, {"2026-02-28 03:04", 28, 56}}));
    EXPECT_EQ(valueSeries(rows).size(), 28u);
    EXPECT_TRUE(valueSeries({}).empty());
}

TEST(SummaryTotals, TheReportsAndTheSalesTotalsWithTheFee) {
    ReportTotals held{.pricedAndCosted = 4,
                      .cost = 100,
                      .proceeds = 120,
                      .profit = 20,
                      .heldWithoutPrice = 2,
                      .heldWithoutCost = 1,
                      .notHeld = 9};
    SalesTotals sold{.sales = 5,
                     .costed = 3,
                     .price = 90,
                     .income = 88,
                     .cost = 60,
                     .profit = 27.12,
                     .withoutCost = 2,
                     .incomeWithoutCost = 10};
    const TotalsRow row = summaryTotals(held, sold, 0.985);
    EXPECT_EQ(row, (TotalsRow{.pricedAndCosted = 4,
                              .cost = 100,
                              .proceeds = 120,
                              .profit = 20,
                              .heldWithoutPrice = 2,
                              .heldWithoutCost = 1,
                              .sales = 5,
                              .salesIncome = 98,
                              .salesCost = 60,
                              .salesProfit = 27.12,
                              .salesWithoutCost = 2,
                              .feePermille = 15}));
    EXPECT_EQ(summaryTotals(held, sold, 0.975).feePermille, 25);
}

// ---- cache_totals.db ----

TEST(TotalsFile, EveryFieldSurvivesTheStream) {
    const TotalsRows rows = {
        {"2026-12-14 08:00:00", TotalsRow{1, 2.5, 3.25, 0.75, 4, 5, 6, 7.5, 8.5, -1.25, 9, 15}},
        {"2026-12-15 06:00:00", TotalsRow{}},  // all zero: fields left out of the stream
    };
    Result<TotalsRows> read = decodeTotalsFile(encodeTotalsFile(rows));
    ASSERT_TRUE(read) << read.error();
    EXPECT_EQ(*read, rows);
    ASSERT_TRUE(decodeTotalsFile(encodeTotalsFile({})));
    EXPECT_TRUE(decodeTotalsFile(encodeTotalsFile({}))->empty());
}

TEST(TotalsFile, ACutOrForeignStreamIsAnError) {
    const std::string bytes = encodeTotalsFile({{"2026-12-15 06:00:00", totals(1, 2)}});
    for (std::size_t cut : {std::size_t{1}, bytes.size() / 2, bytes.size() - 1}) {
        EXPECT_FALSE(decodeTotalsFile(std::string_view(bytes).substr(0, cut))) << cut;
    }
    EXPECT_FALSE(decodeTotalsFile("not a value stream"));
}

class TotalsCache : public testing::RunStateTest {
protected:
    testing::ScratchWorkingDirectory scratch_;
    testing::ConsoleCapture console_;
};

// Each call appends a row and keeps the earlier ones; a damaged file is left out with a log
// event and the next save starts the rows anew; nothing is printed.
TEST_F(TotalsCache, AppendsKeepsEarlierRowsAndADamagedFileOnlyLosesThem) {
    EXPECT_TRUE(readTotalsCache().empty());
    appendTotalsCache("2026-12-14 08:00:00", totals(1, 2));
    appendTotalsCache("2026-12-15 06:00:00", totals(3, 4));
    EXPECT_EQ(readTotalsCache(),
              (TotalsRows{{"2026-12-14 08:00:00", totals(1, 2)}, {"2026-12-15 06:00:00", totals(3, 4)}}));

    scratch_.write(kTotalsFileName, "damaged");
    {
        testing::LogCapture log;
        EXPECT_TRUE(readTotalsCache().empty());
        EXPECT_THAT(log.text(), ::testing::HasSubstr("totals file ignored"));
    }
    appendTotalsCache("2026-12-16 06:00:00", totals(5, 6));
    EXPECT_EQ(readTotalsCache(), (TotalsRows{{"2026-12-16 06:00:00", totals(5, 6)}}));
    EXPECT_EQ(console_.text(), "");
}

}  // namespace
}  // namespace skinprofit
