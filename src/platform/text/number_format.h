// Number texts shared by the log, the workbook and the float lookup.
#pragma once

#include <string>

namespace skinprofit {

// The shortest decimal text that reads back to the same double, never with an exponent:
// 0.07 -> "0.07", 12 -> "12", 1e-7 -> "0.0000001", 1e21 -> "1000000000000000000000".
// NaN and the infinities give "NaN", "+Inf" and "-Inf".
std::string shortestDecimal(double value);

// Fixed point with exactly `digits` decimals, as a correct "%.*f" writes it: the exact stored value
// brought to the nearest, exact ties to the even digit (0.125 -> "0.12", 0.375 -> "0.38", 2.675 ->
// "2.67"). NaN and the infinities give "nan", "inf" and "-inf". `digits` is 0..17.
std::string fixedDecimal(double value, int digits);

}  // namespace skinprofit
