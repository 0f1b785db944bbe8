/*
 * Reads digit texts as times and formats those times. readDigitTime chooses by length: Unix forms
 * are cut to whole seconds and marked Local, while calendar forms go through calendar(), which
 * checks the fields and counts UTC seconds. formatDigitTime follows that mark, leaving Local times
 * to formatLocalDateTime and splitting Utc ones into a day count, which civilFromDays turns into a
 * date, and a time of day.
 */
#include "platform/text/digit_time.h"

#include <cstdio>
#include <ctime>

#include "platform/system/calendar.h"
#include "platform/system/local_time.h"
#include "platform/text/ascii.h"

namespace skinprofit {

namespace {

// The value of a run of at most 19 digits (fits in 64 bits unsigned).
std::uint64_t digitValue(std::string_view digits) {
    std::uint64_t value = 0;
    for (char c : digits) value = value * 10 + static_cast<std::uint64_t>(c - '0');
    return value;
}

struct Civil {
    std::int64_t year;
    int month, day;
};

// Counts from 0000-03-01 in 400-year eras of 146097 days. Years start in March, so the leap day
// comes last and one formula gives the months. Day 0 becomes 719468: era 4, doe 135080, yoe 369,
// doy 306 and mp 10, hence 1 January, and the year 1969 gains one to make 1970.
Civil civilFromDays(std::int64_t z) {
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const std::int64_t doe = z - era * 146097;
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const std::int64_t mp = (5 * doy + 2) / 153;
    const int d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    const int m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    return {yoe + era * 400 + (m <= 2), m, d};
}

std::optional<DigitTime> calendar(std::int64_t year, int month, int day, int hour, int minute, int second) {
    // The month is checked first, so daysInMonth() is asked only about months 1 to 12.
    if (month < 1 || month > 12 || day < 1 || day > daysInMonth(year, month)) return std::nullopt;
    if (hour > 23 || minute > 59 || second > 59) return std::nullopt;
    const std::int64_t seconds = daysFromCivil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second;
    return DigitTime{DigitTime::Zone::Utc, seconds};
}

int field(std::string_view text, std::size_t at, std::size_t length) {
    return static_cast<int>(digitValue(text.substr(at, length)));
}

}  // namespace

std::optional<DigitTime> readDigitTime(std::string_view text) {
    if (!ascii::isDigits(text)) return std::nullopt;
    switch (text.size()) {
        case 10:
        case 13:
        case 16:
        case 19: {
            std::uint64_t value = digitValue(text);
            // Keeps the first ten digits, cutting the fraction without rounding: 1684479845123
            // becomes 1684479845.
            for (std::size_t extra = text.size() - 10; extra > 0; --extra) value /= 10;
            return DigitTime{DigitTime::Zone::Local, static_cast<std::int64_t>(value)};
        }
        case 4: return calendar(field(text, 0, 4), 1, 1, 0, 0, 0);
        case 8: return calendar(field(text, 0, 4), field(text, 4, 2), field(text, 6, 2), 0, 0, 0);
        case 14:
            return calendar(field(text, 0, 4), field(text, 4, 2), field(text, 6, 2), field(text, 8, 2),
                            field(text, 10, 2), field(text, 12, 2));
        default: return std::nullopt;
    }
}

std::string formatDigitTime(const DigitTime& time) {
    if (time.zone == DigitTime::Zone::Local)
        return formatLocalDateTime(static_cast<std::time_t>(time.unixSeconds));
    // Division truncates towards zero, so negative times are shifted to round down: -1 gives day
    // -1 and inDay 86399, which is 1969-12-31 23:59:59.
    const std::int64_t days =
        time.unixSeconds >= 0 ? time.unixSeconds / 86400 : (time.unixSeconds - 86399) / 86400;
    const std::int64_t inDay = time.unixSeconds - days * 86400;
    const Civil date = civilFromDays(days);
    char text[64];
    std::snprintf(text, sizeof text, "%04lld-%02d-%02d %02lld:%02lld:%02lld",
                  static_cast<long long>(date.year), date.month, date.day,
                  static_cast<long long>(inDay / 3600), static_cast<long long>(inDay / 60 % 60),
                  static_cast<long long>(inDay % 60));
    return text;
}

}  // namespace skinprofit
