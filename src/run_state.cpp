/*
 * Defines the values the steps of a run share, and empties them again. The reset repeats the
 * starting values given in the definitions, so a variable added here needs a line in resetRunState
 * as well, or its value survives into the next run or test.
 */
#include "run_state.h"

#include "platform/files/value_stream_writer.h"
#include "settings.h"

namespace skinprofit {

AssetTable assetTable;
PageCache pageCache;
PriceCache priceCache;
AssetIdSet inventoryAssetIds;
AssetIdSet skippedAssetIds;
std::int64_t itemCounter = 0;
std::int64_t purchaseTotalCents = 0;
bool otherCurrencyPurchaseSeen = false;
PurchaseHistory purchaseHistory;
SaleOrders saleOrders;
bool salesReadWhole = false;
std::int64_t salesPendingSince = 0;
bool pageCacheOpen = false;
std::int64_t pagesGained = 0;
std::int64_t pagesUnsaved = 0;
std::int64_t floatFailuresInARow = 0;
bool floatLookupStopped = false;
std::string boundSteamID;
std::string buffNickname;
std::string steamApiKey;
HttpClient buffClient;
HttpClient steamClient;
HeaderMap buffHeaders;

void resetRunState() {
    assetTable.clear();
    pageCache.clear();
    priceCache.clear();
    inventoryAssetIds.clear();
    skippedAssetIds.clear();
    itemCounter = 0;
    purchaseTotalCents = 0;
    otherCurrencyPurchaseSeen = false;
    // Assigning a fresh value resets totalCount along with the map; clearing the purchases alone
    // would keep the old count.
    purchaseHistory = {};
    saleOrders.clear();
    salesReadWhole = false;
    salesPendingSince = 0;
    pageCacheOpen = false;
    pagesGained = 0;
    pagesUnsaved = 0;
    floatFailuresInARow = 0;
    floatLookupStopped = false;
    boundSteamID.clear();
    buffNickname.clear();
    steamApiKey.clear();
    // The settings and the value-stream type ids live in their own modules, so they are reset
    // through calls.
    resetSettings();
    buffClient.reset();
    steamClient.reset();
    buffHeaders.clear();
    vstream::resetTypeIds();
}

}  // namespace skinprofit
