// Export of a large asset table: the whole step, from the table to the saved workbook.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "bench_tables.h"
#include "export.h"
#include "platform/files/xlsx_sheet.h"
#include "platform/system/clock.h"
#include "platform/system/console.h"
#include "run_state.h"
#include "settings.h"
#include "test_clock.h"

namespace skinprofit {
namespace {

void BM_ExportReport(benchmark::State& state) {
    // One fixed time, so that every iteration writes (and replaces) the same file.
    testing::TestClock clock(1684479845);
    bench::fillReportTable(static_cast<int>(state.range(0)));
    // mkdtemp writes the directory's name over the X's in place and returns a pointer into
    // `pattern`, so `pattern` must live as long as `made` is used.
    std::string pattern = (std::filesystem::temp_directory_path() / "skinprofit-bench.XXXXXX").string();
    const char* made = mkdtemp(pattern.data());
    // This comes before the directory and the console are switched, so neither has to be put back
    // on this path.
    if (made == nullptr) {
        state.SkipWithError("no temporary directory");
        return;
    }
    std::filesystem::path saved = std::filesystem::current_path();
    std::filesystem::current_path(made);
    std::string console;
    captureConsole(&console);
    for (auto _ : state) {
        // Drops the messages of the previous export, so that the captured text does not grow from
        // one iteration to the next.
        console.clear();
        exportReport();
    }
    // The capture points at the local `console`, so it has to end before that string goes out of
    // scope.
    captureConsole(nullptr);
    std::uintmax_t bytes = 0;
    // Adds up whatever lies in the directory, so the workbook's file name need not be known here.
    for (const auto& entry : std::filesystem::directory_iterator(made)) bytes += entry.file_size();
    state.counters["file_bytes"] = static_cast<double>(bytes);
    // Leaves the directory before deleting it, so that the process is not left in one that no
    // longer exists.
    std::filesystem::current_path(saved);
    std::filesystem::remove_all(made);
    resetRunState();
}
BENCHMARK(BM_ExportReport)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(5);

// The worksheet text alone (the cell assembly and the shared strings), without the container and
// its compression.
void BM_SheetXml(benchmark::State& state) {
    const auto rows = static_cast<std::uint32_t>(state.range(0));
    std::vector<std::string> texts;
    for (int i = 0; i < 5000; ++i) texts.push_back("text " + std::to_string(i));
    std::string sheet, sharedStrings;
    for (auto _ : state) {
        // Clearing keeps the capacity, so later iterations mostly measure the assembly of the text
        // and not the growth of the strings.
        sheet.clear();
        sharedStrings.clear();
        // Makes a sink that holds its string by reference; both strings are declared outside the
        // loop and so outlive `xml`. The empty Status reports success for each chunk.
        auto append = [](std::string& out) {
            return [&out](std::string_view chunk) {
                out += chunk;
                return Status{};
            };
        };
        XlsxSheetXml xml(append(sheet), XlsxRange{1, 1, rows, 14});
        xml.begin();
        for (std::uint32_t row = 1; row <= rows; ++row) {
            for (std::uint32_t column = 1; column <= 14; ++column) {
                // Columns 5 to 10 are the numeric ones in the report too: prices, exchange rate,
                // cost, profit and profit rate.
                if (column >= 5 && column <= 10) {
                    // Dividing by 7 gives mostly long fractions, so number formatting gets real
                    // work: row 1, column 5 is about 1.084286, while column 7 is just 1.37.
                    xml.setNumber(row, column, row * 0.37 + column / 7.0);
                } else {
                    // Texts repeat, as the shared strings expect: row 3, column 14 and row 6,
                    // column 7 both take "text 42".
                    xml.setText(row, column, texts[(row * column) % 5000]);
                }
            }
        }
        (void)xml.end();  // appending to a string cannot fail
        (void)xml.writeSharedStrings(append(sharedStrings));
        benchmark::DoNotOptimize(sheet.data());
    }
    // Covers the worksheet only; the shared strings are timed but not counted.
    state.counters["sheet_bytes"] = static_cast<double>(sheet.size());
}
BENCHMARK(BM_SheetXml)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace
}  // namespace skinprofit
