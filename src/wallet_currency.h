// The Steam wallet's currency: Steam's table of currencies, the setting that names the account's
// own, and what the run says and shows in it.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "platform/result.h"

namespace skinprofit {

// One currency of Steam's table. A purchase names its buyer's wallet currency by Steam's id
// (`currencyid`), which is 2000 + the code.
struct SteamCurrency {
    int code = 0;           // Steam's currency code: 1 USD, 23 CNY, ...
    std::string_view iso;   // "USD"
    std::string_view name;  // its Chinese name: "美元"
    // A unit of it in Chinese, for "每1<unit>Steam余额": "美元", "元" for yuan.
    std::string_view unit;

    // "2001": the currencyid that a purchase paid in this currency carries.
    std::string id() const { return std::to_string(2000 + code); }
    bool operator==(const SteamCurrency& other) const { return code == other.code; }
};

// The wallet currency when config.txt names none.
const SteamCurrency& dollarCurrency();
const SteamCurrency& yuanCurrency();

// The currency of an ISO code (exact upper case), or of a currencyid ("2023"); nothing for one
// that Steam's table does not have.
std::optional<SteamCurrency> currencyByIso(std::string_view iso);
std::optional<SteamCurrency> currencyById(std::string_view currencyId);
// Every currency of the table, by code.
const std::map<int, SteamCurrency>& steamCurrencies();

// The wallet currency that a `walletCurrency` value names: blanks around it and letter case do not
// matter; an empty value is the dollar. A value that names none is refused with the console message
// and its hint ("钱包货币: %s 不是Steam钱包的货币代码\n提示：...").
Result<SteamCurrency> judgeWalletSetting(std::string_view value);

// The line that warns of a rate that plainly does not fit the wallet currency (a yuan wallet's
// ratio of 2 or more, a dollar wallet's card price below 2): each such rate multiplies every cost.
// Nothing for a rate that fits, or for another currency.
std::optional<std::string> rateWarning(const SteamCurrency& wallet, double exchangeRate);

// The purchase total in the history's closing line: "$12.34", "¥12.34", else "EUR 12.34".
std::string walletAmountText(const SteamCurrency& wallet, std::int64_t cents);

// The name of a currency by its currencyid as the lines say it: "人民币(CNY)", or "货币编号2099".
std::string currencyIdName(std::string_view currencyId);

// After the history: when most of its purchases (by count; a purchase without a currencyid is in
// the wallet's) are in one currency other than the wallet's, the line that says so and what to
// write in config.txt. Nothing otherwise.
std::optional<std::string> walletMismatchLine(
    const std::map<std::string, std::int64_t>& purchasesByCurrencyId, const SteamCurrency& wallet);

// The report's headers of columns E (the purchase price) and F (the rate) for the wallet.
std::string costColumnHeader(const SteamCurrency& wallet);
std::string rateColumnHeader(const SteamCurrency& wallet);

}  // namespace skinprofit
