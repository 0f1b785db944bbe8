/*
 * Turns Steam's currency codes, ids and ISO texts into table entries and words the console lines
 * and report headers for a wallet in one of them. The lookups all end in one constant map keyed by
 * code, which is built on first use. A setting's text passes through judgeWalletSetting to become
 * a SteamCurrency, while the ids of purchases go through currencyById. The wording functions then
 * branch on the code: dollar and yuan mostly have phrases of their own, and other currencies fall
 * back to the ISO code. No other state is kept, so the functions can be called in any order.
 */
#include "wallet_currency.h"

#include <charconv>

#include "platform/text/ascii.h"
#include "platform/text/format.h"
#include "platform/text/number_format.h"

namespace skinprofit {

namespace {

// Steam's currency codes, as SteamKit2 lists them (ECurrencyCode in Resources/SteamLanguage/
// enums.steamd), which follows the ids in Steam's own replies: a market purchase's "currencyid" and
// "received_currencyid" are 2000 + the code.
const std::map<int, SteamCurrency>& table() {
    // Initialised once, on the first call, even with several threads. The references that the
    // accessors return point into this map and stay valid until static destruction. The texts are
    // views of string literals, so a copied SteamCurrency does not depend on the map.
    static const std::map<int, SteamCurrency> currencies = [] {
        const SteamCurrency list[] = {
            {1, "USD", "美元", "美元"},
            {2, "GBP", "英镑", "英镑"},
            {3, "EUR", "欧元", "欧元"},
            {4, "CHF", "瑞士法郎", "瑞士法郎"},
            {5, "RUB", "俄罗斯卢布", "卢布"},
            {6, "PLN", "波兰兹罗提", "兹罗提"},
            {7, "BRL", "巴西雷亚尔", "雷亚尔"},
            {8, "JPY", "日元", "日元"},
            {9, "NOK", "挪威克朗", "挪威克朗"},
            {10, "IDR", "印尼盾", "印尼盾"},
            {11, "MYR", "马来西亚林吉特", "林吉特"},
            {12, "PHP", "菲律宾比索", "菲律宾比索"},
            {13, "SGD", "新加坡元", "新加坡元"},
            {14, "THB", "泰铢", "泰铢"},
            {15, "VND", "越南盾", "越南盾"},
            {16, "KRW", "韩元", "韩元"},
            {17, "TRY", "土耳其里拉", "里拉"},
            {18, "UAH", "乌克兰格里夫纳", "格里夫纳"},
            {19, "MXN", "墨西哥比索", "墨西哥比索"},
            {20, "CAD", "加拿大元", "加元"},
            {21, "AUD", "澳大利亚元", "澳元"},
            {22, "NZD", "新西兰元", "新西兰元"},
            {23, "CNY", "人民币", "元"},
            {24, "INR", "印度卢比", "卢比"},
            {25, "CLP", "智利比索", "智利比索"},
            {26, "PEN", "秘鲁索尔", "索尔"},
            {27, "COP", "哥伦比亚比索", "哥伦比亚比索"},
            {28, "ZAR", "南非兰特", "兰特"},
            {29, "HKD", "港币", "港元"},
            {30, "TWD", "新台币", "新台币"},
            {31, "SAR", "沙特里亚尔", "沙特里亚尔"},
            {32, "AED", "阿联酋迪拉姆", "迪拉姆"},
            {33, "SEK", "瑞典克朗", "瑞典克朗"},
            {34, "ARS", "阿根廷比索", "阿根廷比索"},
            {35, "ILS", "以色列新谢克尔", "谢克尔"},
            {36, "BYN", "白俄罗斯卢布", "白俄罗斯卢布"},
            {37, "KZT", "哈萨克斯坦坚戈", "坚戈"},
            {38, "KWD", "科威特第纳尔", "科威特第纳尔"},
            {39, "QAR", "卡塔尔里亚尔", "卡塔尔里亚尔"},
            {40, "CRC", "哥斯达黎加科朗", "科朗"},
            {41, "UYU", "乌拉圭比索", "乌拉圭比索"},
            {42, "BGN", "保加利亚列弗", "列弗"},
            {43, "HRK", "克罗地亚库纳", "库纳"},
            {44, "CZK", "捷克克朗", "捷克克朗"},
            {45, "DKK", "丹麦克朗", "丹麦克朗"},
            {46, "HUF", "匈牙利福林", "福林"},
            {47, "RON", "罗马尼亚列伊", "列伊"},
        };
        std::map<int, SteamCurrency> byCode;
        // emplace keeps the first entry of a code, so a second row with the same code would be
        // dropped without a word.
        for (const SteamCurrency& currency : list) byCode.emplace(currency.code, currency);
        return byCode;
    }();
    return currencies;
}

constexpr int kDollarCode = 1;
constexpr int kYuanCode = 23;

// "人民币(CNY)".
std::string fullName(const SteamCurrency& currency) {
    return std::string(currency.name) + "(" + std::string(currency.iso) + ")";
}

// What exchangeRate means for the wallet, for a line that tells how to set it.
std::string rateMeaning(const SteamCurrency& wallet) {
    // Takes the unit and not the name, so that a yuan wallet reads "每1元" and not "每1人民币". Dollar
    // and yuan add a sample rate; the rest have none to offer.
    std::string meaning = "每1" + std::string(wallet.unit) + "Steam余额实际花费的人民币";
    if (wallet.code == kYuanCode) return meaning + "(余额比例，例如0.70)";
    if (wallet.code == kDollarCode) return meaning + "(卡价，例如7.1)";
    return meaning;
}

}  // namespace

// at() throws std::out_of_range for a code that is absent, so rows 1 and 23 must stay in the
// table.
const SteamCurrency& dollarCurrency() { return table().at(kDollarCode); }
const SteamCurrency& yuanCurrency() { return table().at(kYuanCode); }

const std::map<int, SteamCurrency>& steamCurrencies() { return table(); }

// The map is keyed by code, so an ISO code is found by walking it. The comparison is exact;
// judgeWalletSetting folds the case before it calls.
std::optional<SteamCurrency> currencyByIso(std::string_view iso) {
    for (const auto& [code, currency] : table()) {
        if (currency.iso == iso) return currency;
    }
    return std::nullopt;
}

// Compares texts and parses nothing, so malformed or huge ids simply match no row: "2023" finds
// code 23, while "23" and an empty id find nothing.
std::optional<SteamCurrency> currencyById(std::string_view currencyId) {
    // Exactly as a reply writes it, as the join compares it: "02023" is no id.
    for (const auto& [code, currency] : table()) {
        if (currency.id() == currencyId) return currency;
    }
    return std::nullopt;
}

// An ISO code is the one form accepted besides an empty value. A number that fits a currency is
// still refused, but it lets the hint name the exact line to write.
Result<SteamCurrency> judgeWalletSetting(std::string_view value) {
    const std::string_view given = ascii::trimBlanks(value);
    if (given.empty()) return dollarCurrency();
    // " cny " is trimmed and folded to "CNY" here. The temporary upper-case string may die after
    // the lookup, because the result holds views of the table's literals.
    if (std::optional<SteamCurrency> currency = currencyByIso(ascii::upper(given))) return *currency;
    std::string refusal = "钱包货币: " + std::string(given) + " 不是Steam钱包的货币代码\n提示：";
    // Steam's own numbers for a currency (23, or the id 2023 that the history shows) are a common
    // guess at what the setting wants.
    std::optional<SteamCurrency> byNumber;
    int number = 0;
    auto [end, fault] = std::from_chars(given.data(), given.data() + given.size(), number);
    // The whole text must be the number: "23a" leaves a rest and an overflowing value sets the
    // fault, and both get the general hint.
    if (fault == std::errc() && end == given.data() + given.size()) {
        // Both numberings end at the same key: 2023 becomes 23, and 23 stays as it is. 2000 is not
        // above the limit, is looked up unchanged and finds nothing.
        auto found = table().find(number > 2000 ? number - 2000 : number);
        if (found != table().end()) byNumber = found->second;
    }
    if (byNumber) {
        refusal += std::string(given) + "是" + fullName(*byNumber) +
                   "的货币编号，请写 walletCurrency: " + std::string(byNumber->iso) + "\n";
    } else {
        refusal +=
            "请写Steam钱包货币的三个字母代码，例如 walletCurrency: CNY(人民币) 或 walletCurrency: "
            "USD(美元)\n";
    }
    return Error{refusal};
}

std::optional<std::string> rateWarning(const SteamCurrency& wallet, double exchangeRate) {
    const std::string rate = shortestDecimal(exchangeRate);
    const std::string head = "注意：walletCurrency是" + fullName(wallet) + "，exchangeRate是" + rate + "。";
    // The limit of 2 itself belongs to the dollar side: a rate of exactly 2 warns for a yuan
    // wallet and passes for a dollar one.
    if (wallet.code == kYuanCode && exchangeRate >= 2) {
        return head +
               "人民币钱包的exchangeRate是余额比例：每1元Steam余额实际花费的人民币，通常小于1(例如0.70)。"
               "如果你的Steam钱包是美元，请在config.txt中写 walletCurrency: USD\n";
    }
    if (wallet.code == kDollarCode && exchangeRate < 2) {
        return head +
               "美元钱包的exchangeRate是卡价：每1美元Steam余额实际花费的人民币(例如7.1)。"
               "如果你的Steam钱包是人民币，请在config.txt中写 walletCurrency: CNY\n";
    }
    return std::nullopt;
}

std::string walletAmountText(const SteamCurrency& wallet, std::int64_t cents) {
    // The cast comes before the division, since integer division would turn 1234 cents into 12 and
    // lose the ".34".
    const std::string amount = format("%.2f", static_cast<double>(cents) / 100);
    if (wallet.code == kDollarCode) return "$" + amount;
    if (wallet.code == kYuanCode) return "¥" + amount;
    return std::string(wallet.iso) + " " + amount;
}

// An id outside the table is shown as it came, so a line can still name it.
std::string currencyIdName(std::string_view currencyId) {
    if (std::optional<SteamCurrency> currency = currencyById(currencyId)) return fullName(*currency);
    return "货币编号" + std::string(currencyId);
}

std::optional<std::string> walletMismatchLine(
    const std::map<std::string, std::int64_t>& purchasesByCurrencyId, const SteamCurrency& wallet) {
    // The total includes purchases without an id and those in the wallet's currency; both weigh
    // against a mismatch.
    std::int64_t all = 0;
    for (const auto& [id, count] : purchasesByCurrencyId) all += count;
    for (const auto& [id, count] : purchasesByCurrencyId) {
        // Demands strictly more than half, without division: 7 of 14 gives 14 <= 14 and is
        // skipped, 8 of 15 gives 16 > 15 and is reported.
        if (id.empty() || id == wallet.id() || count * 2 <= all) continue;
        // Only a currency of Steam's table can be written in config.txt.
        std::optional<SteamCurrency> other = currencyById(id);
        // Two ids cannot both hold more than half, so there is no point in looking further.
        if (!other) return std::nullopt;
        // The cast matches %lld where int64_t is a plain long. The ISO view is copied to a string
        // because c_str() guarantees the ending null.
        return format("你的steam购买记录里有%lld条是%s，config.txt里的walletCurrency是%s。",
                      static_cast<long long>(count), fullName(*other).c_str(),
                      std::string(wallet.iso).c_str()) +
               "如果你的Steam钱包是" + std::string(other->name) +
               "，请在config.txt中写 walletCurrency: " + std::string(other->iso) + "，并把exchangeRate改为" +
               rateMeaning(*other) + "\n";
    }
    return std::nullopt;
}

std::string costColumnHeader(const SteamCurrency& wallet) {
    if (wallet.code == kDollarCode) return "steam购入价格(美元)";
    if (wallet.code == kYuanCode) return "steam购入价格(人民币余额)";
    return "steam购入价格(" + std::string(wallet.iso) + ")";
}

// The yuan column is a ratio of yuan to yuan and so carries no unit; other currencies name theirs,
// as in "卡价(元/EUR)".
std::string rateColumnHeader(const SteamCurrency& wallet) {
    if (wallet.code == kDollarCode) return "卡价";
    if (wallet.code == kYuanCode) return "余额比例";
    return "卡价(元/" + std::string(wallet.iso) + ")";
}

}  // namespace skinprofit
