// Conversion of text in a named character set to UTF-8, by the system's converter (iconv on POSIX
// systems, the code pages on Windows: charset_convert_posix.cpp, charset_convert_windows.cpp).
#pragma once

#include <string>
#include <string_view>

#include "platform/result.h"

namespace skinprofit {

// `charset` is an upper-case name such as "GB18030", "WINDOWS-1252", "UTF-16LE". Undecodable
// bytes become U+FFFD. An error when the system does not know the character set.
Result<std::string> convertToUtf8(const std::string& charset, std::string_view input);

}  // namespace skinprofit
