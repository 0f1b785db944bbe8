// The profit report workbook.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/result.h"
#include "run_state.h"

namespace skinprofit {

// The fee factors of a sale on BUFF: its seller fee (2.5 % unless the trader's newest sale shows
// the fee BUFF charges now) and the withdrawal fee (1 %), both charged on the sale price.
inline constexpr double kSellerFeeFactor = 0.975;
inline constexpr double kWithdrawalFeeFactor = 0.99;

// The money columns of a record's row (G, I, J and the remark in N).
struct ProfitRow {
    double cost = 0;      // G: the purchase cost in yuan
    double proceeds = 0;  // what the sale at the BUFF price leaves after both fees; 0 without a price
    double profit = 0;    // I: proceeds less cost; 0 unless the row has both a price and a cost
    double rate = 0;      // J: percent of the cost
    std::string remark;   // N: empty, or what the row lacks and whether it is still held
};
// The row of `record` at `exchangeRate` yuan per unit of the wallet currency; `held`: whether this run's
// inventory scan met the record's asset; `skipped`: whether its BUFF remark asked this run not to price it.
// A record without a purchase cost (SteamBuyPrice <= 0) or without a BUFF price (BuffSellPrice <= 0:
// no price was found, or it was skipped) has no profit, and the remark says which. A record no longer
// held whose asset was sold on BUFF (`sold`) says so instead of "不在当前库存". `sellerFeeFactor` is
// 1 less BUFF's seller fee.
ProfitRow profitRow(const Asset& record, double exchangeRate, bool held, bool skipped = false,
                    bool sold = false, double sellerFeeFactor = kSellerFeeFactor);

// Whether the report's BUFF link `link` becomes a clickable link: only a web address on `buffOrigin`
// (an https origin), so that a cell's text never sends the reader anywhere else.
bool isReportLink(std::string_view link, std::string_view buffOrigin);

// What the report adds up to: the money over the rows of held items with both a price and a cost,
// and how many rows stay out of it.
struct ReportTotals {
    std::int64_t pricedAndCosted = 0;
    double cost = 0;
    double proceeds = 0;
    double profit = 0;
    std::int64_t heldWithoutPrice = 0;
    std::int64_t heldWithoutCost = 0;  // a held row that lacks both counts here and above
    std::int64_t notHeld = 0;

    bool operator==(const ReportTotals&) const = default;
};
ReportTotals reportTotals(const AssetTable& records, const AssetIdSet& heldIds, double exchangeRate,
                          double sellerFeeFactor = kSellerFeeFactor);
// The console line of the totals.
std::string reportTotalsLine(const ReportTotals& totals);

// The width of a report column, in characters of the sheet's default font: room for its header
// (in bold, beside the filter's button) and for `usual`, a value it commonly holds. A character
// outside ASCII (Chinese) counts as two.
double reportColumnWidth(std::string_view header, std::string_view usual);

// The process id in the name of a report save's temporary file: `entryName` is exactly
// "YYYY-MM-DD HH-MM-SS.xlsx.tmp-<pid>-<n>" (digits where the letters stand); else nullopt. A report's
// name changes with every run, so an interrupted save's leftover is found by this form.
std::optional<int> reportTemporaryFileOwner(std::string_view entryName);

// The records one worksheet holds below its header row (it has 1,048,576 rows).
inline constexpr std::size_t kMaxReportRecords = 1048575;

// Whether a report of `records` records fits one worksheet of at most `maxRecords` records. The
// refusal is the save failure "the report has N records; a worksheet holds at most M": decided
// before anything is written, since rows past the sheet's end would make a file that no reader
// opens.
Status judgeReportSize(std::size_t records, std::size_t maxRecords = kMaxReportRecords);

// Writes one workbook row per record of assetTable on Sheet1, and one per sale of saleOrders on the
// sheet "已售出" after it; then the totals of both. ("export" itself is a C++ keyword.)
void exportReport();

}  // namespace skinprofit
