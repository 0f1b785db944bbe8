// The report's summary sheet "汇总": the totals of the holding and the sales, and what its charts
// are drawn from. Everything here is small (24 months, 10 kinds, 20 items, 365 runs), however many
// records the report has.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include "cache_totals.h"
#include "export.h"
#include "item_kind.h"
#include "run_state.h"
#include "sales.h"

namespace skinprofit {

inline constexpr std::size_t kSummaryMonths = 24;
inline constexpr std::size_t kSummaryTopItems = 10;
inline constexpr std::size_t kSummaryValuePoints = 365;

// The totals table: the report's and the sales' totals, with the seller fee the held items took.
TotalsRow summaryTotals(const ReportTotals& held, const SalesTotals& sold, double sellerFeeFactor);

struct MonthProfit {
    std::string month;  // "2026-12"
    double profit = 0;  // of the month's sales with a cost
    bool operator==(const MonthProfit&) const = default;
};
// The realized net profit of the `kSummaryMonths` months that end with `year`-`month` (oldest
// first), by the local month of each sale; a sale without a cost counts nothing.
std::vector<MonthProfit> monthlyProfits(const std::vector<SaleRow>& sales, int year, int month);

struct KindHolding {
    ItemKind kind = ItemKind::Other;
    std::int64_t items = 0;
    double cost = 0;
    double proceeds = 0;
    bool operator==(const KindHolding&) const = default;
};
// The held items with a price and a cost, by kind (every kind of kItemKinds, in its order).
std::vector<KindHolding> holdingByKind(const AssetTable& records, const AssetIdSet& heldIds,
                                       double exchangeRate, double sellerFeeFactor);

struct ItemProfit {
    std::string name;
    double profit = 0;
    bool operator==(const ItemProfit&) const = default;
};
// The held items with a price and a cost of the largest profit (gains, largest first, profit > 0)
// and of the largest loss (losses, largest loss first, profit < 0), at most `count` of each; ties
// go by asset id.
struct TopItems {
    std::vector<ItemProfit> gains;
    std::vector<ItemProfit> losses;
};
TopItems topItems(const AssetTable& records, const AssetIdSet& heldIds, double exchangeRate,
                  double sellerFeeFactor, std::size_t count = kSummaryTopItems);

struct ValuePoint {
    std::string time;  // "2026-12-15 06:00"
    double cost = 0;
    double proceeds = 0;
    bool operator==(const ValuePoint&) const = default;
};
// The last `count` rows of the totals file, oldest first.
std::vector<ValuePoint> valueSeries(const TotalsRows& rows, std::size_t count = kSummaryValuePoints);

// The run's local date-time as the totals file keys it: "2026-12-15 06:00:00".
std::string totalsTime(const std::tm& local);

// ---- The step. ----
// This run's totals from the run state (the sales joined, the fee of the newest sale).
TotalsRow runTotals();
// Appends this run's totals to cache_totals.db: only a complete run calls it, after the other saves.
void saveTotalsCache();

}  // namespace skinprofit
