#include "run_state.h"

#include "platform/memory_advice.h"
#include "platform/value_stream_writer.h"
#include "settings.h"

namespace skinprofit {

namespace {
// The nodes of assetTable and the texts of loaded records: pooled, and the pool's chunks, small
// ones too, cut from blocks of large pages. Defined before the table, so that they outlive it.
// Only the table's records hold this memory (a copy of a record takes the ordinary heap), so it
// can be released once the table is empty.
LargePageArena assetChunks;
std::pmr::unsynchronized_pool_resource assetMemory(&assetChunks);
}  // namespace

AssetTable assetTable(&assetMemory);
PageCache pageCache;
PriceCache priceCache;
std::int64_t itemCounter = 0;
std::int64_t purchaseTotalCents = 0;
bool nonDollarPurchaseSeen = false;
std::string boundSteamID;
std::string buffNickname;
std::string steamApiKey;
HttpClient buffClient;
HttpClient steamClient;
HeaderMap buffHeaders;

void resetRunState() {
    assetTable.clear();
    assetMemory.release();
    assetChunks.release();
    pageCache.clear();
    priceCache.clear();
    itemCounter = 0;
    purchaseTotalCents = 0;
    nonDollarPurchaseSeen = false;
    boundSteamID.clear();
    buffNickname.clear();
    steamApiKey.clear();
    resetSettings();
    buffClient.reset();
    steamClient.reset();
    buffHeaders.clear();
    vstream::resetTypeIds();
}

}  // namespace skinprofit
