// The system's character-set converter (iconv on Linux, the code pages on Windows) turns the same
// bytes into the same UTF-8 for every character set that replies are converted from.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/text/charset_convert.h"

namespace skinprofit {
namespace {

using namespace std::string_literals;

struct Conversion {
    const char* charset;
    std::string input;
    const char* utf8;
};

void expectConversions(const std::vector<Conversion>& cases) {
    for (const Conversion& c : cases) {
        Result<std::string> converted = convertToUtf8(c.charset, c.input);
        EXPECT_EQ(converted ? *converted : "<" + converted.error() + ">", c.utf8)
            << c.charset << " " << c.input;
    }
}

TEST(CharsetConvert, SimplifiedChineseAndKorean) {
    expectConversions({
        {"GB18030", "\xC4\xE3\xBA\xC3", "你好"},
        {"GB18030", "\x81\x30\x81\x30", "\xC2\x80"},    // four bytes: U+0080
        {"GB18030", "\xC4\xE3\xFF", "你\xEF\xBF\xBD"},  // a byte that begins nothing
        {"GB18030", "", ""},
        {"EUC-KR", "\xC7\xD1", "한"},
    });
}

TEST(CharsetConvert, OtherCharacterSets) {
    expectConversions({
        {"WINDOWS-1252", "\x80\xE9", "€é"},
        {"BIG5", "\xA4\xA4\xA4\xE5", "中文"},
        {"SHIFT_JIS", "\x93\xFA\x96\x7B", "日本"},
        {"EUC-JP", "\xC6\xFC\xCB\xDC", "日本"},
        {"ISO-8859-2", "\xB1", "ą"},
        {"ISO-8859-15", "\xA4", "€"},
        {"WINDOWS-1250", "\x8A", "Š"},
        {"WINDOWS-1251", "\xC0", "А"},
        {"KOI8-R", "\xF0\xD2", "Пр"},
        {"UTF-16LE", "A\0\x2D\x4E"s, "A中"},
        {"UTF-16BE", "\0A\x4E\x2D"s, "A中"},
        {"UTF-16LE", "\x3D\xD8\x00\xDE"s, "\xF0\x9F\x98\x80"},  // a surrogate pair
        {"UTF-16LE", "A\0B"s, "A\xEF\xBF\xBD"},                 // an odd byte at the end
    });
}

TEST(CharsetConvert, AnUnknownCharacterSetIsAnError) {
    Result<std::string> converted = convertToUtf8("X-NO-SUCH-SET", "abc");
    ASSERT_FALSE(converted.ok());
    EXPECT_EQ(converted.error(), "unknown character set X-NO-SUCH-SET");
}

}  // namespace
}  // namespace skinprofit
