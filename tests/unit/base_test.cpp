// The base layer: the result type, ASCII case, UTF-16, the file reader and the owning descriptor.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/files/file_io.h"
#include "platform/result.h"
#include "platform/text/ascii.h"
#include "platform/text/utf16.h"
#include "test_support.h"

namespace skinprofit {
namespace {

// Gives the tests both outcomes from one function: 8 returns 4, 7 returns an error. Each return
// relies on Result converting implicitly from a value or from an Error.
Result<int> half(int n) {
    if (n % 2 != 0) return Error{"odd: " + std::to_string(n)};
    return n / 2;
}

TEST(Result, CarriesAValueOrAnError) {
    Result<int> good = half(8);
    ASSERT_TRUE(good.ok());
    EXPECT_EQ(*good, 4);
    Result<int> bad = half(7);
    // Tests the Result itself where the good case asked ok(), so both ways of asking are covered.
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error(), "odd: 7");
    EXPECT_EQ(half(7).valueOr(-1), -1);
    EXPECT_EQ(half(6).valueOr(-1), 3);

    // A default Status means success; it has no value to carry, just the presence or absence of an
    // error.
    Status fine;
    EXPECT_TRUE(fine.ok());
    Status failed = Error{"no"};
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error(), "no");
}

TEST(Ascii, FoldsOnlyAsciiLetters) {
    EXPECT_EQ(ascii::lower("X-Requested-With 中É"), "x-requested-with 中É");
    EXPECT_EQ(ascii::upper("http_proxy é"), "HTTP_PROXY é");
    EXPECT_TRUE(ascii::equalsIgnoringCase("Set-Cookie", "set-COOKIE"));
    EXPECT_FALSE(ascii::equalsIgnoringCase("Set-Cookie", "Set-Cookie2"));
    // The second bytes, 89 and A9, differ by 0x20 just as ASCII cases do, so a fold applied to
    // every byte would wrongly call these equal.
    EXPECT_FALSE(ascii::equalsIgnoringCase("\xC3\x89", "\xC3\xA9"));  // É and é are not ASCII
    EXPECT_EQ(ascii::findIgnoringCase("text/html; CharSet=gbk", "charset"), 11u);
    // The third argument is where the search starts, but the result still counts from the
    // beginning of the text: 8, not 7.
    EXPECT_EQ(ascii::findIgnoringCase("charset charset", "CHARSET", 1), 8u);
    EXPECT_EQ(ascii::findIgnoringCase("char", "charset"), std::string_view::npos);
    EXPECT_EQ(ascii::trimBlanks(" \t a b \t"), "a b");
    // The newline stops the trimming at once, so the spaces behind it stay too.
    EXPECT_EQ(ascii::trimBlanks("\n a \n"), "\n a \n");  // only blanks count
    EXPECT_EQ(ascii::trimBlanks(" \t "), "");
    // The second argument is a set of characters, stripped from both ends in whatever order they
    // occur.
    EXPECT_EQ(ascii::trim("\"'gbk' \"", "\"' "), "gbk");
    EXPECT_EQ(ascii::trim("xx", "x"), "");
    EXPECT_EQ(ascii::trim("", "x"), "");
    EXPECT_EQ(ascii::lowerTrimmed(" \tGZip \t"), "gzip");
    EXPECT_EQ(ascii::lowerTrimmed("\r\nGZip\r\n"), "\r\ngzip\r\n");
    EXPECT_TRUE(ascii::isBlank(' ') && ascii::isBlank('\t'));
    EXPECT_FALSE(ascii::isBlank('\n') || ascii::isBlank('\xA0'));
    EXPECT_TRUE(ascii::isDigits("0") && ascii::isDigits("1684479845123"));
    // The last text is a full-width digit one in UTF-8, which must not pass for an ASCII digit.
    EXPECT_FALSE(ascii::isDigits("") || ascii::isDigits("-1") || ascii::isDigits("1 ") ||
                 ascii::isDigits("\xEF\xBC\x91"));
}

TEST(Ascii, SplitKeepsEveryPartEmptyOnesIncluded) {
    using Parts = std::vector<std::string_view>;
    EXPECT_EQ(ascii::split("a;b", ';'), (Parts{"a", "b"}));
    // Three separators make four parts; by the same rule an empty text makes one empty part.
    EXPECT_EQ(ascii::split(";a;;", ';'), (Parts{"", "a", "", ""}));
    EXPECT_EQ(ascii::split("", ';'), (Parts{""}));
    EXPECT_EQ(ascii::split("a\tb", ';'), (Parts{"a\tb"}));
}

TEST(Utf16, ConvertsBothWaysAndReplacesWhatIsNotText) {
    // The emoji lies beyond U+FFFF: four bytes in UTF-8 and a surrogate pair in UTF-16, so the
    // round trip covers pairing as well.
    const std::string text = "资产ID \xF0\x9F\x98\x80";
    std::u16string wide = utf16FromUtf8(text);
    EXPECT_EQ(wide, u"资产ID \U0001F600");
    EXPECT_EQ(utf8FromUtf16(wide), text);
    // The literals are split because a hex escape takes every hex digit that follows, and "b" is
    // one.
    EXPECT_EQ(utf8FromUtf16(u"a\xD800"
                            u"b"),
              "a\xEF\xBF\xBD"
              "b");  // unpaired surrogate
    EXPECT_EQ(utf8FromUtf16(u"\xDC00"), "\xEF\xBF\xBD");
    // FF occurs nowhere in UTF-8, and C3 opens a two-byte sequence that the end of the text cuts
    // off.
    EXPECT_EQ(utf16FromUtf8("a\xFF\xC3"), u"a\uFFFD\uFFFD");          // one replacement per bad byte
    EXPECT_EQ(utf16FromUtf8("\xED\xA0\x80"), u"\uFFFD\uFFFD\uFFFD");  // an encoded surrogate
}

TEST(Utf16, BytesInEitherOrder) {
    using namespace std::string_literals;
    // The bytes are std::string with the s suffix because they hold nulls, at which a plain C
    // string would end.
    struct Case {
        std::string bytes;
        bool bigEndian;
        std::string utf8;
    } cases[] = {
        {"a\0\x61\x53"s, false, "a卡"},
        {"\0a\x53\x61"s, true, "a卡"},
        {"\x3D\xD8\x00\xDE"s, false, "\xF0\x9F\x98\x80"},  // a surrogate pair
        {"\xD8\x3D\xDE\x00"s, true, "\xF0\x9F\x98\x80"},
        {"\x00\xD8\x61\x00"s, false,
         "\xEF\xBF\xBD"
         "a"},                                      // an unpaired surrogate
        {"\x61\x00\x62"s, false, "a\xEF\xBF\xBD"},  // an odd last byte
        {"\x61"s, true, "\xEF\xBF\xBD"},
        {"", false, ""},
    };
    for (const auto& c : cases) EXPECT_EQ(utf8FromUtf16Bytes(c.bytes, c.bigEndian), c.utf8) << c.bytes;
}

TEST(FileRead, ReadsWholeFilesAndNamesTheFailedStep) {
    testing::TempDir dir;
    // The null byte in the middle shows that the length comes from the file and not from a
    // terminator; the size takes it well past a small buffer.
    std::string big(300000, 'x');
    big[123456] = '\0';
    dir.write("big.bin", big);
    Result<std::string> read = readTextFile(dir.path() / "big.bin");
    ASSERT_TRUE(read.ok()) << read.error();
    EXPECT_EQ(*read, big);

    Result<std::string> missing = readTextFile(dir.path() / "none");
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error(), "open " + (dir.path() / "none").string() + ": No such file or directory");
    // On Linux a directory opens for reading and fails at the first read, so the message must name
    // "read" and not "open".
    Result<FileBytes> directory = readWholeFile(dir.path());
    ASSERT_FALSE(directory.ok());
    EXPECT_EQ(directory.error(), "read " + dir.path().string() + ": Is a directory");
}

TEST(UniqueFd, ClosesWhatItOwnsOnce) {
    testing::TempDir dir;
    dir.write("f", "x");
    int number;
    {
        Result<UniqueFd> fd = openForReading(dir.path() / "f");
        ASSERT_TRUE(fd.ok());
        number = fd->get();
        UniqueFd moved = std::move(*fd);
        // The moved-from owner must be empty, or both destructors would close the same number.
        EXPECT_FALSE(*fd);
        EXPECT_EQ(moved.get(), number);
    }
    // Has to come before the next open, which may be given the same number again.
    EXPECT_FALSE(testing::descriptorIsOpen(number));  // closed when its owner went
    Result<UniqueFd> kept = openForReading(dir.path() / "f");
    ASSERT_TRUE(kept.ok());
    int released = kept->release();
    // Overwriting destroys the old owner; had release() left it the descriptor, this would close
    // it.
    kept = Result<UniqueFd>(UniqueFd());
    EXPECT_TRUE(testing::descriptorIsOpen(released));  // released: still open
    // Takes the released descriptor over so that the test does not leak it.
    UniqueFd closer(released);
}

}  // namespace
}  // namespace skinprofit
