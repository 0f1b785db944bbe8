// The run state: every value that lives for the whole run, and the one reset that puts all of it
// back to its start.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>

#include "platform/net/http_client.h"

namespace skinprofit {

// One item of the user's inventory. Field order is part of the asset cache file format.
struct Asset {
    double BuffSellPrice = 0;  // yuan; 0 while no price is known
    double SteamBuyPrice = 0;  // in the Steam wallet's currency; <= 0 while no purchase is known
    std::string Name;
    std::string MarketHashName;
    std::string BuyTime;    // "2023-05-19 15:04:05", local time; empty while unknown
    std::string TradeTime;  // same form
    std::string BuffLink;
    std::string PaintWear;   // decimal text; empty until learned
    std::string ActionLink;  // inspect link; empty for items without an exterior

    bool operator==(const Asset&) const = default;
};

// One purchase of the Steam market history, as the history join reads it.
struct Purchase {
    std::string newId;            // asset id after the purchase; empty unless a JSON string
    std::int64_t paidAmount = 0;  // in the smallest unit of the buyer's wallet currency
    std::int64_t paidFee = 0;     // same unit
    std::int64_t timeSold = 0;    // Unix seconds
    std::string currencyId;       // the buyer's wallet currency (text reading); empty when not given
    std::string key;              // its member key in the page's "purchases" ("listingid_purchaseid")

    bool operator==(const Purchase&) const = default;
};

// A purchase kept between runs, with the place of its event in the history.
struct KeptPurchase {
    Purchase purchase;
    // The number of history events older than the purchase's event. New events come at the
    // front, so it stays put and tells the page on which a full read meets the purchase.
    std::int64_t position = 0;

    bool operator==(const KeptPurchase&) const = default;
};

// The Steam purchase history as this run knows it; cache_history.db keeps it between runs.
struct PurchaseHistory {
    std::int64_t totalCount = 0;                    // total_count of the run's first history page
    std::map<std::string, KeptPurchase> purchases;  // by member key

    bool operator==(const PurchaseHistory&) const = default;
};

// Ordered maps: walking them gives a stable order (by key) for files and reports.
using AssetTable = std::map<std::string, Asset>;       // asset id -> record
using PageCache = std::map<std::string, std::string>;  // goods page URL -> filter-data segment
using PriceCache = std::map<std::string, double>;      // sell-order URL -> price
using AssetIdSet = std::set<std::string>;

extern AssetTable assetTable;
extern PageCache pageCache;
extern PriceCache priceCache;
// The asset ids of this run's inventory entries: the items the user holds now. The asset cache
// also brings records of items sold or moved long ago.
extern AssetIdSet inventoryAssetIds;
// Those of them whose private BUFF remark asked the run not to price them ("忽略").
extern AssetIdSet skippedAssetIds;
extern std::int64_t itemCounter;
extern std::int64_t purchaseTotalCents;
// Whether this run has met a purchase paid in another wallet currency (its notice is given once).
extern bool otherCurrencyPurchaseSeen;
// The history read this run with the purchases the history file brought (saved at the run's end).
extern PurchaseHistory purchaseHistory;
// The page cache between its load and the run's own save: whether cache.db was loaded and is
// still to be saved, the goods pages this run added, and those added since cache.db was last written.
extern bool pageCacheOpen;
extern std::int64_t pagesGained;
extern std::int64_t pagesUnsaved;
// Float lookups that got no reply (or a status of 500 or above) in a row, and whether the run has
// stopped asking.
extern std::int64_t floatFailuresInARow;
extern bool floatLookupStopped;
extern std::string boundSteamID;
extern std::string buffNickname;
extern std::string steamApiKey;

// The two site clients and the BUFF header set (buff.h and steam.h say what they are for).
extern HttpClient buffClient;
extern HttpClient steamClient;
extern HeaderMap buffHeaders;

// Puts everything run-wide back to its start: the tables, counters and account values; the
// settings (config.txt values 0, outside addresses from their defaults and the environment); both
// clients (empty cookie stores, no proxy, no connections) and the BUFF header set; the
// value-stream type ids. Package set-up calls it once; the unit tests call it around every test.
// (The log, the clock and the console are the process's own: start-up sets them, and tests
// replace them only through scoped guards.)
void resetRunState();

}  // namespace skinprofit
