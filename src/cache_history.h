// The history file "cache_history.db": the Steam purchase history read by earlier runs, so that a
// run asks Steam only for what is new.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "cache_file.h"
#include "run_state.h"

namespace skinprofit {

inline constexpr const char* kHistoryFileName = "cache_history.db";
// Raised whenever what the file holds changes its meaning; a file of another version is not used.
inline constexpr std::int64_t kHistoryFileVersion = 1;

// What the file holds.
struct HistoryFile {
    std::int64_t version = 0;
    std::string steamId;  // the account whose history it is
    PurchaseHistory history;
};

// The file as found at the start of the history step.
using HistoryFileLoad = CacheFileLoad<HistoryFile>;

// The value stream of a history file, and its reading. A stream that does not read whole (cut,
// damaged, of another shape) is an error: a part of a history would join as the whole.
// (The version written is always kHistoryFileVersion.)
std::string encodeHistoryFile(std::string_view steamId, const PurchaseHistory& history);
Result<HistoryFile> decodeHistoryFile(std::string_view bytes);

// Reads cache_history.db from the working directory; prints nothing.
HistoryFileLoad readHistoryCache();
// Writes purchaseHistory with boundSteamID and this version to cache_history.db, as the other
// caches are written (failures printed, the run goes on).
void saveHistoryCache();

}  // namespace skinprofit
