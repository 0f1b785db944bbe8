#include "sales.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>

#include "fetch.h"
#include "platform/system/calendar.h"
#include "platform/system/clock.h"
#include "platform/system/console.h"
#include "platform/system/logger.h"
#include "platform/text/format.h"
#include "platform/text/json_reading.h"
#include "retry_policy.h"
#include "settings.h"

namespace skinprofit {

namespace {

constexpr char kWholeRecord[] = "，读取全部出售记录\n";
constexpr char kNoPurchase[] = "没有找到steam购买记录";
constexpr char kOtherCurrency[] = "获取不到购买成本价";
constexpr double kWithdrawal = 0.99;

// A string's content or a number's written form; empty for anything else.
std::string numberText(const JsonValue& value) {
    return value.isString() || value.isNumber() ? value.text() : std::string();
}

// A decimal number as BUFF writes money: digits, at most one point with digits after it.
std::optional<double> saleDecimal(std::string_view text) {
    std::size_t digits = 0;
    bool point = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c >= '0' && c <= '9') {
            ++digits;
        } else if (c == '.' && !point && digits > 0 && i + 1 < text.size()) {
            point = true;
        } else {
            return std::nullopt;
        }
    }
    if (digits == 0) return std::nullopt;
    double value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) return std::nullopt;
    return value;
}

bool allDigits(std::string_view text) {
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Seconds of a local "YYYY-MM-DD HH:MM:SS" counted as if the day had no clock changes.
std::optional<std::int64_t> localSeconds(std::string_view text) {
    if (text.size() != 19 || text[4] != '-' || text[7] != '-' || text[10] != ' ' || text[13] != ':' ||
        text[16] != ':')
        return std::nullopt;
    auto number = [&](std::size_t at, std::size_t length) -> std::optional<int> {
        int value = 0;
        for (std::size_t i = at; i < at + length; ++i) {
            if (text[i] < '0' || text[i] > '9') return std::nullopt;
            value = value * 10 + (text[i] - '0');
        }
        return value;
    };
    const auto year = number(0, 4), month = number(5, 2), day = number(8, 2);
    const auto hour = number(11, 2), minute = number(14, 2), second = number(17, 2);
    if (!year || !month || !day || !hour || !minute || !second || *month < 1 || *month > 12 || *day < 1 ||
        *day > daysInMonth(*year, *month))
        return std::nullopt;
    return daysFromCivil(*year, *month, *day) * 86400 + *hour * 3600 + *minute * 60 + *second;
}

}  // namespace

SalesPage readSalesPage(std::string_view reply) {
    SalesPage page;
    // A page cut inside an order would hold a sale without its price: only a whole page is read.
    if (!isValidJson(reply)) return page;
    const JsonValue root = parseJson(reply);
    const JsonValue data = root.get("data");
    page.readable = data.isObject();
    const JsonValue goods = data.get("goods_infos");
    for (const JsonValue& item : data.get("items").elements()) {
        SaleOrder order;
        order.state = item.string("state");
        order.assetId = numberText(item.get("asset_info.assetid"));
        order.price = numberText(item.get("price"));
        order.fee = numberText(item.get("fee"));
        order.income = numberText(item.get("income"));
        order.createdAt = item.integer("created_at");
        order.transactTime = item.integer("transact_time");
        order.assetCount = item.integer("asset_count");
        order.paintWear = item.string("asset_info.paintwear");
        const JsonValue info = goods.isObject() ? goods.get(item.text("goods_id")) : JsonValue();
        order.name = info.string("name");
        order.marketHashName = info.string("market_hash_name");
        page.orders.emplace_back(item.text("id"), std::move(order));
    }
    return page;
}

std::string salesPageURL(std::string_view origin, std::int64_t page) {
    return std::string(origin) + "/api/market/sell_order/history?game=csgo&page_num=" + std::to_string(page) +
           "&page_size=" + std::to_string(kSalesPageSize);
}

SalesStart judgeSalesFile(const SalesFileLoad& load, std::string_view steamId) {
    using State = SalesFileLoad::State;
    const std::string start = "开始获取buff出售记录，";
    const std::string name = kSalesFileName;
    if (load.state == State::Missing) return {false, start + "没有出售记录文件" + name + kWholeRecord};
    if (load.state == State::Unreadable)
        return {false, start + "出售记录文件" + name + "无法读取(" + load.fault + ")" + kWholeRecord};
    const SalesFile& file = load.file;
    if (file.version != kSalesFileVersion) {
        return {false,
                start +
                    format("出售记录文件%s的版本是%lld，本程序的是%lld", name.c_str(),
                           static_cast<long long>(file.version), static_cast<long long>(kSalesFileVersion)) +
                    kWholeRecord};
    }
    if (file.steamId != steamId)
        return {false,
                start + "出售记录文件" + name + "属于另一个steam账号(" + file.steamId + ")" + kWholeRecord};
    return {true, start + format("出售记录文件%s带来%lld条已完成的订单，只读取新的出售记录\n", name.c_str(),
                                 static_cast<long long>(file.orders.size()))};
}

std::string salesIncompleteLine(std::string_view reason) {
    return "buff出售记录获取不完整(" + std::string(reason) + ")，报表只含已获取的出售记录，" +
           kSalesFileName + "保持不变\n";
}

bool readsAnotherSalesPage(const SalesPage& page, const SalesFile& file) {
    if (page.orders.empty()) return false;
    bool metFinal = false;
    std::int64_t oldest = page.orders.front().second.createdAt;
    for (const auto& [id, order] : page.orders) {
        oldest = std::min(oldest, order.createdAt);
        auto known = file.orders.find(id);
        if (known != file.orders.end() && isFinalOrder(known->second)) metFinal = true;
    }
    if (!metFinal) return true;
    return file.pendingSince != 0 && oldest >= file.pendingSince;
}

std::int64_t oldestPending(const SaleOrders& read) {
    std::int64_t oldest = 0;
    for (const auto& [id, order] : read) {
        if (isFinalOrder(order)) continue;
        // An order under way without a time reaches back to the start of the record.
        const std::int64_t since = std::max<std::int64_t>(order.createdAt, 1);
        oldest = oldest == 0 ? since : std::min(oldest, since);
    }
    return oldest;
}

SaleOrders knownOrders(const SaleOrders& file, const SaleOrders& read) {
    SaleOrders known = read;
    for (const auto& [id, order] : file) known.emplace(id, order);
    return known;
}

Result<SaleMoney> judgeSaleMoney(const SaleOrder& order) {
    const std::optional<double> price = saleDecimal(order.price);
    if (!price) return Error{"price \"" + order.price + "\" is not a number"};
    const std::optional<double> fee = saleDecimal(order.fee);
    if (!fee) return Error{"fee \"" + order.fee + "\" is not a number"};
    const std::optional<double> income = saleDecimal(order.income);
    if (!income) return Error{"income \"" + order.income + "\" is not a number"};
    if (!allDigits(order.assetId)) return Error{"asset id \"" + order.assetId + "\" is not a number"};
    return SaleMoney{*price, *fee, *income};
}

std::map<std::string, const Purchase*> purchasesByNewId(const PurchaseHistory& history) {
    std::map<std::string, const Purchase*> byId;
    for (const auto& [key, kept] : history.purchases)
        if (!kept.purchase.newId.empty()) byId.emplace(kept.purchase.newId, &kept.purchase);
    return byId;
}

SaleCost saleCost(const SaleOrder& order, const CostSources& sources, const SteamCurrency& wallet) {
    SaleCost cost;
    // One asset id stands for several items: no single purchase is the cost of the whole.
    if (order.assetCount > 1) {
        cost.remark = format("打包出售%lld件，没有单件的成本", static_cast<long long>(order.assetCount));
        return cost;
    }
    if (sources.assets != nullptr) {
        auto record = sources.assets->find(order.assetId);
        if (record != sources.assets->end() && record->second.SteamBuyPrice > 0) {
            cost.known = true;
            cost.cost = record->second.SteamBuyPrice;
            cost.buyTime = record->second.BuyTime;
            return cost;
        }
    }
    if (sources.purchasesByNewId != nullptr) {
        auto found = sources.purchasesByNewId->find(order.assetId);
        if (found != sources.purchasesByNewId->end()) {
            const Purchase& purchase = *found->second;
            cost.buyTime = purchaseTime(purchase.timeSold);
            if (const std::optional<std::int64_t> cents = walletCents(purchase, wallet)) {
                cost.known = true;
                cost.cost = static_cast<double>(*cents) / 100;
            } else {
                cost.remark = kOtherCurrency;
            }
            return cost;
        }
    }
    cost.remark = kNoPurchase;
    return cost;
}

std::optional<std::int64_t> daysHeld(std::string_view buyTime, std::string_view saleTime) {
    const std::optional<std::int64_t> bought = localSeconds(buyTime);
    const std::optional<std::int64_t> sold = localSeconds(saleTime);
    if (!bought || !sold) return std::nullopt;
    const std::int64_t seconds = *sold - *bought;
    return seconds >= 0 ? seconds / 86400 : -((-seconds + 86399) / 86400);
}

SalesSheet salesSheet(const SaleOrders& orders, const CostSources& sources, const SteamCurrency& wallet,
                      double exchangeRate) {
    SalesSheet sheet;
    for (const auto& [id, order] : orders) {
        if (order.state != "SUCCESS") continue;
        const Result<SaleMoney> money = judgeSaleMoney(order);
        if (!money) {
            // Counted as 0 it would lower every sum: it is left out, and the log says which.
            sheet.output.events.push_back(
                {LogEntry::Level::Error, {{"id", id}, {"reason", money.error()}}, "bad sale order"});
            continue;
        }
        SaleRow row;
        row.id = id;
        row.saleTime = purchaseTime(order.transactTime);
        row.name = order.name;
        row.marketHashName = order.marketHashName;
        row.paintWear = order.paintWear;
        row.assetId = order.assetId;
        row.money = *money;
        row.afterWithdrawal = money->income * kWithdrawal;
        const SaleCost cost = saleCost(order, sources, wallet);
        row.costed = cost.known;
        row.buyTime = cost.buyTime;
        row.remark = cost.remark;
        if (cost.known) {
            row.cost = cost.cost;
            row.costYuan = cost.cost * exchangeRate;
            row.profit = row.afterWithdrawal - row.costYuan;
            row.rate = row.costYuan > 0 ? 100 * row.profit / row.costYuan : 0;
        }
        row.daysHeld = daysHeld(row.buyTime, row.saleTime);
        row.createdAt = order.createdAt;
        sheet.rows.push_back(std::move(row));
    }
    std::sort(sheet.rows.begin(), sheet.rows.end(), [](const SaleRow& a, const SaleRow& b) {
        return a.createdAt != b.createdAt ? a.createdAt > b.createdAt : a.id > b.id;
    });
    return sheet;
}

AssetIdSet soldAssetIds(const std::vector<SaleRow>& rows) {
    AssetIdSet ids;
    for (const SaleRow& row : rows) ids.insert(row.assetId);
    return ids;
}

SalesTotals salesTotals(const std::vector<SaleRow>& rows) {
    SalesTotals totals;
    for (const SaleRow& row : rows) {
        ++totals.sales;
        if (!row.costed) {
            ++totals.withoutCost;
            totals.incomeWithoutCost += row.money.income;
            continue;
        }
        ++totals.costed;
        totals.price += row.money.price;
        totals.income += row.money.income;
        totals.cost += row.costYuan;
        totals.profit += row.profit;
    }
    return totals;
}

std::string salesTotalsLine(const SalesTotals& totals) {
    auto money = [](double value) {
        std::string text = format("%.2f", value);
        return text == "-0.00" ? std::string("0.00") : text;
    };
    return format(
        "已售出合计：%lld件；有成本的%lld件售价%s元，buff到手%s元，成本%s元，纯利润%s元；"
        "没有成本的%lld件，buff到手%s元\n",
        static_cast<long long>(totals.sales), static_cast<long long>(totals.costed),
        money(totals.price).c_str(), money(totals.income).c_str(), money(totals.cost).c_str(),
        money(totals.profit).c_str(), static_cast<long long>(totals.withoutCost),
        money(totals.incomeWithoutCost).c_str());
}

std::optional<SellerFee> currentSellerFee(const std::vector<SaleRow>& rows) {
    // Rows are newest first; a sale at no price tells no rate.
    for (const SaleRow& row : rows) {
        if (!(row.money.price > 0)) continue;
        const double permille = std::round(row.money.fee / row.money.price * 1000);
        // A fee above the price is no rate BUFF charges; kept within 0..100 % all the same.
        return SellerFee{static_cast<std::int64_t>(std::clamp(permille, 0.0, 1000.0)), row.saleTime};
    }
    return std::nullopt;
}

std::string sellerFeeLine(const SellerFee& fee) {
    const std::string date = fee.saleTime.size() >= 10 ? fee.saleTime.substr(0, 10) : "时间不明";
    return format("buff出售手续费按最近一次出售(%s)的%lld.%lld%%计算\n", date.c_str(),
                  static_cast<long long>(fee.permille / 10), static_cast<long long>(fee.permille % 10));
}

void buffSales() {
    const SalesFileLoad load = readSalesCache();
    const SalesStart start = judgeSalesFile(load, boundSteamID);
    print(start.console);
    const SalesFile file = start.useFile ? load.file : SalesFile{};
    SaleOrders read;
    bool whole = false;
    std::string fault;
    for (std::int64_t page = 1;; ++page) {
        appClock().sleepFor(std::chrono::seconds(interval));
        const std::string url = salesPageURL(buffOrigin, page);
        const Answer answer = askWithRetries(
            "buff", url, [&] { return fetch(buffClient, url, buffHeaders); },
            [](const HttpResponse& reply) {
                return judgeBuffReply(reply.status, reply.body, BuffReplyShape::Json);
            });
        const Result<HttpResponse, TransferError>& response = answer.response;
        if (!response) {
            logger.error().integer("pageNum", page).str("error", response.error()).msg("sales history error");
            fault = response.error();
            break;
        }
        const SalesPage current = readSalesPage(response->body);
        if (answer.judgement.verdict != ReplyVerdict::Success || !current.readable) {
            logger.error().integer("pageNum", page).str("resp", response->body).msg("sales history error");
            fault = answer.judgement.verdict != ReplyVerdict::Success ? answer.judgement.reason
                                                                      : "返回数据不是出售记录";
            break;
        }
        for (const auto& [id, order] : current.orders) read.insert_or_assign(id, order);
        if (!readsAnotherSalesPage(current, file)) {
            whole = true;
            break;
        }
    }
    saleOrders = knownOrders(file.orders, read);
    salesReadWhole = whole;
    if (whole) {
        salesPendingSince = oldestPending(read);
    } else {
        print(salesIncompleteLine(fault));
    }
}

}  // namespace skinprofit
