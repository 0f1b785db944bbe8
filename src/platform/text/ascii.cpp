/*
 * Compares, searches, cuts and changes the case of text byte by byte. lower, upper and
 * lowerTrimmed return new strings, while trim, trimBlanks and split return views into the caller's
 * text, which must outlive them.
 */
#include "platform/text/ascii.h"

namespace skinprofit::ascii {

std::string lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = toLower(c);
    return out;
}

std::string upper(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = toUpper(c);
    return out;
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (toLower(a[i]) != toLower(b[i])) return false;
    }
    return true;
}

std::size_t findIgnoringCase(std::string_view haystack, std::string_view needle, std::size_t from) {
    if (needle.size() > haystack.size()) return std::string_view::npos;
    // The bound keeps the compared piece at full length. An empty needle matches at `from` itself
    // if that is not past the end.
    for (std::size_t i = from; i + needle.size() <= haystack.size(); ++i) {
        if (equalsIgnoringCase(haystack.substr(i, needle.size()), needle)) return i;
    }
    return std::string_view::npos;
}

std::string_view trim(std::string_view text, std::string_view characters) {
    std::size_t begin = text.find_first_not_of(characters);
    // Nothing is left to keep: the result is an empty view at the end of `text`.
    if (begin == std::string_view::npos) return text.substr(text.size());
    return text.substr(begin, text.find_last_not_of(characters) - begin + 1);
}

std::string_view trimBlanks(std::string_view text) { return trim(text, " \t"); }

std::vector<std::string_view> split(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    while (true) {
        const std::size_t at = text.find(separator);
        // After the last separator `at` is npos and substr takes the whole rest, so "a,,b" gives
        // "a", "" and "b", and an empty text gives one empty part.
        parts.push_back(text.substr(0, at));
        if (at == std::string_view::npos) return parts;
        text.remove_prefix(at + 1);
    }
}

std::string lowerTrimmed(std::string_view text) { return lower(trimBlanks(text)); }

}  // namespace skinprofit::ascii
