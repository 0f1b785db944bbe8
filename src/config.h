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

// The hint to say after the value check of exchangeRate or interval fails, in the form of
// configMistakeHint's ("\n提示：..."); empty when the value is no mistyped number.
struct ConfigValueHints {
    std::string exchangeRate;
    std::string interval;
    // The message that refuses a walletCurrency naming no currency of Steam's (judgeWalletSetting);
    // empty when the setting was taken.
    std::string walletCurrencyRefusal;
};

// Reads the configuration from the working directory and sets walletCurrency, exchangeRate,
// interval and httpProxy. On failure logs and prints the error and throws ImmediateExit{1}.
ConfigValueHints readConfig();

// The top-level entries of a configuration file, keys folded to lower case.
using ConfigKeys = std::map<std::string, YAML::Node>;

// The keys, or the error text behind "解析配置文件出错: ".
using ConfigLoad = Result<ConfigKeys>;

// The names tried in `dir`, in this order: config.txt.json ... config.txt.ini, then config.txt.
extern const char* const configCandidateNames[13];

// The first of configCandidateNames that is a file (not a folder) in `dir`; nullptr when none is.
const char* findConfigFile(const std::filesystem::path& dir);

// Finds, reads and parses the configuration file in `dir` (an absolute directory).
ConfigLoad loadConfig(const std::filesystem::path& dir);

// The line that says the file read is `name` and not config.txt (a leftover "config.txt.json"
// wins over config.txt); nothing for config.txt itself.
std::optional<std::string> otherConfigFileLine(std::string_view name);

// The hint after the value check of a setting whose key the file lacks (`fileName` as read), in
// the form of configMistakeHint's, with an example line; `noKeys` when the file has no setting at
// all (empty, or comments only).
std::string missingSettingHint(std::string_view fileName, std::string_view key, bool noKeys);

// The file's bytes as UTF-8: a UTF-8 byte-order mark is dropped, UTF-16 (LE or BE, told by its
// mark) is converted; anything else is taken as UTF-8 already.
std::string configTextFromBytes(std::string bytes);

// Parses the configuration text, read strictly (platform/yaml_reading.h): its keys, or the error
// text after "While parsing config: ".
ConfigLoad parseConfigText(const std::string& text);

// Value conversions. A YAML value is a plain scalar (resolved by the YAML 1.2 core schema: null,
// true/false, integer, float, else text), a quoted or text-tagged scalar (text), null, a list or
// a mapping. A text is read by floatFromText or integerFromText (platform/yaml_scalar.h), true is
// 1. Nothing fails: what does not convert gives 0.
double configFloat(const YAML::Node& node);
// A text setting: a scalar's text as written; empty for a missing key or null; nothing for a list
// or a mapping.
std::optional<std::string> configText(const YAML::Node& node);
std::int64_t configInteger(const YAML::Node& node);

}  // namespace skinprofit
