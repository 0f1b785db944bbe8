// What to tell a user about the mistakes people make with the files they write: in config.txt (found
// in its text or in a value), and a name that Windows hid an extension of.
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

// For a value that read as a text and so gave 0 (`value` as the reader gave it, on line `line` from
// 1): when it is a number but for a comma as the decimal point, full-width digits or signs, or a
// currency sign or a unit (秒, 钟, 块, a closing "s"), the hint in the form of configMistakeHint's, showing
// the number as it should be written. Nothing for any other text.
std::optional<std::string> configNumberHint(std::string_view value, int line);

// What to do when `name` is missing but `name` + ".txt" is there: Explorer hides known extensions,
// so typing "config.txt" as the name saves "config.txt.txt". One sentence, no line end.
std::string doubledExtensionAdvice(std::string_view name);

}  // namespace skinprofit
