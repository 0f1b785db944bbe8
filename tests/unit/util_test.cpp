#include <gtest/gtest.h>

#include <string>

#include "test_support.h"
#include "util.h"

namespace skinprofit {
namespace {

TEST(ExitWait, SkipsUnicodeBlanksAndStopsAtLineFeedOtherCharacterOrEnd) {
    struct Case {
        std::string input;
        ExitWaitStop stop;
        std::size_t bytesRead;
    } cases[] = {
        {"\n", ExitWaitStop::LineFeed, 1},
        {"\nmore", ExitWaitStop::LineFeed, 1},
        {"", ExitWaitStop::EndOfInput, 0},
        {"  \t\r\v\f", ExitWaitStop::EndOfInput, 6},
        {"abc\n", ExitWaitStop::OtherCharacter, 1},
        {" \t x\n", ExitWaitStop::OtherCharacter, 4},
        // U+0085, U+00A0, U+1680, U+2000, U+200A, U+2028, U+2029, U+202F, U+205F, U+3000, then LF.
        {"\xC2\x85\xC2\xA0\xE1\x9A\x80\xE2\x80\x80\xE2\x80\x8A\xE2\x80\xA8\xE2\x80\xA9\xE2\x80\xAF"
         "\xE2\x81\x9F\xE3\x80\x80\n",
         ExitWaitStop::LineFeed, 29},
        {"\xE2\x80\x8B\n", ExitWaitStop::OtherCharacter, 3},  // U+200B is no white space
        {"\xE5\x8D\xA1\n", ExitWaitStop::OtherCharacter, 3},  // 卡
        {"\xFF\n", ExitWaitStop::OtherCharacter, 1},          // malformed
        {"\xE3\x80\n", ExitWaitStop::OtherCharacter, 3},      // cut short by the line feed
        {"\xE3\x80", ExitWaitStop::OtherCharacter, 2},        // cut short by the end
    };
    for (const auto& c : cases) {
        testing::ByteFeed feed{c.input};
        EXPECT_EQ(readPastBlanks(std::ref(feed)), c.stop) << ::testing::PrintToString(c.input);
        EXPECT_EQ(feed.read, c.bytesRead) << ::testing::PrintToString(c.input);
    }
}

}  // namespace
}  // namespace skinprofit
