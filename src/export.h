// The profit report workbook.
#pragma once

#include <optional>
#include <string_view>

namespace skinprofit {

// The process id in the name of a report save's temporary file: `entryName` is exactly
// "YYYY-MM-DD HH-MM-SS.xlsx.tmp-<pid>-<n>" (digits where the letters stand); else nullopt. A report's
// name changes with every run, so an interrupted save's leftover is found by this form.
std::optional<int> reportTemporaryFileOwner(std::string_view entryName);

// Writes one workbook row per record of assetTable. ("export" itself is a C++ keyword.)
void exportReport();

}  // namespace skinprofit
