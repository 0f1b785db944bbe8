// The text module: decoding with Unicode's rules for ill-formed input, validation, replacement,
// encoding, and the White_Space set.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/text/utf8.h"
#include "test_support.h"

namespace skinprofit {
namespace {

constexpr char32_t R = utf8::kReplacementCharacter;

TEST(Utf8, DecodesWellFormedSequencesAndMeasuresBrokenOnes) {
    struct Case {
        std::string bytes;
        utf8::Character expected;
    } cases[] = {
        {"", {R, 0, false}},
        // Well formed, at the edges of each length.
        {std::string(1, '\0'), {0x00, 1, true}},
        {"A", {0x41, 1, true}},
        {"\x7F", {0x7F, 1, true}},
        {"\xC2\x80", {0x80, 2, true}},
        {"\xC3\xA9x", {0xE9, 2, true}},  // what follows is not read
        {"\xDF\xBF", {0x7FF, 2, true}},
        {"\xE0\xA0\x80", {0x800, 3, true}},
        {"\xE5\x8D\xA1", {0x5361, 3, true}},  // 卡
        {"\xED\x9F\xBF", {0xD7FF, 3, true}},  // just below the surrogates
        {"\xEE\x80\x80", {0xE000, 3, true}},  // just above them
        {"\xEF\xBF\xBF", {0xFFFF, 3, true}},
        {"\xF0\x90\x80\x80", {0x10000, 4, true}},
        {"\xF0\x9F\x98\x80", {0x1F600, 4, true}},
        {"\xF4\x8F\xBF\xBF", {0x10FFFF, 4, true}},
        // Overlong forms: the lead byte alone is the broken part.
        {"\xC0\x80", {R, 1, false}},
        {"\xC1\xBF", {R, 1, false}},
        {"\xE0\x80\x80", {R, 1, false}},
        {"\xE0\x9F\xBF", {R, 1, false}},
        {"\xF0\x80\x80\x80", {R, 1, false}},
        {"\xF0\x8F\xBF\xBF", {R, 1, false}},
        // Surrogates.
        {"\xED\xA0\x80", {R, 1, false}},
        {"\xED\xBF\xBF", {R, 1, false}},
        // Above U+10FFFF, and lead bytes that never start a sequence.
        {"\xF4\x90\x80\x80", {R, 1, false}},
        {"\xF5\x80\x80\x80", {R, 1, false}},
        {"\xF8\x88\x80\x80\x80", {R, 1, false}},
        {"\xFF", {R, 1, false}},
        // Lone continuation bytes.
        {"\x80", {R, 1, false}},
        {"\xBF\xBF", {R, 1, false}},
        // Cut short: the maximal subpart up to where it breaks.
        {"\xC3", {R, 1, false}},
        {"\xE5\x8D", {R, 2, false}},
        {"\xE5\x8D"
         "A",
         {R, 2, false}},
        {"\xF0\x9F\x98", {R, 3, false}},
        {"\xF0\x9F\xF0\x9F\x98\x80", {R, 2, false}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.bytes));
        EXPECT_EQ(utf8::decode(c.bytes), c.expected);
        EXPECT_EQ(utf8::sequenceLength(c.bytes), c.expected.wellFormed ? c.expected.length : 0);
    }
}

TEST(Utf8, ReadsOneCharacterFromAByteSource) {
    struct Case {
        std::string input;
        std::optional<char32_t> expected;
        std::size_t bytesRead;
    } cases[] = {
        {"", std::nullopt, 0},
        {"ab", U'a', 1},
        {"\xE5\x8D\xA1x", 0x5361, 3},
        {"\xF4\x8F\xBF\xBF", 0x10FFFF, 4},
        {"\xFF"
         "a",
         R, 1},
        {"\xC0\x80", R, 1},
        {"\xE3\x80\n", R, 3},  // the line feed that broke it has been read
        {"\xE3\x80", R, 2},    // cut short by the end
        {"\xED\xA0\x80", R, 2},
    };
    for (const auto& c : cases) {
        testing::ByteFeed feed{c.input};
        EXPECT_EQ(utf8::readCharacter(std::ref(feed)), c.expected) << ::testing::PrintToString(c.input);
        EXPECT_EQ(feed.read, c.bytesRead) << ::testing::PrintToString(c.input);
    }
}

TEST(Utf8, ValidatesAndReplacesEachIllFormedByte) {
    struct Case {
        std::string text;
        std::string replaced;  // equal to `text` exactly when it is valid
    } cases[] = {
        {"", ""},
        {"plain ASCII", "plain ASCII"},
        {"卡价 \xF0\x9F\x98\x80", "卡价 \xF0\x9F\x98\x80"},
        {std::string("a\0b", 3), std::string("a\0b", 3)},
        {"a\xFF"
         "b",
         "a\xEF\xBF\xBD"
         "b"},
        {"\xC0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD"},                                  // overlong form
        {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},                  // surrogate
        {"\xF4\x90\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // above U+10FFFF
        {"x\xE5\x8D", "x\xEF\xBF\xBD\xEF\xBF\xBD"},                                // cut short at the end
        {"\xE5\x8D\xE5\x8D\xA1", "\xEF\xBF\xBD\xEF\xBF\xBD\xE5\x8D\xA1"},          // cut short by a whole one
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.text));
        EXPECT_EQ(utf8::isValid(c.text), c.replaced == c.text);
        EXPECT_EQ(utf8::replaceIllFormedBytes(c.text), c.replaced);
        EXPECT_TRUE(utf8::isValid(c.replaced));
    }
    // Whole characters too, where the caller says so.
    auto isA0 = [](char32_t c) { return c == 0xA0; };
    EXPECT_EQ(utf8::replaceIllFormedBytes("a\xC2\xA0"
                                          "b\xFF",
                                          isA0),
              "a\xEF\xBF\xBD"
              "b\xEF\xBF\xBD");
}

TEST(Utf8, PrefixCutsAtMostMaxBytesWithoutSplittingACharacter) {
    struct Case {
        std::string text;
        std::size_t max;
        std::string expected;
    } cases[] = {
        {"abc", 5, "abc"},
        {"abcdef", 3, "abc"},
        {"红线", 6, "红线"},
        {"红线", 5, "红"},  // 线 would be split
        {"红线", 4, "红"},
        {"红线", 3, "红"},
        {"a😀", 4, "a"},
        {"a😀b", 5, "a😀"},
        {"", 0, ""},
        {"红", 0, ""},
        // Bytes that are no character anyway are cut where the limit says.
        {"ab\xff\xfe\xfd", 3, "ab\xff"},
        {"ab\x80\x80\x80\x80", 4, "ab\x80\x80"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(utf8::prefix(c.text, c.max), c.expected) << c.text << " / " << c.max;
    }
}

TEST(Utf8, EncodesEveryLengthAndDecodesItBack) {
    struct Case {
        char32_t c;
        std::string bytes;
    } cases[] = {
        {0x00, std::string(1, '\0')},
        {0x41, "A"},
        {0x7F, "\x7F"},
        {0x80, "\xC2\x80"},
        {0x7FF, "\xDF\xBF"},
        {0x800, "\xE0\xA0\x80"},
        {0x5361, "\xE5\x8D\xA1"},
        {0xFFFD, "\xEF\xBF\xBD"},
        {0xFFFF, "\xEF\xBF\xBF"},
        {0x10000, "\xF0\x90\x80\x80"},
        {0x10FFFF, "\xF4\x8F\xBF\xBF"},
    };
    for (const auto& c : cases) {
        std::string out = "x";
        utf8::append(out, c.c);
        EXPECT_EQ(out, "x" + c.bytes) << static_cast<unsigned>(c.c);
        EXPECT_EQ(utf8::decode(c.bytes), (utf8::Character{c.c, c.bytes.size(), true}));
    }
    EXPECT_EQ(utf8::kReplacement, "\xEF\xBF\xBD");
}

TEST(Utf8, WhiteSpaceIsTheUnicodeSet) {
    const std::vector<char32_t> white = {0x09,   0x0A,   0x0B,   0x0C,   0x0D,   0x20,   0x85,
                                         0xA0,   0x1680, 0x2000, 0x2001, 0x2002, 0x2003, 0x2004,
                                         0x2005, 0x2006, 0x2007, 0x2008, 0x2009, 0x200A, 0x2028,
                                         0x2029, 0x202F, 0x205F, 0x3000};
    const std::vector<char32_t> notWhite = {
        0x00,   0x08,    0x0E,   0x1C,   0x1F,   0x21,   0x84,   0x86,   0x9F,   0xA1,   0x167F, 0x1681,
        0x180E,  // a space until Unicode 6.3, a format character since
        0x1FFF, 0x200B,  0x200C, 0x200D, 0x2027, 0x202A, 0x202E, 0x2030, 0x205E, 0x2060, 0x2FFF, 0x3001,
        0xFEFF,  // the byte-order mark
        0xFFFD, 0x10FFFF};
    for (char32_t c : white) EXPECT_TRUE(utf8::isWhiteSpace(c)) << std::hex << static_cast<unsigned>(c);
    for (char32_t c : notWhite) EXPECT_FALSE(utf8::isWhiteSpace(c)) << std::hex << static_cast<unsigned>(c);
}

TEST(Utf8, TrimsWhiteSpaceCharactersAtBothEndsOnly) {
    struct Case {
        std::string in, out;
    } cases[] = {
        {"", ""},
        {" \t\r\n\v\f", ""},
        {"\xC2\x85\xC2\xA0 a b "
         "\xE1\x9A\x80\xE2\x80\x80\xE2\x80\x8A\xE2\x80\xA8\xE2\x80\xA9\xE2\x80\xAF\xE2\x81\x9F"
         "\xE3\x80\x80",
         "a b"},
        {"\xE3\x80\x80\xE3\x80\x80", ""},  // nothing but white space, from the back too
        {"\xE2\x80\x8B"
         "a"
         "\xE2\x80\x8B",
         "\xE2\x80\x8B"
         "a"
         "\xE2\x80\x8B"},  // U+200B is no white space
        {"\xEF\xBB\xBF"
         "a",
         "\xEF\xBB\xBF"
         "a"},                     // nor the BOM
        {" \xFF ", "\xFF"},        // malformed bytes stay
        {"a\xA0", "a\xA0"},        // a lone continuation byte (the second byte of U+00A0)
        {"\xC2\xC2\xA0", "\xC2"},  // a broken byte before a whole white-space character
        {"\xE3\x80", "\xE3\x80"},  // a cut-off character
        {"\x80\x80\x80\x80\xC2\xA0", "\x80\x80\x80\x80"},
        {"键: 值 ", "键: 值"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(utf8::trimWhiteSpace(c.in), c.out) << ::testing::PrintToString(c.in);
    }
}

}  // namespace
}  // namespace skinprofit
