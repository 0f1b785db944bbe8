#include "platform/number_format.h"

#include <charconv>
#include <cmath>

namespace skinprofit {

std::string shortestDecimal(double value) {
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value > 0 ? "+Inf" : "-Inf";
    // The longest fixed form of a finite double (the smallest subnormal) has about 330 characters.
    char buffer[400];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
    return std::string(buffer, result.ptr);
}

}  // namespace skinprofit
