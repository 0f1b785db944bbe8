// The run's progress in the console window's title (Windows; elsewhere the title stays as it is). A
// large inventory paces its requests for well over an hour, and the title shows how far it is from
// the taskbar, without a line of its own in the console.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace skinprofit {

// "H:MM:SS" (the hours as many digits as they need); a negative duration reads as 0:00:00.
std::string hoursMinutesSeconds(std::chrono::seconds duration);

// "skinprofit · 库存 第 N/T 件 · 约剩 H:MM:SS" for item `n` (from 1) of `total`, `elapsed` after
// item 1 began: the time left is the mean time of the n-1 items done times the items left (item n
// among them), to the nearest second. Item 1 has no mean yet and shows no time left. An inventory
// that grew during the scan shows n as its total.
std::string inventoryTitle(std::int64_t n, std::int64_t total, std::chrono::milliseconds elapsed);

// "skinprofit · Steam 购买记录 第 P/Q 页": Q is the pages of `totalCount` purchases at `pageSize` a
// page, rounded up (never less than P).
std::string historyTitle(std::int64_t page, std::int64_t totalCount, std::int64_t pageSize);

// The inventory scan's title: one per scan, told as each item begins.
class InventoryProgress {
public:
    // Item after item: `total` is the inventory's count as the latest page gives it.
    void itemBegins(std::int64_t total);

private:
    std::int64_t items_ = 0;
    std::optional<std::chrono::system_clock::time_point> firstBegan_;
};

// Shows page `page` of the purchase history (`totalCount` purchases, `pageSize` a page).
void showHistoryProgress(std::int64_t page, std::int64_t totalCount, std::int64_t pageSize);

}  // namespace skinprofit
