// The pricing of one inventory entry: its wear band on the goods page, then the first BUFF sell
// order within that band.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "asset_paintwear.h"
#include "platform/text/json_reading.h"
#include "util.h"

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

// ---- The pricing rule, decided in stages ----
// Each stage is a function of values; the step fetches between them only what the stage before
// asked for, so that every request, pause and log event keeps its place: openItem says whether the
// goods page's band is wanted, chooseItemRequest takes that band and gives the sell-order request,
// the step takes the price from priceCache (cachedPriceOutput) or from the reply (getItemPrice),
// and closeItem says what the price means. `itemNumber` (itemCounter) begins every line.

// The members of an inventory entry that its pricing reads.
struct ItemEntry {
    std::string name;
    std::int64_t goodsId = 0;
    std::string assetID;
    double wear = 0;  // the float reading of asset_info.paintwear: 0 for items without wear
    std::string exterior;
    std::string remark;  // the user's private note
};
ItemEntry readItemEntry(const JsonValue& entry);

struct ItemOpening {
    Output output;               // the "ignore" line and event, or the "item info" event
    bool skipped = false;        // the remark holds "忽略": no request and no price
    bool wantsWearBand = false;  // the wear is above 0: its band is looked up on the goods page
};
ItemOpening openItem(const ItemEntry& item, std::int64_t itemNumber);

struct ItemRequest {
    Output output;         // the no-match line when refused
    bool refused = false;  // a wear above 0 that no usable band holds: no price request
    WearBand band{0, 0, 0};
    PriceURLs urls;  // when not refused
};
// `band` is what the goods page gave for a wanted band; it is not read otherwise.
ItemRequest chooseItemRequest(const ItemEntry& item, std::int64_t itemNumber, const WearBand& band,
                              std::string_view origin);

// The line of a price taken from priceCache instead of a request.
Output cachedPriceOutput(const ItemEntry& item, std::int64_t itemNumber, double price);

struct ItemClosing {
    Output output;        // the price line and the "asset info" event, or the no-price line
    bool priced = false;  // the record's BuffSellPrice takes the price (0 is no price)
};
// `price` is the two-decimal price of the request's sell orders.
ItemClosing closeItem(const ItemEntry& item, std::int64_t itemNumber, const ItemRequest& request,
                      double price);

// Prices one inventory entry (the JSON value of one element of data.items) into assetTable, with
// its console lines and log events. Ends the run when a request fails.
void processItem(const JsonValue& entry);

}  // namespace skinprofit
