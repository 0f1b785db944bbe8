// The trader's BUFF sales: the seller's record of sell orders, read page by page (only what is new
// since cache_sales.db), each sale joined to the Steam purchase its asset came from, and what the
// report makes of them.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cache_sales.h"
#include "platform/system/logger.h"
#include "purchase.h"
#include "run_state.h"
#include "util.h"
#include "wallet_currency.h"

namespace skinprofit {

inline constexpr std::int64_t kSalesPageSize = 100;

// One page of the record.
struct SalesPage {
    bool readable = false;  // one whole JSON value whose data is an object
    // Orders by id with the order of the page (newest first).
    std::vector<std::pair<std::string, SaleOrder>> orders;
};
SalesPage readSalesPage(std::string_view reply);

std::string salesPageURL(std::string_view origin, std::int64_t page);

// ---- Reading only what is new. ----

// How the run starts reading: with the file's final orders (only new pages are read) or the whole
// record; `console` is the step's first line, which says which.
struct SalesStart {
    bool useFile = false;
    std::string console;
};
SalesStart judgeSalesFile(const SalesFileLoad& load, std::string_view steamId);

// The line when a page could not be read: the report goes on with the orders known so far.
std::string salesIncompleteLine(std::string_view reason);

// Whether the pages after `page` are still to be read: not after an empty page, nor after a page
// that meets an order the file holds as final and reaches back past every order that was under
// way when the file was written (orders come newest first by created_at, so all older ones are
// in the file).
bool readsAnotherSalesPage(const SalesPage& page, const SalesFile& file);

// The created_at of the oldest order read now that is still under way; 0 when none is.
std::int64_t oldestPending(const SaleOrders& read);

// Every order known: the file's, with those read now over them.
SaleOrders knownOrders(const SaleOrders& file, const SaleOrders& read);

// ---- One sale, its cost, its row. ----

// The numbers of a sale that is good to count.
struct SaleMoney {
    double price = 0;
    double fee = 0;
    double income = 0;
};
// The order's numbers; an error naming the first that is missing or not a number (price, fee,
// income, or an asset id that is not all digits).
Result<SaleMoney> judgeSaleMoney(const SaleOrder& order);

// Where a sale's cost comes from: the asset records (asset id -> record), else the Steam purchases
// by their new asset id.
struct CostSources {
    const AssetTable* assets = nullptr;
    const std::map<std::string, const Purchase*>* purchasesByNewId = nullptr;
};
// Purchases by new asset id; a purchase without one is left out.
std::map<std::string, const Purchase*> purchasesByNewId(const PurchaseHistory& history);

// The cost of a sale, never guessed: only the record or the purchase of the very asset sold.
struct SaleCost {
    bool known = false;
    double cost = 0;      // in the wallet's currency
    std::string buyTime;  // "2023-05-19 15:04:05" or empty
    std::string remark;   // why there is no cost, or the bundle
};
SaleCost saleCost(const SaleOrder& order, const CostSources& sources, const SteamCurrency& wallet);

// Whole days from `buyTime` to `saleTime` (both "YYYY-MM-DD HH:MM:SS" local); nothing when either
// is not such a time.
std::optional<std::int64_t> daysHeld(std::string_view buyTime, std::string_view saleTime);

// One row of the sales sheet.
struct SaleRow {
    std::string id;
    std::string saleTime;
    std::string name;
    std::string marketHashName;
    std::string paintWear;
    std::string assetId;
    SaleMoney money;
    double afterWithdrawal = 0;  // income × 0.99
    double cost = 0;             // wallet currency; 0 without one
    double costYuan = 0;
    double profit = 0;  // 0 without a cost
    double rate = 0;    // percent of the cost; 0 without a cost
    bool costed = false;
    std::string buyTime;
    std::optional<std::int64_t> daysHeld;
    std::string remark;
    std::int64_t createdAt = 0;

    bool operator==(const SaleRow&) const = default;
};

// The sales sheet: one row per SUCCESS order whose numbers are good, newest first (by created_at,
// then by id); `output` holds an error event "bad sale order" for each order left out.
struct SalesSheet {
    std::vector<SaleRow> rows;
    Output output;
};
SalesSheet salesSheet(const SaleOrders& orders, const CostSources& sources, const SteamCurrency& wallet,
                      double exchangeRate);

// The asset ids of the rows: the items sold on BUFF.
AssetIdSet soldAssetIds(const std::vector<SaleRow>& rows);

// What the sales add up to.
struct SalesTotals {
    std::int64_t sales = 0;
    std::int64_t costed = 0;
    double price = 0;  // over the costed
    double income = 0;
    double cost = 0;  // yuan
    double profit = 0;
    std::int64_t withoutCost = 0;
    double incomeWithoutCost = 0;

    bool operator==(const SalesTotals&) const = default;
};
SalesTotals salesTotals(const std::vector<SaleRow>& rows);
std::string salesTotalsLine(const SalesTotals& totals);

// BUFF's seller fee now: that of the newest sale (fee ÷ price to 0.1 percentage point), with the
// sale's time; nothing without a sale.
struct SellerFee {
    std::int64_t permille = 0;  // 15: 1.5 %
    std::string saleTime;
    // 1 less the fee, as the held rows take it (exact to the decimal: 0.975 for 25).
    double factor() const { return static_cast<double>(1000 - permille) / 1000; }
};
std::optional<SellerFee> currentSellerFee(const std::vector<SaleRow>& rows);
std::string sellerFeeLine(const SellerFee& fee);

// ---- The step. ----

// Reads the sales record after the Steam history (paced, with the BUFF header set) into
// buffSaleOrders; a refusal leaves the orders known so far, says so, and keeps cache_sales.db.
void buffSales();

}  // namespace skinprofit
