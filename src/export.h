// The profit report workbook.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include "platform/result.h"
#include "run_state.h"

namespace skinprofit {

// The money columns of a record's row (G, I, J and the remark in N).
struct ProfitRow {
    double cost = 0;               // the purchase cost in yuan
    double profit = 0;             // after both fees
    double rate = 0;               // percent of the cost
    std::string_view remark = "";  // N: empty, or why the row has no profit
};
// The row of `record` at `exchangeRate` yuan per dollar: a record without a purchase cost
// (SteamBuyPrice <= 0) has no profit, and the remark says so.
ProfitRow profitRow(const Asset& record, double exchangeRate);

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

// Writes one workbook row per record of assetTable. ("export" itself is a C++ keyword.)
void exportReport();

}  // namespace skinprofit
