// The totals file "cache_totals.db": one row of the report's totals per complete run, so that the
// summary sheet can draw the holding's value over time.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "platform/result.h"

namespace skinprofit {

inline constexpr const char* kTotalsFileName = "cache_totals.db";
// Raised whenever what the file holds changes its meaning; a file of another version is not used.
inline constexpr std::int64_t kTotalsFileVersion = 1;

// The totals of one run, as the summary sheet's table shows them (money in yuan).
struct TotalsRow {
    // Held items with both a BUFF price and a cost.
    std::int64_t pricedAndCosted = 0;
    double cost = 0;
    double proceeds = 0;  // after BUFF's fees
    double profit = 0;
    std::int64_t heldWithoutPrice = 0;
    std::int64_t heldWithoutCost = 0;
    // Sold on BUFF.
    std::int64_t sales = 0;
    double salesIncome = 0;
    double salesCost = 0;  // of the sales with a cost
    double salesProfit = 0;
    std::int64_t salesWithoutCost = 0;
    std::int64_t feePermille = 0;  // the seller fee the held items took: 25 for 2.5 %

    bool operator==(const TotalsRow&) const = default;
};

// The rows by the run's local date-time "YYYY-MM-DD HH:MM:SS" (so in time order); a run in the same
// second as an earlier one replaces its row.
using TotalsRows = std::map<std::string, TotalsRow>;

// The value stream of the file and its reading. A stream that does not read whole, or of another
// version, is an error.
std::string encodeTotalsFile(const TotalsRows& rows);
Result<TotalsRows> decodeTotalsFile(std::string_view bytes);

// The rows of cache_totals.db in the working directory: none when it is missing; a file that
// cannot be read is left out with the warn event "totals file ignored" (the chart only lacks the
// earlier points).
TotalsRows readTotalsCache();
// Appends `row` at `localTime` to the file's rows and writes them back with the safe replacement,
// as the other caches are written (failures printed, the run goes on).
void appendTotalsCache(const std::string& localTime, const TotalsRow& row);

}  // namespace skinprofit
