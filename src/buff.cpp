#include "buff.h"

#include <vector>

#include "cookie_file.h"
#include "crawl_price.h"
#include "failure_hint.h"
#include "fetch.h"
#include "platform/system/clock.h"
#include "platform/system/console.h"
#include "platform/system/logger.h"
#include "platform/text/digit_time.h"
#include "progress_title.h"
#include "settings.h"
#include "util.h"

namespace skinprofit {

void buildBuffHeaders() {
    buffHeaders = HeaderMap{
        {"accept", "application/json, text/javascript, */*; q=0.01"},
        {"accept-language", "zh-CN,zh;q=0.9"},
        {"cache-control", "no-cache"},
        {"pragma", "no-cache"},
        {"referer", buffOrigin + "/market/sell_order/to_deliver?game=csgo"},
        {"sec-fetch-dest", "empty"},
        {"sec-fetch-mode", "cors"},
        {"sec-fetch-site", "same-origin"},
        {"user-agent",
         "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/537.36 (KHTML, like Gecko) "
         "Chrome/101.0.4951.64 Safari/537.36"},
        {"x-requested-with", "XMLHttpRequest"},
    };
}

void buffCookies() {
    Result<std::string> text = cookieFileText("cookies_buff.txt");
    if (!text) {
        print(text.error());
        waitExit();
    }
    Result<std::vector<Cookie>> records = judgeBuffCookies(*text, buffCookieDomain);
    if (!records) {
        print(records.error());
        waitExit();
    }
    installCookies(buffClient, buffOrigin, *records);
    buildBuffHeaders();
}

std::optional<BuffAccount> readBuffAccount(std::string_view reply) {
    const JsonValue root = parseJson(reply);
    if (root.text("data.id").empty()) return std::nullopt;
    return BuffAccount{root.string("data.nickname"), root.string("data.mobile"), root.string("data.steamid")};
}

void checkBuffAccount() {
    // The status is not examined: every reply without data.id fails alike.
    const std::string url = buffOrigin + "/account/api/user/info";
    const Result<HttpResponse, TransferError> response = fetch(buffClient, url, buffHeaders);
    const std::string body = response ? response->body : std::string();
    const std::optional<BuffAccount> account = readBuffAccount(body);
    if (!account) {
        // Without a reply, the transfer's error says why (no network, DNS, TLS, proxy, time-out);
        // an empty text there would send the user to export cookies that are fine.
        if (response) {
            logger.error().str("resp", body).msg("buffID is empty");
        } else {
            logger.error().str("resp", body).str("error", response.error()).msg("buffID is empty");
        }
        print("获取不到账号ID，或重试执行程序，如果无效，请重新导出buff cookies，错误消息:" +
              (response ? body : response.error()) + "\n");
        print(response ? buffAccountHint(response->status, body)
                       : transferHint(response.failure(), siteHost(url), buffClient.proxyFor(url)));
        waitExit();
    }
    buffNickname = account->nickname;
    boundSteamID = account->steamID;
    print("buff账号信息 昵称: " + account->nickname + " 手机号: " + account->mobile + "\n");
}

InventoryPage readInventoryPage(std::string_view reply) {
    InventoryPage page;
    // A page cut inside an entry would store a record of goods 0 and price it: only a whole page
    // is an inventory.
    if (!isValidJson(reply)) return page;
    const JsonValue root = parseJson(reply);
    page.readable = root.get("data").isObject();
    page.entries = root.get("data.items").elements();
    page.totalCount = root.integer("data.total_count");
    return page;
}

std::string inventoryPageURL(std::string_view origin, std::int64_t page, long long now) {
    return std::string(origin) +
           "/api/market/steam_inventory?game=csgo&force=0&page_num=" + std::to_string(page) +
           "&page_size=" + std::to_string(inventoryPageSize) + "&search=&state=all&_=" + std::to_string(now);
}

bool hasNextInventoryPage(std::int64_t page, const InventoryPage& current) {
    if (current.entries.empty()) return false;
    return page * inventoryPageSize < current.totalCount;
}

std::string tradeTimeText(std::int64_t tradableTime) {
    const std::optional<DigitTime> time = readDigitTime(std::to_string(tradableTime));
    return time ? formatDigitTime(*time) : std::string{};
}

Asset inventoryRecord(const JsonValue& entry, std::string_view origin) {
    Asset record;
    record.Name = entry.string("name");
    record.MarketHashName = entry.string("market_hash_name");
    record.TradeTime = tradeTimeText(entry.integer("tradable_time"));
    record.BuffLink = std::string(origin) + "/goods/" + std::to_string(entry.integer("goods_id"));
    // Only items with an exterior can be inspected for their wear later.
    if (!entry.string("tags.exterior.localized_name").empty())
        record.ActionLink = entry.string("action_link");
    record.PaintWear = entry.string("asset_info.paintwear");
    return record;
}

void buffInventory() {
    InventoryProgress progress;  // in the console window's title
    for (std::int64_t page = 1;; ++page) {
        // No header set and no pause: inventory pages are not paced. A passing fault is asked
        // again after a wait.
        const std::string url = inventoryPageURL(buffOrigin, page, unixSeconds());
        const Answer answer = askWithRetries(
            "buff", url, [&] { return fetch(buffClient, url); },
            [](const HttpResponse& reply) {
                return judgeBuffReply(reply.status, reply.body, BuffReplyShape::Json);
            });
        const Result<HttpResponse, TransferError>& response = answer.response;
        if (!response) {
            print(response.error() + "\n");
            waitExit();
        }
        const InventoryPage current = readInventoryPage(response->body);
        // An expired login or a rate limit must not pass for an empty inventory: the report would
        // look complete while it lacks items.
        if (answer.judgement.verdict != ReplyVerdict::Success || !current.readable) {
            logger.error().integer("pageNum", page).str("resp", response->body).msg("inventory error");
            print("获取buff库存失败，请重试执行程序，如果无效，请重新导出buff cookies，返回数据:" +
                  response->body + "\n");
            waitExit();
        }
        for (const JsonValue& entry : current.entries) {
            assetTable.insert_or_assign(entry.string("assetid"), inventoryRecord(entry, buffOrigin));
            inventoryAssetIds.insert(entry.string("assetid"));
            ++itemCounter;
            progress.itemBegins(current.totalCount);
            processItem(entry);
        }
        if (!hasNextInventoryPage(page, current)) return;
    }
}

}  // namespace skinprofit
