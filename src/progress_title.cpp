/*
 * Turns counts and times into title texts and puts them in the console window. The three text
 * functions keep no state; InventoryProgress holds the item count and the time of its first call,
 * so itemBegins must run once for each item, as it starts.
 */
#include "progress_title.h"

#include <algorithm>
#include <cmath>

#include "platform/system/clock.h"
#include "platform/system/console.h"
#include "platform/text/format.h"

namespace skinprofit {

std::string hoursMinutesSeconds(std::chrono::seconds duration) {
    // 3725 seconds split into 1, 62 % 60 = 2 and 5, giving 1:02:05.
    const long long total = std::max<long long>(duration.count(), 0);
    return format("%lld:%02lld:%02lld", total / 3600, total / 60 % 60, total % 60);
}

std::string inventoryTitle(std::int64_t n, std::int64_t total, std::chrono::milliseconds elapsed) {
    total = std::max(total, n);
    std::string title =
        format("skinprofit · 库存 第 %lld/%lld 件", static_cast<long long>(n), static_cast<long long>(total));
    // The divisor of the mean, so it must be above 0. Item 3 of 10 after 20000 ms: 2 done, 8 left,
    // 20000 * 8 / 2 / 1000 = 80 s, shown as 0:01:20.
    const std::int64_t done = n - 1;
    if (done <= 0) return title;
    // In floating point: a total read from a reply may be any size. Capped far beyond any real run.
    const double leftSeconds = std::max<double>(static_cast<double>(elapsed.count()), 0) *
                               static_cast<double>(total - done) / static_cast<double>(done) / 1000;
    const auto shown = static_cast<long long>(std::min(std::round(leftSeconds), 1e15));
    return title + " · 约剩 " + hoursMinutesSeconds(std::chrono::seconds(shown));
}

std::string historyTitle(std::int64_t page, std::int64_t totalCount, std::int64_t pageSize) {
    std::int64_t pages = 0;
    // Adding the remainder's page separately cannot overflow, as totalCount + pageSize - 1 could;
    // 101 at 50 gives 2 + 1 = 3.
    if (totalCount > 0 && pageSize > 0) pages = totalCount / pageSize + (totalCount % pageSize != 0 ? 1 : 0);
    return format("skinprofit · Steam 购买记录 第 %lld/%lld 页", static_cast<long long>(page),
                  static_cast<long long>(std::max(pages, page)));
}

void InventoryProgress::itemBegins(std::int64_t total) {
    const auto now = appClock().now();
    if (!firstBegan_) firstBegan_ = now;
    ++items_;
    setConsoleTitle(inventoryTitle(
        items_, total, std::chrono::duration_cast<std::chrono::milliseconds>(now - *firstBegan_)));
}

void showHistoryProgress(std::int64_t page, std::int64_t totalCount, std::int64_t pageSize) {
    setConsoleTitle(historyTitle(page, totalCount, pageSize));
}

}  // namespace skinprofit
