// Cold-start measurements need a fresh process per sample, which Google Benchmark cannot give: this
// driver does one thing per run and prints its figures as "name=value" words; bench/compare.py
// runs it (and the contenders) alternately and reports medians. Linux only (/proc).
//
//   cold_driver export ROWS         the report of ROWS records, in the working directory
//   cold_driver cells ROWS FILE     the same report's cells as tab-separated lines (for other writers)
//   cold_driver zlib1 IN OUT        zlib level 1 (raw deflate) of the file IN into OUT
//   cold_driver save-cache RECORDS  writes cache_asset.db of RECORDS records
//   cold_driver load-cache          loads cache_asset.db
#include <sys/resource.h>
#include <zlib.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "bench_tables.h"
#include "cache_asset.h"
#include "export.h"
#include "platform/files/file_io.h"
#include "platform/files/replace_file.h"
#include "platform/system/console.h"
#include "platform/text/number_format.h"
#include "run_state.h"
#include "settings.h"

namespace {

using namespace skinprofit;
using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// A field of /proc/self/status in bytes ("VmRSS", "VmHWM").
long statusBytes(const std::string& field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(field + ":", 0) == 0) return std::atol(line.c_str() + field.size() + 1) * 1024;
    }
    return -1;
}

// Peak memory is measured from here: the high-water mark falls back to the present use.
long minorFaults() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}

// CPU time of the whole process (every thread), user and system.
double cpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

long resetPeak() {
    std::ofstream("/proc/self/clear_refs") << "5";
    return statusBytes("VmRSS");
}

int exportReportOnce(int rows) {
    bench::fillReportTable(rows);
    std::string console;
    captureConsole(&console);
    long before = resetPeak();
    long faults = minorFaults();
    double cpu = cpuSeconds();
    Clock::time_point start = Clock::now();
    exportReport();
    double seconds = secondsSince(start);
    cpu = cpuSeconds() - cpu;
    faults = minorFaults() - faults;
    long peak = statusBytes("VmHWM");
    captureConsole(nullptr);
    std::printf("seconds=%.6f cpu_seconds=%.6f peak_above_table=%ld page_faults=%ld\n", seconds, cpu,
                peak - before, faults);
    return 0;
}

// The cells the report holds, computed as the report does, for writers that cannot read our table.
int writeCells(int rows, const char* path) {
    bench::fillReportTable(rows);
    std::ofstream out(path, std::ios::binary);
    out << "资产ID\t磨损度\t名称\t英文名\tsteam购入价格(美元)\t卡价\tsteam购入价格(人民币)\t"
           "buff当前价格(未扣除手续费)\t纯利润(已扣除手续费)\t纯利润率(已扣除手续费)\tbuff链接\t"
           "购买时间\t可交易时间\t备注\n";
    for (const auto& [id, a] : assetTable) {
        const ProfitRow row = profitRow(a, exchangeRate, inventoryAssetIds.contains(id));
        out << id << '\t' << a.PaintWear << '\t' << a.Name << '\t' << a.MarketHashName << '\t'
            << shortestDecimal(a.SteamBuyPrice) << '\t' << shortestDecimal(exchangeRate) << '\t'
            << shortestDecimal(row.cost) << '\t' << shortestDecimal(a.BuffSellPrice) << '\t'
            << shortestDecimal(row.profit) << '\t' << shortestDecimal(row.rate) << '\t' << a.BuffLink << '\t'
            << a.BuyTime << '\t' << a.TradeTime << '\t' << row.remark << '\n';
    }
    return out ? 0 : 1;
}

// The contender of the workbook: compression alone, with the same settings, of bytes at hand.
int zlibLevel1(const char* in, const char* outPath) {
    Result<FileBytes> input = readWholeFile(in);
    if (!input) return std::fprintf(stderr, "%s\n", input.error().c_str()), 1;
    FileReplacement out(outPath);
    if (!out.create()) return 1;
    double cpu = cpuSeconds();
    Clock::time_point start = Clock::now();
    z_stream stream{};
    if (deflateInit2(&stream, 1, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) return 1;
    std::string buffer(256 * 1024, '\0');
    stream.next_in = reinterpret_cast<Bytef*>(input->data.get());
    stream.avail_in = static_cast<uInt>(input->size);
    int result;
    do {
        stream.next_out = reinterpret_cast<Bytef*>(buffer.data());
        stream.avail_out = static_cast<uInt>(buffer.size());
        result = deflate(&stream, Z_FINISH);
        if (!out.write(std::string_view(buffer).substr(0, buffer.size() - stream.avail_out))) return 1;
    } while (result == Z_OK);
    deflateEnd(&stream);
    if (!out.flush() || !out.replace()) return 1;
    double seconds = secondsSince(start);
    std::printf("seconds=%.6f cpu_seconds=%.6f\n", seconds, cpuSeconds() - cpu);
    return 0;
}

int loadCache() {
    std::string console;
    captureConsole(&console);
    long faults = minorFaults();
    double cpu = cpuSeconds();
    Clock::time_point start = Clock::now();
    readAssetCache();
    double seconds = secondsSince(start);
    cpu = cpuSeconds() - cpu;
    faults = minorFaults() - faults;
    captureConsole(nullptr);
    std::printf("seconds=%.6f cpu_seconds=%.6f records=%zu page_faults=%ld\n", seconds, cpu,
                assetTable.size(), faults);
    return console.empty() ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "export" && argc == 3) return exportReportOnce(std::atoi(argv[2]));
    if (mode == "cells" && argc == 4) return writeCells(std::atoi(argv[2]), argv[3]);
    if (mode == "zlib1" && argc == 4) return zlibLevel1(argv[2], argv[3]);
    if (mode == "save-cache" && argc == 3) {
        assetTable = bench::realisticAssets(static_cast<std::size_t>(std::atol(argv[2])));
        saveAssetCache();
        return 0;
    }
    if (mode == "load-cache" && argc == 2) return loadCache();
    std::fprintf(stderr, "usage: see the head of bench/cold_driver.cpp\n");
    return 2;
}
