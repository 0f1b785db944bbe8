// Quoting a text for an error message: inside double quotes, with escapes for what would not show.
#pragma once

#include <string>
#include <string_view>

namespace skinprofit {

// Double quotes around `text`; a backslash and a double quote get a backslash in front; \a \b \f \n
// \r \t \v for those controls; other control bytes and bytes that are not well-formed UTF-8 as
// \xNN; non-printable characters above U+007F (C1 controls, spaces other than the blank, format
// characters, private use, non-characters) as \uNNNN or \UNNNNNNNN. Printable non-ASCII text stays
// as it is, so C:\tools\report becomes "C:\\tools\\report".
std::string quoteText(std::string_view text);

}  // namespace skinprofit
