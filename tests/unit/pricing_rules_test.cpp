// The decisions of the pricing step: two decimals, the wear band, the request URLs and the price
// pick of a sell-order reply.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <random>
#include <string>

#include "asset_paintwear.h"
#include "crawl_price.h"
#include "platform/system/console.h"
#include "platform/system/logger.h"
#include "platform/text/json_reading.h"
#include "platform/text/number_format.h"
#include "test_support.h"
#include "util.h"

namespace skinprofit {
namespace {

// NaN compares unequal to everything, itself included, so results that should be NaN are checked
// with std::isnan; an EXPECT_EQ on them would fail even when the code is right.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// The rounding works on the binary value a double really holds, not on the decimal text in the
// source. 2.675 is stored as 2.67499999..., so it gives 2.67, while round(x * 100) / 100 would
// give 2.68, because the product 2.675 * 100 lands exactly on 267.5. Only values such as 0.125 and
// 0.375, which binary holds exactly, are true ties and go to the even digit.
TEST(TwoDecimals, RoundTheExactStoredValueWithTiesToEven) {
    struct Case {
        double x;
        const char* text;
        double decimal;
    } cases[] = {
        {12.345, "12.35", 12.35},  // stored just above the half
        {2.675, "2.67", 2.67},     // stored just below the half
        {0.125, "0.12", 0.12},     // exact tie: to the even digit
        {0.375, "0.38", 0.38},     // exact tie
        {1.005, "1.00", 1},       {0.005, "0.01", 0.01}, {128.5, "128.50", 128.5},
        {1, "1.00", 1},           {0.07, "0.07", 0.07},  {0, "0.00", 0},
        {-0.125, "-0.12", -0.12}, {0.001, "0.00", 0},    {1e20, "100000000000000000000.00", 1e20},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(fixedDecimal(c.x, 2), c.text) << c.x;
        // The comparison is exact, with no tolerance: Decimal must return the very double that the
        // literal 12.35 denotes, not a neighbour left over from scaling and dividing.
        EXPECT_EQ(Decimal(c.x), c.decimal) << c.x;
    }
    EXPECT_TRUE(std::isnan(Decimal(kNaN)));
    EXPECT_EQ(Decimal(kInf), kInf);
    EXPECT_EQ(Decimal(-kInf), -kInf);
    // Six digits is the form in which a wear is printed in the console lines below: the seventh
    // digit of 0.0745218 is 8, so 0.074521 goes up to 0.074522.
    EXPECT_EQ(fixedDecimal(0.0745218, 6), "0.074522");
    EXPECT_EQ(fixedDecimal(kNaN, 2), "nan");
    EXPECT_EQ(fixedDecimal(-kInf, 6), "-inf");
}

// glibc's printf rounds exactly; the two must agree on any value.
TEST(TwoDecimals, AgreeWithAnExactPrintf) {
    // The fixed seed gives the same values on each run of a build, so a failing price can be
    // reproduced.
    std::mt19937_64 random(7);
    std::uniform_real_distribution<double> prices(0, 20000);
    char expected[512];
    for (int i = 0; i < 20000; ++i) {
        // The first 10000 values step through 0.000 to 9.999 by thousandths, which puts a 5 in the
        // third decimal again and again (2675 / 1000.0 is 2.675), right where two-decimal rounding
        // is hardest. The other 10000 are random prices below 20000.
        const double x = i < 10000 ? i / 1000.0 : prices(random);
        for (int digits : {2, 6}) {
            std::snprintf(expected, sizeof expected, "%.*f", digits, x);
            // ASSERT ends the test at the first mismatch; a broken rounding could otherwise report
            // up to 40000 failures.
            ASSERT_EQ(fixedDecimal(x, digits), expected) << x;
        }
    }
}

// A band holds a wear when lower <= wear < upper, so 0.08 falls into the second band and 0.15, the
// top of the last, into none. The list is searched from the front and the first hit is returned,
// even if a later band fits more closely. Text that does not parse as a JSON array gives
// noWearBand, just as a wear outside the bands does.
TEST(WearBand, FirstBandThatHoldsTheWear) {
    const char* mw =
        R"([["0.07", "0.08"], ["0.08", "0.09"], ["0.09", "0.10"], ["0.10", "0.11"], ["0.11", "0.15"]])";
    struct Case {
        const char* title;
        // Raw JSON text in the form the page pattern captures it, not yet parsed.
        const char* list;
        double wear;
        // Position counted from 1, then the two bounds as numbers. Entries that cannot hold a wear
        // still take up a position: with six malformed ones in front, the good band is number 7.
        // An unreadable bound becomes 0, so ["a", "b"] turns into 0 to 0, which holds nothing, and
        // a wear of 0.2 moves on to band 2.
        WearBand band;
    } cases[] = {
        {"inside", mw, 0.0745218, {1, 0.07, 0.08}},
        {"on a lower bound", mw, 0.08, {2, 0.08, 0.09}},
        {"on the upper bound of the last", mw, 0.15, noWearBand},
        {"below every band", mw, 0.0699, noWearBand},
        {"numbers as bounds", "[[0.15, 0.18], [0.18, 0.21]]", 0.18, {2, 0.18, 0.21}},
        {"number written 0.10", "[[0.10, 0.20]]", 0.10, {1, 0.1, 0.2}},
        {"overlapping: the first wins", R"([["0.0", "0.5"], ["0.1", "0.2"]])", 0.15, {1, 0, 0.5}},
        {"quotes inside a text are removed", R"([["\"0.1\"", "\"0.2\""]])", 0.15, {1, 0.1, 0.2}},
        {"more than two members", R"([["0.1", "0.2", "x"]])", 0.15, {1, 0.1, 0.2}},
        {"unreadable bounds read 0", R"([["a", "b"], ["", "0.5"]])", 0.2, {2, 0, 0.5}},
        {"an array as a bound reads 0", R"([[["0.1"], "0.2"]])", 0.15, {1, 0, 0.2}},
        {"negative lower bound is found", R"([["-1", "0.5"]])", 0.2, {1, -1, 0.5}},
        {"a NaN bound holds nothing", R"([["nan", "1"], ["0", "1"]])", 0.5, {2, 0, 1}},
        {"a NaN wear is held by no band", mw, kNaN, noWearBand},
        // Malformed bands hold no wear; the search goes on and positions still count them.
        {"malformed bands are passed over",
         R"([[], null, 5, "x", {"a": 1}, ["0.1"], ["0.1", "0.2"]])",
         0.15,
         {7, 0.1, 0.2}},
        {"blanks around the value", " \r\n\t[[\"0.1\", \"0.2\"]]\n ", 0.15, {1, 0.1, 0.2}},
        {"not an array", R"({"a": [["0.1", "0.2"]]})", 0.15, noWearBand},
        {"a text", R"("0.1")", 0.15, noWearBand},
        {"empty list", "[]", 0.15, noWearBand},
        {"empty text", "", 0.15, noWearBand},
        {"a trailing comma is not JSON", R"([["0.1", "0.2"],])", 0.15, noWearBand},
        {"trailing text is not JSON", R"([["0.1", "0.2"]] x)", 0.15, noWearBand},
        {"single quotes are not JSON", "[['0.1', '0.2']]", 0.15, noWearBand},
    };
    for (const auto& c : cases) EXPECT_EQ(findWearBand(c.list, c.wear), c.band) << c.title;
}

// The captured list runs to a comma directly followed by a line feed. Commas inside the list do
// not end it, so "[1],x," gives "[1],x". A carriage return between comma and line feed prevents
// the match, and the capture does not cross a line end. If the first occurrence fails, the search
// goes on to a later one, as with "[2]". The blank after the colon is required.
TEST(WearBand, PatternStopsAtACommaBeforeALineFeedOnly) {
    struct Case {
        const char* page;
        const char* list;  // nullptr: no match
    } cases[] = {
        {"  paintwear_choices: [[\"0.07\", \"0.08\"]],\n  sort_by_choices: [],\n", "[[\"0.07\", \"0.08\"]]"},
        {"  paintwear_choices: [[\"0.07\", \"0.08\"]],\r\n  sort_by_choices: [],\r\n", nullptr},
        {"paintwear_choices: [[\"0.07\", \"0.08\"], [\"0.08\", \"0.09\"]],\n",
         "[[\"0.07\", \"0.08\"], [\"0.08\", \"0.09\"]]"},
        {"paintwear_choices: [1],x,\n", "[1],x"},
        {"paintwear_choices: [1]\n,\n", nullptr},
        {"paintwear_choices: [1],\r\npaintwear_choices: [2],\n", "[2]"},
        {"paintwear_choices:[1],\n", nullptr},
    };
    for (const auto& c : cases) {
        std::string list;
        const bool matched = RE2::PartialMatch(c.page, wearChoicesPattern(), &list);
        // This has to be an ASSERT: if the pattern matched where no match is expected, going on
        // would compare the string with a null pointer.
        ASSERT_EQ(matched, c.list != nullptr) << c.page;
        if (matched) {
            EXPECT_EQ(list, c.list);
        }
    }
}

// Finding a band and being able to price with it are separate decisions: findWearBand does return
// a band with lower bound -1, and this check is what turns such a band down. A lower bound of
// exactly 0 is accepted, but not the pair 0 and 0.
TEST(WearBand, OnlyABandFromZeroUpIsPriced) {
    EXPECT_FALSE(wearBandUsable(noWearBand));
    EXPECT_FALSE(wearBandUsable({1, -0.01, 0.5}));
    EXPECT_FALSE(wearBandUsable({1, 0, 0}));
    EXPECT_TRUE(wearBandUsable({1, 0, 0.07}));
    EXPECT_TRUE(wearBandUsable({3, 0.45, 1}));
}

// The bounds enter the URL through the same two-decimal rounding as prices, with ties to even:
// 0.125 becomes 0.12 and 0.375 becomes 0.38. The request can therefore cover a slightly different
// range than the band, as 0.0701 to 0.0799 is asked for as 0.07 to 0.08. Trailing zeros stay, so 1
// is sent as 1.00.
TEST(PriceURLs, GoodsPageAndSellOrderRequestWithTheBandAtTwoDecimals) {
    const std::string origin = "https://buff.example";
    const std::string api =
        origin +
        "/api/market/goods/sell_order?game=csgo&goods_id=33815&page_num=1&sort_by=default&mode=&"
        "allow_tradable_cooldown=1";
    struct Case {
        double wear;
        WearBand band;
        // What follows the fixed part of the request; empty for an item without wear, whose
        // request then covers all wears.
        std::string filter;
    } cases[] = {
        {0, {0, 0, 0}, ""},
        {0.0745218, {1, 0.07, 0.08}, "&min_paintwear=0.07&max_paintwear=0.08"},
        {0.5, {5, 0.45, 1}, "&min_paintwear=0.45&max_paintwear=1.00"},
        {0.2, {1, 0.125, 0.375}, "&min_paintwear=0.12&max_paintwear=0.38"},
        {2.7, {1, 2.675, 12.345}, "&min_paintwear=2.67&max_paintwear=12.35"},
        {0.071, {1, 0.0701, 0.0799}, "&min_paintwear=0.07&max_paintwear=0.08"},
    };
    for (const auto& c : cases) {
        const PriceURLs urls = priceURLs(origin, 33815, c.wear, c.band);
        EXPECT_EQ(urls.pageURL, origin + "/goods/33815");
        EXPECT_EQ(urls.apiURL, api + c.filter) << c.wear;
    }
}

// The position counts from 1 and is cut down to the length of the list: asking for the 5th of two
// orders takes the 2nd, at 1299. Position 0 takes nothing although the list has two entries.
TEST(PricePick, FirstOrderOrTheLastWhenFewer) {
    const char* two =
        R"({"code": "OK", "data": {"items": [{"price": "1288.5"}, {"price": 1299}]}, "msg": null})";
    struct Case {
        const char* title;
        std::int64_t n;
        const char* reply;
        // True as soon as an order was taken, whatever its price looks like. An order with the
        // price "abc" or with none is found at price 0, so a price of 0 alone does not tell that
        // the list was empty.
        bool found;
        std::size_t count;
        double price;
        // Independent of found: a reply can carry both the rate-limit note and orders, and then
        // the price is still taken.
        bool tooMany;
    } cases[] = {
        {"first", 1, two, true, 2, 1288.5, false},
        {"second, a number", 2, two, true, 2, 1299, false},
        {"past the end: the last", 5, two, true, 2, 1299, false},
        {"position 0", 0, two, false, 2, 0, false},
        {"empty list", 1, R"({"code": "OK", "data": {"items": [], "total_count": 0}})", false, 0, 0, false},
        {"null list", 1, R"({"code": "OK", "data": {"items": null}})", false, 0, 0, false},
        {"items not an array", 1, R"({"data": {"items": {"price": "3"}}})", false, 0, 0, false},
        {"error object", 1, R"({"code": "Login Required", "error": "请先登录"})", false, 0, 0, false},
        {"not JSON", 1, "<html>502 Bad Gateway</html>", false, 0, 0, false},
        {"empty reply", 1, "", false, 0, 0, false},
        {"rate limit", 1, R"({"code": "Too Many Requests", "error": "Too Many Requests"})", false, 0, 0,
         true},
        {"rate limit note beside orders", 1,
         R"({"data": {"items": [{"price": "7"}]}, "msg": "Too Many Requests"})", true, 1, 7, true},
        {"unreadable price counts as found", 1, R"({"data": {"items": [{"price": "abc"}]}})", true, 1, 0,
         false},
        {"missing price", 1, R"({"data": {"items": [{}]}})", true, 1, 0, false},
        {"true reads 1", 1, R"({"data": {"items": [{"price": true}]}})", true, 1, 1, false},
        {"brought to two decimals", 1, R"({"data": {"items": [{"price": "12.345"}]}})", true, 1, 12.35,
         false},
        {"a number too", 2, R"({"data": {"items": [{"price": 1}, {"price": 2.675}]}})", true, 2, 2.67, false},
    };
    for (const auto& c : cases) {
        const PricePick pick = pickItemPrice(c.n, c.reply);
        EXPECT_EQ(pick.found, c.found) << c.title;
        EXPECT_EQ(pick.itemsCount, c.count) << c.title;
        EXPECT_EQ(pick.price, c.price) << c.title;
        EXPECT_EQ(pick.tooManyRequests, c.tooMany) << c.title;
        // What the step says: the warning with a rate-limit note, the event when nothing was taken.
        Output said;
        if (c.tooMany) said.console = "请求过于频繁，触发buff频率限制，请加大时间间隔\n";
        if (!c.found) {
            said.events.push_back({LogEntry::Level::Error,
                                   {{"priceIndex", c.n},
                                    {"itemsCount", static_cast<std::int64_t>(c.count)},
                                    {"priceAjax", std::string(c.reply)}},
                                   "price items error"});
        }
        EXPECT_EQ(pick.output, said) << c.title;
    }
    // The text "NaN" is read as a number and passes through the rounding. It stands outside the
    // table because the price comparison there could not succeed for NaN.
    EXPECT_TRUE(std::isnan(pickItemPrice(1, R"({"data": {"items": [{"price": "NaN"}]}})").price));
}

// getItemPrice makes the same decision as pickItemPrice but really writes the output and returns
// the bare price, with 0 for nothing found.
TEST(PricePick, WarningLineAndErrorEventOfTheStep) {
    // Both captures must be in place before the calls. They gather the output of the two calls
    // together, so anything the successful second call wrote would show up in the checks at the
    // end.
    testing::ConsoleCapture console;
    testing::LogCapture log;
    const std::string reply = R"({"code":"Too Many Requests","data":{"items":[]}})";
    EXPECT_EQ(getItemPrice(1, reply), 0);
    EXPECT_EQ(getItemPrice(1, R"({"data":{"items":[{"price":"2.35"}]}})"), 2.35);

    EXPECT_EQ(console.text(), "请求过于频繁，触发buff频率限制，请加大时间间隔\n");
    const std::string text = log.text();
    // rfind with position 0 tests that the text starts with this prefix. The prefix stops at
    // "time": because the value after it changes from run to run; the message behind it is checked
    // separately. The reply is logged as a JSON string, hence its escaped quotes.
    EXPECT_EQ(text.rfind(R"({"level":"error","priceIndex":1,"itemsCount":0,"priceAjax":")"
                         R"({\"code\":\"Too Many Requests\",\"data\":{\"items\":[]}}","time":)",
                         0),
              0u)
        << text;
    EXPECT_NE(text.find(R"(,"message":"price items error"})"), std::string::npos) << text;
    // A found price logs nothing: one line only.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;
}

// ---- The pricing of one item, stage by stage ----

const ItemEntry kItem{.name = "AK-47 | 红线 (久经沙场)",
                      .goodsId = 33815,
                      .assetID = "27349866022",
                      .wear = 0.0745218,
                      .exterior = "久经沙场",
                      .remark = ""};
// kPage and kApi are built from this string during start-up. Objects of one source file are
// initialised in the order they are written, so this one has to stay above them.
const std::string kOrigin = "https://buff.example";
const std::string kPage = kOrigin + "/goods/33815";
const std::string kApi =
    kOrigin +
    "/api/market/goods/sell_order?game=csgo&goods_id=33815&page_num=1&sort_by=default&mode=&"
    "allow_tradable_cooldown=1";
// Holds the count 7 and the name of kItem, so it fits only calls that pass 7 with an item of that
// name; change them together.
const std::string kPrefix = "第7个饰品 名称:AK-47 | 红线 (久经沙场)";

// Copies kItem and replaces wear and remark only. The name is kept, so kPrefix remains valid for
// the result.
ItemEntry itemWith(double wear, std::string remark = "") {
    ItemEntry item = kItem;
    item.wear = wear;
    item.remark = std::move(remark);
    return item;
}

// Text members take only JSON texts: a name of 5 reads as empty. Number members take both forms:
// "871" gives 871, and "x" gives 0. Missing objects are no error either, so {} yields an entry
// with wear 0, which the later stages treat as an item without wear.
TEST(ItemPricing, EntryMembersInTheirReadings) {
    struct Case {
        const char* entry;
        ItemEntry read;
    } cases[] = {
        {R"({"name": "AK", "goods_id": 33815, "assetid": "1", "asset_info": {"paintwear": "0.0745218"},
             "tags": {"exterior": {"localized_name": "久经沙场"}}, "asset_extra": {"remark": "忽略"}})",
         {"AK", 33815, "1", 0.0745218, "久经沙场", "忽略"}},
        // Numbers where texts are expected read as empty; texts where numbers are, as numbers.
        {R"({"name": 5, "goods_id": "871", "assetid": 2, "asset_info": {"paintwear": 0.5},
             "tags": {"exterior": {"localized_name": null}}, "asset_extra": {"remark": 1}})",
         {"", 871, "", 0.5, "", ""}},
        {R"({"asset_info": {"paintwear": "x"}})", {"", 0, "", 0, "", ""}},
        {"{}", {"", 0, "", 0, "", ""}},
    };
    for (const auto& c : cases) {
        // Comparing member by member makes a failure show which reading went wrong.
        const ItemEntry read = readItemEntry(parseJson(c.entry));
        EXPECT_EQ(read.name, c.read.name) << c.entry;
        EXPECT_EQ(read.goodsId, c.read.goodsId) << c.entry;
        EXPECT_EQ(read.assetID, c.read.assetID) << c.entry;
        EXPECT_EQ(read.wear, c.read.wear) << c.entry;
        EXPECT_EQ(read.exterior, c.read.exterior) << c.entry;
        EXPECT_EQ(read.remark, c.read.remark) << c.entry;
    }
}

// An item is skipped when its remark contains the ignore word anywhere in one piece; a blank
// inside the word breaks it. Skipping wins over the wear, so a skipped item does not ask for a
// band even at 0.0745218. Otherwise any wear strictly above 0 asks for one, down to 4.9e-324, the
// smallest positive double.
TEST(ItemPricing, OpeningSkipsAnIgnoredItemAndAsksForTheBandOfAWear) {
    auto ignore = [](const ItemEntry& item) {
        return Output{kPrefix + " 仅自己可见的备注:" + item.remark + " 此饰品会忽略上架\n",
                      {{LogEntry::Level::Info,
                        {{"name", item.name},
                         {"assetID", item.assetID},
                         {"remark", item.remark},
                         {"exterior", item.exterior},
                         {"paintWear", item.wear}},
                        "ignore"}}};
    };
    // An item that goes on is only logged, with nothing on the console, and its record has no
    // remark.
    auto info = [](const ItemEntry& item) {
        return Output{"",
                      {{LogEntry::Level::Info,
                        {{"name", item.name},
                         {"assetID", item.assetID},
                         {"exterior", item.exterior},
                         {"paintWear", item.wear}},
                        "item info"}}};
    };
    struct Case {
        const char* title;
        ItemEntry item;
        bool skipped;
        bool wantsBand;
    } cases[] = {
        {"a wear", itemWith(0.0745218), false, true},
        {"the smallest wear", itemWith(4.9e-324), false, true},
        {"no wear", itemWith(0), false, false},
        {"a negative wear", itemWith(-0.5), false, false},
        {"the bare word", itemWith(0.0745218, "忽略"), true, false},
        {"the word inside a note", itemWith(0, "自用，先忽略它"), true, false},
        {"half of the word", itemWith(0.0745218, "忽 略"), false, true},
        {"another note", itemWith(0.0745218, "自用"), false, true},
    };
    for (const auto& c : cases) {
        const ItemOpening opening = openItem(c.item, 7);
        EXPECT_EQ(opening.skipped, c.skipped) << c.title;
        EXPECT_EQ(opening.wantsWearBand, c.wantsBand) << c.title;
        EXPECT_EQ(opening.output, c.skipped ? ignore(c.item) : info(c.item)) << c.title;
    }
    // A NaN wear is no wear above 0.
    EXPECT_FALSE(openItem(itemWith(kNaN), 7).wantsWearBand);
}

// The wear decides first: unless it is above 0, the found band is disregarded, so {2, 0.1, 0.2}
// with wear 0 still gives band 0 and no filter. With a wear above 0 the band must pass
// wearBandUsable, or the item is refused with a console line and no event.
TEST(ItemPricing, RequestOfTheBandOrRefusalWithoutAUsableOne) {
    const std::string refusal = kPrefix + " 磨损度无法匹配，自动设置为高价\n";
    struct Case {
        const char* title;
        double wear;
        WearBand found;  // what the goods page gave; not read for a wear of 0 or less
        bool refused;
        WearBand band;
        std::string filter;
    } cases[] = {
        {"inside a band",
         0.0745218,
         {1, 0.07, 0.08},
         false,
         {1, 0.07, 0.08},
         "&min_paintwear=0.07&max_paintwear=0.08"},
        {"last band up to 1",
         0.5,
         {5, 0.45, 1},
         false,
         {5, 0.45, 1},
         "&min_paintwear=0.45&max_paintwear=1.00"},
        {"a band from 0", 0.01, {1, 0, 0.07}, false, {1, 0, 0.07}, "&min_paintwear=0.00&max_paintwear=0.07"},
        {"no band holds it", 0.2, noWearBand, true, {}, ""},
        {"a band below 0", 0.2, {1, -0.01, 0.5}, true, {}, ""},
        {"a band of zeros", 0.2, {1, 0, 0}, true, {}, ""},
        {"no wear: band 0 without a filter", 0, {2, 0.1, 0.2}, false, {0, 0, 0}, ""},
        {"a negative wear counts as none", -1, noWearBand, false, {0, 0, 0}, ""},
        {"a NaN wear counts as none", kNaN, noWearBand, false, {0, 0, 0}, ""},
    };
    for (const auto& c : cases) {
        const ItemRequest request = chooseItemRequest(itemWith(c.wear), 7, c.found, kOrigin);
        EXPECT_EQ(request.refused, c.refused) << c.title;
        EXPECT_EQ(request.output, (Output{c.refused ? refusal : "", {}})) << c.title;
        // Band and URLs of a refused request are not compared; the band in those rows is just a
        // filler.
        if (c.refused) continue;
        EXPECT_EQ(request.band, c.band) << c.title;
        EXPECT_EQ(request.urls.pageURL, kPage) << c.title;
        EXPECT_EQ(request.urls.apiURL, kApi + c.filter) << c.title;
    }
}

// Only a price equal to 0 counts as no price. That includes -0.0, since it compares equal to 0,
// while -1 and NaN are recorded as prices. Without a price there is a console line but no event.
TEST(ItemPricing, ClosingWithAPriceOrWithout) {
    const ItemRequest banded = chooseItemRequest(kItem, 7, {1, 0.07, 0.08}, kOrigin);
    const ItemRequest unbanded = chooseItemRequest(itemWith(0), 7, noWearBand, kOrigin);
    // Builds the expected record from the request itself, so band index and URLs must pass from
    // chooseItemRequest to the log unchanged. StickersPrice is 0 in each record.
    auto priced = [](const ItemEntry& item, const ItemRequest& request, double price, const char* line) {
        return Output{line,
                      {{LogEntry::Level::Info,
                        {{"count", std::int64_t{7}},
                         {"assetID", item.assetID},
                         {"name", item.name},
                         {"paintWear", item.wear},
                         {"paintWearIndex", request.band.index},
                         {"pageURL", request.urls.pageURL},
                         {"apiURL", request.urls.apiURL},
                         {"goodsPrice", price},
                         {"StickersPrice", 0.0}},
                        "asset info"}}};
    };
    struct Case {
        const char* title;
        ItemEntry item;
        // A reference, so banded and unbanded must be declared before the table and outlive it.
        const ItemRequest& request;
        double price;
        bool priced;
        Output output;
    } cases[] = {
        {"a price", kItem, banded, 1288.5, true,
         priced(kItem, banded, 1288.5,
                "第7个饰品 名称:AK-47 | 红线 (久经沙场) 磨损:0.074522 磨损区间所处档位:1  "
                "饰品主体价格:1288.50元\n")},
        {"a price without wear", itemWith(0), unbanded, 0.07, true,
         priced(itemWith(0), unbanded, 0.07,
                "第7个饰品 名称:AK-47 | 红线 (久经沙场) 磨损:0.000000 磨损区间所处档位:0  "
                "饰品主体价格:0.07元\n")},
        {"a negative price is a price", kItem, banded, -1, true,
         priced(kItem, banded, -1,
                "第7个饰品 名称:AK-47 | 红线 (久经沙场) 磨损:0.074522 磨损区间所处档位:1  "
                "饰品主体价格:-1.00元\n")},
        {"no price",
         kItem,
         banded,
         0,
         false,
         {"第7个饰品 名称:AK-47 | 红线 (久经沙场) 磨损度为0.074522没有可供参考的价格\n", {}}},
        {"no price for a negative zero either",
         itemWith(0),
         unbanded,
         -0.0,
         false,
         {"第7个饰品 名称:AK-47 | 红线 (久经沙场) 磨损度为0.000000没有可供参考的价格\n", {}}},
    };
    for (const auto& c : cases) {
        const ItemClosing closing = closeItem(c.item, 7, c.request, c.price);
        EXPECT_EQ(closing.priced, c.priced) << c.title;
        EXPECT_EQ(closing.output, c.output) << c.title;
    }
    // NaN is not 0: the record takes it.
    const ItemClosing nan = closeItem(kItem, 7, banded, kNaN);
    // Only the flag and the console text are checked here: the expected record would hold a
    // goodsPrice of NaN, which is not equal to itself.
    EXPECT_TRUE(nan.priced);
    EXPECT_EQ(nan.output.console, kPrefix + " 磨损:0.074522 磨损区间所处档位:1  饰品主体价格:nan元\n");
}

// A price already on record is printed as it is: 0 comes out as 0.00 here, whereas closeItem would
// report that there is no price. Nothing is logged.
TEST(ItemPricing, CachedPriceLine) {
    EXPECT_EQ(cachedPriceOutput(kItem, 7, 128.5),
              (Output{kPrefix + " 磨损:0.074522,已有记录,价格是128.50元\n", {}}));
    // Written out in full because kPrefix has the count 7 built in and this call passes 12.
    EXPECT_EQ(cachedPriceOutput(itemWith(0), 12, 0),
              (Output{"第12个饰品 名称:AK-47 | 红线 (久经沙场) 磨损:0.000000,已有记录,价格是0.00元\n", {}}));
}

}  // namespace
}  // namespace skinprofit
