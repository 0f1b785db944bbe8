// How a run reads the Steam purchase history with the history file: the whole history, or only
// what is new since the file was written, and the purchases that the file adds to those read.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cache_history.h"
#include "purchase.h"
#include "retry_policy.h"
#include "run_state.h"

namespace skinprofit {

inline constexpr std::int64_t kHistoryPageEvents = 100;

// ---- Decisions (pure). ----

// How the run starts reading: with the file's purchases (only new events are read), or the whole
// history; `console` says which and, for the whole history, why.
struct HistoryStart {
    bool incremental = false;
    std::string console;
};
HistoryStart judgeHistoryFile(const HistoryFileLoad& load, std::string_view steamId);

// After the first page: the line of a history with fewer events than the file's count, which is
// then read whole; nothing when the file stays in use.
std::optional<std::string> shrunkHistoryLine(std::int64_t savedCount, std::int64_t totalCount);

// Where the reading stands after a page.
struct PageProgress {
    bool incremental = false;
    std::int64_t newEvents = 0;   // incremental: events added since the file (first page's count
                                  // less the file's)
    std::int64_t read = 0;        // events covered by the pages read so far
    std::int64_t pageTotal = 0;   // this page's total_count
    bool pageHadUnknown = false;  // this page held a purchase the file lacks
};
// Whether another page is read: as the whole history is read (while total_count lies beyond the
// pages read), but with the file it ends once the new events and one page more are covered and
// the last page brought nothing the file lacked.
bool readsAnotherPage(const PageProgress& progress);

// The purchases of a page read at `start`, each with its position counted from the oldest of the
// `totalCount` events (by its event on the page; by the page's first event when the page has no
// event for it).
std::vector<KeptPurchase> placePurchases(const HistoryPage& page, std::int64_t start,
                                         std::int64_t totalCount);

// The file's purchases that the pages read now (`read`) did not bring, in the order a whole read
// of the history now (read.totalCount events) joins them: by page, and on a page by member key
// (bytewise), as a page's "purchases" are read.
std::vector<Purchase> unreadPurchases(const PurchaseHistory& file, const PurchaseHistory& read);

// The line after the step's message when the history read ended for good (`judgement`: the last
// answer's, a final refusal or a passing fault whose retries ran out): this run's report lacks the
// costs of purchases since the last complete read, and why.
std::string historyIncompleteLine(const ReplyJudgement& judgement);

// For a history that was not read whole: each record of `table` without a cost (no price and no
// purchase time) takes the cost and time its record in `cached` (the asset cache as the last
// complete run left it) had, and its wear when it has none (the float lookup came with the join).
// Records with a cost, and records `cached` lacks, stay as they are.
void keepCachedCosts(AssetTable& table, const AssetTable& cached);

// ---- The step's part: the file at start, the pages as they come, the history at the end. ----

class HistoryRead {
public:
    // Reads cache_history.db and prints how the history is read.
    static HistoryRead start();
    // Takes the page read at `start`; prints the fall-back line when the first page shows fewer
    // events than the file. Whether another page is read.
    bool afterPage(const HistoryPage& page, std::int64_t start);
    // Puts the history read into purchaseHistory and gives the file's purchases not read now, to
    // be joined after the pages', in a whole read's order.
    std::vector<Purchase> finish();
    // For a read that ended before its end: the file's purchases that the pages read did not bring
    // (those of a file in use; none for a whole read), in a whole read's order. purchaseHistory is
    // left as it was, since no history file is written then.
    std::vector<Purchase> abandon() const { return unreadPurchases(file_, read_); }
    // The events the file in use knows (its total_count); 0 for a whole read.
    std::int64_t knownEvents() const { return incremental_ ? file_.totalCount : 0; }

private:
    bool incremental_ = false;
    bool firstPage_ = true;
    PurchaseHistory file_;
    std::int64_t newEvents_ = 0;
    PurchaseHistory read_;
};

}  // namespace skinprofit
