// Export of a large asset table: the whole step, from the table to the saved workbook.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "bench_tables.h"
#include "export.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/xlsx_writer.h"
#include "run_state.h"
#include "settings.h"
#include "test_clock.h"

namespace skinprofit {
namespace {

void BM_ExportReport(benchmark::State& state) {
    // One fixed time, so that every iteration writes (and replaces) the same file.
    testing::TestClock clock(1684479845);
    bench::fillReportTable(static_cast<int>(state.range(0)));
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
