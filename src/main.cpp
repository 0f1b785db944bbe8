// The run sequence: start-up, banner, configuration, value checks, the thirteen steps, exit wait.
#include <cstdio>

#include "asset_paintwear.h"
#include "buff.h"
#include "cache.h"
#include "cache_asset.h"
#include "cache_history.h"
#include "cache_sales.h"
#include "config.h"
#include "export.h"
#include "init.h"
#include "init_platform.h"
#include "platform/system/console.h"
#include "platform/text/format.h"
#include "run_state.h"
#include "sales.h"
#include "settings.h"
#include "steam.h"
#include "summary.h"
#include "util.h"

namespace skinprofit {
namespace {

// The run state at its start (tables, settings, clients) and the two text patterns.
void packageSetup() {
    resetRunState();
    compilePagePatterns();
}

void runSequence() {
    // The version comes from the VERSION file (CMakeLists.txt).
    print("skinprofit " SKINPROFIT_VERSION " — Steam 购入 / BUFF 出售 利润报表\n");
    const ConfigValueHints hints = readConfig();
    if (exchangeRate <= 0) {
        print(format("卡价: %f 不能小于等于0", exchangeRate) + hints.exchangeRate + "\n");
        waitExit();
    }
    if (interval < 3) {
        print(format("时间间隔: %lld 不能小于3秒", static_cast<long long>(interval)) + hints.interval + "\n");
        waitExit();
    }
    if (!hints.walletCurrencyRefusal.empty()) {
        print(hints.walletCurrencyRefusal);
        waitExit();
    }
    // A rate meant for another wallet would multiply every cost: said before the first request.
    if (std::optional<std::string> warning = rateWarning(walletCurrency, exchangeRate)) print(*warning);
    readAssetCache();
    readCache();
    buffCookies();
    checkBuffAccount();
    setProxy();
    steamCookies();
    checkSteamAccount();
    buffInventory();
    // A history read that ended early still saves the other caches and exports with the costs
    // known; only the history file, which would miss this run's purchases, is not written.
    const HistoryOutcome history = steamHistory();
    buffSales();
    saveAssetCache();
    saveCache();
    if (history == HistoryOutcome::Complete) saveHistoryCache();
    saveSalesCache();
    // A point of the value over time only from a run that read its costs and sales whole.
    if (history == HistoryOutcome::Complete && salesReadWhole) saveTotalsCache();
    exportReport();
}

}  // namespace
}  // namespace skinprofit

int main(int argc, char** argv) {
    using namespace skinprofit;
    try {
        packageSetup();
        openLogAndCrashFiles(argc, argv);
        setupConsole();
        runSequence();
    } catch (const RunEnded&) {
        // The failed step has printed its message; the pages gained are kept, then the exit wait.
        keepPageCache();
    } catch (const ImmediateExit& exit) {
        if (exit.waitWhenAlone && aloneOnConsole()) performExitWait();
        return exit.code;
    }
    return performExitWait();
}
