/*
 * Boils the holding and the sales down to the figures and chart series of a summary. runTotals
 * reads the run's shared state, joins sales to purchases, settles the seller fee and hands both
 * sets of totals to summaryTotals; saveTotalsCache stamps that row with the local time and appends
 * it to the totals cache. The functions for months, kinds, top items and value points work from
 * their arguments alone. holdingByKind and topItems go through the same filter, so they cover the
 * same held records.
 */
#include "summary.h"

#include <algorithm>
#include <cmath>
#include <map>

#include <chrono>

#include "platform/system/clock.h"
#include "platform/system/local_time.h"
#include "platform/text/format.h"
#include "settings.h"

namespace skinprofit {

TotalsRow summaryTotals(const ReportTotals& held, const SalesTotals& sold, double sellerFeeFactor) {
    TotalsRow row;
    row.pricedAndCosted = held.pricedAndCosted;
    row.cost = held.cost;
    row.proceeds = held.proceeds;
    row.profit = held.profit;
    row.heldWithoutPrice = held.heldWithoutPrice;
    row.heldWithoutCost = held.heldWithoutCost;
    row.sales = sold.sales;
    // Income takes in the sales without a known cost too, so it can exceed what the cost beside it
    // accounts for.
    row.salesIncome = sold.income + sold.incomeWithoutCost;
    row.salesCost = sold.cost;
    row.salesProfit = sold.profit;
    row.salesWithoutCost = sold.withoutCost;
    // Rounded, not cut off: a factor such as 0.985 has no exact binary form, and truncation could
    // lose a whole permille. Here 0.985 gives 15.
    row.feePermille = std::llround((1 - sellerFeeFactor) * 1000);
    return row;
}

std::vector<MonthProfit> monthlyProfits(const std::vector<SaleRow>& sales, int year, int month) {
    std::vector<MonthProfit> months(kSummaryMonths);
    std::map<std::string, std::size_t> place;
    // Month index counted from year 0, so that stepping back crosses years.
    const int last = year * 12 + (month - 1);
    for (std::size_t i = 0; i < kSummaryMonths; ++i) {
        // For 2026-12, last is 2026 * 12 + 11 = 24323. The first month is 24323 - 23 = 24300,
        // which divides back to "2025-01"; the final one is 24323 itself, "2026-12".
        const int m = last - static_cast<int>(kSummaryMonths - 1 - i);
        months[i].month = format("%04d-%02d", m / 12, m % 12 + 1);
        place[months[i].month] = i;
    }
    for (const SaleRow& sale : sales) {
        // The first seven characters of the sale time are its "YYYY-MM" key, so a shorter or empty
        // time belongs to no month.
        if (!sale.costed || sale.saleTime.size() < 7) continue;
        // A sale outside the window is dropped by find; operator[] would insert index 0 for it and
        // credit its profit to the oldest month.
        if (auto it = place.find(sale.saleTime.substr(0, 7)); it != place.end())
            months[it->second].profit += sale.profit;
    }
    return months;
}

namespace {

// Calls `take(assetId, record, row)` for each held record with a price and a cost.
template <typename Take>
void forPricedHeld(const AssetTable& records, const AssetIdSet& heldIds, double exchangeRate,
                   double sellerFeeFactor, const Take& take) {
    for (const auto& [assetId, record] : records) {
        // A price or cost of zero or less counts as unknown; letting it through would show a false
        // profit or loss.
        if (!heldIds.contains(assetId) || record.SteamBuyPrice <= 0 || record.BuffSellPrice <= 0) continue;
        take(assetId, record, profitRow(record, exchangeRate, true, false, false, sellerFeeFactor));
    }
}

}  // namespace

std::vector<KindHolding> holdingByKind(const AssetTable& records, const AssetIdSet& heldIds,
                                       double exchangeRate, double sellerFeeFactor) {
    std::vector<KindHolding> kinds;
    // Each kind gets its entry up front, so one with no held items still appears, with zeros.
    for (ItemKind kind : kItemKinds) kinds.push_back({kind});
    forPricedHeld(records, heldIds, exchangeRate, sellerFeeFactor,
                  [&kinds](const std::string&, const Asset& record, const ProfitRow& row) {
                      // The enum value serves as the index, so kItemKinds must list the kinds in
                      // enum order, starting at 0.
                      KindHolding& kind = kinds[static_cast<std::size_t>(itemKind(record.MarketHashName))];
                      ++kind.items;
                      kind.cost += row.cost;
                      kind.proceeds += row.proceeds;
                  });
    return kinds;
}

TopItems topItems(const AssetTable& records, const AssetIdSet& heldIds, double exchangeRate,
                  double sellerFeeFactor, std::size_t count) {
    // Kept bounded while the records go by: the best `count` of each side so far.
    struct Entry {
        double profit;
        std::string assetId;
        std::string name;
    };
    std::vector<Entry> gains, losses;
    // With count 2 and profits 9 and 5 kept, a new 7 sorts to 9, 7, 5 and the 5 is dropped. A
    // count of 0 leaves the list empty.
    auto keep = [count](std::vector<Entry>& kept, Entry entry, auto before) {
        kept.push_back(std::move(entry));
        std::sort(kept.begin(), kept.end(), before);
        if (kept.size() > count) kept.pop_back();
    };
    auto larger = [](const Entry& a, const Entry& b) {
        // The asset id breaks ties as text, so "10" comes before "9"; equal profits thus keep a
        // fixed order whatever order the records arrive in.
        return a.profit != b.profit ? a.profit > b.profit : a.assetId < b.assetId;
    };
    auto smaller = [](const Entry& a, const Entry& b) {
        return a.profit != b.profit ? a.profit < b.profit : a.assetId < b.assetId;
    };
    forPricedHeld(records, heldIds, exchangeRate, sellerFeeFactor,
                  [&](const std::string& assetId, const Asset& record, const ProfitRow& row) {
                      const std::string& name = record.Name.empty() ? record.MarketHashName : record.Name;
                      // A profit of exactly 0 enters neither list.
                      if (row.profit > 0) keep(gains, {row.profit, assetId, name}, larger);
                      if (row.profit < 0) keep(losses, {row.profit, assetId, name}, smaller);
                  });
    TopItems top;
    for (const Entry& e : gains) top.gains.push_back({e.name, e.profit});
    for (const Entry& e : losses) top.losses.push_back({e.name, e.profit});
    return top;
}

std::vector<ValuePoint> valueSeries(const TotalsRows& rows, std::size_t count) {
    std::vector<ValuePoint> points;
    auto it = rows.begin();
    // 400 rows with a count of 365 skip the oldest 35. The size check must come first, since the
    // unsigned subtraction would wrap for a shorter table.
    if (rows.size() > count) std::advance(it, rows.size() - count);
    for (; it != rows.end(); ++it) {
        // To the minute: the seconds only crowd the axis.
        points.push_back({it->first.substr(0, 16), it->second.cost, it->second.proceeds});
    }
    return points;
}

std::string totalsTime(const std::tm& local) {
    // tm_year counts from 1900 and tm_mon from 0. Zero padding keeps the width fixed, so text
    // order is also time order.
    return format("%04d-%02d-%02d %02d:%02d:%02d", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                  local.tm_hour, local.tm_min, local.tm_sec);
}

TotalsRow runTotals() {
    const std::map<std::string, const Purchase*> byNewId = purchasesByNewId(purchaseHistory);
    const SalesSheet sales = salesSheet(saleOrders, {&assetTable, &byNewId}, walletCurrency, exchangeRate);
    double sellerFeeFactor = kSellerFeeFactor;
    // The fee comes from the joined sales rows, so the sheet has to be built first; without one
    // the default factor stands. The same factor then goes to the held items' totals and to the
    // recorded permille.
    if (const std::optional<SellerFee> fee = currentSellerFee(sales.rows)) sellerFeeFactor = fee->factor();
    return summaryTotals(reportTotals(assetTable, inventoryAssetIds, exchangeRate, sellerFeeFactor),
                         salesTotals(sales.rows), sellerFeeFactor);
}

void saveTotalsCache() {
    const std::time_t now = std::chrono::system_clock::to_time_t(appClock().now());
    appendTotalsCache(totalsTime(localTime(now)), runTotals());
}

}  // namespace skinprofit
