/*
 * Converts text to UTF-8 by way of UTF-16. The two UTF-16 names go straight to utf8FromUtf16Bytes,
 * and names in the table are decoded with their Windows code page and then narrowed.
 */
#include <windows.h>

#include "platform/text/charset_convert.h"
#include "platform/text/utf16.h"

namespace skinprofit {

namespace {

struct CodePage {
    const char* name;
    UINT page;
};

// The character sets that replies declare in practice; others are left as they came.
constexpr CodePage kCodePages[] = {
    {"GB18030", 54936},     {"WINDOWS-1252", 1252}, {"BIG5", 950},         {"SHIFT_JIS", 932},
    {"EUC-JP", 20932},      {"EUC-KR", 51949},      {"ISO-8859-2", 28592}, {"ISO-8859-15", 28605},
    {"WINDOWS-1250", 1250}, {"WINDOWS-1251", 1251}, {"KOI8-R", 20866},
};

}  // namespace

Result<std::string> convertToUtf8(const std::string& charset, std::string_view input) {
    if (charset == "UTF-16LE" || charset == "UTF-16BE")
        return utf8FromUtf16Bytes(input, charset == "UTF-16BE");
    for (const CodePage& known : kCodePages) {
        // The match is exact, letter case included, so a lower-case name ends in the error below.
        if (charset != known.name) continue;
        // MultiByteToWideChar fails on a length of zero, so empty input has to return before it.
        if (input.empty()) return std::string();
        // Without an output buffer this call only measures, and the second one fills exactly that
        // many characters.
        int size =
            MultiByteToWideChar(known.page, 0, input.data(), static_cast<int>(input.size()), nullptr, 0);
        if (size <= 0) return Error{"cannot convert from " + charset};
        std::wstring wide(static_cast<std::size_t>(size), L'\0');
        MultiByteToWideChar(known.page, 0, input.data(), static_cast<int>(input.size()), wide.data(), size);
        return narrow(wide);
    }
    return Error{"unknown character set " + charset};
}

}  // namespace skinprofit
