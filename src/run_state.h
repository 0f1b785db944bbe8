// The run state: every value that lives for the whole run, and the one reset that puts all of it
// back to its start.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>

#include "platform/net/http_client.h"
#include "purchase.h"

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

// One order of the sales record as BUFF gives it. The money and the asset id stay the texts BUFF
// sent, so that an order that lacks one is told apart from a 0 whenever it is read (from the reply
// or from the file).
struct SaleOrder {
    std::string state;  // "SUCCESS": sold; "FAIL": failed; anything else: still under way
    std::string assetId;
    std::string price;   // yuan
    std::string fee;     // BUFF's fee, yuan
    std::string income;  // price less fee, as BUFF counts it
    std::int64_t createdAt = 0;
    std::int64_t transactTime = 0;  // Unix seconds; 0 when null
    std::int64_t assetCount = 0;    // more than 1: a bundle
    std::string name;               // Chinese
    std::string marketHashName;
    std::string paintWear;

    bool operator==(const SaleOrder&) const = default;
};

// The record as this run knows it, by order id.
using SaleOrders = std::map<std::string, SaleOrder>;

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
// The BUFF sales record as this run knows it (cache_sales.db's orders and those read now), whether
// it was read whole (only then is the file written), and the file to write.
extern SaleOrders saleOrders;
extern bool salesReadWhole;
extern std::int64_t salesPendingSince;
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
