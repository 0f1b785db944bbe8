// The history file at the size of a large real history: 82,681 events, one in three a purchase
// (27,561 purchases). Load (read and decode, as a run's start does) and save; the file's size is
// the counter "bytes". Runs in a temporary directory.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <random>

#include "bench_work_dir.h"
#include "cache_history.h"
#include "run_state.h"

namespace {

using namespace skinprofit;
namespace fs = std::filesystem;

constexpr std::int64_t kEvents = 82681;

// Purchases as the real replies hold them: 19-digit listing and purchase ids, 11-digit asset ids,
// amounts in cents, ten-digit times, dollars.
PurchaseHistory largeHistory() {
    std::mt19937_64 random(82681);
    PurchaseHistory history{kEvents, {}};
    for (std::int64_t event = 0; event < kEvents; event += 3) {
        const std::string key = std::to_string(3000000000000000000 + random() % 1000000000000000000) + "_" +
                                std::to_string(4000000000000000000 + event);
        Purchase purchase{.newId = std::to_string(20000000000 + random() % 10000000000),
                          .paidAmount = static_cast<std::int64_t>(random() % 50000),
                          .paidFee = static_cast<std::int64_t>(random() % 7500),
                          .timeSold = 1690000000 - event * 600,
                          .currencyId = "2001",
                          .key = key};
        history.purchases[key] = {std::move(purchase), kEvents - 1 - event};
    }
    return history;
}

void BM_LoadHistoryFile(benchmark::State& state) {
    bench::ScratchWorkDir dir("history-bench");
    boundSteamID = "76561198000000001";
    purchaseHistory = largeHistory();
    saveHistoryCache();
    const auto bytes = static_cast<double>(fs::file_size(kHistoryFileName));
    std::size_t purchases = 0;
    for (auto _ : state) {
        HistoryFileLoad load = readHistoryCache();
        purchases = load.file.history.purchases.size();
        benchmark::DoNotOptimize(load);
    }
    state.counters["bytes"] = bytes;
    state.counters["purchases"] = static_cast<double>(purchases);
    resetRunState();
}
BENCHMARK(BM_LoadHistoryFile)->Unit(benchmark::kMillisecond);

void BM_SaveHistoryFile(benchmark::State& state) {
    bench::ScratchWorkDir dir("history-bench");
    boundSteamID = "76561198000000001";
    purchaseHistory = largeHistory();
    for (auto _ : state) saveHistoryCache();
    state.counters["bytes"] = static_cast<double>(fs::file_size(kHistoryFileName));
    resetRunState();
}
BENCHMARK(BM_SaveHistoryFile)->Unit(benchmark::kMillisecond);

}  // namespace
