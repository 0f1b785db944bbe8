// Browser cookie exports (cookies_buff.txt, cookies_steam.txt): reading the file and taking its
// JSON value as a list of cookie objects.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/json_reading.h"

namespace skinprofit {

// The whole file; empty text when it is missing or cannot be read.
std::string readWholeFile(const char* name);

// The cookie objects of an export: the elements of an array, or a single value as a list of one.
// Null, blanks only (every byte up to the space counts as blank), or a text whose first token
// cannot begin a JSON value (a byte-order mark, say) give an empty list.
std::vector<JsonValue> cookieObjects(std::string_view text);

}  // namespace skinprofit
