// The value of a YAML scalar: resolution by the YAML 1.2 core schema (null, bool, integer, float,
// else text), and the number literals that a text is read as where a number is wanted.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace skinprofit {

struct ScalarValue {
    enum Kind { Null, Bool, Int, Float, Text } kind = Null;
    bool boolean = false;
    std::int64_t integer = 0;
    double number = 0;
    std::string text;
};

// A scalar with its tag as the YAML reader gives it. A plain scalar ("?") and one tagged with a core
// tag (!!null, !!bool, !!int, !!float) resolve by the core schema: null (empty, ~, null), true or
// false (in the three letter cases YAML allows), an integer (decimal with a sign, 0o octal, 0x
// hex; one beyond 64 bits becomes a float), a float (decimal, .inf, .nan), else text. Quoted and
// block scalars ("!") and every other tag are text.
ScalarValue resolveScalar(std::string_view tag, const std::string& text);

// A text read as a floating-point literal (sign, digits, point, exponent, inf/infinity/nan in any
// letter case); 0 when it is none or out of range.
double floatFromText(std::string_view text);
// A text read as an integer: a tail of a point and zeros is dropped first (5.00 -> 5), then an
// optional sign, a base prefix (0x, 0o or a bare leading 0, 0b) and digits with single
// underscores between them; 0 when it is none or out of the 64-bit range.
std::int64_t integerFromText(std::string_view text);

}  // namespace skinprofit
