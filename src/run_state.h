// The run state: every value that lives for the whole run, and the one reset that puts all of it
// back to its start.
#pragma once

#include <cstdint>
#include <map>
#include <memory_resource>
#include <string>

#include "platform/http_client.h"

namespace skinprofit {

// One item of the user's inventory. Field order is part of the asset cache file format.
// The texts are pmr strings so that the records of a loaded cache can keep their text in the asset
// table's pool (see `withTextIn`); a text made the ordinary way lives on the heap, and a copy of a
// record always does.
struct Asset {
    double BuffSellPrice = 0;  // yuan; 0 while no price is known
    double SteamBuyPrice = 0;  // US dollars; <= 0 while no purchase is known
    std::pmr::string Name;
    std::pmr::string MarketHashName;
    std::pmr::string BuyTime;    // "2023-05-19 15:04:05", local time; empty while unknown
    std::pmr::string TradeTime;  // same form
    std::pmr::string BuffLink;
    std::pmr::string PaintWear;   // decimal text; empty until learned
    std::pmr::string ActionLink;  // inspect link; empty for items without an exterior

    // An empty record whose texts take their memory from `text`. A record moved into a table
    // keeps that memory; one assigned to an existing record copies into that record's memory.
    static Asset withTextIn(std::pmr::memory_resource* text) {
        return Asset{0,
                     0,
                     std::pmr::string(text),
                     std::pmr::string(text),
                     std::pmr::string(text),
                     std::pmr::string(text),
                     std::pmr::string(text),
                     std::pmr::string(text),
                     std::pmr::string(text)};
    }

    bool operator==(const Asset&) const = default;
};

// Ordered maps: walking them gives a stable order (by key) for files and reports.
// The asset table's nodes, and the texts of the records a cache load brings, come from one pool
// whose chunks lie in large pages (see assetTable): a fresh process that loads a cache of 100,000
// records would otherwise pay a page fault for every 4 KB of them.
using AssetTable = std::pmr::map<std::string, Asset>;  // asset id -> record
using PageCache = std::map<std::string, std::string>;  // goods page URL -> filter-data segment
using PriceCache = std::map<std::string, double>;      // sell-order URL -> price

extern AssetTable assetTable;
extern PageCache pageCache;
extern PriceCache priceCache;
extern std::int64_t itemCounter;
extern std::int64_t purchaseTotalCents;
// Whether this run has met a purchase paid in another wallet currency (its notice is given once).
extern bool nonDollarPurchaseSeen;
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
