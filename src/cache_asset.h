// The asset cache file "cache_asset.db": the asset table between runs.
#pragma once

#include "run_state.h"

namespace skinprofit {

// Loads assetTable from cache_asset.db; failures are printed and the run goes on.
void readAssetCache();
// The records of cache_asset.db as the last complete run left it (read again, without touching
// assetTable); failures are printed as by readAssetCache.
AssetTable readAssetCacheTable();
// Writes assetTable to cache_asset.db; failures are printed and the run goes on.
void saveAssetCache();

}  // namespace skinprofit
