// The tables the benchmarks and the cold-start driver work on, made the same way everywhere so
// that their figures can be compared.
#pragma once

#include <cstdio>
#include <random>
#include <string>

#include "run_state.h"
#include "settings.h"

namespace skinprofit::bench {

// Report rows: distinct ids, wear values and times; names repeat as items in an inventory do; a
// few records of items no longer held. Fills assetTable, inventoryAssetIds and exchangeRate.
inline void fillReportTable(int records) {
    resetRunState();
    exchangeRate = 7.1;
    char text[128];
    for (int i = 0; i < records; ++i) {
        Asset a;
        a.SteamBuyPrice = (i % 7 == 0) ? 0 : 0.03 + (i % 5000) * 0.37;
        a.BuffSellPrice = (i % 11 == 0) ? 0 : 0.5 + (i % 3000) * 2.13;
        std::snprintf(text, sizeof text, "★ 蝴蝶刀（★） | 多普勒 (崭新出厂) #%d", i % 2000);
        a.Name = text;
        std::snprintf(text, sizeof text, "★ Butterfly Knife | Doppler (Factory New) #%d", i % 2000);
        a.MarketHashName = text;
        std::snprintf(text, sizeof text, "2023-%02d-%02d %02d:%02d:%02d", 1 + i % 12, 1 + i % 28, i % 24,
                      i % 60, (i * 7) % 60);
        a.BuyTime = (i % 7 == 0) ? "" : text;
        a.TradeTime = text;
        std::snprintf(text, sizeof text, "https://buff.163.com/goods/%d", 30000 + i % 2000);
        a.BuffLink = text;
        std::snprintf(text, sizeof text, "0.%09d", (i * 7919) % 1000000000);
        a.PaintWear = text;
        const std::string id = std::to_string(25000000000LL + i * 13);
        if (i % 13 != 0) inventoryAssetIds.insert(id);
        assetTable[id] = std::move(a);
    }
}

// Cache records as a long-used inventory has them: every text field set, long inspect links.
inline AssetTable realisticAssets(std::size_t count) {
    std::mt19937_64 random(42);
    AssetTable table;
    const char* names[] = {"AK-47 | 红线 (久经沙场)", "AWP | 二西莫夫 (略有磨损)",
                           "M4A1 消音型 | 伊卡洛斯殒落 (崭新出厂)", "格洛克 18 型 | 渐变之色 (崭新出厂)",
                           "沙漠之鹰 | 印花集 (略有磨损)"};
    const char* hashNames[] = {"AK-47 | Redline (Field-Tested)", "AWP | Asiimov (Minimal Wear)",
                               "M4A1-S | Icarus Fell (Factory New)", "Glock-18 | Fade (Factory New)",
                               "Desert Eagle | Printstream (Minimal Wear)"};
    for (std::size_t n = 0; n < count; ++n) {
        Asset asset;
        asset.BuffSellPrice = static_cast<double>(random() % 500000) / 100;
        asset.SteamBuyPrice = n % 3 == 0 ? 0 : static_cast<double>(random() % 70000) / 100;
        asset.Name = names[n % 5];
        asset.MarketHashName = hashNames[n % 5];
        asset.BuyTime = n % 3 == 0 ? "" : "2023-05-19 15:04:05";
        asset.TradeTime = "2023-05-26 08:00:00";
        asset.BuffLink = "https://buff.163.com/goods/" + std::to_string(30000 + random() % 20000);
        asset.PaintWear = "0." + std::to_string(random() % 100000000000000000ull);
        asset.ActionLink = "steam://rungame/730/76561202255233023/+csgo_econ_action_preview%20S76561198" +
                           std::to_string(100000000 + random() % 900000000) + "A" +
                           std::to_string(20000000000 + n) + "D" + std::to_string(random());
        table.emplace(std::to_string(25000000000 + n * 7), std::move(asset));
    }
    return table;
}

}  // namespace skinprofit::bench
