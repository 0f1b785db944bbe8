/*
 * Checks a forgiving JSON reader, which hands out values by dotted path and gives a default
 * instead of an error, beside a strict check of whole texts. Tables fix what the readings return
 * for each kind of value, for written forms and for damaged documents. Random valid documents are
 * then read both by this reader and by nlohmann::json, and the two must agree. Last come deep
 * nesting, random bytes and altered replies, which must still give defined results. The tests
 * share no state beyond the two integer limits.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <iterator>
#include <limits>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "platform/text/json_reading.h"

namespace skinprofit {
namespace {

// Integer readings stop at these limits instead of wrapping around, so a number too large for 64
// bits reads as 9223372036854775807.
constexpr std::int64_t kMaxInt = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMinInt = std::numeric_limits<std::int64_t>::min();

// One document, every reading of each member.
TEST(JsonReading, FiveReadingsOfEachKindOfValue) {
    // A raw string literal, so the backslash escapes reach the JSON reader untouched instead of
    // being resolved by the compiler.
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
    // A path steps through object keys and array positions joined by dots: "arr.2.k" is key k of
    // the third element. A step that leads nowhere, such as "s.deeper" into a string, gives the
    // same defaults as a missing key.
    struct Case {
        const char* path;
        // Filled for JSON strings alone; numbers, booleans and containers give an empty string
        // here.
        const char* string;
        // Strings come decoded, while numbers and containers come as they stand in the document,
        // so 1E2 stays "1E2". Null gives an empty text.
        const char* text;
        // JSON numbers are cut toward zero: 12.75 gives 12 and -12.5 gives -12. Strings are held
        // to an optional minus and digits, so "12.9" and "+12" give 0, not 12.
        std::int64_t integer;
        // Looser than the integer reading for strings: "+12" gives 12 and "1.5e3" gives 1500,
        // though a leading blank still makes it 0.
        double number;
        // A JSON number is true when it is not zero, even 0.0000001, whose integer reading is 0. A
        // string goes by its spelling instead: "1", "T" and "tRuE" are true, while "-12" is false.
        bool boolean;
    } cases[] = {
        {"s", "abc", "abc", 0, 0, false},
        {"empty", "", "", 0, 0, false},
        {"num", "", "12.75", 12, 12.75, true},
        {"neg", "", "-12.5", -12, -12.5, true},
        {"int", "", "42", 42, 42, true},
        {"id", "", "76561198012345678", 76561198012345678, 76561198012345678.0, true},
        {"big", "", "123456789012345678901234567890", kMaxInt, 1.2345678901234568e29, true},
        {"uMax", "", "18446744073709551615", kMaxInt, 18446744073709551615.0, true},
        {"exp", "", "1E2", 100, 100, true},
        {"t", "", "true", 1, 1, true},
        {"f", "", "false", 0, 0, false},
        {"n", "", "", 0, 0, false},
        {"missing", "", "", 0, 0, false},
        {"s.deeper", "", "", 0, 0, false},
        {"arr", "", R"([1, "x", {"k": null}])", 0, 0, false},
        {"arr.1", "x", "x", 0, 0, false},
        {"arr.2.k", "", "", 0, 0, false},
        {"arr.3", "", "", 0, 0, false},
        {"arr.x", "", "", 0, 0, false},
        {"obj", "", R"({"b": 1, "a": [true]})", 0, 0, false},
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
        // Allows a few units in the last place, which the comparisons against the parsed tree
        // further down do not.
        EXPECT_DOUBLE_EQ(doc.number(c.path), c.number) << c.path;
        EXPECT_EQ(doc.boolean(c.path), c.boolean) << c.path;
        // Reading through get() gives the same as reading by path.
        EXPECT_EQ(doc.get(c.path).text(), c.text) << c.path;
    }
    // Stands outside the table because NaN compares unequal to itself.
    EXPECT_TRUE(std::isnan(doc.number("sNaN")));
    EXPECT_EQ(doc.number("sInf"), -std::numeric_limits<double>::infinity());
    EXPECT_FALSE(doc.get("missing").exists());
    // Null and a missing value give the same defaults in the readings above, so exists() is what
    // tells them apart.
    EXPECT_TRUE(doc.get("n").exists());
    EXPECT_TRUE(doc.get("n").isNull());
}

TEST(JsonReading, IteratesArraysAndObjects) {
    JsonValue doc = parseJson(R"({"data":{"items":[{"assetid":"1"},{"assetid":2},{}]},
        "purchases":{"9_1":{"asset":{"new_id":"a"}},"8_2":{"asset":{"new_id":"b"}}}})");
    std::vector<std::string> ids;
    // string() does not convert: the id written as the number 2 comes out empty, just like the one
    // missing from the last item.
    for (const JsonValue& item : doc.get("data.items").elements()) ids.push_back(item.string("assetid"));
    EXPECT_EQ(ids, (std::vector<std::string>{"1", "", ""}));

    std::vector<std::string> keys, newIds;
    // Members come sorted by key and not in written order, so "8_2" is read before "9_1" although
    // it stands second.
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
    // A default-constructed value can be iterated like a missing one.
    EXPECT_TRUE(JsonValue{}.members().empty());

    // Values outlive the document they came from.
    JsonValue kept = parseJson(R"([{"price":"12.5"}])").elements().at(0);
    // The parsed document and its list of elements were temporaries that ended with the statement
    // above, so the value must keep what it needs alive.
    EXPECT_EQ(kept.number("price"), 12.5);

    // A key given twice keeps its last value.
    EXPECT_EQ(parseJson(R"({"a":1,"a":2})").integer("a"), 2);
}

// The readings take the text as it stands: one fault does not hide the values around it.
TEST(JsonReading, FaultsHideOnlyThemselves) {
    // The well-formed base: the cases for trailing bytes and for cuts after a key or inside a
    // string are made from it by appending or by substr.
    const std::string page =
        R"({"code":"OK","data":{"total_count":3,"items":[)"
        R"({"assetid":"1","name":"A"},{"assetid":"2","name":"B"},{"assetid":"3","name":"C"}]}})";
    using namespace std::string_literals;
    // The s suffix keeps the full length. As a plain C string the text would end at its first NUL,
    // just before the first item.
    const std::string oddBlanks =
        "\x0b{\"code\"\x01:\x1f\"OK\"\x0c,\"data\":{\"items\":[\0{\"assetid\"\0:\"1\","s
        "\"name\"\x19:\"A\"}\x1f]}}"s;
    struct Case {
        const char* what;
        std::string text;
        std::vector<std::string> ids;    // data.items.*.assetid
        std::vector<std::string> names;  // data.items.*.name
        std::string code;
    } cases[] = {
        {"valid", page, {"1", "2", "3"}, {"A", "B", "C"}, "OK"},
        // Every byte up to the space is blank between tokens.
        {"odd blanks", oddBlanks, {"1"}, {"A"}, "OK"},
        {"lone high surrogate",
         R"({"code":"OK","data":{"items":[{"assetid":"1","name":"A\ud83d"},{"assetid":"2","name":"B"}]}})",
         {"1", "2"},
         {"A\xEF\xBF\xBD", "B"},
         "OK"},
        {"lone low surrogate and a pair",
         R"({"code":"OK","data":{"items":[{"assetid":"1","name":"\ude00x\ud83d\ude00"},{"assetid":"2","name":"B"}]}})",
         {"1", "2"},
         {"\xEF\xBF\xBDx\xF0\x9F\x98\x80", "B"},
         "OK"},
        {"broken escapes",
         R"({"code":"OK","data":{"items":[{"assetid":"1","name":"\x41\u12G4"},{"assetid":"2","name":"B\q"}]}})",
         {"1", "2"},
         {"\xEF\xBF\xBD"
          "41\xEF\xBF\xBDG4",
          "B\xEF\xBF\xBD"},
         "OK"},
        {"invalid UTF-8",
         "{\"code\":\"OK\",\"data\":{\"items\":[{\"assetid\":\"1\",\"name\":\"A\xff\xc3\"},"
         "{\"assetid\":\"2\",\"name\":\"\xe4\xb8\"},{\"assetid\":\"3\",\"name\":\"\xed\xa0\x80\xe4\xb8\xad\"}"
         "]}}",
         {"1", "2", "3"},
         {"A\xEF\xBF\xBD\xEF\xBF\xBD", "\xEF\xBF\xBD", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xE4\xB8\xAD"},
         "OK"},
        {"trailing bytes", page + "\0garbage]]}{"s, {"1", "2", "3"}, {"A", "B", "C"}, "OK"},
        {"cut inside the third item",
         page.substr(0, page.find("\"C\"") + 2),
         {"1", "2", "3"},
         {"A", "B", ""},
         "OK"},
        {"cut after a key",
         page.substr(0, page.find("\"name\":\"C\"") + 6),
         {"1", "2", "3"},
         {"A", "B", ""},
         "OK"},
        {"cut inside a number",
         R"({"code":"OK","data":{"items":[{"assetid":1},{"assetid":23)",
         {"1", ""},
         {"", ""},
         "OK"},
        {"forbidden tokens",
         R"({"code":"OK","data":{"items":[{"assetid":"1" "name":"A"},NaN,,{"assetid":"3","x":tru}]}})",
         {"1", "", "3"},
         {"A", "", ""},
         "OK"},
        {"raw control bytes in strings",
         "{\"code\":\"O\tK\",\"data\":{\"items\":[{\"assetid\":\"1\n\"}]}}",
         {"1\n"},
         {""},
         "O\tK"},
    };
    for (const auto& c : cases) {
        JsonValue doc = parseJson(c.text);
        std::vector<std::string> ids, names;
        for (const JsonValue& item : doc.get("data.items").elements()) {
            // Ids are read with text(), so those written as numbers count too. In the case cut
            // inside a number, 1 is closed by its brace and gives "1", while 23 runs into the end
            // of the text and gives "", since more digits might have followed.
            ids.push_back(item.text("assetid"));
            names.push_back(item.string("name"));
        }
        EXPECT_EQ(ids, c.ids) << c.what;
        EXPECT_EQ(names, c.names) << c.what;
        EXPECT_EQ(doc.string("code"), c.code) << c.what;
    }
    // A cut-off value is missing; one that stands complete before the cut is read.
    JsonValue cut = parseJson(R"({"a":1,"b":"xy)");
    // The comma after 1 shows that the number is complete, whereas "xy lacks its closing quote and
    // counts as missing.
    EXPECT_EQ(cut.integer("a"), 1);
    EXPECT_FALSE(cut.get("b").exists());
    // The cut object itself still exists, and its text is what there is of it.
    EXPECT_EQ(cut.text(), R"({"a":1,"b":"xy)");
    EXPECT_FALSE(parseJson(R"({"a":tru)").get("a").exists());
    EXPECT_EQ(parseJson("123").integer(), 123);  // at the top, the end of the text ends a number
    // Unlike a number at the top, a string needs its closing quote to count as complete.
    EXPECT_FALSE(parseJson("\"abc").exists());
    // A text whose first token cannot begin a value: nothing.
    for (const char* text : {"\xEF\xBB\xBF[1]", "NaN", "]", ",[1]", "", " \x01 "})
        EXPECT_FALSE(parseJson(text).exists()) << text;
    // Leading bytes up to the space are skipped as blanks, so the array is still found.
    EXPECT_EQ(parseJson("\x01\x02 [1]").integer("0"), 1);
}

// The text reading gives numbers as written and arrays and objects byte for byte.
TEST(JsonReading, TextIsTheWrittenForm) {
    // These forms would change on a trip through a double or a rebuilt tree: 0.10 would become
    // 0.1, 1E+02 would lose its exponent, and the double blanks inside the object would go. An
    // escape inside a container also stays as written, though a string read on its own is decoded.
    const char* cases[] = {
        "0.10",
        "1e2",
        "1E+02",
        "-0",
        "-0.0",
        "12345678901234567890123",
        "-12345678901234567890123",
        "0.1000000000000000055511151231257827",
        "[1, 2]",
        "[]",
        "[ ]",
        "{\"b\": 1,  \"a\" :[true , null]}",
        "{}",
        "{\"id\":\"x\\u0041\",\"n\":1.50}",
        "[\"\\ud83d\"]",
    };
    // The three places end the value in different ways: by the end of the text, by a blank and by
    // a closing bracket. That matters most for numbers, which have no closing mark of their own.
    for (const char* written : cases) {
        EXPECT_EQ(parseJson(written).text(), written);
        EXPECT_EQ(parseJson(std::string("{\"v\":\t") + written + " }").text("v"), written);
        EXPECT_EQ(parseJson(std::string("[") + written + "]").text("0"), written);
    }
    // The other readings of written forms are those of the value.
    JsonValue doc = parseJson(R"({"a":0.10,"b":1e2,"c":12345678901234567890123,"d":-0})");
    EXPECT_EQ(doc.number("a"), 0.1);
    EXPECT_EQ(doc.integer("b"), 100);
    EXPECT_EQ(doc.integer("c"), kMaxInt);
    EXPECT_EQ(doc.number("c"), 1.2345678901234568e22);
    EXPECT_EQ(doc.integer("d"), 0);
    // Negative zero equals zero, so it is false like a plain 0.
    EXPECT_FALSE(doc.boolean("d"));
}

// For valid documents every reading gives what a validating parser's tree gives (the text reading
// aside, which keeps the written form).
TEST(JsonReading, ValidDocumentsReadLikeTheParsedTree) {
    using Json = nlohmann::json;
    // A fixed seed, so a failing document comes up again on the next run.
    std::uint32_t state = 2024;
    // Gives a number from 0 to bound - 1, so bound must not be 0. Unsigned arithmetic wraps by
    // definition, and the lowest eight bits are shifted out because in such a generator they
    // repeat after short periods.
    auto next = [&](std::uint32_t bound) {
        state = state * 1664525u + 1013904223u;
        return (state >> 8) % bound;
    };
    const char* keys[] = {"a", "b", "A", "id", "x\\u0041", "\\u00e9", "\xe4\xb8\xad", "a.b", "0", "1", ""};
    // Besides ordinary text, these are strings that the integer, number and boolean readings treat
    // differently, such as "+3", "1.5e3", "TRUE" and one with more digits than 64 bits can hold.
    const char* strings[] = {"",
                             "x",
                             "12",
                             "-7",
                             "+3",
                             "1.5e3",
                             "TRUE",
                             "t",
                             "0",
                             "\\ud83d\\ude00\\n\\\\",
                             "\xe4\xb8\xad\\/",
                             "99999999999999999999"};
    // The long entries sit on both sides of the signed and unsigned 64-bit limits, where an
    // off-by-one in the saturation would show. 1e-400 is too small for a double and reads as 0. A
    // number too large for a double is left out, since the validity check would refuse the
    // document.
    const char* numbers[] = {"0",
                             "-0",
                             "7",
                             "-7",
                             "0.5",
                             "-12.75",
                             "1e2",
                             "1E-2",
                             "9223372036854775807",
                             "9223372036854775808",
                             "-9223372036854775808",
                             "-9223372036854775809",
                             "18446744073709551615",
                             "18446744073709551616",
                             "123456789012345678901234567890",
                             "1e-400",
                             "2.5e300"};
    // Builds a random document as text. It is held in a std::function because the lambda has to
    // call itself for nested values.
    std::function<std::string(int)> value = [&](int depth) -> std::string {
        // From depth 4 on, the pick is among 0 to 4, which leaves out arrays and objects, so the
        // recursion ends. Strings hold two of the numbers and come up twice as often as the other
        // scalars.
        std::uint32_t pick = depth > 3 ? next(5) : next(7);
        switch (pick) {
            case 0: return "null";
            case 1: return next(2) ? "true" : "false";
            case 2: return numbers[next(std::size(numbers))];
            case 3:
            case 4: return std::string("\"") + strings[next(std::size(strings))] + "\"";
            case 5: {
                std::string out = "[";
                // The count is drawn once, before the elements are built, and gives none to three
                // of them.
                for (std::uint32_t i = 0, n = next(4); i < n; ++i) out += (i ? ", " : "") + value(depth + 1);
                return out + "]";
            }
            default: {
                // Keys are drawn with repetition, so an object may hold the same key twice. Both
                // readers must then keep the last value and count the key once.
                std::string out = "{";
                for (std::uint32_t i = 0, n = next(5); i < n; ++i)
                    out += std::string(i ? "," : "") + "\"" + keys[next(std::size(keys))] +
                           "\" : " + value(depth + 1);
                return out + "}";
            }
        }
    };
    // An optional "-" and decimal digits, saturating; else 0.
    auto integerOfText = [](std::string text) -> std::int64_t {
        bool negative = !text.empty() && text[0] == '-';
        // The sign comes off so that the check below sees digits alone. A lone "-" becomes empty
        // and gives 0.
        if (negative) text.erase(0, 1);
        if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) return 0;
        errno = 0;
        // The sign is put back before converting, because the lowest value, -9223372036854775808,
        // has no positive counterpart in 64 bits.
        long long value = std::strtoll(((negative ? "-" : "") + text).c_str(), nullptr, 10);
        return value;  // strtoll saturates at the limits
    };
    // Walks both trees side by side, with the path so far in where for the failure message. It
    // returns void because the ASSERT macros leave the function with a plain return; they end this
    // call alone, not the calls above it.
    std::function<void(const Json&, const JsonValue&, const std::string&)> compare = [&](const Json& j,
                                                                                         const JsonValue& v,
                                                                                         const std::string&
                                                                                             where) {
        ASSERT_TRUE(v.exists()) << where;
        EXPECT_EQ(v.isNull(), j.is_null()) << where;
        EXPECT_EQ(v.isString(), j.is_string()) << where;
        EXPECT_EQ(v.isNumber(), j.is_number()) << where;
        EXPECT_EQ(v.string(), j.is_string() ? j.get<std::string>() : "") << where;
        if (j.is_string() || j.is_boolean() || j.is_null()) {
            EXPECT_EQ(v.text(), j.is_null() ? "" : j.is_string() ? j.get<std::string>() : j.dump()) << where;
        }
        std::int64_t integer = 0;
        double number = 0;
        // nlohmann::json counts unsigned numbers as integers too, and stores 7 as unsigned but -7
        // as signed, so the unsigned ones are set aside for the branch below.
        if (j.is_number_integer() && !j.is_number_unsigned()) integer = j.get<std::int64_t>();
        // Compared while still unsigned: 9223372036854775808 is one above the limit and must give
        // kMaxInt, where a direct conversion would turn it negative.
        if (j.is_number_unsigned())
            integer = j.get<std::uint64_t>() > static_cast<std::uint64_t>(kMaxInt) ? kMaxInt
                                                                                   : j.get<std::int64_t>();
        if (j.is_number_float()) {
            // The range is tested before the cast, because casting a double that does not fit is
            // undefined. The upper bound is 2^63, the first value too large, hence >=. The lower
            // bound -2^63 still fits, hence a strict <.
            double d = j.get<double>();
            integer = d >= 9223372036854775808.0   ? kMaxInt
                      : d < -9223372036854775808.0 ? kMinInt
                                                   : static_cast<std::int64_t>(d);
        }
        if (j.is_number()) number = j.get<double>();
        if (j.is_boolean()) integer = number = j.get<bool>() ? 1 : 0;
        if (j.is_string()) {
            // The expected number comes from the project's own decimal reader, so for strings this
            // checks that the two agree. The reader's own results are fixed in the table of
            // decimal texts.
            number = readDecimal(j.get<std::string>());
            integer = integerOfText(j.get<std::string>());
        }
        EXPECT_EQ(v.integer(), integer) << where;
        if (std::isnan(number)) {
            EXPECT_TRUE(std::isnan(v.number())) << where;
        } else {
            // An exact comparison: both sides must round a written number to the same double.
            EXPECT_EQ(v.number(), number) << where;
        }
        // Strings are left out because their boolean reading goes by spelling, which the parsed
        // tree has no counterpart for.
        if (!j.is_string()) {
            EXPECT_EQ(v.boolean(), j.is_boolean() ? j.get<bool>() : j.is_number() && j.get<double>() != 0)
                << where;
        }
        auto elements = v.elements();
        // Has to stop on a mismatch, since the loop below indexes both sides with one counter. For
        // anything but an array the list must be empty.
        ASSERT_EQ(elements.size(), j.is_array() ? j.size() : 0u) << where;
        for (std::size_t i = 0; i < elements.size(); ++i) {
            compare(j[i], elements[i], where + "." + std::to_string(i));
            // Reaches the same element by its position as a path, so iteration and lookup are held
            // to one result.
            compare(j[i], v.get(std::to_string(i)), where + "." + std::to_string(i));
        }
        auto members = v.members();
        ASSERT_EQ(members.size(), j.is_object() ? j.size() : 0u) << where;
        if (j.is_object()) {
            // Pairing by position works because nlohmann::json also keeps object members sorted by
            // key.
            std::size_t i = 0;
            for (auto it = j.begin(); it != j.end(); ++it, ++i) {
                EXPECT_EQ(members[i].first, it.key()) << where;
                compare(it.value(), members[i].second, where + "." + it.key());
                // A key with a dot would be split into two steps, and an empty key names no step,
                // so these are compared through members() alone.
                if (it.key().find('.') == std::string::npos && !it.key().empty())
                    compare(it.value(), v.get(it.key()), where + "." + it.key());
            }
        }
    };
    for (int round = 0; round < 400; ++round) {
        std::string text = value(0);
        // Confirms the generator's output before Json::parse, which throws on text it cannot
        // accept.
        ASSERT_TRUE(isValidJson(text)) << text;
        compare(Json::parse(text), parseJson(text), text);
        // Stops at the first document that fails, as its nested values may already have reported
        // many mismatches.
        if (::testing::Test::HasFailure()) break;
    }
}

// The strict counterpart of the readings: what they pass over, such as trailing bytes or a form
// feed between tokens, makes the whole text invalid here. Nesting of exactly kMaxJsonDepth is
// accepted and one level more is refused.
TEST(JsonReading, ValidityOfWholeTexts) {
    struct Case {
        // A std::string with an explicit length where needed, so that rows with NUL bytes keep
        // what follows the NUL.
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
        // Every byte counts: a NUL byte does not end the text.
        {std::string("[1]\0", 4), false},
        {std::string("[1]\0garbage", 11), false},
        {std::string("123\0", 4), false},
        {std::string("123\0\0\0", 6), false},
        {std::string("\0[1]", 4), false},
        {std::string("[\"0.00\",\"0.07\"]\0[\"x\"", 20), false},
        {std::string("\"a\0b\"", 5), false},
        {std::string(kMaxJsonDepth, '[') + std::string(kMaxJsonDepth, ']'), true},
        {std::string(kMaxJsonDepth + 1, '[') + std::string(kMaxJsonDepth + 1, ']'), false},
        // Brackets inside strings do not count toward the depth.
        {"[\"" + std::string(5000, '[') + "\\\"\"]", true},
    };
    // Only the first 40 characters go into the message, because the nesting rows and the one with
    // 5000 brackets are very long.
    for (const auto& c : cases) EXPECT_EQ(isValidJson(c.text), c.valid) << c.text.substr(0, 40);
}

TEST(JsonReading, HostileTextsGiveDefinedResults) {
    // Deep nesting, truncation and random bytes: no crash, a missing value.
    std::string deep(200000, '[');
    // Even with its brackets balanced, the text is refused for its depth and gives a missing
    // value, not a partly read one.
    EXPECT_FALSE(parseJson(deep + std::string(200000, ']')).exists());
    EXPECT_FALSE(parseJson(deep).exists());
    std::string deepObject;
    for (int i = 0; i < 100000; ++i) deepObject += "{\"a\":";
    EXPECT_FALSE(parseJson(deepObject).exists());
    // Looking further down from a missing value is allowed and gives an empty text.
    EXPECT_EQ(parseJson(deepObject).text("a.a.a"), "");

    std::string bytes;
    unsigned state = 12345;
    for (int i = 0; i < 20000; ++i) {
        // Wraps as unsigned arithmetic does. The fixed start value makes the same 20000 bytes each
        // time, and the byte is taken from bits 16 to 23.
        state = state * 1103515245 + 12345;
        bytes += static_cast<char>((state >> 16) & 0xFF);
    }
    // Starts reading at 21 different places in the same bytes, from 0 to 19940, so the reader
    // meets varied first bytes.
    for (std::size_t cut = 0; cut < bytes.size(); cut += 997) {
        JsonValue v = parseJson(std::string_view(bytes).substr(cut));
        EXPECT_EQ(v.text("data.items"), "");
    }
    // Every cut and every single-byte change of a reply reads without trouble, all the way down.
    const std::string reply =
        R"({"code":"OK","data":{"items":[{"assetid":"1","n":-1.5e3,"s":"a\"\u00e9\ud83d\ude00","t":[true,false,null]},)"
        R"({"assetid":2,"o":{"k":{"x":[[],{}]}}}],"total":12345678901234567890123}})";
    // Calls the readings on a value and on everything below it, and looks each member up again by
    // its key. The sum gives the results a use; the loops below ignore it, as getting through
    // without a crash is the point.
    std::function<std::size_t(const JsonValue&)> readAll = [&](const JsonValue& v) -> std::size_t {
        std::size_t n = v.text().size() + v.string().size() + static_cast<std::size_t>(v.integer() & 1) +
                        (v.boolean() ? 1u : 0u) + (std::isnan(v.number()) ? 1u : 0u);
        for (const JsonValue& e : v.elements()) n += readAll(e);
        for (const auto& [key, m] : v.members()) n += key.size() + readAll(m) + v.get(key).text().size();
        return n;
    };
    // The bound is inclusive, so the range runs from the empty text to the whole reply.
    for (std::size_t cut = 0; cut <= reply.size(); ++cut) readAll(parseJson(reply.substr(0, cut)));
    for (std::size_t at = 0; at < reply.size(); ++at) {
        // Mostly bytes with a meaning in JSON, which open, close or separate values in the wrong
        // place, along with NUL, two bytes that are not valid UTF-8 on their own, and a plain
        // letter.
        for (char c : {'\0', '"', '\\', '{', '}', '[', ']', ',', ':', '\x80', '\xff', 'x'}) {
            std::string changed = reply;
            changed[at] = c;
            readAll(parseJson(changed));
        }
    }
    // Text of a deep but allowed value is written without trouble.
    std::string allowed = std::string(kMaxJsonDepth, '[') + std::string(kMaxJsonDepth, ']');
    // The deepest nesting allowed must be readable as well as accepted, and come back byte for
    // byte.
    EXPECT_EQ(parseJson(allowed).text(), allowed);
}

// The whole text must be one decimal number with at most one sign. Anything left over makes it 0,
// so "1.5x" does not give 1.5, and blanks on either side are not skipped.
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
    // Overflow gives infinity and not the 0 of a malformed text, and "inf" and "nan" are taken as
    // numbers, so a caller can get a result that is not finite.
    EXPECT_EQ(readDecimal("1e400"), std::numeric_limits<double>::infinity());
    EXPECT_EQ(readDecimal("-1e400"), -std::numeric_limits<double>::infinity());
    EXPECT_EQ(readDecimal("inf"), std::numeric_limits<double>::infinity());
    EXPECT_TRUE(std::isnan(readDecimal("nan")));
}

}  // namespace
}  // namespace skinprofit
