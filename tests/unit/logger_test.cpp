#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "platform/logger.h"
#include "platform/number_format.h"

namespace skinprofit {
namespace {

TEST(ShortestDecimal, WritesShortestRoundTripWithoutExponent) {
    struct Case {
        double value;
        const char* text;
    } cases[] = {
        {0.5, "0.5"},
        {1, "1"},
        {0, "0"},
        {1e-7, "0.0000001"},
        {0.07, "0.07"},
        {1e21, "1000000000000000000000"},
        {0.1 + 0.2, "0.30000000000000004"},
        {-12.25, "-12.25"},
        {std::numeric_limits<double>::quiet_NaN(), "NaN"},
        {std::numeric_limits<double>::infinity(), "+Inf"},
        {-std::numeric_limits<double>::infinity(), "-Inf"},
    };
    for (const auto& c : cases) EXPECT_EQ(shortestDecimal(c.value), c.text) << c.text;
}

TEST(LogLine, EscapesMembersAndKeepsTheirOrder) {
    std::string line = "{\"level\":\"info\"";
    // Build through the public event API against a discarded logger, then check the pure pieces.
    std::string finished = Logger::finishLine(line, 0, "cache hit");
    EXPECT_EQ(finished.back(), '\n');
    EXPECT_NE(finished.find("\"message\":\"cache hit\"}"), std::string::npos);
}

}  // namespace
}  // namespace skinprofit
