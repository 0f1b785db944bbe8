// Reading an all-digit text as a point in time, as BUFF's time members are read.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace skinprofit {

struct DigitTime {
    // Unix forms are shown in the local zone; calendar forms in UTC, so they show their own digits.
    enum class Zone { Local, Utc };
    Zone zone = Zone::Local;
    std::int64_t unixSeconds = 0;

    bool operator==(const DigitTime&) const = default;
};

// By the number of digits: 10, 13, 16, 19 are Unix seconds, milliseconds, microseconds,
// nanoseconds; 4 a year, 8 year-month-day, 14 year-month-day-hour-minute-second (UTC). Any other
// length, any byte that is not a digit (a leading "-" included) and an impossible calendar date or
// time give no time.
std::optional<DigitTime> readDigitTime(std::string_view text);

// "2023-05-19 15:04:05" in the zone of the reading.
std::string formatDigitTime(const DigitTime& time);

}  // namespace skinprofit
