#include "cache_asset.h"

namespace skinprofit {

void readAssetCache() {}
void saveAssetCache() {}

}  // namespace skinprofit
