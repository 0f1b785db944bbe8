// Load and save of the two cache files at realistic sizes: an asset table of 100,000 records and
// a page cache of 5,000 segments of 20 KB. Runs in a temporary directory.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <random>

#include "cache.h"
#include "cache_asset.h"
#include "platform/console.h"
#include "run_state.h"

namespace {

using namespace skinprofit;
namespace fs = std::filesystem;

struct WorkDir {
    fs::path old = fs::current_path();
    fs::path dir;
    std::string console;
    WorkDir() {
        std::string pattern = (fs::temp_directory_path() / "cache-bench-XXXXXX").string();
        dir = ::mkdtemp(pattern.data());
        fs::current_path(dir);
        captureConsole(&console);
    }
    ~WorkDir() {
        captureConsole(nullptr);
        fs::current_path(old);
        fs::remove_all(dir);
    }
};

AssetTable realisticAssets(std::size_t count) {
    std::mt19937_64 random(42);
    AssetTable table;
    const char* names[] = {"AK-47 | 红线 (久经沙场)", "AWP | 二西莫夫 (略有磨损)", "M4A1 消音型 | 伊卡洛斯殒落 (崭新出厂)",
                           "格洛克 18 型 | 渐变之色 (崭新出厂)", "沙漠之鹰 | 印花集 (略有磨损)"};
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

PageCache realisticPages(std::size_t count, std::size_t bytes) {
    PageCache pages;
    std::string segment;
    for (std::size_t n = 0; n < count; ++n) {
        segment.clear();
        while (segment.size() < bytes) segment += "<div class=\"filter-data\" data-min=\"0.07\" data-max=\"0.15\">";
        segment.resize(bytes);
        pages.emplace("https://buff.163.com/goods/" + std::to_string(30000 + n), segment);
    }
    return pages;
}

void BM_SaveAssetTable(benchmark::State& state) {
    WorkDir work;
    assetTable = realisticAssets(100000);
    for (auto _ : state) saveAssetCache();
    state.counters["bytes"] = static_cast<double>(fs::file_size("cache_asset.db"));
    resetRunState();
}

void BM_LoadAssetTable(benchmark::State& state) {
    WorkDir work;
    assetTable = realisticAssets(100000);
    saveAssetCache();
    for (auto _ : state) {
        state.PauseTiming();
        assetTable.clear();
        state.ResumeTiming();
        readAssetCache();
    }
    state.counters["records"] = static_cast<double>(assetTable.size());
    resetRunState();
}

void BM_SavePageCache(benchmark::State& state) {
    WorkDir work;
    pageCache = realisticPages(5000, 20 * 1024);
    for (auto _ : state) saveCache();
    state.counters["bytes"] = static_cast<double>(fs::file_size("cache.db"));
    resetRunState();
}

void BM_LoadPageCache(benchmark::State& state) {
    WorkDir work;
    pageCache = realisticPages(5000, 20 * 1024);
    saveCache();
    for (auto _ : state) {
        state.PauseTiming();
        pageCache.clear();
        state.ResumeTiming();
        readCache();
    }
    state.counters["entries"] = static_cast<double>(pageCache.size());
    resetRunState();
}

BENCHMARK(BM_SaveAssetTable)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadAssetTable)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SavePageCache)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadPageCache)->Unit(benchmark::kMillisecond);

}  // namespace
