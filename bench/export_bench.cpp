// Export of a large asset table: the whole step, from the table to the saved workbook.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "export.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "run_state.h"
#include "settings.h"

namespace skinprofit {
namespace {

// Realistic rows: distinct ids, wear values and times; names repeat as items in an inventory do.
void fillAssetTable(int records) {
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
        assetTable[std::to_string(25000000000LL + i * 13)] = std::move(a);
    }
}

// One fixed time, so that every iteration writes (and replaces) the same file.
class FixedClock final : public Clock {
public:
    std::chrono::system_clock::time_point now() override {
        return std::chrono::system_clock::from_time_t(1684479845);
    }
    void sleepFor(std::chrono::seconds) override {}
};

void BM_ExportReport(benchmark::State& state) {
    FixedClock clock;
    setAppClock(&clock);
    fillAssetTable(static_cast<int>(state.range(0)));
    std::string pattern = (std::filesystem::temp_directory_path() / "skinprofit-bench.XXXXXX").string();
    const char* made = mkdtemp(pattern.data());
    if (made == nullptr) {
        state.SkipWithError("no temporary directory");
        return;
    }
    std::filesystem::path saved = std::filesystem::current_path();
    std::filesystem::current_path(made);
    std::string console;
    captureConsole(&console);
    for (auto _ : state) {
        console.clear();
        exportReport();
    }
    captureConsole(nullptr);
    setAppClock(nullptr);
    std::uintmax_t bytes = 0;
    for (const auto& entry : std::filesystem::directory_iterator(made)) bytes += entry.file_size();
    state.counters["file_bytes"] = static_cast<double>(bytes);
    std::filesystem::current_path(saved);
    std::filesystem::remove_all(made);
    resetRunState();
}
BENCHMARK(BM_ExportReport)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
}  // namespace skinprofit
