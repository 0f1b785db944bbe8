// UTF-8, the program's only text encoding: decoding with the Unicode rules for ill-formed input,
// validation, U+FFFD in place of what is not UTF-8, encoding, and the Unicode white-space set.
// Every reader of UTF-8 in the program goes through these, so that all of them agree on what is
// well formed and where a broken sequence ends.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace skinprofit::utf8 {

inline constexpr char32_t kReplacementCharacter = 0xFFFD;
inline constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD as UTF-8

// One character read from the start of a text.
struct Character {
    char32_t codePoint = kReplacementCharacter;  // U+FFFD for an ill-formed sequence
    // Well formed: the sequence's bytes (1 to 4). Ill formed: its maximal subpart (at least 1),
    // the bytes that one U+FFFD stands for in Unicode's recommended replacement.
    std::size_t length = 0;
    bool wellFormed = false;
    bool operator==(const Character&) const = default;
};

// The character at the start of `text` (length 0 for an empty text). Overlong forms, surrogates,
// values above U+10FFFF, a lone continuation byte and a sequence cut short are ill formed.
Character decode(std::string_view text);

// Length of the well-formed sequence at the start of `text` (1 to 4), or 0 when there is none.
std::size_t sequenceLength(std::string_view text);

// Reads one character from a byte source (a byte 0..255, or a negative value at the end of the
// input or on a read error): nullopt at the end before the first byte; U+FFFD for an ill-formed
// sequence, of which the byte that broke it has been read too.
std::optional<char32_t> readCharacter(const std::function<int()>& nextByte);

// Whether all of `text` is well-formed UTF-8.
bool isValid(std::string_view text);

// `text` with U+FFFD in place of each byte that is not part of a well-formed sequence and, when
// `alsoReplace` is given, of each whole character for which it holds.
std::string replaceIllFormedBytes(std::string_view text, bool (*alsoReplace)(char32_t) = nullptr);

// The longest prefix of `text` that has at most `maxBytes` bytes and does not end inside a
// well-formed character.
std::string_view prefix(std::string_view text, std::size_t maxBytes);

// Appends `c` (at most U+10FFFF, not a surrogate) encoded.
void append(std::string& out, char32_t c);

// Unicode's White_Space property: U+0009..U+000D, U+0020, U+0085, U+00A0, U+1680,
// U+2000..U+200A, U+2028, U+2029, U+202F, U+205F and U+3000. U+200B and U+FEFF are not in it.
constexpr bool isWhiteSpace(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

// `text` without the white-space characters at both ends. Only whole well-formed characters are
// cut: an ill-formed byte stops the trimming where it stands.
std::string_view trimWhiteSpace(std::string_view text);

}  // namespace skinprofit::utf8
