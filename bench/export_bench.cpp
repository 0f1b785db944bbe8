// Export of a large asset table: the whole step, from the table to the saved workbook.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "export.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/xlsx_writer.h"
#include "run_state.h"
#include "settings.h"
#include "test_clock.h"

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

void BM_ExportReport(benchmark::State& state) {
    // One fixed time, so that every iteration writes (and replaces) the same file.
    testing::TestClock clock(1684479845);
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
    std::uintmax_t bytes = 0;
    for (const auto& entry : std::filesystem::directory_iterator(made)) bytes += entry.file_size();
    state.counters["file_bytes"] = static_cast<double>(bytes);
    std::filesystem::current_path(saved);
    std::filesystem::remove_all(made);
    resetRunState();
}
BENCHMARK(BM_ExportReport)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(5);

// The worksheet text alone (the cell assembly), without the container and its compression.
void BM_SheetXml(benchmark::State& state) {
    XlsxWorkbook workbook;
    const auto rows = static_cast<std::uint32_t>(state.range(0));
    for (std::uint32_t row = 1; row <= rows; ++row) {
        for (std::uint32_t column = 1; column <= 14; ++column) {
            if (column >= 5 && column <= 10) {
                workbook.setNumber(row, column, row * 0.37 + column / 7.0);
            } else {
                workbook.setText(row, column, "text " + std::to_string((row * column) % 5000));
            }
        }
    }
    std::string sheet, sharedStrings;
    for (auto _ : state) {
        workbook.buildSheetXml(sheet, sharedStrings);
        benchmark::DoNotOptimize(sheet.data());
    }
    state.counters["sheet_bytes"] = static_cast<double>(sheet.size());
}
BENCHMARK(BM_SheetXml)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace
}  // namespace skinprofit
