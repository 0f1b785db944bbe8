#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>

#include "cache_totals.h"
#include "export.h"
#include "platform/system/clock.h"
#include "platform/system/console.h"
#include "run_state.h"
#include "settings.h"
#include "test_support.h"
#include "xlsx_readback.h"

namespace skinprofit {
namespace {

using testutil::ExpectedCell;
using testutil::ExpectedRow;
namespace fs = std::filesystem;

// 2023-05-19 15:04:05 at UTC+8.
constexpr std::time_t kExportTime = 1684479845;
constexpr char kFileName[] = "2023-05-19 15-04-05.xlsx";
constexpr char kNoCost[] = "获取不到购买成本价";
constexpr char kNoPrice[] = "没有buff价格";
constexpr char kNotHeld[] = "不在当前库存";
constexpr char kSkipped[] = "buff备注要求忽略(没有查价格)";
constexpr char kHeaders[][64] = {"资产ID",
                                 "磨损度",
                                 "名称",
                                 "英文名",
                                 "steam购入价格(美元)",
                                 "卡价",
                                 "steam购入价格(人民币)",
                                 "buff当前价格(未扣除手续费)",
                                 "纯利润(已扣除手续费)",
                                 "纯利润率(已扣除手续费)",
                                 "buff链接",
                                 "购买时间",
                                 "可交易时间",
                                 "备注"};

constexpr char kNoSales[] =
    "已售出合计：0件；有成本的0件售价0.00元，buff到手0.00元，成本0.00元，纯利润0."
    "00元；没有成本的0件，buff到手0.00元\n";
constexpr char kSaleHeaders[][64] = {"出售时间",
                                     "名称",
                                     "英文名",
                                     "磨损度",
                                     "资产ID",
                                     "buff售价",
                                     "buff手续费",
                                     "buff到手",
                                     "提现后到手(扣除1%)",
                                     "steam购入价格(美元)",
                                     "卡价",
                                     "steam购入价格(人民币)",
                                     "纯利润(已扣除手续费)",
                                     "纯利润率(已扣除手续费)",
                                     "购买时间",
                                     "持有天数",
                                     "备注"};

class ExportTest : public testing::RunStateTest {
protected:
    void SetUp() override {
        RunStateTest::SetUp();
        exchangeRate = 7;
    }

    std::vector<std::string> filesInWorkingDirectory() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(scratch_.path())) {
            names.push_back(entry.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    static ExpectedRow saleHeaderRow() {
        ExpectedRow row;
        for (const char* text : kSaleHeaders) row.push_back(ExpectedCell::str(text));
        return row;
    }

    static ExpectedRow headerRow() {
        ExpectedRow row;
        for (const char* text : kHeaders) row.push_back(ExpectedCell::str(text));
        return row;
    }

    testing::ScratchWorkingDirectory scratch_;
    testing::ScopedTimeZone zone_{"CST-8"};
    testing::TestClock clock_{kExportTime};
    testing::ConsoleCapture console_;
};

Asset asset(double buy, double sell, std::string name = "AK-47 | 红线 (久经沙场)") {
    Asset a;
    a.SteamBuyPrice = buy;
    a.BuffSellPrice = sell;
    a.Name = std::move(name);
    a.MarketHashName = "AK-47 | Redline (Field-Tested)";
    a.BuyTime = "2023-05-01 10:00:00";
    a.TradeTime = "2023-05-08 10:00:00";
    a.BuffLink = "https://buff.163.com/goods/33960";
    a.PaintWear = "0.2345678";
    a.ActionLink = "steam://rungame/730/inspect";  // not part of the report
    return a;
}

ExpectedRow row(const std::string& id, const Asset& a, double cost, double profit, double rate,
                const std::string& remark) {
    auto s = [](std::string_view text) { return ExpectedCell::str(std::string(text)); };
    auto n = ExpectedCell::num;
    return {s(id),
            s(a.PaintWear),
            s(a.Name),
            s(a.MarketHashName),
            n(a.SteamBuyPrice),
            n(7),
            n(cost),
            n(a.BuffSellPrice),
            n(profit),
            n(rate),
            s(a.BuffLink),
            s(a.BuyTime),
            s(a.TradeTime),
            s(remark)};
}

// The money of a row, without a workbook. The expected doubles were worked out separately; they
// tell the stated order (the fee factors on the price, one after the other, then the cost) apart
// from the other orders.
TEST(ProfitRow, FeesComeOffTheSaleAndAMissingPriceOrCostIsARemarkNotALoss) {
    struct Case {
        double buy, sell, exchangeRate;
        bool held;
        ProfitRow row;
        bool skipped = false;  // its BUFF remark asked not to price it
    } cases[] = {
        // Price and cost: proceeds = price x 0.975 x 0.99, profit = proceeds - cost.
        {10, 80, 7, true, {70, 77.22, 7.219999999999999, 10.314285714285713, ""}},
        {0.05, 80, 7, true, {0.35000000000000003, 77.22, 76.87, 21962.85714285714, ""}},
        {14.19, 128.5, 7.1, true, {100.749, 124.03462499999999, 23.285624999999996, 23.112512283000324, ""}},
        // A loss; sold for what it cost, the fees are the loss.
        {0.37, 0.5, 7, true, {2.59, 0.48262499999999997, -2.1073749999999998, -81.36583011583011, ""}},
        {125, 1000, 8, true, {1000, 965.25, -34.75, -3.475, ""}},
        // No price (none was found): no profit, not a loss of the whole cost.
        {1.23, 0, 7, true, {8.61, 0, 0, 0, kNoPrice}},
        // No purchase cost.
        {0, 55.5, 7, true, {0, 53.571374999999996, 0, 0, kNoCost}},
        {-1, 12, 7, true, {-7, 11.582999999999998, 0, 0, kNoCost}},
        // Neither: the cost first.
        {0, 0, 7, true, {0, 0, 0, 0, "获取不到购买成本价；没有buff价格"}},
        // No longer held: the cells as they are, the remark last.
        {10, 80, 7, false, {70, 77.22, 7.219999999999999, 10.314285714285713, kNotHeld}},
        {1.23, 0, 7, false, {8.61, 0, 0, 0, "没有buff价格；不在当前库存"}},
        {0, 0, 7, false, {0, 0, 0, 0, "获取不到购买成本价；没有buff价格；不在当前库存"}},
        // Skipped by its remark: the remark says so instead of a missing price; the money as is.
        {1.23, 0, 7, true, {8.61, 0, 0, 0, kSkipped}, true},
        {0, 0, 7, true, {0, 0, 0, 0, "获取不到购买成本价；buff备注要求忽略(没有查价格)"}, true},
        {10, 80, 7, true, {70, 77.22, 7.219999999999999, 10.314285714285713, ""}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << c.buy << " " << c.sell << " " << c.exchangeRate << " " << c.held);
        const ProfitRow row = profitRow(asset(c.buy, c.sell), c.exchangeRate, c.held, c.skipped);
        EXPECT_EQ(row.cost, c.row.cost);
        EXPECT_EQ(row.proceeds, c.row.proceeds);
        EXPECT_EQ(row.profit, c.row.profit);
        EXPECT_EQ(row.rate, c.row.rate);
        EXPECT_EQ(row.remark, c.row.remark);
    }
}

TEST(ReportTotals, SumTheHeldRowsWithPriceAndCostAndCountTheRest) {
    const AssetTable records = {
        {"1", asset(10, 80)},     // held, both: 70 paid, 77.22 after fees
        {"2", asset(0.37, 0.5)},  // held, both, a loss
        {"3", asset(1.23, 0)},    // held, no price
        {"4", asset(0, 55.5)},    // held, no cost
        {"5", asset(0, 0)},       // held, neither: counted as lacking each
        {"6", asset(100, 999)},   // no longer held: out of the sums however much it made
        {"7", asset(0, 0)},       // no longer held
    };
    const ReportTotals totals = reportTotals(records, {"1", "2", "3", "4", "5", "not in the table"}, 7);
    EXPECT_EQ(totals.pricedAndCosted, 2);
    EXPECT_EQ(totals.cost, 70 + 2.59);
    EXPECT_EQ(totals.proceeds, 77.22 + 0.48262499999999997);
    EXPECT_EQ(totals.profit, 7.219999999999999 + -2.1073749999999998);
    EXPECT_EQ(totals.heldWithoutPrice, 2);
    EXPECT_EQ(totals.heldWithoutCost, 2);
    EXPECT_EQ(totals.notHeld, 2);

    EXPECT_EQ(reportTotals({}, {}, 7), ReportTotals{});
}

TEST(ReportTotals, LineGivesTheMoneyWithTwoDecimals) {
    struct Case {
        ReportTotals totals;
        const char* line;
    } cases[] = {
        {{100, 5232.349999999999, 4859.653125, -372.6968750000001, 2, 2, 0},
         "报表合计：100件有价格和成本，成本5232.35元，buff到手4859.65元，纯利润-372.70元；"
         "当前库存中没有buff价格的2件，没有购买成本价的2件；不在当前库存的0件\n"},
        {{},
         "报表合计：0件有价格和成本，成本0.00元，buff到手0.00元，纯利润0.00元；"
         "当前库存中没有buff价格的0件，没有购买成本价的0件；不在当前库存的0件\n"},
        // A sum that rounds to nothing has no sign.
        {{1, 10, 9.999, -0.001, 0, 0, 3},
         "报表合计：1件有价格和成本，成本10.00元，buff到手10.00元，纯利润0.00元；"
         "当前库存中没有buff价格的0件，没有购买成本价的0件；不在当前库存的3件\n"},
    };
    for (const Case& c : cases) EXPECT_EQ(reportTotalsLine(c.totals), c.line);
}

TEST(ReportColumnWidth, FitsTheHeaderBesideItsButtonAndTheUsualValueCountingChineseDouble) {
    EXPECT_EQ(reportColumnWidth("卡价", "7.10"), 8);              // 4 for the header, 4 more
    EXPECT_EQ(reportColumnWidth("名称", "红线 (久经沙场)"), 17);  // 15 for the value, 2 more
    EXPECT_EQ(reportColumnWidth("buff链接", "https://buff.163.com/goods/33960"), 34);
    EXPECT_EQ(reportColumnWidth("", ""), 4);
}

TEST_F(ExportTest, WritesEveryRecordWithExactValuesAsIndependentReadersSeeThem) {
    // The expected doubles were worked out separately.
    Asset example = asset(10, 80);
    Asset smallCost = asset(0.05, 80);
    Asset noPrice = asset(1.23, 0);
    Asset loss = asset(0.37, 0.5);
    Asset noCost = asset(0, 55.5);
    Asset negativeCost = asset(-1, 12);
    Asset empty;  // every text empty, both prices 0
    Asset chinese = asset(2.5, 80, "★ 蝴蝶刀（★） | 多普勒 (崭新出厂)");
    chinese.BuyTime = "";
    chinese.PaintWear = "";
    Asset longTexts = asset(0, 0);
    std::string longChinese;
    while (longChinese.size() < 40000) longChinese += "红";  // 3 bytes each
    longTexts.Name = longChinese;
    longTexts.MarketHashName = std::string(40000, 'x');
    Asset sold = asset(10, 80);  // only the asset cache still has it

    assetTable = {{"1001", example},   {"1002", smallCost},    {"1003", noPrice}, {"1004", loss},
                  {"1005", noCost},    {"1006", negativeCost}, {"1007", empty},   {"1008", chinese},
                  {"1009", longTexts}, {"1010", sold}};
    inventoryAssetIds = {"1001", "1002", "1003", "1004", "1005", "1006", "1008"};

    exportReport();

    // The totals: rows 1001, 1002, 1004 and 1008 have a price and a cost and are held.
    EXPECT_EQ(console_.text(),
              std::string("开始导出利润报表，文件名为") + kFileName +
                  "\n报表合计：4件有价格和成本，成本90.44元，buff到手232.14元，纯利润141.70元；"
                  "当前库存中没有buff价格的1件，没有购买成本价的2件；不在当前库存的3件\n" +
                  kNoSales);
    EXPECT_EQ(filesInWorkingDirectory(), std::vector<std::string>{kFileName});

    Asset longCut = longTexts;
    longCut.Name = longChinese.substr(0, 32766);  // the split character is dropped whole
    longCut.MarketHashName = std::string(32767, 'x');
    const std::string lacksAllAndGone = "获取不到购买成本价；没有buff价格；不在当前库存";
    std::vector<ExpectedRow> expected = {
        headerRow(),
        row("1001", example, 70, 7.219999999999999, 10.314285714285713, ""),
        row("1002", smallCost, 0.35000000000000003, 76.87, 21962.85714285714, ""),
        row("1003", noPrice, 8.61, 0, 0, kNoPrice),
        row("1004", loss, 2.59, -2.1073749999999998, -81.36583011583011, ""),
        row("1005", noCost, 0, 0, 0, kNoCost),
        row("1006", negativeCost, -7, 0, 0, kNoCost),
        row("1007", empty, 0, 0, 0, lacksAllAndGone),
        row("1008", chinese, 17.5, 59.72, 341.25714285714287, ""),
        row("1009", longCut, 0, 0, 0, lacksAllAndGone),
        row("1010", sold, 70, 7.219999999999999, 10.314285714285713, kNotHeld),
    };

    auto openpyxl = testutil::readBack("openpyxl", (scratch_.path() / kFileName).string());
    EXPECT_EQ(openpyxl.sheets, (std::vector<std::string>{"Sheet1", "已售出", "汇总"}));
    testutil::expectCells(openpyxl, expected);

    auto libreOffice = testutil::readBack("libreoffice", (scratch_.path() / kFileName).string());
    testutil::expectCells(libreOffice, expected, /*libreOfficeView=*/true);
}

// The sheet is laid out for people: widths that fit, a bold header that stays in view with a
// filter, money with two decimals and the rate with a per cent sign. The cells stay as they are
// (the test above).
TEST_F(ExportTest, LayoutReadsBackWidthsFormatsFrozenHeaderAndFilter) {
    assetTable = {{"1001", asset(10, 80)}, {"1002", asset(0, 0)}};
    inventoryAssetIds = {"1001"};
    exportReport();
    const nlohmann::json layout = testutil::readLayout((scratch_.path() / kFileName).string());
    ASSERT_FALSE(layout.is_discarded());

    const nlohmann::json widths = {{"A", 13}, {"B", 20}, {"C", 35}, {"D", 37}, {"E", 23},
                                   {"F", 8},  {"G", 25}, {"H", 30}, {"I", 24}, {"J", 26},
                                   {"K", 34}, {"L", 21}, {"M", 21}, {"N", 34}};
    EXPECT_EQ(layout["widths"], widths);
    EXPECT_EQ(layout["frozen"], "A2");
    EXPECT_EQ(layout["filter"], "A1:N3");
    EXPECT_EQ(layout["filterName"], "'Sheet1'!$A$1:$N$3");

    const nlohmann::json header = nlohmann::json::array({true, "General"});
    const nlohmann::json text = nlohmann::json::array({false, "General"});
    const nlohmann::json money = nlohmann::json::array({false, "0.00"});
    const nlohmann::json profit = nlohmann::json::array({false, "0.00;[Red]-0.00"});
    const nlohmann::json rate = nlohmann::json::array({false, "0.00\"%\";[Red]-0.00\"%\""});
    const nlohmann::json record = {text,  text,   text, text, money, money, money,
                                   money, profit, rate, text, text,  text,  text};
    EXPECT_EQ(layout["styles"],
              nlohmann::json({nlohmann::json(std::vector<nlohmann::json>(14, header)), record, record}));
}

// The sales: their sheet after Sheet1 cell for cell, the remark of a record sold, the fee of the
// newest sale in the held rows, and the lines that go with them.
TEST_F(ExportTest, SalesSheetFollowsSheet1AndTheNewestSaleSetsTheFee) {
    assetTable = {{"1001", asset(10, 80)}, {"1010", asset(4, 35)}, {"1011", asset(4, 35)}};
    inventoryAssetIds = {"1001"};
    purchaseHistory.purchases["p"] = {Purchase{.newId = "2002",
                                               .paidAmount = 500,
                                               .paidFee = 75,
                                               .timeSold = 1682906400,
                                               .currencyId = "2001",
                                               .key = "p"},
                                      0};
    auto sale = [](std::string assetId, std::string price, std::string fee, std::string income,
                   std::int64_t created, std::string state = "SUCCESS") {
        SaleOrder o;
        o.state = std::move(state);
        o.assetId = std::move(assetId);
        o.price = std::move(price);
        o.fee = std::move(fee);
        o.income = std::move(income);
        o.createdAt = created;
        o.transactTime = created + 100;
        o.name = "AK-47 | 红线 (久经沙场)";
        o.marketHashName = "AK-47 | Redline (Field-Tested)";
        o.paintWear = "0.25";
        return o;
    };
    // 2023-05-19 14:45:05 and later, at UTC+8.
    saleOrders = {{"S1", sale("1010", "40", "1", "39", 1684478605)},        // by the asset record
                  {"S2", sale("2002", "30", "0.45", "29.55", 1684478705)},  // by the purchase's new id
                  {"S3", sale("3003", "20", "0.3", "19.7", 1684478805)},    // bought elsewhere
                  {"S4", sale("1011", "20", "0.3", "", 1684478905)},        // bad: left out
                  {"S5", sale("1011", "20", "0.3", "19.7", 1684479005, "FAIL")}};
    testing::LogCapture log;
    exportReport();

    EXPECT_EQ(console_.text(),
              std::string("buff出售手续费按最近一次出售(2023-05-19)的1.5%计算\n开始导出利润报表，文件名为") +
                  kFileName +
                  "\n报表合计：1件有价格和成本，成本70.00元，buff到手78.01元，纯利润8.01元；"
                  "当前库存中没有buff价格的0件，没有购买成本价的0件；不在当前库存的2件\n"
                  "已售出合计：3件；有成本的2件售价70.00元，buff到手68.55元，成本68.25元，纯利润-0.39元；"
                  "没有成本的1件，buff到手19.70元\n");
    EXPECT_THAT(log.text(), ::testing::HasSubstr("\"id\":\"S4\""));
    EXPECT_THAT(log.text(), ::testing::HasSubstr("bad sale order"));

    auto read = testutil::readBack("openpyxl", (scratch_.path() / kFileName).string());
    EXPECT_EQ(read.sheets, (std::vector<std::string>{"Sheet1", "已售出", "汇总"}));
    const double proceeds = 80 * 0.985 * 0.99;
    testutil::expectCells(
        read, {headerRow(), row("1001", asset(10, 80), 70, proceeds - 70, 100 * (proceeds - 70) / 70, ""),
               row("1010", asset(4, 35), 28, 35 * 0.985 * 0.99 - 28, 100 * (35 * 0.985 * 0.99 - 28) / 28,
                   "已在buff售出"),
               row("1011", asset(4, 35), 28, 35 * 0.985 * 0.99 - 28, 100 * (35 * 0.985 * 0.99 - 28) / 28,
                   kNotHeld)});
    auto s = [](std::string text) { return ExpectedCell::str(std::move(text)); };
    auto n = ExpectedCell::num;
    auto saleRow = [&](std::string time, std::string assetId, double price, double fee, double income,
                       double cost, std::string bought, ExpectedCell days, std::string remark) {
        const double yuan = cost * 7;
        const double profit = cost > 0 ? income * 0.99 - yuan : 0;
        return ExpectedRow{s(std::move(time)),
                           s("AK-47 | 红线 (久经沙场)"),
                           s("AK-47 | Redline (Field-Tested)"),
                           s("0.25"),
                           s(std::move(assetId)),
                           n(price),
                           n(fee),
                           n(income),
                           n(income * 0.99),
                           n(cost),
                           n(7),
                           n(yuan),
                           n(profit),
                           n(cost > 0 ? 100 * profit / yuan : 0),
                           s(std::move(bought)),
                           days,
                           s(std::move(remark))};
    };
    testutil::expectCells(
        read.sheet(1),
        {saleHeaderRow(),
         saleRow("2023-05-19 14:48:25", "3003", 20, 0.3, 19.7, 0, "", s(""), "没有找到steam购买记录"),
         saleRow("2023-05-19 14:46:45", "2002", 30, 0.45, 29.55, 5.75, "2023-05-01 10:00:00", n(18), ""),
         saleRow("2023-05-19 14:45:05", "1010", 40, 1, 39, 4, "2023-05-01 10:00:00", n(18), "")});

    const nlohmann::json layout = testutil::readLayout((scratch_.path() / kFileName).string());
    EXPECT_EQ(layout["filter"], "A1:N4");  // Sheet1's, as before
}

// On paper the sheet lies across, one page wide, with the header on every page; each BUFF link is
// clickable with its own text, and only those: another site's address or a text that is not an
// address stays plain. A record skipped by its remark says so. The cells stay as they are.
TEST_F(ExportTest, PrintSetupLinksAndSkippedRemarkReadBack) {
    Asset linked = asset(10, 80);
    linked.BuffLink = "https://buff.163.com/goods/33960";
    Asset otherSite = asset(10, 80);
    otherSite.BuffLink = "https://buff.163.com.example.net/goods/1";
    Asset notAnAddress = asset(10, 80);
    notAnAddress.BuffLink = "=HYPERLINK(\"https://evil.example\")";
    Asset skipped = asset(1.23, 0);
    skipped.BuffLink = "https://buff.163.com/goods/42";
    assetTable = {{"1", linked}, {"2", otherSite}, {"3", notAnAddress}, {"4", skipped}};
    inventoryAssetIds = {"1", "2", "3", "4"};
    skippedAssetIds = {"4"};
    exportReport();
    const std::string path = (scratch_.path() / kFileName).string();

    const nlohmann::json layout = testutil::readLayout(path);
    ASSERT_FALSE(layout.is_discarded());
    EXPECT_EQ(layout["print"], nlohmann::json::parse(R"({"orientation": "landscape", "fitToWidth": 1,
        "fitToHeight": 0, "fitToPage": true, "titleRows": "$1:$1"})"));
    auto link = [](const std::string& target) {
        return nlohmann::json{{"target", target},
                              {"text", target},
                              {"underline", "single"},
                              {"color", "FF0563C1"},
                              {"style", "Hyperlink"}};
    };
    EXPECT_EQ(layout["links"], nlohmann::json({{"K2", link("https://buff.163.com/goods/33960")},
                                               {"K5", link("https://buff.163.com/goods/42")}}));
    const nlohmann::json package = testutil::readPackage(path);
    ASSERT_FALSE(package.is_discarded());
    EXPECT_EQ(package["problems"], nlohmann::json::array());
    // The sales sheet is laid out as Sheet1: its own filter and header rows on paper.
    EXPECT_EQ(package["definedNames"], nlohmann::json::parse(R"([["_xlnm._FilterDatabase", "0",
        "'Sheet1'!$A$1:$N$5"], ["_xlnm._FilterDatabase", "1", "'已售出'!$A$1:$Q$1"],
        ["_xlnm.Print_Titles", "0", "'Sheet1'!$1:$1"], ["_xlnm.Print_Titles", "1", "'已售出'!$1:$1"]])"));

    testutil::expectCells(testutil::readBack("openpyxl", path),
                          {headerRow(), row("1", linked, 70, 7.219999999999999, 10.314285714285713, ""),
                           row("2", otherSite, 70, 7.219999999999999, 10.314285714285713, ""),
                           row("3", notAnAddress, 70, 7.219999999999999, 10.314285714285713, ""),
                           row("4", skipped, 8.61, 0, 0, kSkipped)});
}

// The summary sheet "汇总" after the sales: the totals table, and four charts each beside its cells,
// their series pointing at those cells with the values written there as their caches. The value over
// time takes the rows of cache_totals.db (the export itself appends nothing). LibreOffice keeps
// every chart with its series when it saves the workbook as .ods.
TEST_F(ExportTest, SummarySheetChartsPointAtTheirCellsWithTheirValues) {
    Asset knife = asset(20, 300, "★ 爪子刀 | 多普勒 (崭新出厂)");
    knife.MarketHashName = "★ Karambit | Doppler (Factory New)";
    Asset losing = asset(10, 40);  // a rifle: 40 × 0.975 × 0.99 − 70
    assetTable = {{"1001", asset(10, 80)}, {"1002", knife}, {"1003", losing}, {"1004", asset(0, 80)}};
    inventoryAssetIds = {"1001", "1002", "1003", "1004"};
    SaleOrder order;
    order.state = "SUCCESS";
    order.assetId = "1001";  // sold before, bought back since: its record gives the cost
    order.price = "100";
    order.fee = "2.5";
    order.income = "97.5";
    order.createdAt = 1681900000;
    order.transactTime = 1681900100;  // 2023-04-19 at UTC+8
    order.name = "AK-47 | 红线 (久经沙场)";
    saleOrders = {{"S1", order}};
    appendTotalsCache("2023-05-18 09:00:00", TotalsRow{.pricedAndCosted = 2, .cost = 120, .proceeds = 150});
    console_.clear();
    exportReport();
    const std::string path = (scratch_.path() / kFileName).string();

    auto read = testutil::readBack("openpyxl", path);
    ASSERT_EQ(read.sheets, (std::vector<std::string>{"Sheet1", "已售出", "汇总"}));
    const nlohmann::json summary = read.sheetRows[2];
    const double a = 80 * 0.975 * 0.99, k = 300 * 0.975 * 0.99, l = 40 * 0.975 * 0.99;
    // The reader gives a cell as ["s", text] or ["n", hexadecimal double].
    auto text = [&summary](std::size_t row, std::size_t column) {
        return summary[row][column][1].get<std::string>();
    };
    auto number = [&summary](std::size_t row) {
        return std::strtod(summary[row][1][1].get<std::string>().c_str(), nullptr);
    };
    EXPECT_EQ(text(0, 0), "合计");
    EXPECT_EQ(text(1, 0), "持有：有价格和成本的件数");
    EXPECT_EQ(number(1), 3);
    EXPECT_EQ(number(2), 70 + 140 + 70);
    EXPECT_DOUBLE_EQ(number(3), a + k + l);
    EXPECT_EQ(text(8, 0), "已售出：件数");
    EXPECT_EQ(number(8), 1) << read.sheetRows[1].dump();
    EXPECT_EQ(text(13, 0), "buff手续费率(持有饰品按此计算)");
    EXPECT_EQ(number(13), 2.5);
    EXPECT_EQ(text(16, 0), "近24个月已实现纯利润(按出售月份)");
    EXPECT_EQ(text(18, 0), "2021-06");

    const nlohmann::json charts = testutil::runReader("charts", path);
    ASSERT_FALSE(charts.is_discarded());
    EXPECT_EQ(charts["problems"], nlohmann::json::array());
    EXPECT_EQ(charts["charts"]["Sheet1"], nlohmann::json::array());
    const nlohmann::json& drawn = charts["charts"]["汇总"];
    ASSERT_EQ(drawn.size(), 4u);
    auto series = [&](std::size_t chart, std::size_t index) { return drawn[chart]["series"][index]; };
    // Realized profit by month: the 24 months to May 2023; April's sale made 97.5 × 0.99 − 70.
    EXPECT_EQ(drawn[0]["kind"], "barChart/col");
    EXPECT_EQ(drawn[0]["title"], "已实现纯利润(按出售月份，近24个月)");
    EXPECT_EQ(drawn[0]["anchor"], nlohmann::json::parse("[[4, 16], [15, 36]]"));
    EXPECT_EQ(series(0, 0)["categories"], "'汇总'!$A$19:$A$42");
    EXPECT_EQ(series(0, 0)["values"], "'汇总'!$B$19:$B$42");
    EXPECT_EQ(series(0, 0)["pointCount"], nlohmann::json({24, 24}));
    EXPECT_EQ(series(0, 0)["categoryCache"][0], nlohmann::json({0, "2021-06"}));
    EXPECT_EQ(series(0, 0)["categoryCache"][22], nlohmann::json({22, "2023-04"}));
    EXPECT_EQ(series(0, 0)["valueCache"][22][1], shortestDecimal(97.5 * 0.99 - 70));
    // The holding by kind: cost and proceeds side by side, the rifles third and the knives first.
    EXPECT_EQ(drawn[1]["kind"], "barChart/col");
    ASSERT_EQ(drawn[1]["series"].size(), 2u);
    EXPECT_EQ(series(1, 0)["categories"], "'汇总'!$A$47:$A$56");
    EXPECT_EQ(series(1, 1)["values"], "'汇总'!$C$47:$C$56");
    EXPECT_EQ(series(1, 0)["categoryCache"][0], nlohmann::json({0, "刀"}));
    EXPECT_EQ(series(1, 0)["valueCache"][0][1], "140");
    EXPECT_EQ(series(1, 1)["valueCache"][2][1], shortestDecimal(a + l));
    // The gains and losses: the largest loss first, so the largest gain is the top bar.
    EXPECT_EQ(drawn[2]["kind"], "barChart/bar");
    EXPECT_EQ(series(2, 0)["categories"], "'汇总'!$A$69:$A$71");
    EXPECT_EQ(series(2, 0)["categoryCache"],
              nlohmann::json::parse(R"j([[0, "AK-47 | 红线 (久经沙场)"], [1, "AK-47 | 红线 (久经沙场)"],
                  [2, "★ 爪子刀 | 多普勒 (崭新出厂)"]])j"));
    EXPECT_EQ(series(2, 0)["valueCache"][0][1], shortestDecimal(l - 70));
    EXPECT_EQ(series(2, 0)["valueCache"][2][1], shortestDecimal(k - 140));
    // The value over time: the file's row, to the minute.
    EXPECT_EQ(drawn[3]["kind"], "lineChart");
    EXPECT_EQ(drawn[3]["axes"]["catAx"]["title"], "运行时间");
    EXPECT_EQ(series(3, 1)["values"], "'汇总'!$C$97");
    EXPECT_EQ(series(3, 0)["categoryCache"], nlohmann::json::parse(R"([[0, "2023-05-18 09:00"]])"));
    EXPECT_EQ(series(3, 1)["valueCache"], nlohmann::json::parse(R"([[0, "150"]])"));

    const nlohmann::json kept = testutil::runReader("libreoffice-charts", path);
    ASSERT_FALSE(kept.is_discarded());
    ASSERT_EQ(kept["charts"].size(), 4u);
    const char* classes[] = {"chart:bar", "chart:bar", "chart:bar", "chart:line"};
    const std::size_t seriesCounts[] = {1, 2, 1, 2};
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(kept["charts"][i]["class"], classes[i]) << i;
        EXPECT_EQ(kept["charts"][i]["series"].size(), seriesCounts[i]) << i;
    }
}

TEST(ReportLink, OnlyAnAddressOnTheBuffOriginIsALink) {
    struct Case {
        const char* link;
        const char* origin;
        bool linked;
    } cases[] = {
        {"https://buff.163.com/goods/33960", "https://buff.163.com", true},
        {"https://buff.163.localhost:8443/goods/1", "https://buff.163.localhost:8443", true},
        {"https://buff.163.com/", "https://buff.163.com", true},
        {"https://buff.163.com", "https://buff.163.com", false},
        {"https://buff.163.com.evil.example/goods/1", "https://buff.163.com", false},
        {"https://buff.163.com:444/goods/1", "https://buff.163.com", false},
        {"https://buff.163.comx/goods/1", "https://buff.163.com", false},
        {"http://buff.163.com/goods/1", "https://buff.163.com", false},
        {"http://buff.163.com/goods/1", "http://buff.163.com", false},  // not over https
        {"https://buff.163.com/goods/1 x", "https://buff.163.com", false},
        {"https://buff.163.com/goods/\"><", "https://buff.163.com", false},
        {"", "https://buff.163.com", false},
        {"没有buff价格", "https://buff.163.com", false},
        {"https://buff.163.com/goods/1", "", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(isReportLink(c.link, c.origin), c.linked) << c.link << " " << c.origin;
}

TEST_F(ExportTest, EmptyTableGivesTheHeaderRowOnly) {
    exportReport();
    auto read = testutil::readBack("openpyxl", (scratch_.path() / kFileName).string());
    EXPECT_EQ(read.sheets, (std::vector<std::string>{"Sheet1", "已售出", "汇总"}));
    testutil::expectCells(read, {headerRow()});
    testutil::expectCells(read.sheet(1), {saleHeaderRow()});
}

TEST_F(ExportTest, NameFollowsTheLocalTimeZone) {
    zone_.set("UTC0");
    testing::TestClock earlier(kExportTime - 5 * 3600);  // 02:04:05 UTC
    exportReport();
    EXPECT_EQ(console_.text(),
              "开始导出利润报表，文件名为2023-05-19 02-04-05.xlsx\n"
              "报表合计：0件有价格和成本，成本0.00元，buff到手0.00元，纯利润0.00元；"
              "当前库存中没有buff价格的0件，没有购买成本价的0件；不在当前库存的0件\n" +
                  std::string(kNoSales));
    EXPECT_EQ(filesInWorkingDirectory(), std::vector<std::string>{"2023-05-19 02-04-05.xlsx"});
}

TEST_F(ExportTest, SecondExportInTheSameSecondReplacesTheFirst) {
    { std::ofstream(kFileName) << "an older file"; }
    assetTable = {{"1", asset(10, 80)}};
    exportReport();
    auto read = testutil::readBack("openpyxl", (scratch_.path() / kFileName).string());
    ASSERT_TRUE(read.ok);
    EXPECT_EQ(read.rows.size(), 2u);
    EXPECT_EQ(filesInWorkingDirectory(), std::vector<std::string>{kFileName});
}

TEST_F(ExportTest, SaveFailureIsPrintedOnItsOwnLineAndTheRunGoesOn) {
    // A directory of that name: the save fails and must leave the directory as it was.
    fs::create_directory(kFileName);
    { std::ofstream(std::string(kFileName) + "/keep.txt") << "keep"; }
    assetTable = {{"1", asset(10, 80)}};
    EXPECT_NO_THROW(exportReport());
    EXPECT_EQ(console_.text(), std::string("开始导出利润报表，文件名为") + kFileName + "\n" + "rename " +
                                   kFileName + ": Is a directory\n");
    EXPECT_EQ(filesInWorkingDirectory(), std::vector<std::string>{kFileName});
    EXPECT_TRUE(fs::exists(std::string(kFileName) + "/keep.txt"));
}

TEST(ReportSize, OneWorksheetHoldsAtMostItsRowsBelowTheHeader) {
    struct Case {
        std::size_t records;
        std::size_t maxRecords;
        const char* refusal;  // nullptr: it fits
    } cases[] = {
        {0, 2, nullptr},
        {2, 2, nullptr},
        {3, 2, "the report has 3 records; a worksheet holds at most 2"},
        {1048575, kMaxReportRecords, nullptr},
        {1048576, kMaxReportRecords, "the report has 1048576 records; a worksheet holds at most 1048575"},
    };
    for (const Case& c : cases) {
        Status fits = judgeReportSize(c.records, c.maxRecords);
        EXPECT_EQ(fits.ok(), c.refusal == nullptr) << c.records << " of " << c.maxRecords;
        if (!fits) {
            EXPECT_EQ(fits.error(), c.refusal);
        }
    }
    EXPECT_TRUE(judgeReportSize(1048575));
    EXPECT_FALSE(judgeReportSize(1048576));
}

// A write that fails half-way (here: at the file size limit) leaves the earlier workbook as it was
// and no partial file behind.
TEST_F(ExportTest, WriteFailureHalfWayKeepsTheEarlierWorkbook) {
    { std::ofstream(kFileName) << "the earlier workbook"; }
    for (int i = 0; i < 2000; ++i) assetTable[std::to_string(i)] = asset(i, 2 * i);

    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    auto savedHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    small.rlim_cur = 4096;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    EXPECT_NO_THROW(exportReport());
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, savedHandler);

    // The message names the file that failed: the new file beside the old one.
    EXPECT_THAT(console_.text(),
                ::testing::MatchesRegex(std::string("开始导出利润报表，文件名为") + kFileName + "\n" +
                                        "write " + kFileName + "\\.tmp-[0-9]+-[0-9]+: File too large\n"));
    std::ifstream in(kFileName);
    std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(content, "the earlier workbook");
    EXPECT_EQ(filesInWorkingDirectory(), std::vector<std::string>{kFileName});
}

TEST(ReportTemporaryFiles, OnlyATemporaryFileOfAReportNameNamesAnOwner) {
    struct Case {
        const char* entry;
        std::optional<int> owner;
    } cases[] = {
        {"2023-05-19 15-04-05.xlsx.tmp-4242-1", 4242},
        {"1999-12-31 23-59-59.xlsx.tmp-1-17", 1},
        {"0000-99-99 99-99-99.xlsx.tmp-7-7", 7},  // digits where the report's name has digits
        {"2023-05-19 15-04-05.xlsx", std::nullopt},
        {"2023-05-19 15-04-05.xlsx.tmp-0-1", std::nullopt},
        {"2023-05-19 15-04-05.xlsx.tmp-4242-", std::nullopt},
        {"2023-05-19 15-04-05.xlsx.tmp-4242-1.bak", std::nullopt},
        {"2023-05-19 15-04-05.xlsx.TMP-4242-1", std::nullopt},
        {"2023-05-19 15-04-05.xls.tmp-4242-1", std::nullopt},
        {"2023-05-19_15-04-05.xlsx.tmp-4242-1", std::nullopt},
        {"2023-5-19 15-04-05.xlsx.tmp-4242-1", std::nullopt},
        {"2023-05-19 15:04:05.xlsx.tmp-4242-1", std::nullopt},
        {"2023-05-1x 15-04-05.xlsx.tmp-4242-1", std::nullopt},
        {"x2023-05-19 15-04-05.xlsx.tmp-4242-1", std::nullopt},
        {"report.xlsx.tmp-4242-1", std::nullopt},
        {"cache.db.tmp-4242-1", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(reportTemporaryFileOwner(c.entry), c.owner) << c.entry;
}

// A pid that ran a moment ago and does not run any more.
int endedProcessId() {
    pid_t pid = ::fork();
    if (pid == 0) ::_exit(0);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return static_cast<int>(pid);
}

// A report's name changes with every run, so the leftover of an interrupted save is found by its
// form: a saved report removes those of ended processes, and only those.
TEST_F(ExportTest, ASavedReportRemovesTheReportLeftoversOfEndedProcesses) {
    const std::string ended = std::to_string(endedProcessId());
    const std::string running = std::to_string(::getppid());
    const std::vector<std::string> planted{
        "2023-05-18 09-00-00.xlsx.tmp-" + ended + "-1",    // an earlier run's, interrupted
        "2023-05-18 09-00-00.xlsx.tmp-" + running + "-1",  // another instance, still saving
        "notes.xlsx.tmp-" + ended + "-1",                  // not a report's
        "cache.db.tmp-" + running + "-1",
    };
    for (const std::string& name : planted) std::ofstream(name) << "half a save";
    fs::create_directory("2023-05-18 09-00-01.xlsx.tmp-" + ended + "-1");

    exportReport();
    std::vector<std::string> kept{kFileName, "2023-05-18 09-00-00.xlsx.tmp-" + running + "-1",
                                  "2023-05-18 09-00-01.xlsx.tmp-" + ended + "-1",
                                  "cache.db.tmp-" + running + "-1", "notes.xlsx.tmp-" + ended + "-1"};
    std::sort(kept.begin(), kept.end());
    EXPECT_EQ(filesInWorkingDirectory(), kept);

    // A save that fails removes nothing.
    const std::string later = "2023-05-18 09-00-02.xlsx.tmp-" + ended + "-1";
    std::ofstream(later) << "half a save";
    fs::remove(kFileName);
    fs::create_directory(kFileName);
    exportReport();
    EXPECT_TRUE(fs::exists(later));
}

}  // namespace
}  // namespace skinprofit
