/*
 * Finds out which character set a textual reply is written in and converts its body to UTF-8.
 * toUtf8Body drives the steps: isTextualContentType filters out other replies, declaredCharset
 * finds a label, conversionName maps it to a name for the converter, and convertToUtf8 does the
 * work. Labels are in lower case without quotes from the moment they are read, and the later
 * comparisons depend on that. A step that finds nothing or fails leaves the body as it came.
 */
#include "platform/net/text_charset.h"

#include <cerrno>
#include <cstddef>

#include "platform/text/ascii.h"
#include "platform/text/charset_convert.h"

namespace skinprofit {

namespace {

// A label or a media type: lower case, without the blanks, line breaks and quotes around it.
std::string lowerUnquoted(std::string_view text) { return ascii::lower(ascii::trim(text, " \t\r\n\f\"'")); }

using ascii::findIgnoringCase;

// The value after "charset" (and an optional "=" with blanks and quotes) in `text`, or empty.
std::string charsetParameter(std::string_view text) {
    // Each "charset" is tried in turn until one has "=" and a non-empty value; for charset="GBK"
    // the result is "gbk". The end characters cover both header parameters and HTML attributes, so
    // the "/" and ">" closing a tag do not become part of the label.
    std::size_t at = 0;
    while ((at = findIgnoringCase(text, "charset", at)) != std::string_view::npos) {
        std::size_t i = at + 7;
        while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
        if (i < text.size() && text[i] == '=') {
            ++i;
            while (i < text.size() &&
                   (text[i] == ' ' || text[i] == '\t' || text[i] == '"' || text[i] == '\''))
                ++i;
            std::size_t end = i;
            while (end < text.size() && text[end] != '"' && text[end] != '\'' && text[end] != ';' &&
                   text[end] != ' ' && text[end] != '>' && text[end] != '/' && text[end] != ',') {
                ++end;
            }
            if (end > i) return lowerUnquoted(text.substr(i, end - i));
        }
        // i is at least 7 past the old position, so the search moves on and the loop ends.
        at = i;
    }
    return {};
}

// Searching the whole tag covers both the charset attribute and the older form with charset inside
// a content attribute. A meta tag without a charset, such as a viewport, is passed over.
std::string metaCharset(std::string_view body) {
    std::string_view head = body.substr(0, 1024);
    std::size_t at = 0;
    while ((at = findIgnoringCase(head, "<meta", at)) != std::string_view::npos) {
        std::size_t close = head.find('>', at);
        // A tag cut off by the 1024-byte limit is still searched up to the limit, and the loop
        // then stops because no further tag can follow.
        std::string_view tag = head.substr(at, close == std::string_view::npos ? head.npos : close - at);
        std::string charset = charsetParameter(tag);
        if (!charset.empty()) return charset;
        if (close == std::string_view::npos) break;
        at = close;
    }
    return {};
}

bool isUtf8Label(const std::string& label) {
    return label == "utf-8" || label == "utf8" || label == "unicode-1-1-utf-8";
}

// The conversion name for a declared label. The Chinese labels all go to GB18030, the superset that
// browsers use for them; Latin-1 and ASCII labels are decoded as windows-1252, as browsers do.
std::string conversionName(const std::string& label) {
    // The tables are compared exactly, so the label must already be in lower case.
    static const char* const gbLabels[] = {"gbk",     "gb2312",   "x-gbk",           "gb_2312-80", "gb_2312",
                                           "chinese", "csgb2312", "csiso58gb231280", "iso-ir-58",  "gb18030"};
    for (const char* gb : gbLabels) {
        if (label == gb) return "GB18030";
    }
    // windows-1252 differs from Latin-1 in 0x80 to 0x9F, where it has printable characters such as
    // the euro sign at 0x80 instead of control codes.
    static const char* const latinLabels[] = {"iso-8859-1", "iso8859-1",    "latin1", "l1",      "us-ascii",
                                              "ascii",      "windows-1252", "cp1252", "x-cp1252"};
    for (const char* latin : latinLabels) {
        if (label == latin) return "WINDOWS-1252";
    }
    // The bare label names no byte order; little-endian is assumed, as browsers do.
    if (label == "utf-16") return "UTF-16LE";
    return ascii::upper(label);
}

}  // namespace

bool isTextualContentType(std::string_view contentType) {
    // Without a semicolon find gives npos and substr keeps the whole text. "application/ld+json;
    // charset=gbk" is cut to "application/ld+json" and accepted by its suffix below.
    std::string type = lowerUnquoted(contentType.substr(0, contentType.find(';')));
    if (type.rfind("text/", 0) == 0) return true;
    if (type == "application/json" || type == "application/javascript" ||
        type == "application/x-javascript" || type == "application/ecmascript" || type == "application/xml" ||
        type == "application/xhtml+xml") {
        return true;
    }
    auto endsWith = [&](std::string_view suffix) {
        return type.size() >= suffix.size() &&
               type.compare(type.size() - suffix.size(), suffix.size(), suffix) == 0;
    };
    return endsWith("+json") || endsWith("+xml");
}

std::string declaredCharset(std::string_view contentType, std::string_view body) {
    std::size_t semicolon = contentType.find(';');
    // Only the part after the first semicolon is searched, so the media type itself cannot supply
    // a label.
    if (semicolon != std::string_view::npos) {
        std::string charset = charsetParameter(contentType.substr(semicolon + 1));
        if (!charset.empty()) return charset;
    }
    if (body.size() >= 3 && body.compare(0, 3, "\xEF\xBB\xBF") == 0) return "utf-8";
    if (body.size() >= 2 && body.compare(0, 2, "\xFF\xFE") == 0) return "utf-16le";
    if (body.size() >= 2 && body.compare(0, 2, "\xFE\xFF") == 0) return "utf-16be";
    return metaCharset(body);
}

std::string toUtf8Body(std::string_view contentType, std::string body) {
    if (!isTextualContentType(contentType)) return body;
    std::string label = declaredCharset(contentType, body);
    // UTF-8 bodies return here without being decoded, so a byte-order mark at their start stays.
    if (label.empty() || isUtf8Label(label)) return body;
    Result<std::string> converted = convertToUtf8(conversionName(label), body);
    // A failed conversion is not reported; the caller gets the original bytes.
    if (!converted) return body;
    std::string text = std::move(*converted);
    // A mark decoded from UTF-16 shows up as these three UTF-8 bytes. A text shorter than three
    // bytes simply compares unequal.
    if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) text.erase(0, 3);
    return text;
}

}  // namespace skinprofit
