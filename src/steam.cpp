#include "steam.h"

#include <chrono>
#include <limits>
#include <memory>
#include <vector>

#include "buff.h"
#include "cache_asset.h"
#include "cookie_file.h"
#include "failure_hint.h"
#include "fetch.h"
#include "history_read.h"
#include "platform/net/proxy_lookup.h"
#include "platform/net/query_escape.h"
#include "platform/system/clock.h"
#include "platform/system/console.h"
#include "platform/system/local_time.h"
#include "platform/system/logger.h"
#include "platform/text/format.h"
#include "platform/text/html_document.h"
#include "platform/text/number_format.h"
#include "platform/text/utf8.h"
#include "progress_title.h"
#include "run_state.h"
#include "settings.h"
#include "util.h"

namespace skinprofit {

SteamProxyChoice chooseSteamProxy(std::int64_t httpProxy, const std::optional<ProxyAddress>& found) {
    if (httpProxy > 0) return {format("http://127.0.0.1:%lld", static_cast<long long>(httpProxy)), ""};
    if (httpProxy != kSystemProxySetting || !found) return {};
    SteamProxyChoice choice;
    choice.console = format("当前系统代理配置，代理地址:%s 端口号:%d\n", found->host.c_str(), found->port);
    // An IPv6 address needs its brackets inside a URL.
    const bool ipv6 = found->host.find(':') != std::string::npos;
    choice.url = format(ipv6 ? "http://[%s]:%d" : "http://%s:%d", found->host.c_str(), found->port);
    return choice;
}

void setProxy() {
    std::optional<ProxyAddress> found;
    if (httpProxy == kSystemProxySetting) {
        SystemProxy lookup = lookupSystemProxy("http", proxyProbeURL, systemProxyPlatform());
        for (const std::string& fault : lookup.faults) printStandardError(fault + "\n");
        found = std::move(lookup.address);
    }
    const SteamProxyChoice choice = chooseSteamProxy(httpProxy, found);
    if (!choice.console.empty()) print(choice.console);
    if (choice.url.empty()) return;
    // Only a strange host from the system lookup can make an invalid URL; the client then keeps
    // the environment's proxy.
    if (Status set = steamClient.setProxy(choice.url); !set)
        print("代理地址无效，未使用: " + choice.url + "\n");
}

void steamCookies() {
    Result<std::string> text = cookieFileText("cookies_steam.txt");
    if (!text) {
        print(text.error());
        waitExit();
    }
    Result<SteamCookieVerdict> verdict =
        judgeSteamCookies(*text, steamStoreDomain, steamCommunityOrigin, boundSteamID);
    if (!verdict) {
        print(verdict.error());
        waitExit();
    }
    installCookies(steamClient, steamCommunityOrigin, verdict->records);
    print(verdict->message);
    if (!verdict->accepted) waitExit();
}

ApiKeyPage readApiKeyPage(std::string_view html) {
    std::unique_ptr<pugi::xml_document> document = parseHtml(html);
    return ApiKeyPage{
        .pulldown = firstInnerText(*document, "//span[@id=\"account_pulldown\"]"),
        .persona = firstInnerText(*document, "//span[@class=\"persona online\"]"),
        .keyLine = firstInnerText(*document, "//div[@id=\"bodyContents_ex\"]/p"),
    };
}

std::string apiKeyFromLine(std::string_view keyLine) {
    constexpr std::string_view separator = ": ";
    std::size_t first = keyLine.find(separator);
    if (first == std::string_view::npos) return {};
    std::string_view rest = keyLine.substr(first + separator.size());
    if (rest.find(separator) != std::string_view::npos) return {};
    return std::string(rest);
}

std::string maskKey(std::string_view key) {
    // By characters, so that a masked text stays valid UTF-8; a malformed byte counts as one.
    std::vector<std::size_t> starts;
    for (std::size_t at = 0; at < key.size();) {
        starts.push_back(at);
        std::size_t length = utf8::sequenceLength(key.substr(at));
        at += length == 0 ? 1 : length;
    }
    if (starts.size() <= 4) return std::string(key);
    std::size_t kept = starts[starts.size() - 4];
    return std::string(starts.size() - 4, '*') + std::string(key.substr(kept));
}

std::string maskEvery(std::string_view text, std::string_view secret) {
    if (secret.empty()) return std::string(text);
    const std::string masked = maskKey(secret);
    std::string out;
    std::size_t from = 0;
    for (std::size_t at; (at = text.find(secret, from)) != std::string_view::npos;
         from = at + secret.size()) {
        out.append(text.substr(from, at - from));
        out.append(masked);
    }
    out.append(text.substr(from));
    return out;
}

ApiKeyVerdict judgeApiKeyPage(std::string_view page) {
    const ApiKeyPage read = readApiKeyPage(page);
    const std::string key = apiKeyFromLine(read.keyLine);
    ApiKeyVerdict verdict;
    if (read.persona.empty() || key.empty()) {
        // The key goes into the log only masked; when the line gives no key, the whole line is
        // masked, since it may still hold one.
        verdict.loggedPage = maskEvery(page, key.empty() ? read.keyLine : key);
        return verdict;
    }
    verdict.passed = true;
    verdict.apiKey = key;
    verdict.accountLine = format("steam账号信息 昵称: %s 账号名: %s Steam Web API Key: %s\n",
                                 read.pulldown.c_str(), read.persona.c_str(), maskKey(key).c_str());
    return verdict;
}

void checkSteamAccount() {
    // The status is not examined: a failed transfer leaves an empty body, which gives no persona.
    const std::string url = steamCommunityOrigin + "/dev/apikey";
    const Result<HttpResponse, TransferError> reply = fetch(steamClient, url, buffHeaders);
    const HttpResponse response = reply ? *reply : HttpResponse{};
    ApiKeyVerdict verdict = judgeApiKeyPage(response.body);
    if (!verdict.passed) {
        if (reply) {
            logger.error().str("resp", verdict.loggedPage).msg("steamID is empty");
        } else {
            logger.error()
                .str("resp", verdict.loggedPage)
                .str("error", reply.error())
                .msg("steamID is empty");
        }
        print(
            "获取不到账号名或Steam Web API Key，请检查代理或重试执行程序，如果无效，请重新导出steam "
            "cookies\n");
        // What actually happened: no reply (by its kind), the login page, or a page without a key.
        print(reply ? steamAccountHint(response.status, readApiKeyPage(response.body).persona,
                                       looksLikeSteamLoginPage(response.body))
                    : transferHint(reply.failure(), siteHost(url), steamClient.proxyFor(url)));
        waitExit();
    }
    steamApiKey = verdict.apiKey;
    print(verdict.accountLine);
}

namespace {

constexpr std::int64_t kHistoryPageSize = 100;

}  // namespace

std::string historyPageURL(std::int64_t start) {
    return steamCommunityOrigin + format("/market/myhistory/render/?query=&start=%lld&count=%lld&norender=1",
                                         static_cast<long long>(start),
                                         static_cast<long long>(kHistoryPageSize));
}

HistoryPage readHistoryPage(std::string_view body) {
    // The lenient reading would take a page cut inside a purchase as far as it goes (its fee as
    // 0): only a whole page counts.
    if (!isValidJson(body)) return {};
    const JsonValue reply = parseJson(body);
    std::vector<std::string> eventKeys;
    for (const JsonValue& event : reply.get("events").elements()) {
        eventKeys.push_back(event.text("listingid") + "_" + event.text("purchaseid"));
    }
    return HistoryPage{.success = reply.boolean("success"),
                       .totalCount = reply.integer("total_count"),
                       .purchases = readPurchases(reply),
                       .eventKeys = std::move(eventKeys)};
}

std::vector<Purchase> readPurchases(const JsonValue& reply) {
    std::vector<Purchase> purchases;
    JsonValue members = reply.get("purchases");
    if (!members.isObject()) return purchases;
    for (const auto& [key, member] : members.members()) {
        purchases.push_back(Purchase{.newId = member.string("asset.new_id"),
                                     .paidAmount = member.integer("paid_amount"),
                                     .paidFee = member.integer("paid_fee"),
                                     .timeSold = member.integer("time_sold"),
                                     .currencyId = member.text("currencyid"),
                                     .key = key});
    }
    return purchases;
}

std::string otherCurrencyPurchaseLine(std::string_view currencyId, const SteamCurrency& wallet) {
    const std::string name(wallet.name);
    return "发现非" + name + "的steam购买记录，货币编号:" + std::string(currencyId) + "（" + name + "是" +
           wallet.id() + "）。非" + name + "的购买记录在报表中没有成本价，也不计入总金额\n";
}

Asset withPurchase(Asset record, const Purchase& purchase, const SteamCurrency& wallet) {
    // In another currency: no cost, so the report says it has none instead of showing a wrong one.
    record.SteamBuyPrice = static_cast<double>(walletCents(purchase, wallet).value_or(0)) / 100;
    record.BuyTime = purchaseTime(purchase.timeSold);
    return record;
}

std::string historyClosingLine(std::int64_t totalCount, std::int64_t totalCents,
                               const SteamCurrency& wallet) {
    return format("steam历史总记录数是%lld条 总金额%s\n", static_cast<long long>(totalCount),
                  walletAmountText(wallet, totalCents).c_str());
}

std::map<std::string, std::int64_t> purchasesByCurrency(const PurchaseHistory& history) {
    std::map<std::string, std::int64_t> counts;
    for (const auto& [key, kept] : history.purchases) ++counts[kept.purchase.currencyId];
    return counts;
}

PurchaseJoin joinPurchase(const Purchase& purchase, const Asset* matched, const PurchaseTotals& before,
                          const SteamCurrency& wallet) {
    PurchaseJoin join;
    join.totals = before;
    const std::optional<std::int64_t> cents = walletCents(purchase, wallet);
    if (cents) {
        join.totals.cents = addHeld(before.cents, *cents);
    } else if (!before.otherCurrencySeen) {
        join.totals.otherCurrencySeen = true;
        join.output.console = otherCurrencyPurchaseLine(purchase.currencyId, wallet);
        join.output.events.push_back(
            {LogEntry::Level::Info,
             {{"currencyid", purchase.currencyId}, {"walletCurrency", std::string(wallet.iso)}},
             "purchase not in wallet currency"});
    }
    if (matched == nullptr) return join;
    join.record = withPurchase(*matched, purchase, wallet);
    join.wantsFloatLookup = wantsFloatLookup(*join.record);
    return join;
}

bool wantsFloatLookup(const Asset& record) { return record.PaintWear.empty() && !record.ActionLink.empty(); }

std::string floatLookupURL(std::string_view actionLink) {
    return floatServiceOrigin + "/float?url=" + escapeQueryComponent(actionLink);
}

std::optional<std::string> readFloatReply(std::string_view body) {
    // The service answers links it cannot read with an error object: no value is no wear, not 0.
    if (!isValidJson(body)) return std::nullopt;
    const JsonValue value = parseJson(body).get("iteminfo.floatvalue");
    if (!value.exists() || value.isNull()) return std::nullopt;
    return shortestDecimal(value.number());
}

bool floatLookupFailed(const Result<HttpResponse, TransferError>& response) {
    return !response || response->status >= 500;
}

std::string floatLookupStopLine() {
    return "磨损度查询服务连续" + std::to_string(kFloatFailuresToStop) +
           "次没有响应，本次运行不再查询磨损度，未知的磨损度留空，下次运行会重新查询\n";
}

std::string getPaintWear(const Asset& asset) {
    if (!wantsFloatLookup(asset)) return std::string(asset.PaintWear);
    if (floatLookupStopped) return {};
    Result<HttpResponse, TransferError> response =
        fetch(steamClient, floatLookupURL(asset.ActionLink), {}, kFloatLookupLimit);
    floatFailuresInARow = floatLookupFailed(response) ? floatFailuresInARow + 1 : 0;
    std::optional<std::string> wear;
    // Without a value the wear stays unknown, and a later run asks again.
    if (!response) {
        logger.error().str("error", response.error()).msg("float lookup error");
    } else if (wear = readFloatReply(response->body); !wear) {
        logger.error().str("resp", response->body).msg("float lookup error");
    }
    if (floatFailuresInARow >= kFloatFailuresToStop) {
        floatLookupStopped = true;
        print(floatLookupStopLine());
    }
    return wear.value_or(std::string());
}

void mergePurchases(const std::vector<Purchase>& purchases) {
    for (const Purchase& purchase : purchases) {
        auto found = assetTable.find(purchase.newId);
        PurchaseJoin join =
            joinPurchase(purchase, found == assetTable.end() ? nullptr : &found->second,
                         PurchaseTotals{purchaseTotalCents, otherCurrencyPurchaseSeen}, walletCurrency);
        purchaseTotalCents = join.totals.cents;
        otherCurrencyPurchaseSeen = join.totals.otherCurrencySeen;
        emit(join.output);
        if (!join.record) continue;
        if (join.wantsFloatLookup) join.record->PaintWear = getPaintWear(*join.record);
        found->second = std::move(*join.record);
    }
}

namespace {

// One history page, asked again after a wait while it is a passing fault (judgeHistoryPage);
// `read` is the last reply as read.
Answer askHistoryPage(std::int64_t start, std::optional<std::int64_t> firstTotal, std::int64_t knownEvents,
                      HistoryPage& read) {
    const std::string url = historyPageURL(start);
    return askWithRetries(
        "steam", url, [&] { return fetch(steamClient, url); },
        [&](const HttpResponse& reply) {
            read = readHistoryPage(reply.body);
            return judgeHistoryPage(reply.status, read.success, read.totalCount, firstTotal, knownEvents);
        });
}

}  // namespace

HistoryOutcome steamHistory() {
    print("开始获取steam数据\n");
    HistoryRead known = HistoryRead::start();
    std::int64_t page = 1;
    std::int64_t start = 0;
    std::int64_t totalCount = 0;
    std::optional<std::int64_t> firstTotal;  // a later page with fewer records is a throttled one
    // A read that ends for good keeps what it has: the pages merged so far, the file's purchases
    // and the asset cache's costs, and the run goes on without writing the history file.
    auto incomplete = [&](const ReplyJudgement& judgement) {
        mergePurchases(known.abandon());
        keepCachedCosts(assetTable, readAssetCacheTable());
        print(historyIncompleteLine(judgement));
        return HistoryOutcome::Incomplete;
    };
    for (;;) {
        print(format("开始获取steam第%lld页购买历史数据\n", static_cast<long long>(page)));
        HistoryPage read;
        Answer answer = askHistoryPage(start, firstTotal, known.knownEvents(), read);
        Result<HttpResponse, TransferError>& response = answer.response;
        if (!response) {
            logger.error().str("error", response.error()).msg("steamHistory error");
            print(format("steam记录获取异常，请稍后重试或更换快速稳定的代理 错误代码:%s\n",
                         response.error().c_str()));
            return incomplete(answer.judgement);
        }
        // The page was judged by its status, by being whole and by "success", and a later page by its
        // total too (judgeHistoryPage); what is not accepted is never merged.
        if (answer.judgement.verdict != ReplyVerdict::Success) {
            print("steam历史记录状态不正常\n");
            return incomplete(answer.judgement);
        }
        totalCount = read.totalCount;
        if (!firstTotal) firstTotal = totalCount;
        showHistoryProgress(page, totalCount, kHistoryPageSize);
        const bool more = known.afterPage(read, start);
        mergePurchases(read.purchases);
        start += kHistoryPageSize;
        if (!more) break;
        appClock().sleepFor(std::chrono::seconds(interval));
        ++page;
    }
    // The purchases that the history file kept and the pages read now did not bring.
    mergePurchases(known.finish());
    print(historyClosingLine(totalCount, purchaseTotalCents, walletCurrency));
    // A wallet setting that most of the history contradicts leaves most costs out: say what to write.
    if (std::optional<std::string> hint =
            walletMismatchLine(purchasesByCurrency(purchaseHistory), walletCurrency))
        print(*hint);
    return HistoryOutcome::Complete;
}

}  // namespace skinprofit
