// The pricing of one inventory entry: its wear band on the goods page, then the first BUFF sell
// order within that band.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "asset_paintwear.h"
#include "platform/json_reading.h"

namespace skinprofit {

struct PriceURLs {
    std::string pageURL;  // the goods page, also the "referer" of the sell-order request
    std::string apiURL;   // the sell-order request, the key of priceCache
};

// The two URLs of a goods on `origin`. With wear > 0 the sell-order request carries the band's
// bounds at two decimals (correctly rounded, ties to even).
PriceURLs priceURLs(std::string_view origin, std::int64_t goodsId, double wear, const WearBand& band);

// Whether a band found for a wear may be priced: a lower bound of at least 0 and an upper bound
// above 0 (noWearBand is refused).
bool wearBandUsable(const WearBand& band);

// Prices one inventory entry (the JSON value of one element of data.items) into assetTable, with
// its console line and log events. Ends the run when a request fails.
void processItem(const JsonValue& entry);

}  // namespace skinprofit
