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
#include "summary.h"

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

// ---- The summary sheet. ----
constexpr char kSummarySheetName[] = "汇总";
// Where the charts stand: right of the tables (A to C, D empty), each as tall as this many rows.
constexpr std::uint32_t kChartFirstColumn = 5;
constexpr std::uint32_t kChartLastColumn = 15;
constexpr std::uint32_t kChartRows = 20;
constexpr std::uint32_t kTallChartRows = 26;  // the 20 items' bars

// One table of the summary: a title, a header row and rows of a label and up to two numbers.
struct SummaryTable {
    std::string title;
    std::vector<std::string> headers;  // 2 or 3
    struct Row {
        std::string label;
        std::vector<double> values;
    };
    std::vector<Row> rows;
    ReportStyle valueStyle = kTwoDecimals;
    std::uint32_t firstRow = 0;  // of its title
    // The data rows; a table without data keeps one row that says so, so that its chart has cells.
    std::uint32_t dataRows() const { return rows.empty() ? 1 : static_cast<std::uint32_t>(rows.size()); }
    std::uint32_t firstDataRow() const { return firstRow + 2; }
    std::uint32_t lastDataRow() const { return firstDataRow() + dataRows() - 1; }
};

struct SummaryContent {
    TotalsRow totals;
    std::vector<SummaryTable> tables;  // months, kinds, items, value
    std::vector<XlsxChart> charts;     // one per table
    std::uint32_t lastRow = 0;
};

// The totals table at the top: rows 1 (header) to 14.
constexpr std::uint32_t kTotalsRows = 14;

SummaryContent summaryContent(const TotalsRow& totals, const std::vector<MonthProfit>& months,
                              const std::vector<KindHolding>& kinds, const TopItems& top,
                              const std::vector<ValuePoint>& values) {
    SummaryContent content;
    content.totals = totals;
    SummaryTable monthTable{"近24个月已实现纯利润(按出售月份)", {"月份", "纯利润(元)"}, {}};
    for (const MonthProfit& m : months) monthTable.rows.push_back({m.month, {m.profit}});
    monthTable.valueStyle = kProfit;
    SummaryTable kindTable{"当前持有按类别(有价格和成本的)", {"类别", "成本(元)", "buff到手(元)"}, {}};
    for (const KindHolding& k : kinds)
        kindTable.rows.push_back({std::string(itemKindName(k.kind)), {k.cost, k.proceeds}});
    // Largest loss first, so that the bars (drawn from the bottom up) put the largest gain on top.
    SummaryTable itemTable{"当前持有纯利润最高与亏损最多的各10件", {"名称", "纯利润(元)"}, {}};
    for (const ItemProfit& item : top.losses) itemTable.rows.push_back({item.name, {item.profit}});
    std::sort(
        itemTable.rows.begin(), itemTable.rows.end(),
        [](const SummaryTable::Row& a, const SummaryTable::Row& b) { return a.values[0] < b.values[0]; });
    for (auto it = top.gains.rbegin(); it != top.gains.rend(); ++it)
        itemTable.rows.push_back({it->name, {it->profit}});
    itemTable.valueStyle = kProfit;
    SummaryTable valueTable{
        "持有价值走势(cache_totals.db，最近365次完整运行)", {"运行时间", "成本(元)", "buff到手(元)"}, {}};
    for (const ValuePoint& p : values) valueTable.rows.push_back({p.time, {p.cost, p.proceeds}});

    struct ChartText {
        XlsxChartKind kind;
        const char* title;
        const char* categoryAxis;
        const char* valueAxis;
        std::uint32_t rows;
    };
    const ChartText texts[] = {
        {XlsxChartKind::Column, "已实现纯利润(按出售月份，近24个月)", "出售月份", "纯利润(元)", kChartRows},
        {XlsxChartKind::Column, "当前持有按类别：成本与buff到手(已扣除手续费)", "类别", "金额(元)",
         kChartRows},
        {XlsxChartKind::Bar, "当前持有：纯利润最高与亏损最多的各10件", "饰品", "纯利润(元)", kTallChartRows},
        {XlsxChartKind::Line, "持有价值走势(每次完整运行一点)", "运行时间", "金额(元)", kChartRows},
    };
    const std::vector<std::string> seriesNames[] = {
        {"纯利润"}, {"成本", "buff到手"}, {"纯利润"}, {"成本", "buff到手"}};
    std::uint32_t row = kTotalsRows + 3;
    SummaryTable* tables[] = {&monthTable, &kindTable, &itemTable, &valueTable};
    for (std::size_t i = 0; i < std::size(tables); ++i) {
        SummaryTable& table = *tables[i];
        table.firstRow = row;
        XlsxChart chart;
        chart.kind = texts[i].kind;
        chart.title = texts[i].title;
        chart.categoryAxisTitle = texts[i].categoryAxis;
        chart.valueAxisTitle = texts[i].valueAxis;
        for (std::uint32_t s = 0; s < seriesNames[i].size(); ++s) {
            chart.series.push_back({seriesNames[i][s],
                                    {table.firstDataRow(), 1, table.lastDataRow(), 1},
                                    {table.firstDataRow(), 2 + s, table.lastDataRow(), 2 + s}});
        }
        chart.anchor = {row, kChartFirstColumn, row + texts[i].rows - 1, kChartLastColumn};
        content.charts.push_back(std::move(chart));
        content.lastRow = table.lastDataRow();
        row += std::max(table.dataRows() + 2, texts[i].rows) + 2;
        content.tables.push_back(std::move(table));
    }
    return content;
}

void writeSummary(XlsxStreamWriter& workbook, const SummaryContent& content) {
    const TotalsRow& t = content.totals;
    struct Line {
        const char* label;
        double value;
        ReportStyle style;
    };
    const double rate = t.cost > 0 ? 100 * t.profit / t.cost : 0;
    const Line lines[] = {
        {"持有：有价格和成本的件数", static_cast<double>(t.pricedAndCosted), kWhole},
        {"持有：成本(元)", t.cost, kTwoDecimals},
        {"持有：buff到手(元，已扣除手续费)", t.proceeds, kTwoDecimals},
        {"持有：纯利润(元)", t.profit, kProfit},
        {"持有：纯利润率", rate, kPercent},
        {"持有：没有buff价格的件数", static_cast<double>(t.heldWithoutPrice), kWhole},
        {"持有：没有购买成本价的件数", static_cast<double>(t.heldWithoutCost), kWhole},
        {"已售出：件数", static_cast<double>(t.sales), kWhole},
        {"已售出：buff到手(元)", t.salesIncome, kTwoDecimals},
        {"已售出：有成本的成本(元)", t.salesCost, kTwoDecimals},
        {"已售出：纯利润(元)", t.salesProfit, kProfit},
        {"已售出：没有成本的件数", static_cast<double>(t.salesWithoutCost), kWhole},
        {"buff手续费率(持有饰品按此计算)", static_cast<double>(t.feePermille) / 10, kPercent},
    };
    static_assert(std::size(lines) + 1 == kTotalsRows);
    RowWriter(workbook, 1).text("合计", kHeaderStyle).text("数值", kHeaderStyle);
    std::uint32_t row = 2;
    for (const Line& line : lines) RowWriter(workbook, row++).text(line.label).number(line.value, line.style);
    for (const SummaryTable& table : content.tables) {
        RowWriter(workbook, table.firstRow).text(table.title, kHeaderStyle);
        RowWriter header(workbook, table.firstRow + 1);
        for (const std::string& h : table.headers) header.text(h, kHeaderStyle);
        if (table.rows.empty()) {
            RowWriter(workbook, table.firstDataRow()).text("(无)");
            continue;
        }
        row = table.firstDataRow();
        for (const SummaryTable::Row& r : table.rows) {
            RowWriter cells(workbook, row++);
            cells.text(r.label);
            for (double v : r.values) cells.number(v, table.valueStyle);
        }
    }
}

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

    // The summary: small, whatever the number of records.
    const std::tm local = localTime(now);
    const SummaryContent summary = summaryContent(
        summaryTotals(reportTotals(assetTable, inventoryAssetIds, exchangeRate, sellerFeeFactor),
                      salesTotals(sales.rows), sellerFeeFactor),
        monthlyProfits(sales.rows, local.tm_year + 1900, local.tm_mon + 1),
        holdingByKind(assetTable, inventoryAssetIds, exchangeRate, sellerFeeFactor),
        topItems(assetTable, inventoryAssetIds, exchangeRate, sellerFeeFactor),
        valueSeries(readTotalsCache()));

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
    XlsxSheetOptions summaryOptions;
    summaryOptions.sheetName = kSummarySheetName;
    summaryOptions.used = {1, 1, summary.lastRow, 3};
    summaryOptions.layout.columnWidths = {36, 14, 14, 2};
    summaryOptions.layout.print = {.landscape = true, .fitToWidth = true};
    summaryOptions.charts = summary.charts;
    options.moreSheets.push_back(std::move(summaryOptions));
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

        if (!workbook.nextSheet()) return;
        writeSummary(workbook, summary);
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
