/*
 * Reads a cookie date in a single pass over its tokens. parseCookieDate cuts the text at
 * delimiters and offers each token to the fields still missing, in the order time, day, month,
 * year; the first token that fits a field fills it, and a token that fits none is skipped. Only
 * after the pass are two-digit years widened, ranges checked and the fields turned into Unix
 * seconds.
 */
#include "platform/net/cookie_date.h"

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/system/calendar.h"
#include "platform/text/ascii.h"

namespace skinprofit {

namespace {

// The colon (0x3A) is left out on purpose of these ranges, so "08:49:37" stays one token. Letters,
// digits and bytes from 0x7F up are token characters too.
bool isDateDelimiter(unsigned char c) {
    return c == 0x09 || (c >= 0x20 && c <= 0x2F) || (c >= 0x3B && c <= 0x40) || (c >= 0x5B && c <= 0x60) ||
           (c >= 0x7B && c <= 0x7E);
}

// Leading run of 1..maxDigits digits followed by nothing or a non-digit; returns the digit count.
std::size_t leadingDigits(std::string_view token, std::size_t minDigits, std::size_t maxDigits) {
    std::size_t n = 0;
    while (n < token.size() && token[n] >= '0' && token[n] <= '9') ++n;
    // A run longer than maxDigits gives 0, not a shortened number: with a maximum of 2, "1994" is
    // no day and stays free for the year.
    return (n >= minDigits && n <= maxDigits) ? n : 0;
}

// The value of a date field: at most four digits, so it cannot overflow.
int fieldValue(std::string_view digits) {
    int value = 0;
    for (char c : digits) value = value * 10 + (c - '0');
    return value;
}

struct ClockTime {
    int hour = 0;
    int minute = 0;
    int second = 0;
};

// "h:m:s", each of one or two digits; what follows the seconds, if not a digit, is ignored.
std::optional<ClockTime> parseTimeToken(std::string_view token) {
    int fields[3];
    std::size_t pos = 0;
    for (int i = 0; i < 3; ++i) {
        std::size_t n = leadingDigits(token.substr(pos), 1, 2);
        if (n == 0) return std::nullopt;
        fields[i] = fieldValue(token.substr(pos, n));
        pos += n;
        if (i < 2) {
            if (pos >= token.size() || token[pos] != ':') return std::nullopt;
            ++pos;
        }
    }
    return ClockTime{fields[0], fields[1], fields[2]};
}

}  // namespace

std::optional<std::time_t> parseCookieDate(std::string_view text) {
    static constexpr const char* kMonths[] = {"jan", "feb", "mar", "apr", "may", "jun",
                                              "jul", "aug", "sep", "oct", "nov", "dec"};
    bool haveDay = false, haveMonth = false, haveYear = false;
    std::optional<ClockTime> time;
    long long day = 0, year = 0;
    unsigned month = 0;

    std::size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && isDateDelimiter(static_cast<unsigned char>(text[i]))) ++i;
        std::size_t start = i;
        while (i < text.size() && !isDateDelimiter(static_cast<unsigned char>(text[i]))) ++i;
        std::string_view token = text.substr(start, i - start);
        if (token.empty()) continue;

        // Once a field is filled its test is skipped, so in "06-Nov-94" the 06 becomes the day and
        // the 94 falls through to the year.
        if (!time) {
            time = parseTimeToken(token);
            if (time) continue;
        }
        if (!haveDay) {
            if (std::size_t n = leadingDigits(token, 1, 2); n != 0) {
                haveDay = true;
                day = fieldValue(token.substr(0, n));
                continue;
            }
        }
        // Three letters decide, in either case, so "November" and "NOV" both give 11.
        if (!haveMonth && token.size() >= 3) {
            std::string prefix = ascii::lower(token.substr(0, 3));
            bool found = false;
            for (unsigned k = 0; k < 12; ++k) {
                if (prefix == kMonths[k]) {
                    month = k + 1;
                    found = true;
                }
            }
            if (found) {
                haveMonth = true;
                continue;
            }
        }
        if (!haveYear) {
            if (std::size_t n = leadingDigits(token, 2, 4); n != 0) {
                haveYear = true;
                year = fieldValue(token.substr(0, n));
                continue;
            }
        }
    }
    if (!time || !haveDay || !haveMonth || !haveYear) return std::nullopt;
    const auto [hour, minute, second] = *time;
    // 94 becomes 1994 and 24 becomes 2024. A three-digit year stays as it is and fails the 1601
    // check below.
    if (year >= 70 && year <= 99) year += 1900;
    if (year >= 0 && year <= 69) year += 2000;
    if (day < 1 || day > 31 || year < 1601 || hour > 23 || minute > 59 || second > 59) return std::nullopt;
    // Catches days that pass the plain limit of 31, such as 30 February.
    if (day > daysInMonth(year, static_cast<int>(month))) return std::nullopt;
    // For 6 November 1994, 08:49:37, that is 9075 days * 86400 + 31777 = 784111777.
    const std::int64_t seconds = daysFromCivil(year, static_cast<int>(month), static_cast<int>(day)) * 86400 +
                                 hour * 3600 + minute * 60 + second;
    return static_cast<std::time_t>(seconds);
}

}  // namespace skinprofit
