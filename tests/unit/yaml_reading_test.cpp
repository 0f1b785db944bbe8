/*
 * Checks readYamlMapping from both sides: the texts it must refuse, with the message and position
 * each one gives, and the texts it must go on reading. Table rows pass through it one at a time,
 * and the Result holds either an error text or a YAML::Node. For accepted rows firstValue then
 * picks one setting out of that node, so a row passes only if the value survived as well. The
 * messages are compared literally, so a change to the reader's wording or to how it counts columns
 * has to be made in these tables too.
 */
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "platform/text/ascii.h"
#include "platform/text/yaml_reading.h"

namespace skinprofit {
namespace {

// The scalar of the first top-level key that reads `key` in any letter case; "" when there is none.
std::string firstValue(const YAML::Node& mapping, std::string_view key) {
    // A null node has no entries, so the loop body is skipped and the result is "".
    for (const auto& entry : mapping) {
        // Returning at the first match matters when keys differ only in case: with "ExchangeRate"
        // and "EXCHANGERATE" both present, the later one is not looked at.
        if (ascii::equalsIgnoringCase(entry.first.Scalar(), key)) return entry.second.Scalar();
    }
    return "";
}

TEST(YamlReading, ParseFailuresCarryTheReadersDescription) {
    // The first two rows parse as YAML but have the wrong top level, so the reader words the error
    // itself. The last two fail inside yaml-cpp.
    struct Case {
        const char* text;
        const char* error;  // exact, or a prefix when it ends in "..."
    } cases[] = {
        {"just a line without a colon\n", "line 1, column 1: the top level is a text, not a mapping"},
        {"- a\n- b\n", "line 1, column 1: the top level is a list, not a mapping"},
        {"a: [1, 2\n", "yaml-cpp: error at line ..."},
        {"a: b: c\n", "yaml-cpp: error at line ..."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        Result<YAML::Node> load = readYamlMapping(c.text);
        std::string_view expected = c.error;
        // Dropping the three dots leaves the prefix "yaml-cpp: error at line ", so the line number
        // and the library's own wording after it are not pinned by the test.
        if (expected.ends_with("...")) {
            EXPECT_FALSE(load.ok());
            EXPECT_TRUE(load.error().starts_with(expected.substr(0, expected.size() - 3))) << load.error();
        } else {
            EXPECT_FALSE(load.ok());
            EXPECT_EQ(load.error(), expected);
        }
    }
}

// What YAML forbids but the reader would let through is refused like any other parse error;
// the forms a user writes on purpose still read.
TEST(YamlReading, RefusesWhatYamlForbidsBesideTheAcceptedForms) {
    using namespace std::string_literals;
    // The text is a std::string because one row holds a NUL byte, where a const char* would end
    // early. Positions count from 1: "exchangeRate: " fills 14 columns, so a quote right after it
    // is at column 15. An unclosed quote is reported where it opens, even if it swallows later
    // lines. Duplicates are found by the key's value, not its spelling: "interval" in quotes,
    // plain or after "?" is one key, and the error points at the later one.
    struct Refused {
        std::string text;
        const char* error;
    } refused[] = {
        {"exchangeRate: \"7.1\n", "line 1, column 15: the quoted scalar that starts here is not closed"},
        {"exchangeRate: '7.1\n", "line 1, column 15: the quoted scalar that starts here is not closed"},
        {"exchangeRate: 7.1\nhttpProxy: \"7890\n",
         "line 2, column 12: the quoted scalar that starts here is not closed"},
        {"interval: 3\nexchangeRate: \"7.1\ninterval: 4\n",
         "line 2, column 15: the quoted scalar that starts here is not closed"},
        {"exchangeRate: \"7.1\\\"\n", "line 1, column 15: the quoted scalar that starts here is not closed"},
        {"exchangeRate: 'it''s\n", "line 1, column 15: the quoted scalar that starts here is not closed"},
        {"exchangeRate: 7.1\x01\n", "line 1, column 18: control character U+0001 is not allowed"},
        {"exchangeRate: 7.1\0\n"s, "line 1, column 18: control character U+0000 is not allowed"},
        {"# note\x7f\nexchangeRate: 7.1\n", "line 1, column 7: control character U+007F is not allowed"},
        {"exchangeRate: \"7\x1b.1\"\n", "line 1, column 17: control character U+001B is not allowed"},
        {"exchangeRate: 7.\xc2\x80\n", "line 1, column 17: control character U+0080 is not allowed"},
        {"# 卡价\ninterval: 3\xef\xbf\xbf\n", "line 2, column 12: control character U+FFFF is not allowed"},
        {"exchangeRate: \xff"
         "7.1\n",
         "line 1, column 15: invalid UTF-8 byte 0xFF"},
        {"# \xbf\xa8\xbc\xdb\nexchangeRate: 7.1\n", "line 1, column 3: invalid UTF-8 byte 0xBF"},  // GBK
        {"exchangeRate: \xed\xa0\x80\n", "line 1, column 15: invalid UTF-8 byte 0xED"},
        {"exchangeRate: \xc0\xae\n", "line 1, column 15: invalid UTF-8 byte 0xC0"},
        {"exchangeRate: 7.1\ninterval: 3\nexchangeRate: 8\n",
         "line 3, column 1: duplicate key \"exchangeRate\""},
        {"\"interval\": 3\ninterval: 4\n", "line 2, column 1: duplicate key \"interval\""},
        {"interval: 3\n? interval\n: 4\n", "line 2, column 3: duplicate key \"interval\""},
        {"note:\n  x: 1\n  x: 2\nexchangeRate: 7.1\n", "line 3, column 3: duplicate key \"x\""},
        // A last line without ":" would be a key without a value: the setting quietly missing.
        {"exchangeRate: 7.1\ninterval: 3\nhttpProxy:7890\n",
         "line 3, column 1: no \":\" after the key \"httpProxy:7890\""},
        {"exchangeRate: 7.1\ninterval: 3\nhttpProxy：7890",
         "line 3, column 1: no \":\" after the key \"httpProxy：7890\""},
        {"exchangeRate: 7.1\nnote", "line 2, column 1: no \":\" after the key \"note\""},
        {"note:\n  x: 1\n  y\n", "line 3, column 3: no \":\" after the key \"y\""},
    };
    for (const auto& c : refused) {
        // Names the failing row in the output, since all rows share the same two checks.
        SCOPED_TRACE(c.text);
        Result<YAML::Node> load = readYamlMapping(c.text);
        EXPECT_FALSE(load.ok());
        EXPECT_EQ(load.error(), c.error);
    }
    // These rows sit close to the refused ones. An apostrophe inside a plain word, a quote in a
    // comment or in a block scalar opens nothing. Keys that differ in case are distinct, as are
    // the number 1 and the text "1", and the same key may appear in two separate nested mappings.
    // A key without ":" is accepted after "?" or inside braces, where that form is deliberate.
    struct Accepted {
        std::string text;
        const char* rate;
    } accepted[] = {
        {"exchangeRate: \"7.1\"\n", "7.1"},
        {"exchangeRate: '7.1'\n", "7.1"},
        {"exchangeRate: \"7.1\"", "7.1"},
        {"note: \"a \\\" b\"\nexchangeRate: 7.1\n", "7.1"},
        {"note: 'it''s'\nexchangeRate: 7.1\n", "7.1"},
        {"note: it's\nexchangeRate: 7.1\n", "7.1"},
        {"note: \"two\n  lines\"\nexchangeRate: 7.1\n", "7.1"},
        {"note: |\n  \"open\nexchangeRate: 7.1\n", "7.1"},
        {"exchangeRate: 7.1 # \"not closed, in a comment\n", "7.1"},
        {"exchangeRate:\t7.1\r\ninterval: 3\r\n", "7.1"},
        {"# 卡价 (yuan per dollar)\nexchangeRate: 7.1 # 卡价\nname: \"中文\"\n", "7.1"},
        {"ExchangeRate: 7.1\nEXCHANGERATE: 7.1\n", "7.1"},
        {"exchangeRate: 7.1\n1: a\n\"1\": b\n", "7.1"},
        {"a: {x: 1}\nb: {x: 2}\nexchangeRate: 7.1\n", "7.1"},
        {"note: \"\xc2\x85 \xc2\xa0 \xef\xbb\xbf\"\nexchangeRate: 7.1\n", "7.1"},
        {"exchangeRate: 7.1\nnote:\n", "7.1"},
        {"exchangeRate: 7.1\nnote:", "7.1"},
        {"exchangeRate: 7.1\n? note\n", "7.1"},
        {"exchangeRate: 7.1\nnote: {a, b}\n", "7.1"},
    };
    for (const auto& c : accepted) {
        SCOPED_TRACE(c.text);
        Result<YAML::Node> load = readYamlMapping(c.text);
        // ASSERT rather than EXPECT, because the next line dereferences the result and needs a
        // node to be there.
        ASSERT_TRUE(load.ok()) << load.error();
        EXPECT_EQ(firstValue(*load, "exchangerate"), c.rate);
    }
}

// Empty input is a success with a null node, not an error like a top-level list or text, so
// callers have to expect null besides a mapping.
TEST(YamlReading, ATextWithoutAValueIsNull) {
    for (const char* text : {"", "# only a comment\n", "---\n"}) {
        Result<YAML::Node> load = readYamlMapping(text);
        ASSERT_TRUE(load.ok()) << load.error();
        EXPECT_TRUE(load->IsNull()) << text;
    }
}

TEST(YamlReading, DeeplyNestedInputIsAParseErrorNotACrash) {
    // The "a: " makes the top level a mapping, so the refusal has to come from the 100000 open
    // brackets. A parser that recurses once per bracket could run out of stack here, which would
    // end the whole test program instead of failing one check.
    EXPECT_FALSE(readYamlMapping("a: " + std::string(100000, '[')).ok());
}

}  // namespace
}  // namespace skinprofit
