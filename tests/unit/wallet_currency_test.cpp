/*
 * Checks the wallet currency rules: Steam's table, the walletCurrency setting, the warnings built
 * on it, and the report's headers and amounts. A currency is found by ISO code or by history id,
 * and the resulting SteamCurrency is what the warning and report functions take. The messages are
 * compared whole, so changing a word of the user's text means changing it here as well. Where a
 * message depends on a limit, the cases sit on both sides of it.
 */
#include "wallet_currency.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "platform/text/ascii.h"

namespace skinprofit {
namespace {

// Steam's table, code by code: a currencyid in a history reply is 2000 + the code.
TEST(WalletCurrency, SteamsTableByCodeAndId) {
    // The index is Steam's code. Codes start at 1, so slot 0 is a null filler that the loop skips
    // and the size check subtracts.
    const char* const isoByCode[] = {
        nullptr, "USD", "GBP", "EUR", "CHF", "RUB", "PLN", "BRL", "JPY", "NOK", "IDR", "MYR",
        "PHP",   "SGD", "THB", "VND", "KRW", "TRY", "UAH", "MXN", "CAD", "AUD", "NZD", "CNY",
        "INR",   "CLP", "PEN", "COP", "ZAR", "HKD", "TWD", "SAR", "AED", "SEK", "ARS", "ILS",
        "BYN",   "KZT", "KWD", "QAR", "CRC", "UYU", "BGN", "HRK", "CZK", "DKK", "HUF", "RON",
    };
    const auto& table = steamCurrencies();
    // With equal sizes and every listed code found below, the table can't hold an extra currency
    // unnoticed.
    ASSERT_EQ(table.size(), std::size(isoByCode) - 1);
    for (int code = 1; code < static_cast<int>(std::size(isoByCode)); ++code) {
        SCOPED_TRACE(isoByCode[code]);
        const std::optional<SteamCurrency> byIso = currencyByIso(isoByCode[code]);
        // Fatal, because the lines below dereference the optional.
        ASSERT_TRUE(byIso);
        EXPECT_EQ(byIso->code, code);
        EXPECT_EQ(byIso->id(), std::to_string(2000 + code));
        EXPECT_EQ(currencyById(byIso->id()), byIso);
        EXPECT_FALSE(byIso->name.empty());
        EXPECT_FALSE(byIso->unit.empty());
    }
    // Only the exact text of a known id counts. 2000 and 2048 lie just outside the table's 2001 to
    // 2047, "1" and "23" are bare codes, and the rest have a leading zero, a blank, a sign or too
    // many digits.
    for (const char* id : {"", "2000", "2048", "1", "23", "02023", "2023 ", "-2023", "99999999999999999999"})
        EXPECT_FALSE(currencyById(id)) << id;
    EXPECT_FALSE(currencyByIso("cny"));  // the setting folds case; the table does not
    EXPECT_EQ(dollarCurrency().iso, "USD");
    EXPECT_EQ(yuanCurrency().iso, "CNY");
}

TEST(WalletCurrency, SettingValues) {
    // Every code of the table is taken, in either case and with blanks around it.
    for (const auto& [code, currency] : steamCurrencies()) {
        const std::string iso(currency.iso);
        // On a refusal valueOr supplies a default currency, so the test compares codes without
        // reading a missing value.
        EXPECT_EQ(judgeWalletSetting(iso).valueOr({}).code, code) << iso;
        EXPECT_EQ(judgeWalletSetting(ascii::lower(iso)).valueOr({}).code, code) << iso;
        EXPECT_EQ(judgeWalletSetting(" " + iso + "\t").valueOr({}).code, code) << iso;
    }
    // A setting that is empty or only blanks means US dollars, code 1.
    EXPECT_EQ(judgeWalletSetting("").valueOr({}).code, 1);
    EXPECT_EQ(judgeWalletSetting("  ").valueOr({}).code, 1);
    EXPECT_EQ(judgeWalletSetting("Cny").valueOr({}).code, 23);

    // The general hint, expected whenever the value isn't a number that Steam's table knows.
    const std::string letters =
        "提示：请写Steam钱包货币的三个字母代码，例如 walletCurrency: CNY(人民币) 或 walletCurrency: "
        "USD(美元)\n";
    // A number from the table gets a hint naming its currency, whether it is written as an id
    // (2023) or as a code (23). Numbers outside it, such as 2048, 0 and -5, fall back to the
    // general hint.
    struct Refused {
        const char* value;
        std::string message;
    } refused[] = {
        {"RMB", "钱包货币: RMB 不是Steam钱包的货币代码\n" + letters},
        {"人民币", "钱包货币: 人民币 不是Steam钱包的货币代码\n" + letters},
        {"US$", "钱包货币: US$ 不是Steam钱包的货币代码\n" + letters},
        {"CNY CNY", "钱包货币: CNY CNY 不是Steam钱包的货币代码\n" + letters},
        {"2023",
         "钱包货币: 2023 不是Steam钱包的货币代码\n提示：2023是人民币(CNY)的货币编号，请写 walletCurrency: "
         "CNY\n"},
        {"23",
         "钱包货币: 23 不是Steam钱包的货币代码\n提示：23是人民币(CNY)的货币编号，请写 walletCurrency: CNY\n"},
        {"1",
         "钱包货币: 1 不是Steam钱包的货币代码\n提示：1是美元(USD)的货币编号，请写 walletCurrency: USD\n"},
        {"2048", "钱包货币: 2048 不是Steam钱包的货币代码\n" + letters},
        {"0", "钱包货币: 0 不是Steam钱包的货币代码\n" + letters},
        {"-5", "钱包货币: -5 不是Steam钱包的货币代码\n" + letters},
    };
    for (const Refused& r : refused) {
        const Result<SteamCurrency> judged = judgeWalletSetting(r.value);
        ASSERT_FALSE(judged) << r.value;
        EXPECT_EQ(judged.error(), r.message);
    }
}

// The limit is 2: a yuan wallet is warned from 2 upwards, a dollar wallet below 2. Both 1.99 and 2
// are tried with each wallet, so moving the limit or swapping the comparison fails here. Other
// currencies get no warning, whatever the rate in these cases.
TEST(WalletCurrency, RateThatDoesNotFitTheWallet) {
    const SteamCurrency usd = dollarCurrency();
    const SteamCurrency cny = yuanCurrency();
    const SteamCurrency eur = *currencyByIso("EUR");
    const std::string yuanWarning =
        "人民币钱包的exchangeRate是余额比例：每1元Steam余额实际花费的人民币，通常小于1(例如0.70)。"
        "如果你的Steam钱包是美元，请在config.txt中写 walletCurrency: USD\n";
    const std::string dollarWarning =
        "美元钱包的exchangeRate是卡价：每1美元Steam余额实际花费的人民币(例如7.1)。"
        "如果你的Steam钱包是人民币，请在config.txt中写 walletCurrency: CNY\n";
    struct Case {
        // Points at the locals above, which outlive the table.
        const SteamCurrency* wallet;
        double rate;
        std::optional<std::string> warning;
    } cases[] = {
        {&cny, 0.7, std::nullopt},
        {&cny, 1.99, std::nullopt},
        {&cny, 2, "注意：walletCurrency是人民币(CNY)，exchangeRate是2。" + yuanWarning},
        {&cny, 7.1, "注意：walletCurrency是人民币(CNY)，exchangeRate是7.1。" + yuanWarning},
        {&usd, 7.1, std::nullopt},
        {&usd, 2, std::nullopt},
        {&usd, 1.99, "注意：walletCurrency是美元(USD)，exchangeRate是1.99。" + dollarWarning},
        {&usd, 0.7, "注意：walletCurrency是美元(USD)，exchangeRate是0.7。" + dollarWarning},
        {&eur, 0.7, std::nullopt},
        {&eur, 7.8, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(rateWarning(*c.wallet, c.rate), c.warning) << c.wallet->iso << c.rate;
}

// A line appears only when one foreign currency makes up more than half of all purchases: 51 of
// 100 is enough, 50 of 100 is not.
TEST(WalletCurrency, HistoryThatContradictsTheSetting) {
    const SteamCurrency usd = dollarCurrency();
    const SteamCurrency cny = yuanCurrency();
    const std::string toYuan =
        "你的steam购买记录里有51条是人民币(CNY)，config."
        "txt里的walletCurrency是USD。如果你的Steam钱包是人民币，"
        "请在config.txt中写 walletCurrency: "
        "CNY，并把exchangeRate改为每1元Steam余额实际花费的人民币(余额比例，例如0.70)\n";
    const std::string toDollars =
        "你的steam购买记录里有3条是美元(USD)，config.txt里的walletCurrency是CNY。如果你的Steam钱包是美元，"
        "请在config.txt中写 walletCurrency: "
        "USD，并把exchangeRate改为每1美元Steam余额实际花费的人民币(卡价，例如7.1)\n";
    // Unlike the yuan and dollar lines, this one ends without a sample rate.
    const std::string toEuro =
        "你的steam购买记录里有2条是欧元(EUR)，config.txt里的walletCurrency是USD。如果你的Steam钱包是欧元，"
        "请在config.txt中写 walletCurrency: EUR，并把exchangeRate改为每1欧元Steam余额实际花费的人民币\n";
    using Counts = std::map<std::string, std::int64_t>;
    // Counts are keyed by currency id. Purchases with an empty id count for the wallet's side: 51
    // yuan records among 111 are no majority, though they would be if the 60 without an id were
    // ignored. An id that the table lacks gives no line, even when it is the only one.
    struct Case {
        const char* title;
        Counts counts;
        const SteamCurrency* wallet;
        std::optional<std::string> line;
    } cases[] = {
        {"most in yuan", {{"2001", 49}, {"2023", 51}}, &usd, toYuan},
        {"half is not most", {{"2001", 50}, {"2023", 50}}, &usd, std::nullopt},
        {"most in the wallet's", {{"2001", 51}, {"2023", 49}}, &usd, std::nullopt},
        {"no currency id is the wallet's", {{"", 60}, {"2023", 51}}, &usd, std::nullopt},
        {"dollars under a yuan setting", {{"2001", 3}, {"2023", 1}}, &cny, toDollars},
        {"another currency", {{"2003", 2}}, &usd, toEuro},
        {"an id Steam's table lacks", {{"2099", 9}}, &usd, std::nullopt},
        {"no purchases", {}, &usd, std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(walletMismatchLine(c.counts, *c.wallet), c.line) << c.title;
}

// Dollars and yuan have their own headers and a currency sign; the others are labelled with their
// ISO code. Amounts are in hundredths for every wallet here, so yen are printed with two decimals
// too.
TEST(WalletCurrency, ReportHeadersAndAmounts) {
    struct Case {
        const char* iso;
        const char* cost;
        const char* rate;
        const char* amount;  // of 123456 hundredths
    } cases[] = {
        {"USD", "steam购入价格(美元)", "卡价", "$1234.56"},
        {"CNY", "steam购入价格(人民币余额)", "余额比例", "¥1234.56"},
        {"EUR", "steam购入价格(EUR)", "卡价(元/EUR)", "EUR 1234.56"},
        {"JPY", "steam购入价格(JPY)", "卡价(元/JPY)", "JPY 1234.56"},
    };
    for (const Case& c : cases) {
        const SteamCurrency wallet = *currencyByIso(c.iso);
        EXPECT_EQ(costColumnHeader(wallet), c.cost);
        EXPECT_EQ(rateColumnHeader(wallet), c.rate);
        EXPECT_EQ(walletAmountText(wallet, 123456), c.amount);
    }
    // A known id gives the Chinese name with the ISO code; an unknown one is shown as the number
    // itself, so the text still tells which id it was.
    EXPECT_EQ(currencyIdName("2023"), "人民币(CNY)");
    EXPECT_EQ(currencyIdName("2099"), "货币编号2099");
}

}  // namespace
}  // namespace skinprofit
