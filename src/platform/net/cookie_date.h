// The cookie date of RFC 6265 (section 5.1.1): how a Set-Cookie line's Expires attribute is read.
// Browsers read it leniently (any order of tokens, any delimiters, two-digit years), and so does this.
#pragma once

#include <ctime>
#include <optional>
#include <string_view>

namespace skinprofit {

// The point in time (Unix seconds, UTC) that `text` names as a cookie date; nullopt when it is none
// (a missing time, day, month or year, a field out of range, a day past its month, a year before 1601).
std::optional<std::time_t> parseCookieDate(std::string_view text);

}  // namespace skinprofit
