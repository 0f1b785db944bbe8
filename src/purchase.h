// The Steam purchases as every part of the program sees them: the purchase of a history page, the
// purchases kept between runs, and the cost rule (what a purchase cost in the wallet's currency).
// The Steam step, the history file and the BUFF sales join all take them from here.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "wallet_currency.h"

namespace skinprofit {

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

// One history page as the merge reads it.
struct HistoryPage {
    bool success = false;  // the body is one whole JSON value and its "success" reads true
    std::int64_t totalCount = 0;
    std::vector<Purchase> purchases;  // of a whole body only: a cut page would merge wrong amounts
    // "<listingid>_<purchaseid>" of each event, in page order (newest first): where each purchase's
    // event stands.
    std::vector<std::string> eventKeys;
};
// a + b held at the 64-bit limits: amounts come from replies and files, which may hold anything.
std::int64_t addHeld(std::int64_t a, std::int64_t b);
// paid_amount + paid_fee, held at the 64-bit limits.
std::int64_t purchaseCents(const Purchase& purchase);
// The purchase's cost in hundredths of the wallet currency; nothing when it was paid in another
// currency, whose amounts the trader's rate does not turn into yuan. A purchase without a currency
// id is in the wallet's.
std::optional<std::int64_t> walletCents(const Purchase& purchase, const SteamCurrency& wallet);
// "2023-05-19 15:04:05" in local time for a ten-digit Unix time; empty for any other value.
std::string purchaseTime(std::int64_t timeSold);

}  // namespace skinprofit
