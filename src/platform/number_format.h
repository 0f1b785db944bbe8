// Number texts shared by the log, the workbook and the float lookup.
#pragma once

#include <string>

namespace skinprofit {

// The shortest decimal text that reads back to the same double, never with an exponent:
// 0.07 -> "0.07", 12 -> "12", 1e-7 -> "0.0000001", 1e21 -> "1000000000000000000000".
// NaN and the infinities give "NaN", "+Inf" and "-Inf".
std::string shortestDecimal(double value);

}  // namespace skinprofit
