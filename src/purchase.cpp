#include "purchase.h"

#include <limits>

#include "platform/system/local_time.h"

namespace skinprofit {

std::int64_t addHeld(std::int64_t a, std::int64_t b) {
    std::int64_t sum;
    if (!__builtin_add_overflow(a, b, &sum)) return sum;
    return b > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
}

std::int64_t purchaseCents(const Purchase& purchase) {
    return addHeld(purchase.paidAmount, purchase.paidFee);
}

std::string purchaseTime(std::int64_t timeSold) {
    // Only ten-digit Unix seconds (2001-09-09 to 2286) are a time; a missing, zero or other value
    // leaves the time unknown rather than showing a made-up date.
    if (timeSold < 1000000000 || timeSold > 9999999999) return {};
    return formatLocalDateTime(static_cast<std::time_t>(timeSold));
}

std::optional<std::int64_t> walletCents(const Purchase& purchase, const SteamCurrency& wallet) {
    // Steam gives every currency's amounts in hundredths (yen and won too), as the wallet keeps them.
    if (!purchase.currencyId.empty() && purchase.currencyId != wallet.id()) return std::nullopt;
    return purchaseCents(purchase);
}

}  // namespace skinprofit
