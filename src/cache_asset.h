// The asset cache file "cache_asset.db": the asset table between runs.
#pragma once

namespace skinprofit {

// Loads assetTable from cache_asset.db; failures are printed and the run goes on.
void readAssetCache();
// Writes assetTable to cache_asset.db; failures are printed and the run goes on.
void saveAssetCache();

}  // namespace skinprofit
