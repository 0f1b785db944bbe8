// ASCII letter case and blanks, as protocols and file formats define them (never locale-dependent).
// Bytes outside ASCII pass unchanged.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace skinprofit::ascii {

constexpr char toLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
constexpr char toUpper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }
constexpr bool isDigit(char c) { return c >= '0' && c <= '9'; }
// Whether `text` is one or more of the digits 0-9 and nothing else.
constexpr bool isDigits(std::string_view text) {
    if (text.empty()) return false;
    for (char c : text)
        if (!isDigit(c)) return false;
    return true;
}
constexpr bool isAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
// The blanks of protocols and of the configuration: space and tab.
constexpr bool isBlank(char c) { return c == ' ' || c == '\t'; }

std::string lower(std::string_view text);
std::string upper(std::string_view text);

bool equalsIgnoringCase(std::string_view a, std::string_view b);

// The first position at or after `from` where `needle` occurs, ignoring case; npos when none.
std::size_t findIgnoringCase(std::string_view haystack, std::string_view needle, std::size_t from = 0);

// `text` without the leading and trailing bytes that are among `characters`.
std::string_view trim(std::string_view text, std::string_view characters);

// The parts of `text` between the occurrences of `separator`: n separators give n + 1 parts,
// empty ones included.
std::vector<std::string_view> split(std::string_view text, char separator);

// `text` without leading and trailing blanks (space and tab).
std::string_view trimBlanks(std::string_view text);

// The lower case of `text` without its leading and trailing blanks: how names, tokens and list
// entries of protocols are compared.
std::string lowerTrimmed(std::string_view text);

}  // namespace skinprofit::ascii
