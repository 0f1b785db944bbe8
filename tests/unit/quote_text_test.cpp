/*
 * Checks that quoteText puts text in double quotes and writes what would not show as an escape.
 */
#include <gtest/gtest.h>

#include "platform/text/quote_text.h"

namespace skinprofit {
namespace {

TEST(QuoteText, EscapesWhatWouldNotShow) {
    struct Case {
        std::string text;
        const char* quoted;
    } cases[] = {
        {"config.txt", R"("config.txt")"},
        {"[C:\\tools\\report]", R"("[C:\\tools\\report]")"},
        {"say \"hi\"", R"("say \"hi\"")"},
        {"\a\b\f\n\r\t\v", R"("\a\b\f\n\r\t\v")"},
        {std::string("\x00\x1b\x7f", 3), R"("\x00\x1b\x7f")"},
        {"/home/用户/报表", "\"/home/用户/报表\""},
        {"bad\xff", R"("bad\xff")"},
        {"\xC2\x85|\xC2\xA0|\xE3\x80\x80|\xE2\x80\x8B", R"("\u0085|\u00a0|\u3000|\u200b")"},
        {"\xEF\xBB\xBF", R"("\ufeff")"},
        {"\xF3\xB0\x80\x80", R"("\U000f0000")"},
        {"\xF0\x9F\x98\x80", "\"\xF0\x9F\x98\x80\""},
    };
    for (const auto& c : cases) EXPECT_EQ(quoteText(c.text), c.quoted) << c.quoted;
}

}  // namespace
}  // namespace skinprofit
