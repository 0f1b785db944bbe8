#include "platform/files/xlsx_text.h"

#include <charconv>

#include "platform/text/utf8.h"

namespace skinprofit {

namespace {

bool isHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// "_x0041_" in a text would be read back as "A"; its underscore is escaped to keep the text.
bool startsEscapeLikeSequence(std::string_view text, std::size_t i) {
    return i + 7 <= text.size() && text[i] == '_' && text[i + 1] == 'x' && isHex(text[i + 2]) &&
           isHex(text[i + 3]) && isHex(text[i + 4]) && isHex(text[i + 5]) && text[i + 6] == '_';
}

void appendEscape(std::string& out, unsigned code) {
    static constexpr char hex[] = "0123456789ABCDEF";
    out += "_x";
    for (int shift = 12; shift >= 0; shift -= 4) out.push_back(hex[(code >> shift) & 0xF]);
    out.push_back('_');
}

}  // namespace

void appendUnsigned(std::string& out, std::uint64_t value) {
    char digits[24];
    auto result = std::to_chars(digits, digits + sizeof digits, value);
    out.append(digits, result.ptr);
}

void appendXlsxText(std::string& out, std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        // Most text needs no change: copy it in runs.
        std::size_t run = i;
        while (run < text.size()) {
            unsigned char c = static_cast<unsigned char>(text[run]);
            if (c < 0x20 || c >= 0x80 || c == '&' || c == '<' || c == '>' || c == '"' || c == '_') break;
            ++run;
        }
        out.append(text.data() + i, run - i);
        i = run;
        if (i == text.size()) break;

        unsigned char c = static_cast<unsigned char>(text[i]);
        if (c >= 0x80) {
            std::size_t length = utf8::sequenceLength(text.substr(i));
            if (length == 0) {
                out += utf8::kReplacement;  // for a byte that is not well-formed UTF-8
                ++i;
                continue;
            }
            // U+FFFE and U+FFFF are the only well-formed characters XML 1.0 does not allow.
            if (length == 3 && c == 0xEF && static_cast<unsigned char>(text[i + 1]) == 0xBF &&
                static_cast<unsigned char>(text[i + 2]) >= 0xBE) {
                appendEscape(out, 0xFFFE + (static_cast<unsigned char>(text[i + 2]) - 0xBE));
            } else {
                out.append(text.data() + i, length);
            }
            i += length;
            continue;
        }
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\t':
            case '\n': out.push_back(static_cast<char>(c)); break;
            // A literal carriage return would be turned into a line feed by every XML reader.
            case '\r': out += "&#13;"; break;
            case '_':
                if (startsEscapeLikeSequence(text, i)) {
                    appendEscape(out, '_');
                } else {
                    out.push_back('_');
                }
                break;
            default: appendEscape(out, c);  // the other control characters
        }
        ++i;
    }
}

}  // namespace skinprofit
