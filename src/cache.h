// The page cache file "cache.db": goods-page segments between runs.
#pragma once

#include <cstdint>
#include <string>

namespace skinprofit {

// Loads pageCache from cache.db; failures are printed and the run goes on.
void readCache();
// Writes pageCache to cache.db: the run's own save, after the purchase history. Failures are
// printed and the run goes on.
void saveCache();

// A run that ends early keeps the pages it gained: they were fetched whole, so cache.db may take
// them at any time. Every kPagesPerSave pages gained are written at once, so that closing the
// window loses no more.
inline constexpr std::int64_t kPagesPerSave = 50;
// Counts a goods page added to pageCache, and writes cache.db at every kPagesPerSave-th.
void pageGained();
// At the end of a run that stops before its own save: writes cache.db when this run gained pages,
// and says how many goods pages the next run finds there.
void keepPageCache();
// "已保存cache.db：下次运行可直接使用%d个商品页面的磨损度区间记录(本次新增%d个)\n"
std::string keptPagesLine(std::int64_t kept, std::int64_t gained);

}  // namespace skinprofit
