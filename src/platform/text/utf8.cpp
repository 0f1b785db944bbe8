#include "platform/text/utf8.h"

namespace skinprofit::utf8 {

namespace {

// The one decoder: `byteAt(i)` gives the i-th byte of the sequence (0..255) or a negative value
// where the input ends. Asks for each byte once, in order, and for none past the one that completes
// or breaks the sequence.
template <class ByteAt>
Character decodeWith(ByteAt byteAt) {
    int first = byteAt(0);
    if (first < 0) return {kReplacementCharacter, 0, false};
    if (first < 0x80) return {static_cast<char32_t>(first), 1, true};
    std::size_t length;
    int low = 0x80, high = 0xBF;  // allowed range of the second byte
    if (first >= 0xC2 && first <= 0xDF) {
        length = 2;
    } else if (first >= 0xE0 && first <= 0xEF) {
        length = 3;
        if (first == 0xE0) low = 0xA0;   // no overlong forms
        if (first == 0xED) high = 0x9F;  // no surrogates
    } else if (first >= 0xF0 && first <= 0xF4) {
        length = 4;
        if (first == 0xF0) low = 0x90;   // no overlong forms
        if (first == 0xF4) high = 0x8F;  // nothing above U+10FFFF
    } else {
        return {kReplacementCharacter, 1, false};  // a continuation byte, C0, C1 or F5..FF
    }
    auto c = static_cast<char32_t>(first & (0x7F >> length));
    for (std::size_t i = 1; i < length; ++i) {
        int byte = byteAt(i);
        if (byte < low || byte > high) return {kReplacementCharacter, i, false};
        c = (c << 6) | static_cast<char32_t>(byte & 0x3F);
        low = 0x80;
        high = 0xBF;
    }
    return {c, length, true};
}

// Where the character that holds byte `at` would begin: `at` itself, or up to three continuation
// bytes before it, never before `floor`.
std::size_t leadBefore(std::string_view text, std::size_t at, std::size_t floor) {
    std::size_t start = at;
    while (start > floor && at - start < 3 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80)
        --start;
    return start;
}

}  // namespace

Character decode(std::string_view text) {
    return decodeWith(
        [text](std::size_t i) { return i < text.size() ? static_cast<unsigned char>(text[i]) : -1; });
}

std::size_t sequenceLength(std::string_view text) {
    Character c = decode(text);
    return c.wellFormed ? c.length : 0;
}

std::optional<char32_t> readCharacter(const std::function<int()>& nextByte) {
    // The source is read in order, once per byte the decoder asks for.
    Character c = decodeWith([&](std::size_t) { return nextByte(); });
    if (c.length == 0) return std::nullopt;
    return c.codePoint;
}

bool isValid(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        if (static_cast<unsigned char>(text[i]) < 0x80) {
            ++i;
            continue;
        }
        std::size_t length = sequenceLength(text.substr(i));
        if (length == 0) return false;
        i += length;
    }
    return true;
}

std::string replaceIllFormedBytes(std::string_view text, bool (*alsoReplace)(char32_t)) {
    std::string out;
    out.reserve(text.size());
    while (!text.empty()) {
        Character c = decode(text);
        std::size_t length = c.wellFormed ? c.length : 1;  // a broken sequence byte by byte
        if (!c.wellFormed || (alsoReplace != nullptr && alsoReplace(c.codePoint))) {
            out += kReplacement;
        } else {
            out.append(text.substr(0, length));
        }
        text.remove_prefix(length);
    }
    return out;
}

std::string_view prefix(std::string_view text, std::size_t maxBytes) {
    if (text.size() <= maxBytes) return text;
    std::size_t start = leadBefore(text, maxBytes, 0);
    std::size_t length = sequenceLength(text.substr(start));
    if (start < maxBytes && length > 0 && start + length > maxBytes) return text.substr(0, start);
    return text.substr(0, maxBytes);
}

void append(std::string& out, char32_t c) {
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

std::string_view trimWhiteSpace(std::string_view text) {
    // From the front: whole characters.
    std::size_t begin = 0;
    while (begin < text.size()) {
        Character c = decode(text.substr(begin));
        if (!c.wellFormed || !isWhiteSpace(c.codePoint)) break;
        begin += c.length;
    }
    // From the back: whole characters too.
    std::size_t end = text.size();
    while (end > begin) {
        std::size_t start = leadBefore(text, end - 1, begin);
        Character c = decode(text.substr(start, end - start));
        if (!c.wellFormed || c.length != end - start || !isWhiteSpace(c.codePoint)) break;
        end = start;
    }
    return text.substr(begin, end - begin);
}

}  // namespace skinprofit::utf8
