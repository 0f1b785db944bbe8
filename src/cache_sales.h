// The sales file "cache_sales.db": the final orders of the trader's BUFF sales record read by
// earlier runs, so that a run asks BUFF only for what is new.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "cache_file.h"
#include "platform/result.h"
#include "run_state.h"

namespace skinprofit {

inline constexpr const char* kSalesFileName = "cache_sales.db";
// Raised whenever what the file holds changes its meaning; a file of another version is not used.
inline constexpr std::int64_t kSalesFileVersion = 1;

// What cache_sales.db brings.
struct SalesFile {
    std::int64_t version = 0;
    std::string steamId;
    // The created_at of the oldest order that was under way when the file was written (0: none):
    // the reading goes at least that far back, since such an order may have become a sale.
    std::int64_t pendingSince = 0;
    SaleOrders orders;  // final orders only

    bool operator==(const SalesFile&) const = default;
};

// The file as found at the start of the sales step.
using SalesFileLoad = CacheFileLoad<SalesFile>;

// Whether the order's state can no longer change: a sale (SUCCESS) or a failed order (FAIL).
bool isFinalOrder(const SaleOrder& order);

// The value stream of a sales file, and its reading. A stream that does not read whole is an
// error: a part of the record would pass for the whole of it.
std::string encodeSalesFile(const SalesFile& file);
Result<SalesFile> decodeSalesFile(std::string_view bytes);

// Reads cache_sales.db from the working directory; prints nothing.
SalesFileLoad readSalesCache();
// Writes the file of this run's whole read (boundSteamID, saleOrders' final orders,
// salesPendingSince) to cache_sales.db, as the other caches are written; nothing when the sales
// were not read whole.
void saveSalesCache();

}  // namespace skinprofit
