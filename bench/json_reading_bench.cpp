// Parsing and reading one BUFF inventory page of 100 entries, as the inventory scan does.
#include <benchmark/benchmark.h>

#include <string>

#include "platform/text/json_reading.h"

namespace {

// Entry i gets asset id 30000000000 + i, repeated in three places, and goods id 33000 + i.
// `total_count` stays 250 whatever `entries` is, like one page of a larger inventory. The raw
// strings need their `j` delimiter because the item names contain a parenthesis followed by a
// quote, which would end a plain raw string.
std::string inventoryPage(int entries) {
    std::string page = R"j({"code":"OK","msg":null,"data":{"total_count":250,"items":[)j";
    for (int i = 0; i < entries; ++i) {
        // The comma goes before every entry but the first, so there is no trailing one, and zero
        // entries still give a valid empty array.
        if (i > 0) page += ',';
        std::string id = std::to_string(30000000000LL + i);
        page +=
            R"j({"assetid":")j" + id + R"j(","goods_id":)j" + std::to_string(33000 + i) +
            R"j(,"name":"AK-47 | 红线 (久经沙场)","market_hash_name":"AK-47 | Redline (Field-Tested)",)j"
            R"j("tradable_time":1684480000,"asset_info":{"paintwear":"0.2512345678901234","assetid":")j" +
            id +
            R"j(","classid":"4141779477","instanceid":"188530139","info":{"icon_url":"https://example.invalid/icon/)j" +
            std::string(120, 'x') +
            R"j(","stickers":[{"name":"Sticker | Team","wear":0.0,"slot":0}]}},)j"
            R"j("tags":{"exterior":{"category":"exterior","internal_name":"wearcategory2","localized_name":"久经沙场"},)j"
            R"j("quality":{"category":"quality","internal_name":"normal","localized_name":"普通"}},)j"
            R"j("action_link":"steam://rungame/730/76561202255233023/+csgo_econ_action_preview%20S76561198000000001A)j" +
            id + R"j(D1234567890123456789","asset_extra":{"remark":""},"steamid":"76561198000000001"})j";
    }
    page += "]}}";
    return page;
}

void BM_ReadInventoryPage(benchmark::State& state) {
    const std::string page = inventoryPage(100);
    for (auto _ : state) {
        // Parsing is inside the timed loop, so the figure covers both building the document and
        // looking up its fields.
        skinprofit::JsonValue doc = skinprofit::parseJson(page);
        std::int64_t sum = doc.integer("data.total_count");
        for (const auto& item : doc.get("data.items").elements()) {
            // Each field read goes into the sum, texts by their length, so that no lookup can be
            // dropped as unused. The wear is scaled by 1000 before the cast, as a value below 1
            // would otherwise add 0: 0.25 adds 250.
            sum += static_cast<std::int64_t>(item.string("assetid").size()) + item.integer("goods_id") +
                   item.integer("tradable_time") + static_cast<std::int64_t>(item.string("name").size()) +
                   static_cast<std::int64_t>(item.number("asset_info.paintwear") * 1000) +
                   static_cast<std::int64_t>(item.string("tags.exterior.localized_name").size()) +
                   static_cast<std::int64_t>(item.string("action_link").size());
        }
        benchmark::DoNotOptimize(sum);
    }
    // Page size times iterations lets the library report throughput in bytes per second.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(page.size()));
}
BENCHMARK(BM_ReadInventoryPage);

void BM_ValidateWearBands(benchmark::State& state) {
    // The bounds are quoted, so the validator meets nested arrays and strings here but no JSON
    // numbers.
    const std::string bands =
        R"j([["0.00","0.07"],["0.07","0.08"],["0.08","0.09"],["0.09","0.10"],["0.10","0.11"],["0.11","0.15"]])j";
    for (auto _ : state) benchmark::DoNotOptimize(skinprofit::isValidJson(bands));
}
BENCHMARK(BM_ValidateWearBands);

}  // namespace
