// The page cache file "cache.db": goods-page segments between runs.
#pragma once

namespace skinprofit {

// Loads pageCache from cache.db; failures are printed and the run goes on.
void readCache();
// Writes pageCache to cache.db; failures are printed and the run goes on.
void saveCache();

}  // namespace skinprofit
