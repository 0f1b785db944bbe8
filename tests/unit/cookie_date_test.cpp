// The cookie date reading of Set-Cookie's Expires attribute.
#include <gtest/gtest.h>

#include <ctime>
#include <optional>

#include "platform/net/cookie_date.h"

namespace skinprofit {
namespace {

TEST(CookieDate, ReadsCookieDates) {
    struct Case {
        const char* text;
        std::optional<std::time_t> when;
    } cases[] = {
        {"Thu, 01 Jan 1970 00:00:00 GMT", 0},
        {"Sun, 06 Nov 1994 08:49:37 GMT", 784111777},
        {"Sunday, 06-Nov-94 08:49:37 GMT", 784111777},
        {"Sun Nov  6 08:49:37 1994", 784111777},
        {"Fri, 31 Dec 9999 23:59:59 GMT", 253402300799},
        {"Tue, 29 Feb 2000 12:00:00 GMT", 951825600},
        {"Wed, 01 Jan 2025 00:00:00 GMT", 1735689600},
        {"01 jan 25 00:00:00", 1735689600},
        {"Mon, 29 Feb 2100 12:00:00 GMT", std::nullopt},  // not a leap year
        {"Sun, 06 Nov 1994 24:00:00 GMT", std::nullopt},
        {"Sun, 06 Nov 1600 08:49:37 GMT", std::nullopt},
        {"Sun, 32 Nov 1994 08:49:37 GMT", std::nullopt},
        {"Sun, 06 Nov 1994", std::nullopt},
        {"06 Foo 1994 08:49:37", std::nullopt},
        {"", std::nullopt},
        {"\xff\xfe\x01", std::nullopt},
        // Two-digit years: 70..99 are the 1900s, 0..69 the 2000s.
        {"01 Jan 70 00:00:00", 0},
        {"01 Jan 69 00:00:00", 3124224000},
        // Tokens come in any order between any delimiters; the year is the first token of two to four
        // digits that is not the day.
        {"1994 Nov 06 08:49:37", 784111777},
        {"06;Nov;1994;08:49:37", 784111777},
        {"\t06\tNovember\t1994\t08:49:37", 784111777},
        {"06 Nov 1994 8:9:7", 784109347},
        {"29 Feb 2000 23:59:59", 951868799},
        // What follows the seconds (or the digits of a day or year) is ignored unless a digit.
        {"06 Nov 1994 08:49:37Z", 784111777},
        {"06th Nov 1994AD 08:49:37", 784111777},
        // Only the first time token is a time; a later one may still give the year by its digits.
        {"06 Nov 08:49:37 10:00:00", 1289033377},
        // Fields too long or out of range.
        {"06 Nov 19940 08:49:37", std::nullopt},
        {"06 Nov 1994 008:49:37", std::nullopt},
        {"00 Nov 1994 08:49:37", std::nullopt},
        {"06 Nov 1994 08:60:37", std::nullopt},
        {"06 Nov 1994 08:49:60", std::nullopt},
        {"06 No 1994 08:49:37", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(parseCookieDate(c.text), c.when) << c.text;
}

}  // namespace
}  // namespace skinprofit
