/*
 * Decides how much of the purchase history a run reads and combines the pages read with the
 * purchases saved in the file. HistoryRead::start loads and judges the file, afterPage records
 * each page and tells the caller whether to go on, and finish publishes the combined history. The
 * pure functions above the class's methods make the decisions; the methods hold the state between
 * pages. Positions count from the oldest event, so a saved position stays valid when newer events
 * are added on top.
 */
#include "history_read.h"

#include <algorithm>
#include <limits>
#include <map>
#include <tuple>

#include "platform/system/console.h"
#include "platform/text/format.h"

namespace skinprofit {

namespace {

constexpr const char* kWholeRead = "，读取全部历史记录\n";

// a − b held at the 64-bit limits: the counts come from replies and the file, which may hold anything.
std::int64_t minusHeld(std::int64_t a, std::int64_t b) {
    std::int64_t difference;
    if (!__builtin_sub_overflow(a, b, &difference)) return difference;
    // A subtraction overflows only when the operands' signs differ, so the sign of b alone tells
    // which limit was passed.
    return b < 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
}

// The place of the event at `index` (0: the newest) among `totalCount` events, counted from the
// oldest; and back.
std::int64_t olderEvents(std::int64_t totalCount, std::int64_t index) {
    // With 250 events, index 0 gives 249 and index 249 gives 0. The formula is its own inverse, so
    // a position put in as index gives the index back.
    return minusHeld(minusHeld(totalCount, 1), index);
}

}  // namespace

HistoryStart judgeHistoryFile(const HistoryFileLoad& load, std::string_view steamId) {
    using State = HistoryFileLoad::State;
    const std::string name = kHistoryFileName;
    if (load.state == State::Missing) return {false, "没有steam购买历史文件" + name + kWholeRead};
    // Refusing a negative count here also keeps the subtraction in afterPage in range: there both
    // counts are 0 or more.
    if (load.state == State::Unreadable || load.file.history.totalCount < 0) {
        const std::string fault = load.state == State::Unreadable ? load.fault : "negative total count";
        return {false, "steam购买历史文件" + name + "无法读取(" + fault + ")" + kWholeRead};
    }
    const HistoryFile& file = load.file;
    if (file.version != kHistoryFileVersion) {
        return {false,
                format("steam购买历史文件%s的版本是%lld，本程序的是%lld", name.c_str(),
                       static_cast<long long>(file.version), static_cast<long long>(kHistoryFileVersion)) +
                    kWholeRead};
    }
    if (file.steamId != steamId) {
        return {false, "steam购买历史文件" + name + "属于另一个steam账号(" + file.steamId + ")" + kWholeRead};
    }
    return {true, format("steam购买历史文件%s带来%lld条购买记录，只读取新的历史记录\n", name.c_str(),
                         static_cast<long long>(file.history.purchases.size()))};
}

std::optional<std::string> shrunkHistoryLine(std::int64_t savedCount, std::int64_t totalCount) {
    // Equal counts keep the file in use, with 0 new events.
    if (totalCount >= savedCount) return std::nullopt;
    return format("steam历史总记录数%lld条少于上次读取的%lld条", static_cast<long long>(totalCount),
                  static_cast<long long>(savedCount)) +
           kWholeRead;
}

bool readsAnotherPage(const PageProgress& progress) {
    if (!(progress.pageTotal > progress.read)) return false;
    if (!progress.incremental) return true;
    // read and newEvents are both 0 or more: the difference cannot overflow.
    const bool covered = progress.read - progress.newEvents >= kHistoryPageEvents;
    return !covered || progress.pageHadUnknown;
}

std::vector<KeptPurchase> placePurchases(const HistoryPage& page, std::int64_t start,
                                         std::int64_t totalCount) {
    std::map<std::string_view, std::int64_t> eventIndex;
    // Runs backwards so that a key listed twice keeps its smallest index, the newest event: at 3
    // and 7 it ends as 3.
    for (std::size_t i = page.eventKeys.size(); i-- > 0;)
        eventIndex[page.eventKeys[i]] = static_cast<std::int64_t>(i);
    std::vector<KeptPurchase> placed;
    placed.reserve(page.purchases.size());
    for (const Purchase& purchase : page.purchases) {
        auto found = eventIndex.find(purchase.key);
        const std::int64_t index = found == eventIndex.end() ? 0 : found->second;
        // A page read at 100 with the event at index 5, among 250 events, gives 250 - 1 - 105 =
        // 144.
        placed.push_back({purchase, olderEvents(totalCount, start + index)});
    }
    return placed;
}

std::vector<Purchase> unreadPurchases(const PurchaseHistory& file, const PurchaseHistory& read) {
    std::vector<std::tuple<std::int64_t, const std::string*, const Purchase*>> order;
    for (const auto& [key, kept] : file.purchases) {
        if (read.purchases.contains(key)) continue;
        // Where a whole read of this history meets the event: events newer than it, by page.
        const std::int64_t newer = olderEvents(read.totalCount, kept.position);
        // A saved position beyond the current count gives a negative number, which is held to page
        // 0. The entries point into `file`, which must stay unchanged until the copies are made
        // below.
        order.emplace_back(newer < 0 ? 0 : newer / kHistoryPageEvents, &key, &kept.purchase);
    }
    std::sort(order.begin(), order.end(), [](const auto& a, const auto& b) {
        // Keys are compared by their text, not by the addresses stored in the tuple.
        return std::tie(std::get<0>(a), *std::get<1>(a)) < std::tie(std::get<0>(b), *std::get<1>(b));
    });
    std::vector<Purchase> purchases;
    purchases.reserve(order.size());
    for (const auto& entry : order) purchases.push_back(*std::get<2>(entry));
    return purchases;
}

std::string historyIncompleteLine(const ReplyJudgement& judgement) {
    std::string why;
    // The ending is looked at only for a final verdict; otherwise the retries ran out.
    if (judgement.verdict != ReplyVerdict::Final) {
        why = "多次重试后仍未正常响应(" + judgement.reason + ")";
    } else if (judgement.ending == ReplyEnding::TransferMessage) {
        why = "没有得到可用的回复(" + judgement.reason + ")";
    } else {
        why = "steam拒绝了请求(" + judgement.reason + ")";
    }
    return "steam购买历史没有读完，" + why +
           "：本次报表缺少上次完整读取以来购买的物品的成本价（已知的成本价照常使用），"
           "cache_history.db没有更新，下次运行会重新读取\n";
}

void keepCachedCosts(AssetTable& table, const AssetTable& cached) {
    for (auto& [id, record] : table) {
        // Either a price or a time counts as a cost, so an item recorded at price 0 with a time is
        // left alone.
        if (record.SteamBuyPrice != 0 || !record.BuyTime.empty()) continue;
        auto found = cached.find(id);
        if (found == cached.end()) continue;
        record.SteamBuyPrice = found->second.SteamBuyPrice;
        record.BuyTime = found->second.BuyTime;
        // The float service's wear came with the join that is missing now.
        if (record.PaintWear.empty()) record.PaintWear = found->second.PaintWear;
    }
}

HistoryRead HistoryRead::start() {
    HistoryFileLoad load = readHistoryCache();
    const HistoryStart verdict = judgeHistoryFile(load, boundSteamID);
    print(verdict.console);
    HistoryRead read;
    read.incremental_ = verdict.incremental;
    // Without a usable file, file_ stays empty, so finish and abandon have no saved purchases to
    // return.
    if (read.incremental_) read.file_ = std::move(load.file.history);
    return read;
}

bool HistoryRead::afterPage(const HistoryPage& page, std::int64_t start) {
    if (firstPage_) {
        firstPage_ = false;
        read_.totalCount = page.totalCount;
        if (incremental_) {
            if (std::optional<std::string> line = shrunkHistoryLine(file_.totalCount, page.totalCount)) {
                print(*line);
                incremental_ = false;
                // Emptying the file's history makes the rest of the run a whole read; its old
                // positions no longer fit the shorter history.
                file_ = {};
            } else {
                newEvents_ = page.totalCount - file_.totalCount;
            }
        }
    }
    bool unknown = false;
    // Positions use the first page's total for all pages, so they share one scale, while the
    // decision to go on uses the current page's total.
    for (KeptPurchase& kept : placePurchases(page, start, read_.totalCount)) {
        if (!file_.purchases.contains(kept.purchase.key)) unknown = true;
        // The key is copied out first because the record that holds it is moved in the same call.
        std::string key = kept.purchase.key;
        read_.purchases.insert_or_assign(std::move(key), std::move(kept));
    }
    return readsAnotherPage({.incremental = incremental_,
                             .newEvents = newEvents_,
                             .read = start + kHistoryPageEvents,
                             .pageTotal = page.totalCount,
                             .pageHadUnknown = unknown});
}

std::vector<Purchase> HistoryRead::finish() {
    // Must come before the merge, which would put the file's keys into read_ and leave nothing to
    // report as unread.
    std::vector<Purchase> unread = unreadPurchases(file_, read_);
    // A key read now replaces the file's.
    read_.purchases.merge(file_.purchases);
    // Moves the result out of read_, so finish is the last call on this object.
    purchaseHistory = std::move(read_);
    return unread;
}

}  // namespace skinprofit
