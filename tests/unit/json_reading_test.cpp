#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "platform/json_reading.h"

namespace skinprofit {
namespace {

constexpr std::int64_t kMaxInt = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMinInt = std::numeric_limits<std::int64_t>::min();

// One document, every reading of each member.
TEST(JsonReading, FiveReadingsOfEachKindOfValue) {
    JsonValue doc = parseJson(R"({
        "s": "abc", "empty": "", "num": 12.75, "neg": -12.5, "int": 42, "id": 76561198012345678,
        "big": 123456789012345678901234567890, "uMax": 18446744073709551615, "exp": 1E2,
        "t": true, "f": false, "n": null, "arr": [1, "x", {"k": null}], "obj": {"b": 1, "a": [true]},
        "sInt": "-12", "sPlus": "+12", "sFrac": "12.9", "sSpace": " 12", "sHuge": "99999999999999999999",
        "sNegHuge": "-99999999999999999999", "sMinus": "-", "sFloat": "1.5e3", "sNaN": "NaN", "sInf": "-Infinity",
        "sOne": "1", "sT": "T", "sTrue": "tRuE", "sYes": "yes", "sZero": "0", "zero": 0, "small": 0.0000001,
        "chinese": "中文", "esc": "a\"b\\c\u00e9\ud83d\ude00"
    })");
    ASSERT_TRUE(doc.exists());
    struct Case {
        const char* path;
        const char* string;
        const char* text;
        std::int64_t integer;
        double number;
        bool boolean;
    } cases[] = {
        {"s", "abc", "abc", 0, 0, false},
        {"empty", "", "", 0, 0, false},
        {"num", "", "12.75", 12, 12.75, true},
        {"neg", "", "-12.5", -12, -12.5, true},
        {"int", "", "42", 42, 42, true},
        {"id", "", "76561198012345678", 76561198012345678, 76561198012345678.0, true},
        {"big", "", "123456789012345677877719597056", kMaxInt, 1.2345678901234568e29, true},
        {"uMax", "", "18446744073709551615", kMaxInt, 18446744073709551615.0, true},
        {"exp", "", "100", 100, 100, true},
        {"t", "", "true", 1, 1, true},
        {"f", "", "false", 0, 0, false},
        {"n", "", "", 0, 0, false},
        {"missing", "", "", 0, 0, false},
        {"s.deeper", "", "", 0, 0, false},
        {"arr", "", R"([1,"x",{"k":null}])", 0, 0, false},
        {"arr.1", "x", "x", 0, 0, false},
        {"arr.2.k", "", "", 0, 0, false},
        {"arr.3", "", "", 0, 0, false},
        {"arr.x", "", "", 0, 0, false},
        {"obj", "", R"({"a":[true],"b":1})", 0, 0, false},
        {"obj.a.0", "", "true", 1, 1, true},
        {"sInt", "-12", "-12", -12, -12, false},
        {"sPlus", "+12", "+12", 0, 12, false},
        {"sFrac", "12.9", "12.9", 0, 12.9, false},
        {"sSpace", " 12", " 12", 0, 0, false},
        {"sHuge", "99999999999999999999", "99999999999999999999", kMaxInt, 1e20, false},
        {"sNegHuge", "-99999999999999999999", "-99999999999999999999", kMinInt, -1e20, false},
        {"sMinus", "-", "-", 0, 0, false},
        {"sFloat", "1.5e3", "1.5e3", 0, 1500, false},
        {"sOne", "1", "1", 1, 1, true},
        {"sT", "T", "T", 0, 0, true},
        {"sTrue", "tRuE", "tRuE", 0, 0, true},
        {"sYes", "yes", "yes", 0, 0, false},
        {"sZero", "0", "0", 0, 0, false},
        {"zero", "", "0", 0, 0, false},
        {"small", "", "0.0000001", 0, 1e-7, true},
        {"chinese", "中文", "中文", 0, 0, false},
        {"esc", "a\"b\\c\xc3\xa9\xf0\x9f\x98\x80", "a\"b\\c\xc3\xa9\xf0\x9f\x98\x80", 0, 0, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(doc.string(c.path), c.string) << c.path;
        EXPECT_EQ(doc.text(c.path), c.text) << c.path;
        EXPECT_EQ(doc.integer(c.path), c.integer) << c.path;
        EXPECT_DOUBLE_EQ(doc.number(c.path), c.number) << c.path;
        EXPECT_EQ(doc.boolean(c.path), c.boolean) << c.path;
        // Reading through get() gives the same as reading by path.
        EXPECT_EQ(doc.get(c.path).text(), c.text) << c.path;
    }
    EXPECT_TRUE(std::isnan(doc.number("sNaN")));
    EXPECT_EQ(doc.number("sInf"), -std::numeric_limits<double>::infinity());
    EXPECT_FALSE(doc.get("missing").exists());
    EXPECT_TRUE(doc.get("n").exists());
    EXPECT_TRUE(doc.get("n").isNull());
}

TEST(JsonReading, IteratesArraysAndObjects) {
    JsonValue doc = parseJson(R"({"data":{"items":[{"assetid":"1"},{"assetid":2},{}]},
        "purchases":{"9_1":{"asset":{"new_id":"a"}},"8_2":{"asset":{"new_id":"b"}}}})");
    std::vector<std::string> ids;
    for (const JsonValue& item : doc.get("data.items").elements()) ids.push_back(item.string("assetid"));
    EXPECT_EQ(ids, (std::vector<std::string>{"1", "", ""}));

    std::vector<std::string> keys, newIds;
    for (const auto& [key, purchase] : doc.get("purchases").members()) {
        keys.push_back(key);
        newIds.push_back(purchase.string("asset.new_id"));
    }
    EXPECT_EQ(keys, (std::vector<std::string>{"8_2", "9_1"}));
    EXPECT_EQ(newIds, (std::vector<std::string>{"b", "a"}));

    // Iterating something else gives nothing.
    EXPECT_TRUE(doc.get("purchases").elements().empty());
    EXPECT_TRUE(doc.get("data.items").members().empty());
    EXPECT_TRUE(doc.get("nothing").elements().empty());
    EXPECT_TRUE(JsonValue{}.members().empty());

    // Values outlive the document they came from.
    JsonValue kept = parseJson(R"([{"price":"12.5"}])").elements().at(0);
    EXPECT_EQ(kept.number("price"), 12.5);

    // A key given twice keeps its last value.
    EXPECT_EQ(parseJson(R"({"a":1,"a":2})").integer("a"), 2);
}

TEST(JsonReading, ValidityOfWholeTexts) {
    struct Case {
        std::string text;
        bool valid;
    } cases[] = {
        {R"([["0.00","0.07"],["0.07","0.15"]])", true},
        {" \t\r\n[1] \n", true},
        {"\"x\"", true},
        {"0", true},
        {"-0.5e-3", true},
        {"null", true},
        {"123456789012345678901234567890", true},
        {"", false},
        {"   ", false},
        {"[1,2,]", false},
        {"[1] [2]", false},
        {"[1],", false},
        {"012", false},
        {"NaN", false},
        {"[1 // c\n]", false},
        {"{'a':1}", false},
        {"\"\\ud800\"", false},
        {"\"\xff\"", false},
        {"\"a\x01\"", false},
        {"\xEF\xBB\xBF[1]", false},
        {"\f[1]", false},
        {"[\"unterminated", false},
        {"{\"a\":", false},
        {"1e400", false},  // beyond a double: refused by the parser
        {std::string("[1\0]", 4), false},
        {std::string(kMaxJsonDepth, '[') + std::string(kMaxJsonDepth, ']'), true},
        {std::string(kMaxJsonDepth + 1, '[') + std::string(kMaxJsonDepth + 1, ']'), false},
        // Brackets inside strings do not count toward the depth.
        {"[\"" + std::string(5000, '[') + "\\\"\"]", true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(isValidJson(c.text), c.valid) << c.text.substr(0, 40);
        EXPECT_EQ(parseJson(c.text).exists(), c.valid) << c.text.substr(0, 40);
    }
}

TEST(JsonReading, HostileTextsGiveDefinedResults) {
    // Deep nesting, truncation and random bytes: no crash, a missing value.
    std::string deep(200000, '[');
    EXPECT_FALSE(parseJson(deep + std::string(200000, ']')).exists());
    EXPECT_FALSE(parseJson(deep).exists());
    std::string deepObject;
    for (int i = 0; i < 100000; ++i) deepObject += "{\"a\":";
    EXPECT_FALSE(parseJson(deepObject).exists());
    EXPECT_EQ(parseJson(deepObject).text("a.a.a"), "");

    std::string bytes;
    unsigned state = 12345;
    for (int i = 0; i < 20000; ++i) {
        state = state * 1103515245 + 12345;
        bytes += static_cast<char>((state >> 16) & 0xFF);
    }
    for (std::size_t cut = 0; cut < bytes.size(); cut += 997) {
        JsonValue v = parseJson(std::string_view(bytes).substr(cut));
        EXPECT_EQ(v.text("data.items"), "");
    }
    // Text of a deep but allowed value is written without trouble.
    std::string allowed = std::string(kMaxJsonDepth, '[') + std::string(kMaxJsonDepth, ']');
    EXPECT_EQ(parseJson(allowed).text(), allowed);
}

TEST(JsonReading, DecimalTexts) {
    struct Case {
        const char* text;
        double value;
    } cases[] = {
        {"0.07", 0.07}, {"-1.5", -1.5}, {"+2", 2},   {".5", 0.5},   {"5.", 5},      {"1e3", 1000},
        {"1E-2", 0.01}, {"", 0},        {"abc", 0},  {"1.5x", 0},   {" 1", 0},      {"1 ", 0},
        {"+-1", 0},     {"--1", 0},     {"0x10", 0}, {"1e-400", 0}, {"\"0.5\"", 0},
    };
    for (const auto& c : cases) EXPECT_DOUBLE_EQ(readDecimal(c.text), c.value) << c.text;
    EXPECT_EQ(readDecimal("1e400"), std::numeric_limits<double>::infinity());
    EXPECT_EQ(readDecimal("-1e400"), -std::numeric_limits<double>::infinity());
    EXPECT_EQ(readDecimal("inf"), std::numeric_limits<double>::infinity());
    EXPECT_TRUE(std::isnan(readDecimal("nan")));
}

}  // namespace
}  // namespace skinprofit
