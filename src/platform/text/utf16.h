// The one UTF-8 <-> UTF-16 conversion: Windows hands out and takes UTF-16 (paths, system texts,
// the console), and configuration files may be saved as UTF-16. Portable, so tested everywhere.
#pragma once

#include <string>
#include <string_view>

namespace skinprofit {

// Unpaired surrogates become U+FFFD.
std::string utf8FromUtf16(std::u16string_view text);
// UTF-16 as bytes (a file's or a reply's, without their byte-order mark) in big- or little-endian
// order; unpaired surrogates become U+FFFD, and so does an odd last byte.
std::string utf8FromUtf16Bytes(std::string_view bytes, bool bigEndian);
// Bytes that are not well-formed UTF-8 become U+FFFD, one per byte.
std::u16string utf16FromUtf8(std::string_view text);

#ifdef _WIN32
// Windows' wchar_t is a UTF-16 unit.
inline std::wstring widen(std::string_view text) {
    std::u16string wide = utf16FromUtf8(text);
    return std::wstring(wide.begin(), wide.end());
}
inline std::string narrow(std::wstring_view text) {
    return utf8FromUtf16(std::u16string(text.begin(), text.end()));
}
#endif

}  // namespace skinprofit
