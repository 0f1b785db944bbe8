// Load and save of the two cache files at realistic sizes: an asset table of 100,000 records and
// a page cache of 5,000 segments of 20 KB. Runs in a temporary directory.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <random>

#include "bench_tables.h"
#include "bench_work_dir.h"
#include "cache.h"
#include "cache_asset.h"
#include "run_state.h"

namespace {

using namespace skinprofit;
namespace fs = std::filesystem;

// Keys run upwards from goods number 30000, so no entry displaces another; the segments are all
// the same text, since only their size matters here.
PageCache realisticPages(std::size_t count, std::size_t bytes) {
    PageCache pages;
    std::string segment;
    for (std::size_t n = 0; n < count; ++n) {
        segment.clear();
        while (segment.size() < bytes)
            segment += "<div class=\"filter-data\" data-min=\"0.07\" data-max=\"0.15\">";
        // The loop stops at or past `bytes`, and this cuts the excess: for 20,480 bytes, 360
        // copies of the 57-byte tag make 20,520, of which 40 go.
        segment.resize(bytes);
        pages.emplace("https://buff.163.com/goods/" + std::to_string(30000 + n), segment);
    }
    return pages;
}

void BM_SaveAssetTable(benchmark::State& state) {
    bench::ScratchWorkDir work("cache-bench");
    assetTable = bench::realisticAssets(100000);
    for (auto _ : state) saveAssetCache();
    // The name is relative, so the size must be read while `work` still holds the working
    // directory; its destructor deletes the file.
    state.counters["bytes"] = static_cast<double>(fs::file_size("cache_asset.db"));
    resetRunState();
}

void BM_LoadAssetTable(benchmark::State& state) {
    bench::ScratchWorkDir work("cache-bench");
    assetTable = bench::realisticAssets(100000);
    // One untimed save gives the loop the file it reads.
    saveAssetCache();
    for (auto _ : state) {
        state.PauseTiming();
        // Freeing 100,000 records takes time of its own, so it is kept off the clock, and each
        // load starts from an empty table.
        assetTable.clear();
        state.ResumeTiming();
        readAssetCache();
    }
    // Counts what the last load left in the table; the ids are distinct, so a full load gives
    // 100,000.
    state.counters["records"] = static_cast<double>(assetTable.size());
    resetRunState();
}

void BM_SavePageCache(benchmark::State& state) {
    bench::ScratchWorkDir work("cache-bench");
    pageCache = realisticPages(5000, 20 * 1024);
    for (auto _ : state) saveCache();
    state.counters["bytes"] = static_cast<double>(fs::file_size("cache.db"));
    resetRunState();
}

void BM_LoadPageCache(benchmark::State& state) {
    bench::ScratchWorkDir work("cache-bench");
    pageCache = realisticPages(5000, 20 * 1024);
    saveCache();
    for (auto _ : state) {
        state.PauseTiming();
        // Emptied off the clock, as otherwise the entries of the save or the previous load would
        // still be there.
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
