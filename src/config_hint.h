// What to tell a user whose config.txt does not parse: the mistakes people make, found in the text.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace skinprofit {

// For a configuration that does not parse: one short Chinese hint, on a line of its own after the
// reader's description, naming the line of a mistake that people make and what to do about it.
// The reader's own positions point elsewhere (a full-width colon is reported on the next line), so
// the mistakes are looked for in the text, in this order, the first found wins: bytes that are not
// UTF-8 (a file saved as GBK/ANSI), a setting's key followed by a full-width colon, such a key
// followed by ":" without a blank, a line that begins with a tab, a top-level key given twice
// (exactly: keys that differ only in case are accepted). Nothing when none is found.
std::optional<std::string> configMistakeHint(std::string_view text);

}  // namespace skinprofit
