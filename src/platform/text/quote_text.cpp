/*
 * Builds the quoted text in one pass, with three ways to handle a position. ASCII bytes are copied
 * or escaped by the switch, bytes that do not decode are escaped one at a time, and decoded
 * characters are copied when isPrintableAbove7F accepts them, else escaped by code point. Each way
 * moves the index forward by what it consumed, so no byte is dropped or shown twice.
 */
#include "platform/text/quote_text.h"

#include <cstdio>

#include "platform/text/utf8.h"

namespace skinprofit {

namespace {

// Characters above U+007F that would not show as a visible glyph: controls, separators other than
// the blank, format characters, private use and non-characters. Unassigned code points are treated
// as printable; a full Unicode table would be needed to tell them apart.
bool isPrintableAbove7F(char32_t c) {
    if (c <= 0xA0 || c == 0xAD) return false;
    if (c >= 0x600 && c <= 0x605) return false;
    if (c == 0x61C || c == 0x6DD || c == 0x70F || c == 0x890 || c == 0x891 || c == 0x8E2) return false;
    if (c == 0x1680 || c == 0x180E) return false;
    if (c >= 0x2000 && c <= 0x200F) return false;
    if (c >= 0x2028 && c <= 0x202F) return false;
    if (c >= 0x205F && c <= 0x206F) return false;
    if (c == 0x3000 || c == 0xFEFF) return false;
    if (c >= 0xE000 && c <= 0xF8FF) return false;
    if (c >= 0xFDD0 && c <= 0xFDEF) return false;
    if (c >= 0xFFF9 && c <= 0xFFFB) return false;
    // The mask clears the plane bits and the lowest bit, so U+1FFFF and U+1FFFE both give 0xFFFE.
    if ((c & 0xFFFE) == 0xFFFE) return false;  // U+xFFFE and U+xFFFF of every plane
    if (c == 0x110BD || c == 0x110CD || (c >= 0x13430 && c <= 0x1343F)) return false;
    if ((c >= 0x1BCA0 && c <= 0x1BCA3) || (c >= 0x1D173 && c <= 0x1D17A)) return false;
    if (c >= 0xE0000 && c <= 0xE007F) return false;
    // Planes 15 and 16 are private use.
    if (c >= 0xF0000) return false;
    return true;
}

void appendEscape(std::string& out, const char* form, unsigned value) {
    // The longest form, \U with eight digits, takes 10 characters and the terminator, so nothing
    // is cut off and the returned length is what the buffer holds.
    char buffer[16];
    int length = std::snprintf(buffer, sizeof buffer, form, value);
    out.append(buffer, static_cast<std::size_t>(length));
}

}  // namespace

std::string quoteText(std::string_view text) {
    std::string out = "\"";
    std::size_t i = 0;
    while (i < text.size()) {
        unsigned char first = static_cast<unsigned char>(text[i]);
        if (first < 0x80) {
            switch (first) {
                case '"': out += "\\\""; break;
                case '\\': out += "\\\\"; break;
                case '\a': out += "\\a"; break;
                case '\b': out += "\\b"; break;
                case '\f': out += "\\f"; break;
                case '\n': out += "\\n"; break;
                case '\r': out += "\\r"; break;
                case '\t': out += "\\t"; break;
                case '\v': out += "\\v"; break;
                default:
                    if (first < 0x20 || first == 0x7F) {
                        appendEscape(out, "\\x%02x", first);
                    } else {
                        out.push_back(static_cast<char>(first));
                    }
            }
            ++i;
            continue;
        }
        utf8::Character read = utf8::decode(text.substr(i));
        if (!read.wellFormed) {
            // Escapes the first byte and not the whole of read.length, so that each broken byte
            // shows its own value; the bytes after it are decoded afresh.
            appendEscape(out, "\\x%02x", first);
            ++i;
            continue;
        }
        char32_t c = read.codePoint;
        if (isPrintableAbove7F(c)) {
            out.append(text.substr(i, read.length));
        } else if (c < 0x10000) {
            appendEscape(out, "\\u%04x", static_cast<unsigned>(c));
        } else {
            appendEscape(out, "\\U%08x", static_cast<unsigned>(c));
        }
        i += read.length;
    }
    out.push_back('"');
    return out;
}

}  // namespace skinprofit
