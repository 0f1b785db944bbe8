/*
 * Finds the BUFF price of one inventory entry and reports each step on the console and in the log.
 * processItem drives the work: it reads the entry, lets the stage functions decide from plain
 * values what comes next, and does the fetching between them. It alone touches the run's shared
 * state here, namely priceCache, buffHeaders, skippedAssetIds and assetTable. It reads itemCounter
 * without advancing it, so the caller must have set the number beforehand.
 */
#include "crawl_price.h"

#include "buff.h"
#include "platform/system/logger.h"
#include "platform/text/number_format.h"
#include "run_state.h"
#include "settings.h"
#include "util.h"

namespace skinprofit {

namespace {

// "第%d个饰品 名称:%s " — how every line of an item begins.
std::string itemPrefix(const ItemEntry& item, std::int64_t itemNumber) {
    // Ends right after the name, so each caller starts its own text with a blank.
    return "第" + std::to_string(itemNumber) + "个饰品 名称:" + item.name;
}

}  // namespace

PriceURLs priceURLs(std::string_view origin, std::int64_t goodsId, double wear, const WearBand& band) {
    const std::string id = std::to_string(goodsId);
    PriceURLs urls;
    urls.pageURL = std::string(origin) + "/goods/" + id;
    urls.apiURL = std::string(origin) + "/api/market/goods/sell_order?game=csgo&goods_id=" + id +
                  "&page_num=1&sort_by=default&mode=&allow_tradable_cooldown=1";
    // A band from 0.15 to 0.18 adds "&min_paintwear=0.15&max_paintwear=0.18". Without wear the
    // band is ignored, and all entries of one goods get the same URL, hence the same priceCache
    // key.
    if (wear > 0) {
        urls.apiURL +=
            "&min_paintwear=" + fixedDecimal(band.lower, 2) + "&max_paintwear=" + fixedDecimal(band.upper, 2);
    }
    return urls;
}

// The lower bound may be 0 but the upper may not: 0 to 0.07 is usable, 0 to 0 is refused. NaN in
// either bound fails its comparison and is refused too.
bool wearBandUsable(const WearBand& band) { return band.lower >= 0 && band.upper > 0; }

ItemEntry readItemEntry(const JsonValue& entry) {
    return ItemEntry{.name = entry.string("name"),
                     .goodsId = entry.integer("goods_id"),
                     .assetID = entry.string("assetid"),
                     .wear = entry.number("asset_info.paintwear"),
                     .exterior = entry.string("tags.exterior.localized_name"),
                     .remark = entry.string("asset_extra.remark")};
}

ItemOpening openItem(const ItemEntry& item, std::int64_t itemNumber) {
    ItemOpening opening;
    // The word counts anywhere in the remark. The early return below leaves wantsWearBand false
    // and logs "ignore" in place of "item info".
    if (item.remark.find("忽略") != std::string::npos) {
        opening.skipped = true;
        opening.output.console =
            itemPrefix(item, itemNumber) + " 仅自己可见的备注:" + item.remark + " 此饰品会忽略上架\n";
        opening.output.events.push_back({LogEntry::Level::Info,
                                         {{"name", item.name},
                                          {"assetID", item.assetID},
                                          {"remark", item.remark},
                                          {"exterior", item.exterior},
                                          {"paintWear", item.wear}},
                                         "ignore"});
        return opening;
    }
    opening.output.events.push_back({LogEntry::Level::Info,
                                     {{"name", item.name},
                                      {"assetID", item.assetID},
                                      {"exterior", item.exterior},
                                      {"paintWear", item.wear}},
                                     "item info"});
    opening.wantsWearBand = item.wear > 0;
    return opening;
}

ItemRequest chooseItemRequest(const ItemEntry& item, std::int64_t itemNumber, const WearBand& band,
                              std::string_view origin) {
    ItemRequest request;
    // Must stay the same condition as wantsWearBand in openItem. If this one were wider, an entry
    // whose band was never looked up would arrive with noWearBand and be refused.
    if (item.wear > 0) {
        if (!wearBandUsable(band)) {
            // The URLs stay empty on this path, so the caller has to stop at refused before using
            // them.
            request.refused = true;
            request.output.console = itemPrefix(item, itemNumber) + " 磨损度无法匹配，自动设置为高价\n";
            return request;
        }
        request.band = band;
    }
    // Without wear request.band keeps its zeros, and closeItem then shows band index 0.
    request.urls = priceURLs(origin, item.goodsId, item.wear, request.band);
    return request;
}

Output cachedPriceOutput(const ItemEntry& item, std::int64_t itemNumber, double price) {
    // No log event goes with this line. closeItem's output still follows for the same entry, so a
    // cached 0 prints "0.00" here and then the no-price line.
    return {itemPrefix(item, itemNumber) + " 磨损:" + fixedDecimal(item.wear, 6) + ",已有记录,价格是" +
                fixedDecimal(price, 2) + "元\n",
            {}};
}

ItemClosing closeItem(const ItemEntry& item, std::int64_t itemNumber, const ItemRequest& request,
                      double price) {
    ItemClosing closing;
    const std::string prefix = itemPrefix(item, itemNumber);
    // Leaves priced false and logs no event, so processItem does not write to the entry's record.
    if (price == 0) {
        closing.output.console = prefix + " 磨损度为" + fixedDecimal(item.wear, 6) + "没有可供参考的价格\n";
        return closing;
    }
    // Any other value, NaN included, is a price.
    closing.priced = true;
    closing.output.console = prefix + " 磨损:" + fixedDecimal(item.wear, 6) +
                             " 磨损区间所处档位:" + std::to_string(request.band.index) +
                             "  饰品主体价格:" + fixedDecimal(price, 2) + "元\n";
    closing.output.events.push_back({LogEntry::Level::Info,
                                     {{"count", itemNumber},
                                      {"assetID", item.assetID},
                                      {"name", item.name},
                                      {"paintWear", item.wear},
                                      {"paintWearIndex", request.band.index},
                                      {"pageURL", request.urls.pageURL},
                                      {"apiURL", request.urls.apiURL},
                                      {"goodsPrice", price},
                                      {"StickersPrice", 0.0}},
                                     "asset info"});
    return closing;
}

void processItem(const JsonValue& entry) {
    const ItemEntry item = readItemEntry(entry);
    const ItemOpening opening = openItem(item, itemCounter);
    // Each stage's output goes out before the next fetch, so the lines of an entry stay in order
    // and are already there if a request ends the run.
    emit(opening.output);
    if (opening.skipped) {
        skippedAssetIds.insert(item.assetID);  // the report says why it has no price
        return;
    }

    // noWearBand only fills the argument for an entry without wear; chooseItemRequest does not
    // read it then.
    const WearBand band = opening.wantsWearBand ? paintWearMinMax(item.goodsId, item.wear) : noWearBand;
    const ItemRequest request = chooseItemRequest(item, itemCounter, band, buffOrigin);
    emit(request.output);
    // Unlike an ignored entry, a refused one is not added to skippedAssetIds, so the report does
    // not blame the user's remark for a missing price.
    if (request.refused) return;

    // The sell-order request goes out as if made from this goods' page.
    buffHeaders["referer"] = request.urls.pageURL;

    double price;
    // The key is the whole request, band included: two entries of one goods with wears 0.16 and
    // 0.17 in a band from 0.15 to 0.18 share it, and the second needs no price request.
    if (auto hit = priceCache.find(request.urls.apiURL); hit != priceCache.end()) {
        price = hit->second;
        emit(cachedPriceOutput(item, itemCounter, price));
    } else {
        // A failed request ends the run here, before anything is stored, so the cache holds only
        // prices taken from replies.
        price = getItemPrice(1, getPageSource(request.urls.apiURL));
        // A price of 0 is kept too: the same request would find nothing again in this run.
        priceCache.emplace(request.urls.apiURL, price);
    }

    const ItemClosing closing = closeItem(item, itemCounter, request, price);
    if (closing.priced) {
        // Looks the record up with find, because operator[] would add an empty record for an asset
        // the table does not hold. Such an asset still gets its price line and event.
        if (auto record = assetTable.find(item.assetID); record != assetTable.end())
            record->second.BuffSellPrice = price;
    }
    emit(closing.output);
}

}  // namespace skinprofit
