// JSON string writing with the log's escaping rules, shared by the log and other JSON texts.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace skinprofit {

// Length of the well-formed UTF-8 sequence at the start of `text` (1 to 4), or 0 when the first
// byte does not start one (overlong forms, surrogates and values above U+10FFFF are not well formed).
std::size_t utf8SequenceLength(std::string_view text);

// Appends `text` as a JSON string, quotes included: \" \\ \b \t \n \f \r, other control bytes and
// 0x7F as \u00xx, well-formed UTF-8 unchanged, every other byte as \ufffd.
void appendJsonString(std::string& out, std::string_view text);

}  // namespace skinprofit
