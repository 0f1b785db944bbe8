#include "crawl_price.h"

#include "buff.h"
#include "platform/console.h"
#include "platform/logger.h"
#include "platform/number_format.h"
#include "run_state.h"
#include "settings.h"
#include "util.h"

namespace skinprofit {

namespace {

// "第%d个饰品 名称:%s " — how every line of an item begins.
std::string itemPrefix(const std::string& name) {
    return "第" + std::to_string(itemCounter) + "个饰品 名称:" + name;
}

}  // namespace

PriceURLs priceURLs(std::string_view origin, std::int64_t goodsId, double wear, const WearBand& band) {
    const std::string id = std::to_string(goodsId);
    PriceURLs urls;
    urls.pageURL = std::string(origin) + "/goods/" + id;
    urls.apiURL = std::string(origin) + "/api/market/goods/sell_order?game=csgo&goods_id=" + id +
                  "&page_num=1&sort_by=default&mode=&allow_tradable_cooldown=1";
    if (wear > 0) {
        urls.apiURL +=
            "&min_paintwear=" + fixedDecimal(band.lower, 2) + "&max_paintwear=" + fixedDecimal(band.upper, 2);
    }
    return urls;
}

bool wearBandUsable(const WearBand& band) { return band.lower >= 0 && band.upper > 0; }

void processItem(const JsonValue& entry) {
    const std::string name = entry.string("name");
    const std::int64_t goodsId = entry.integer("goods_id");
    const std::string assetID = entry.string("assetid");
    const double wear = entry.number("asset_info.paintwear");
    const std::string exterior = entry.string("tags.exterior.localized_name");
    const std::string remark = entry.string("asset_extra.remark");

    if (remark.find("忽略") != std::string::npos) {
        print(itemPrefix(name) + " 仅自己可见的备注:" + remark + " 此饰品会忽略上架\n");
        logger.info()
            .str("name", name)
            .str("assetID", assetID)
            .str("remark", remark)
            .str("exterior", exterior)
            .number("paintWear", wear)
            .msg("ignore");
        return;
    }
    logger.info()
        .str("name", name)
        .str("assetID", assetID)
        .str("exterior", exterior)
        .number("paintWear", wear)
        .msg("item info");

    WearBand band{0, 0, 0};
    if (wear > 0) {
        band = paintWearMinMax(goodsId, wear);
        if (!wearBandUsable(band)) {
            print(itemPrefix(name) + " 磨损度无法匹配，自动设置为高价\n");
            return;
        }
    }

    const PriceURLs urls = priceURLs(buffOrigin, goodsId, wear, band);
    // The sell-order request goes out as if made from this goods' page.
    buffHeaders["referer"] = urls.pageURL;

    double price;
    if (auto hit = priceCache.find(urls.apiURL); hit != priceCache.end()) {
        price = hit->second;
        print(itemPrefix(name) + " 磨损:" + fixedDecimal(wear, 6) + ",已有记录,价格是" +
              fixedDecimal(price, 2) + "元\n");
    } else {
        price = Decimal(getItemPrice(1, getPageSource(urls.apiURL)));
        // A price of 0 is kept too: the same request would find nothing again in this run.
        priceCache.emplace(urls.apiURL, price);
    }

    if (price == 0) {
        print(itemPrefix(name) + " 磨损度为" + fixedDecimal(wear, 6) + "没有可供参考的价格\n");
        return;
    }
    if (auto record = assetTable.find(assetID); record != assetTable.end())
        record->second.BuffSellPrice = price;
    print(itemPrefix(name) + " 磨损:" + fixedDecimal(wear, 6) + " 磨损区间所处档位:" +
          std::to_string(band.index) + "  饰品主体价格:" + fixedDecimal(price, 2) + "元\n");
    logger.info()
        .integer("count", itemCounter)
        .str("assetID", assetID)
        .str("name", name)
        .number("paintWear", wear)
        .integer("paintWearIndex", band.index)
        .str("pageURL", urls.pageURL)
        .str("apiURL", urls.apiURL)
        .number("goodsPrice", price)
        .number("StickersPrice", 0)
        .msg("asset info");
}

}  // namespace skinprofit
