#include "export.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <iterator>
#include <vector>

#include "platform/files/file_io.h"
#include "platform/files/replace_file.h"
#include "platform/files/xlsx_writer.h"
#include "platform/system/clock.h"
#include "platform/system/console.h"
#include "platform/system/local_time.h"
#include "platform/text/format.h"
#include "platform/text/utf8.h"
#include "run_state.h"
#include "sales.h"
#include "settings.h"

namespace skinprofit {

namespace {

constexpr std::size_t kMaxCellTextBytes = 32767;
static_assert(kMaxReportRecords == XlsxSheetXml::kMaxRows - 1, "one row is the header row");

// The cell formats of the report, by their number in its style sheet (0: the default).
enum ReportStyle : std::uint32_t {
    kPlain = 0,
    kHeaderStyle = 1,
    kTwoDecimals = 2,
    kPercent = 3,
    kProfit = 4,
    kLink = 5,
    kWhole = 6,
};
const std::vector<XlsxCellStyle> kReportStyles = {
    {true, ""},
    {false, "0.00"},
    // J holds the percentage itself (13.79 for 13.79 %), not a fraction; a loss shows in red.
    {false, "0.00\"%\";[Red]-0.00\"%\""},
    {false, "0.00;[Red]-0.00"},
    {false, "", true},
    {false, "0"},  // the sales sheet's days held
};

struct ReportColumn {
    const char* header;
    const char* usual;  // a value it commonly holds, for its width
};
constexpr ReportColumn kColumns[] = {
    {"资产ID", "27349866055"},
    {"磨损度", "0.2768291425704956"},
    {"名称", "M4A1 消音型 | 氮化处理 (久经沙场)"},
    {"英文名", "M4A1-S | Printstream (Field-Tested)"},
    {"steam购入价格(美元)", "186.64"},
    {"卡价", "7.10"},
    {"steam购入价格(人民币)", "1325.14"},
    {"buff当前价格(未扣除手续费)", "1288.50"},
    {"纯利润(已扣除手续费)", "-96.52"},
    {"纯利润率(已扣除手续费)", "-96.52%"},
    {"buff链接", "https://buff.163.com/goods/33960"},
    {"购买时间", "2023-05-19 15:04:05"},
    {"可交易时间", "2023-05-19 15:04:05"},
    {"备注", "获取不到购买成本价；不在当前库存"},
};

// Columns E and F say what the cost and the rate are in: the wallet's currency.
constexpr std::size_t kCostColumn = 4;
constexpr std::size_t kRateColumn = 5;

std::string columnHeader(std::size_t index, const SteamCurrency& wallet) {
    if (index == kCostColumn) return costColumnHeader(wallet);
    if (index == kRateColumn) return rateColumnHeader(wallet);
    return kColumns[index].header;
}

// The sheet of sales; J and K say what the cost and the rate are in, as E and F of Sheet1.
constexpr char kSalesSheetName[] = "已售出";
constexpr ReportColumn kSaleColumns[] = {
    {"出售时间", "2023-05-19 15:04:05"},
    {"名称", "M4A1 消音型 | 氮化处理 (久经沙场)"},
    {"英文名", "M4A1-S | Printstream (Field-Tested)"},
    {"磨损度", "0.2768291425704956"},
    {"资产ID", "27349866055"},
    {"buff售价", "1288.50"},
    {"buff手续费", "19.33"},
    {"buff到手", "1269.17"},
    {"提现后到手(扣除1%)", "1256.48"},
    {"steam购入价格(美元)", "186.64"},
    {"卡价", "7.10"},
    {"steam购入价格(人民币)", "1325.14"},
    {"纯利润(已扣除手续费)", "-96.52"},
    {"纯利润率(已扣除手续费)", "-96.52%"},
    {"购买时间", "2023-05-19 15:04:05"},
    {"持有天数", "365"},
    {"备注", "没有找到steam购买记录"},
};
constexpr std::size_t kSaleCostColumn = 9;
constexpr std::size_t kSaleRateColumn = 10;

std::string saleColumnHeader(std::size_t index, const SteamCurrency& wallet) {
    if (index == kSaleCostColumn) return costColumnHeader(wallet);
    if (index == kSaleRateColumn) return rateColumnHeader(wallet);
    return kSaleColumns[index].header;
}

constexpr char kNoCost[] = "获取不到购买成本价";
constexpr char kNoPrice[] = "没有buff价格";
constexpr char kSkipped[] = "buff备注要求忽略(没有查价格)";
constexpr char kNotHeld[] = "不在当前库存";
constexpr char kSoldOnBuff[] = "已在buff售出";
constexpr char kRemarkSeparator[] = "；";

// Two decimals of money; a sum that rounds to nothing is shown without a sign.
std::string money(double value) {
    std::string text = format("%.2f", value);
    return text == "-0.00" ? "0.00" : text;
}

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
    RowWriter& text(std::string_view value, ReportStyle style = kPlain) {
        workbook_.setText(row_, ++column_, utf8::prefix(value, kMaxCellTextBytes), style);
        return *this;
    }
    RowWriter& number(double value, ReportStyle style = kTwoDecimals) {
        workbook_.setNumber(row_, ++column_, value, style);
        return *this;
    }
    // A link to a BUFF page is clickable, with the same text; any other text stays plain.
    RowWriter& link(std::string_view value) {
        if (isReportLink(value, buffOrigin)) {
            workbook_.setLink(row_, ++column_, value, value, kLink);
            return *this;
        }
        return text(value);
    }

private:
    XlsxStreamWriter& workbook_;
    std::uint32_t row_;
    std::uint32_t column_ = 0;
};

}  // namespace

ProfitRow profitRow(const Asset& record, double exchangeRate, bool held, bool skipped, bool sold,
                    double sellerFeeFactor) {
    ProfitRow row;
    row.cost = exchangeRate * record.SteamBuyPrice;
    const bool costed = record.SteamBuyPrice > 0;
    const bool priced = record.BuffSellPrice > 0;
    // Both fees are charged on the sale price; the cost is what was paid, in full.
    if (priced) row.proceeds = record.BuffSellPrice * sellerFeeFactor * kWithdrawalFeeFactor;
    if (costed && priced) {
        row.profit = row.proceeds - row.cost;
        row.rate = 100 * row.profit / row.cost;
    }
    auto note = [&row](std::string_view what) {
        if (!row.remark.empty()) row.remark += kRemarkSeparator;
        row.remark += what;
    };
    if (!costed) note(kNoCost);
    if (!priced) note(skipped ? kSkipped : kNoPrice);
    if (!held) note(sold ? kSoldOnBuff : kNotHeld);
    return row;
}

ReportTotals reportTotals(const AssetTable& records, const AssetIdSet& heldIds, double exchangeRate,
                          double sellerFeeFactor) {
    ReportTotals totals;
    for (const auto& [assetId, record] : records) {
        if (!heldIds.contains(assetId)) {
            ++totals.notHeld;
            continue;
        }
        const bool costed = record.SteamBuyPrice > 0;
        const bool priced = record.BuffSellPrice > 0;
        if (!priced) ++totals.heldWithoutPrice;
        if (!costed) ++totals.heldWithoutCost;
        if (!costed || !priced) continue;
        const ProfitRow row = profitRow(record, exchangeRate, true, false, false, sellerFeeFactor);
        ++totals.pricedAndCosted;
        totals.cost += row.cost;
        totals.proceeds += row.proceeds;
        totals.profit += row.profit;
    }
    return totals;
}

std::string reportTotalsLine(const ReportTotals& totals) {
    return format(
        "报表合计：%lld件有价格和成本，成本%s元，buff到手%s元，纯利润%s元；当前库存中没有buff价格的%lld件，"
        "没有购买成本价的%lld件；不在当前库存的%lld件\n",
        static_cast<long long>(totals.pricedAndCosted), money(totals.cost).c_str(),
        money(totals.proceeds).c_str(), money(totals.profit).c_str(),
        static_cast<long long>(totals.heldWithoutPrice), static_cast<long long>(totals.heldWithoutCost),
        static_cast<long long>(totals.notHeld));
}

bool isReportLink(std::string_view link, std::string_view buffOrigin) {
    if (!buffOrigin.starts_with("https://")) return false;
    if (link.size() <= buffOrigin.size() || !link.starts_with(buffOrigin) || link[buffOrigin.size()] != '/') {
        return false;
    }
    return isXlsxLinkTarget(link);
}

double reportColumnWidth(std::string_view header, std::string_view usual) {
    auto width = [](std::string_view text) {
        double characters = 0;
        while (!text.empty()) {
            const utf8::Character c = utf8::decode(text);
            characters += c.codePoint < 0x80 ? 1 : 2;
            text.remove_prefix(c.length);
        }
        return characters;
    };
    // A bold header needs a little more than its characters, and the filter's button two more.
    return std::max(width(header) + 4, width(usual) + 2);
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
    // The sales with their costs: the sheet after Sheet1, the remark of the records sold, and the
    // fee BUFF charges now.
    const std::map<std::string, const Purchase*> byNewId = purchasesByNewId(purchaseHistory);
    const SalesSheet sales = salesSheet(saleOrders, {&assetTable, &byNewId}, walletCurrency, exchangeRate);
    emit(sales.output);
    const AssetIdSet sold = soldAssetIds(sales.rows);
    double sellerFeeFactor = kSellerFeeFactor;
    if (const std::optional<SellerFee> fee = currentSellerFee(sales.rows)) {
        sellerFeeFactor = fee->factor();
        print(sellerFeeLine(*fee));
    }
    print(format("开始导出利润报表，文件名为%s\n", fileName.c_str()));
    for (std::size_t records : {assetTable.size(), sales.rows.size()}) {
        if (Status fits = judgeReportSize(records); !fits) {
            print(fits.error() + "\n");
            return;
        }
    }

    // The rows go into the file as they are made, so the workbook never stands whole in memory.
    XlsxOptions options;
    options.sheetName = "Sheet1";
    options.timestamp = now;
    options.used = {1, 1, static_cast<std::uint32_t>(assetTable.size() + 1),
                    static_cast<std::uint32_t>(std::size(kColumns))};
    options.cellStyles = kReportStyles;
    // Widths fixed per column, so that they go out before the first row.
    for (std::size_t i = 0; i < std::size(kColumns); ++i) {
        options.layout.columnWidths.push_back(
            reportColumnWidth(columnHeader(i, walletCurrency), kColumns[i].usual));
    }
    options.layout.frozenRows = 1;
    options.layout.autoFilter = true;
    // On paper: across the page, every column on one page's width, the header on every page.
    options.layout.print = {.landscape = true, .fitToWidth = true, .repeatedRows = 1};
    XlsxSheetOptions salesOptions;
    salesOptions.sheetName = kSalesSheetName;
    salesOptions.used = {1, 1, static_cast<std::uint32_t>(sales.rows.size() + 1),
                         static_cast<std::uint32_t>(std::size(kSaleColumns))};
    salesOptions.layout = options.layout;
    salesOptions.layout.columnWidths.clear();
    for (std::size_t i = 0; i < std::size(kSaleColumns); ++i) {
        salesOptions.layout.columnWidths.push_back(
            reportColumnWidth(saleColumnHeader(i, walletCurrency), kSaleColumns[i].usual));
    }
    options.moreSheets.push_back(std::move(salesOptions));
    Status saved = saveXlsx(pathFromUtf8(fileName), options, [&](XlsxStreamWriter& workbook) {
        RowWriter header(workbook, 1);
        for (std::size_t i = 0; i < std::size(kColumns); ++i)
            header.text(columnHeader(i, walletCurrency), kHeaderStyle);

        std::uint32_t count = 0;
        for (const auto& [assetId, asset] : assetTable) {
            const bool held = inventoryAssetIds.contains(assetId);
            const ProfitRow money = profitRow(asset, exchangeRate, held, skippedAssetIds.contains(assetId),
                                              !held && sold.contains(assetId), sellerFeeFactor);
            RowWriter(workbook, count + 2)
                .text(assetId)
                .text(asset.PaintWear)
                .text(asset.Name)
                .text(asset.MarketHashName)
                .number(asset.SteamBuyPrice)
                .number(exchangeRate)
                .number(money.cost)
                .number(asset.BuffSellPrice)
                .number(money.profit, kProfit)
                .number(money.rate, kPercent)
                .link(asset.BuffLink)
                .text(asset.BuyTime)
                .text(asset.TradeTime)
                .text(money.remark);
            ++count;
        }

        if (!workbook.nextSheet()) return;
        RowWriter salesHeader(workbook, 1);
        for (std::size_t i = 0; i < std::size(kSaleColumns); ++i)
            salesHeader.text(saleColumnHeader(i, walletCurrency), kHeaderStyle);
        std::uint32_t row = 2;
        for (const SaleRow& sale : sales.rows) {
            RowWriter cells(workbook, row++);
            cells.text(sale.saleTime)
                .text(sale.name)
                .text(sale.marketHashName)
                .text(sale.paintWear)
                .text(sale.assetId)
                .number(sale.money.price)
                .number(sale.money.fee)
                .number(sale.money.income)
                .number(sale.afterWithdrawal)
                .number(sale.cost)
                .number(exchangeRate)
                .number(sale.costYuan)
                .number(sale.profit, kProfit)
                .number(sale.rate, kPercent)
                .text(sale.buyTime);
            if (sale.daysHeld) {
                cells.number(static_cast<double>(*sale.daysHeld), kWhole);
            } else {
                cells.text("");
            }
            cells.text(sale.remark);
        }
    });
    // The temporary file of a failed save is removed by the save itself; those of earlier runs
    // that were interrupted (Ctrl+C while writing) go with the next report that is saved.
    if (!saved) return print(saved.error() + "\n");
    removeTemporaryLeftovers(".", reportTemporaryFileOwner);
    // What the saved report adds up to, so that a trader need not sum it by hand.
    print(reportTotalsLine(reportTotals(assetTable, inventoryAssetIds, exchangeRate, sellerFeeFactor)));
    print(salesTotalsLine(salesTotals(sales.rows)));
}

}  // namespace skinprofit
