// The texts inside a workbook's XML. Texts are made safe for XML 1.0 so the file always opens:
// characters XML forbids are written in the workbook's own _xHHHH_ escape, and bytes that are not
// well-formed UTF-8 become U+FFFD.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace skinprofit {

// What every XML part of the workbook begins with, and the namespaces of the sheet's own parts.
inline constexpr char kXlsxXmlDeclaration[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";
inline constexpr char kXlsxMainNamespace[] = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
inline constexpr char kXlsxRelationshipNamespace[] =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships";

// The large parts (the sheet, the shared strings) are handed on in chunks of about this size:
// small enough to stay in the cache, large enough that each hand-over is cheap.
inline constexpr std::size_t kXlsxChunkBytes = 128 * 1024;

// Appends `text` as XML character data (usable in elements and in double-quoted attributes),
// with the workbook's escapes for characters that XML cannot carry literally.
void appendXlsxText(std::string& out, std::string_view text);

// Appends a row number, count or index in decimal digits.
void appendUnsigned(std::string& out, std::uint64_t value);

}  // namespace skinprofit
