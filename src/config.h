// Reading config.txt into the three settings.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include <yaml-cpp/yaml.h>

#include "platform/result.h"

namespace skinprofit {

// Reads the configuration from the working directory and sets exchangeRate, interval and
// httpProxy. On failure logs and prints the error and throws ImmediateExit{1}.
void readConfig();

// The top-level entries of a configuration file, keys folded to lower case.
using ConfigKeys = std::map<std::string, YAML::Node>;

// The keys, or the error text behind "解析配置文件出错: ".
using ConfigLoad = Result<ConfigKeys>;

// The names tried in `dir`, in this order: config.txt.json ... config.txt.ini, then config.txt.
extern const char* const configCandidateNames[13];

// Finds, reads and parses the configuration file in `dir` (an absolute directory).
ConfigLoad loadConfig(const std::filesystem::path& dir);

// The file's bytes as UTF-8: a UTF-8 byte-order mark is dropped, UTF-16 (LE or BE, told by its
// mark) is converted; anything else is taken as UTF-8 already.
std::string configTextFromBytes(std::string bytes);

// Parses the configuration text; on success fills `keys`, else returns the error text.
ConfigLoad parseConfigText(const std::string& text);

// For a configuration that does not parse: one short Chinese hint, on a line of its own after the
// reader's description, naming the line of a mistake that people make and what to do about it.
// The reader's own positions point elsewhere (a full-width colon is reported on the next line), so
// the mistakes are looked for in the text, in this order, the first found wins: bytes that are not
// UTF-8 (a file saved as GBK/ANSI), a setting's key followed by a full-width colon, such a key
// followed by ":" without a blank, a line that begins with a tab, a top-level key given twice
// (exactly: keys that differ only in case are accepted). Nothing when none is found.
std::optional<std::string> configMistakeHint(std::string_view text);

// Value conversions. A YAML value is a plain scalar (resolved by the YAML 1.2 core schema: null,
// true/false, integer, float, else text), a quoted or text-tagged scalar (text), null, a list or
// a mapping. Nothing fails: what does not convert gives 0.
double configFloat(const YAML::Node& node);
std::int64_t configInteger(const YAML::Node& node);

// A text read as a floating-point literal (sign, digits, point, exponent, inf/infinity/nan in any
// letter case); 0 when it is none or out of range.
double floatFromText(std::string_view text);
// A text read as an integer: a tail of a point and zeros is dropped first (5.00 -> 5), then an
// optional sign, a base prefix (0x, 0o or a bare leading 0, 0b) and digits with single
// underscores between them; 0 when it is none or out of the 64-bit range.
std::int64_t integerFromText(std::string_view text);

}  // namespace skinprofit
