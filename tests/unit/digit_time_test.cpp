// The date reading of BUFF's all-digit time members.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

#include "buff.h"
#include "platform/system/calendar.h"
#include "platform/text/digit_time.h"
#include "test_support.h"

namespace skinprofit {
namespace {

using testing::ScopedTimeZone;

TEST(DigitTime, FormsByLengthAndTheZoneTheyAreShownIn) {
    ScopedTimeZone zone("CST-8");
    struct Case {
        const char* text;
        const char* cst;  // shown on a machine at UTC+8; nullptr: no time
        const char* utc;  // the same reading on a machine at UTC
    } cases[] = {
        // Unix forms: the local time of the instant; digits past the second are dropped.
        {"1684479845", "2023-05-19 15:04:05", "2023-05-19 07:04:05"},
        {"1684479845999", "2023-05-19 15:04:05", "2023-05-19 07:04:05"},
        {"1684479845999999", "2023-05-19 15:04:05", "2023-05-19 07:04:05"},
        {"1684479845999999999", "2023-05-19 15:04:05", "2023-05-19 07:04:05"},
        {"0000000000", "1970-01-01 08:00:00", "1970-01-01 00:00:00"},
        {"9999999999", "2286-11-21 01:46:39", "2286-11-20 17:46:39"},
        {"9999999999999999999", "2286-11-21 01:46:39", "2286-11-20 17:46:39"},
        // Calendar forms: their own digits, whatever the machine's zone.
        {"2023", "2023-01-01 00:00:00", "2023-01-01 00:00:00"},
        {"0000", "0000-01-01 00:00:00", "0000-01-01 00:00:00"},
        {"20230519", "2023-05-19 00:00:00", "2023-05-19 00:00:00"},
        {"20230519150405", "2023-05-19 15:04:05", "2023-05-19 15:04:05"},
        {"20240229", "2024-02-29 00:00:00", "2024-02-29 00:00:00"},
        {"20000229", "2000-02-29 00:00:00", "2000-02-29 00:00:00"},
        {"20231231235959", "2023-12-31 23:59:59", "2023-12-31 23:59:59"},
        // Impossible calendar dates and times.
        {"20230229", nullptr, nullptr},
        {"19000229", nullptr, nullptr},
        {"20231301", nullptr, nullptr},
        {"20230001", nullptr, nullptr},
        {"20230100", nullptr, nullptr},
        {"20230431", nullptr, nullptr},
        {"20230519240000", nullptr, nullptr},
        {"20230519236000", nullptr, nullptr},
        {"20230519235960", nullptr, nullptr},
        // Lengths that name no form, signs and other bytes.
        {"", nullptr, nullptr},
        {"0", nullptr, nullptr},
        {"123", nullptr, nullptr},
        {"12345", nullptr, nullptr},
        {"168447984", nullptr, nullptr},
        {"16844798451", nullptr, nullptr},
        {"16844798451234567890", nullptr, nullptr},
        {"-1684479845", nullptr, nullptr},
        {"-168447984", nullptr, nullptr},
        {"+168447984", nullptr, nullptr},
        {"168447984a", nullptr, nullptr},
        {" 168447984", nullptr, nullptr},
    };
    for (const auto& c : cases) {
        const std::optional<DigitTime> time = readDigitTime(c.text);
        ASSERT_EQ(time.has_value(), c.cst != nullptr) << c.text;
        if (!time) continue;
        zone.set("CST-8");
        EXPECT_EQ(formatDigitTime(*time), c.cst) << c.text;
        zone.set("UTC0");
        EXPECT_EQ(formatDigitTime(*time), c.utc) << c.text;
    }
}

TEST(DigitTime, TradableTimeOfTheInventoryGivesEmptyTextForNoTime) {
    ScopedTimeZone zone("CST-8");
    EXPECT_EQ(tradeTimeText(1684479845), "2023-05-19 15:04:05");
    EXPECT_EQ(tradeTimeText(20230519), "2023-05-19 00:00:00");
    EXPECT_EQ(tradeTimeText(0), "");  // missing or 0
    EXPECT_EQ(tradeTimeText(-1684479845), "");
    EXPECT_EQ(tradeTimeText(99), "");
}

}  // namespace
}  // namespace skinprofit

namespace skinprofit {
namespace {

// The day arithmetic that the date readers share, at the edges where a formula goes wrong.
TEST(Calendar, DaysSinceTheEpochAndDaysOfAMonth) {
    struct Case {
        std::int64_t year;
        int month, day;
        std::int64_t days;
    } cases[] = {
        {1970, 1, 1, 0},         {1969, 12, 31, -1},    {1970, 3, 1, 59},      {2000, 2, 29, 11016},
        {2000, 3, 1, 11017},     {2023, 5, 19, 19496},  {1601, 1, 1, -134774}, {2400, 2, 29, 157113},
        {9999, 12, 31, 2932896}, {-1, 12, 31, -719529},
    };
    for (const Case& c : cases)
        EXPECT_EQ(daysFromCivil(c.year, c.month, c.day), c.days) << c.year << "-" << c.month << "-" << c.day;
    EXPECT_EQ(daysInMonth(2000, 2), 29);
    EXPECT_EQ(daysInMonth(1900, 2), 28);
    EXPECT_EQ(daysInMonth(2024, 2), 29);
    EXPECT_EQ(daysInMonth(2023, 2), 28);
    EXPECT_EQ(daysInMonth(2023, 4), 30);
    EXPECT_EQ(daysInMonth(2023, 12), 31);
}

}  // namespace
}  // namespace skinprofit
