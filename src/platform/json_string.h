// JSON string writing with the log's escaping rules, shared by the log and other JSON texts.
#pragma once

#include <string>
#include <string_view>

#include "platform/utf8.h"

namespace skinprofit {

// TRANSITIONAL: the HTML reading still asks here; utf8::sequenceLength is the one to use.
inline std::size_t utf8SequenceLength(std::string_view text) { return utf8::sequenceLength(text); }

// Appends `text` as a JSON string, quotes included: \" \\ \b \t \n \f \r, other control bytes and
// 0x7F as \u00xx, well-formed UTF-8 unchanged, every other byte as \ufffd.
void appendJsonString(std::string& out, std::string_view text);

}  // namespace skinprofit
