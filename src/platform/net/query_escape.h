// Escaping a text for use as one component of a URL query.
#pragma once

#include <string>
#include <string_view>

namespace skinprofit {

// A-Z, a-z, 0-9 and "-", ".", "_", "~" stay; a space becomes "+"; every other byte (multi-byte UTF-8
// characters byte by byte) becomes "%" and two upper-case hexadecimal digits.
std::string escapeQueryComponent(std::string_view text);

}  // namespace skinprofit
