// The run-wide record type and tables shared by the steps of one run.
#pragma once

#include <cstdint>
#include <map>
#include <string>

namespace skinprofit {

// One item of the user's inventory. Field order is part of the asset cache file format.
struct Asset {
    double BuffSellPrice = 0;  // yuan; 0 while no price is known
    double SteamBuyPrice = 0;  // US dollars; <= 0 while no purchase is known
    std::string Name;
    std::string MarketHashName;
    std::string BuyTime;    // "2023-05-19 15:04:05", local time; empty while unknown
    std::string TradeTime;  // same form
    std::string BuffLink;
    std::string PaintWear;   // decimal text; empty until learned
    std::string ActionLink;  // inspect link; empty for items without an exterior

    bool operator==(const Asset&) const = default;
};

// Ordered maps: walking them gives a stable order (by key) for files and reports.
using AssetTable = std::map<std::string, Asset>;       // asset id -> record
using PageCache = std::map<std::string, std::string>;  // goods page URL -> filter-data segment
using PriceCache = std::map<std::string, double>;      // sell-order URL -> price

extern AssetTable assetTable;
extern PageCache pageCache;
extern PriceCache priceCache;
extern std::int64_t itemCounter;
extern std::int64_t purchaseTotalCents;
extern std::string boundSteamID;
extern std::string buffNickname;
extern std::string steamApiKey;

// Empties every table and counter and clears the account values (start-up, and between tests).
void resetRunState();

}  // namespace skinprofit
