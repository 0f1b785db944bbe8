// JSON string writing with the log's escaping rules, shared by the log and other JSON texts.
#pragma once

#include <string>
#include <string_view>

namespace skinprofit {

// Appends `text` as a JSON string, quotes included: \" \\ \b \t \n \f \r, other control bytes and
// 0x7F as \u00xx, well-formed UTF-8 unchanged, every other byte as \ufffd.
void appendJsonString(std::string& out, std::string_view text);

}  // namespace skinprofit
