/*
 * Converts in both directions, replacing what is ill formed instead of failing. The byte variant
 * only assembles 16-bit units and hands them to utf8FromUtf16, so surrogates are paired in one
 * place.
 */
#include "platform/text/utf16.h"

#include "platform/text/utf8.h"

namespace skinprofit {

std::string utf8FromUtf16(std::u16string_view text) {
    std::string out;
    // Only a first guess: one unit can take three bytes, and the string then grows.
    out.reserve(text.size() + text.size() / 2);
    for (std::size_t i = 0; i < text.size(); ++i) {
        char32_t c = text[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF) {
            // Each surrogate carries ten bits: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = U+1F600.
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = utf8::kReplacementCharacter;
        }
        utf8::append(out, c);
    }
    return out;
}

std::string utf8FromUtf16Bytes(std::string_view bytes, bool bigEndian) {
    std::u16string units;
    units.reserve(bytes.size() / 2);
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
        auto a = static_cast<unsigned char>(bytes[i]), b = static_cast<unsigned char>(bytes[i + 1]);
        units.push_back(static_cast<char16_t>(bigEndian ? (a << 8 | b) : (b << 8 | a)));
    }
    std::string out = utf8FromUtf16(units);
    // The loop stops before an unpaired last byte.
    if (bytes.size() % 2 != 0) out += utf8::kReplacement;
    return out;
}

std::u16string utf16FromUtf8(std::string_view text) {
    std::u16string out;
    // Enough for any input, as no sequence gives more units than it has bytes.
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        utf8::Character decoded = utf8::decode(text.substr(i));
        if (!decoded.wellFormed) {
            out.push_back(u'\uFFFD');
            ++i;
            continue;
        }
        char32_t c = decoded.codePoint;
        if (c >= 0x10000) {
            // The reverse split: U+1F600 leaves 0xF600, whose upper bits 0x3D give D83D and lower
            // bits 0x200 give DE00.
            c -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(c));
        }
        i += decoded.length;
    }
    return out;
}

}  // namespace skinprofit
