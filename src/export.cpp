#include "export.h"

#include <chrono>
#include <cstdint>
#include <iterator>

#include "platform/files/file_io.h"
#include "platform/files/replace_file.h"
#include "platform/files/xlsx_writer.h"
#include "platform/system/clock.h"
#include "platform/system/console.h"
#include "platform/system/local_time.h"
#include "platform/text/format.h"
#include "platform/text/utf8.h"
#include "run_state.h"
#include "settings.h"

namespace skinprofit {

namespace {

constexpr std::size_t kMaxCellTextBytes = 32767;
static_assert(kMaxReportRecords == XlsxSheetXml::kMaxRows - 1, "one row is the header row");

constexpr const char* kHeaders[] = {
    "资产ID",
    "磨损度",
    "名称",
    "英文名",
    "steam购入价格(美元)",
    "卡价",
    "steam购入价格(人民币)",
    "buff当前价格(已扣除手续费)",
    "纯利润(已扣除手续费)",
    "纯利润率(已扣除手续费)",
    "buff链接",
    "购买时间",
    "可交易时间",
    "备注",
};

std::string reportFileName(std::time_t now) {
    std::tm tm = localTime(now);
    return format("%04d-%02d-%02d %02d-%02d-%02d.xlsx", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                  tm.tm_hour, tm.tm_min, tm.tm_sec);
}

// The report's name as reportFileName makes it: "0000-00-00 00-00-00.xlsx" with any digits.
constexpr std::string_view kReportNameForm = "0000-00-00 00-00-00.xlsx";

bool hasReportNameForm(std::string_view name) {
    if (name.size() != kReportNameForm.size()) return false;
    for (std::size_t i = 0; i < name.size(); ++i) {
        bool digit = name[i] >= '0' && name[i] <= '9';
        if (kReportNameForm[i] == '0' ? !digit : name[i] != kReportNameForm[i]) return false;
    }
    return true;
}

// Writes a row left to right from column A.
class RowWriter {
public:
    RowWriter(XlsxStreamWriter& workbook, std::uint32_t row) : workbook_(workbook), row_(row) {}
    // Longer texts are cut; a character split by the cut is dropped whole, since its leftover
    // bytes are not text and could not be stored.
    RowWriter& text(std::string_view value) {
        workbook_.setText(row_, ++column_, utf8::prefix(value, kMaxCellTextBytes));
        return *this;
    }
    RowWriter& number(double value) {
        workbook_.setNumber(row_, ++column_, value);
        return *this;
    }

private:
    XlsxStreamWriter& workbook_;
    std::uint32_t row_;
    std::uint32_t column_ = 0;
};

}  // namespace

ProfitRow profitRow(const Asset& record, double exchangeRate) {
    ProfitRow row;
    row.cost = exchangeRate * record.SteamBuyPrice;
    if (record.SteamBuyPrice > 0) {
        // Both fee factors apply to the whole difference, in exactly this order.
        row.profit = (record.BuffSellPrice - row.cost) * 0.975 * 0.99;
        row.rate = 100 * row.profit / row.cost;
    } else {
        row.remark = "获取不到购买成本价";
    }
    return row;
}

std::optional<int> reportTemporaryFileOwner(std::string_view entryName) {
    std::string_view reportName = entryName.substr(0, kReportNameForm.size());
    if (!hasReportNameForm(reportName)) return std::nullopt;
    return temporaryFileOwner(entryName, reportName);
}

Status judgeReportSize(std::size_t records, std::size_t maxRecords) {
    if (records <= maxRecords) return {};
    return Error{"the report has " + std::to_string(records) + " records; a worksheet holds at most " +
                 std::to_string(maxRecords)};
}

void exportReport() {
    std::time_t now = std::chrono::system_clock::to_time_t(appClock().now());
    std::string fileName = reportFileName(now);
    print(format("开始导出利润报表，文件名为%s\n", fileName.c_str()));
    if (Status fits = judgeReportSize(assetTable.size()); !fits) {
        print(fits.error() + "\n");
        return;
    }

    // The rows go into the file as they are made, so the workbook never stands whole in memory.
    XlsxOptions options;
    options.sheetName = "Sheet1";
    options.timestamp = now;
    options.used = {1, 1, static_cast<std::uint32_t>(assetTable.size() + 1),
                    static_cast<std::uint32_t>(std::size(kHeaders))};
    Status saved = saveXlsx(pathFromUtf8(fileName), options, [](XlsxStreamWriter& workbook) {
        RowWriter header(workbook, 1);
        for (const char* text : kHeaders) header.text(text);

        std::uint32_t count = 0;
        for (const auto& [assetId, asset] : assetTable) {
            const ProfitRow money = profitRow(asset, exchangeRate);
            RowWriter(workbook, count + 2)
                .text(assetId)
                .text(asset.PaintWear)
                .text(asset.Name)
                .text(asset.MarketHashName)
                .number(asset.SteamBuyPrice)
                .number(exchangeRate)
                .number(money.cost)
                .number(asset.BuffSellPrice)
                .number(money.profit)
                .number(money.rate)
                .text(asset.BuffLink)
                .text(asset.BuyTime)
                .text(asset.TradeTime)
                .text(money.remark);
            ++count;
        }
    });
    // The temporary file of a failed save is removed by the save itself; those of earlier runs
    // that were interrupted (Ctrl+C while writing) go with the next report that is saved.
    if (!saved) return print(saved.error() + "\n");
    removeTemporaryLeftovers(".", reportTemporaryFileOwner);
}

}  // namespace skinprofit
