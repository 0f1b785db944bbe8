/*
 * Writes a worksheet as a stream of XML chunks and checks the cells and links put into it. begin()
 * writes everything that precedes the rows, the set methods add cells in ascending order through
 * place(), and end() closes the rows and adds what must follow them. Texts go to a string table
 * and leave just their number in the sheet. Links are collected along the way, because both end()
 * and writeRelationships() list them, and the two must number them alike. The first failure of the
 * sink is kept and returned by end().
 */
#include "platform/files/xlsx_sheet.h"

#include <cmath>

#include "platform/files/xlsx_text.h"
#include "platform/text/number_format.h"

namespace skinprofit {

namespace {

void appendCellReference(std::string& out, std::uint32_t row, std::uint32_t column) {
    out += xlsxColumnName(column);
    appendUnsigned(out, row);
}

bool isOneCell(const XlsxRange& range) {
    return range.firstRow == range.lastRow && range.firstColumn == range.lastColumn;
}

// A1, or A1:N6 for more than one cell.
void appendRange(std::string& out, const XlsxRange& range) {
    appendCellReference(out, range.firstRow, range.firstColumn);
    if (isOneCell(range)) return;
    out.push_back(':');
    appendCellReference(out, range.lastRow, range.lastColumn);
}

// A link's address in an attribute: isXlsxLinkTarget leaves only the ampersand to escape (the
// workbook's _xHHHH_ escapes of cell texts do not apply to addresses).
void appendTarget(std::string& out, std::string_view target) {
    for (char c : target) {
        if (c == '&') {
            out += "&amp;";
        } else {
            out.push_back(c);
        }
    }
}

}  // namespace

bool isXlsxLinkTarget(std::string_view target) {
    constexpr std::size_t kMaxTargetBytes = 2079;
    if (target.size() > kMaxTargetBytes) return false;
    std::string_view rest;
    if (target.substr(0, 8) == "https://") {
        rest = target.substr(8);
    } else if (target.substr(0, 7) == "http://") {
        rest = target.substr(7);
    } else {
        return false;
    }
    if (rest.empty() || rest.front() == '/') return false;  // a host comes first
    for (char c : rest) {
        const auto u = static_cast<unsigned char>(c);
        // Refuses spaces, control characters and bytes outside ASCII; such characters have to
        // arrive percent-encoded.
        if (u <= 0x20 || u >= 0x7f) return false;
        // Quotes and angle brackets would break the attribute that appendTarget writes, as it
        // escapes nothing but the ampersand.
        if (std::string_view("\"<>\\^`{|}").find(c) != std::string_view::npos) return false;
    }
    return true;
}

std::string xlsxColumnName(std::uint32_t column) {
    std::string name;
    while (column > 0) {
        // The letters have no zero, so 1 is taken off before each division: 28 becomes 27, which
        // gives B and leaves 1; that becomes 0, which gives A, and the name is AB. Column 0 gives
        // an empty name.
        --column;
        name.insert(name.begin(), static_cast<char>('A' + column % 26));
        column /= 26;
    }
    return name;
}

std::string xlsxAbsoluteRange(const XlsxRange& range) {
    auto corner = [](std::uint32_t row, std::uint32_t column) {
        std::string text = "$" + xlsxColumnName(column) + "$";
        appendUnsigned(text, row);
        return text;
    };
    std::string text = corner(range.firstRow, range.firstColumn);
    // A single cell is written without a colon, as $A$2.
    if (!isOneCell(range)) text += ":" + corner(range.lastRow, range.lastColumn);
    return text;
}

XlsxSheetXml::XlsxSheetXml(Sink sheet, XlsxRange used, XlsxLayout layout, XlsxSharedStrings* sharedTexts,
                           bool selected)
    : sink_(std::move(sheet)),
      used_(used),
      layout_(std::move(layout)),
      texts_(sharedTexts != nullptr ? sharedTexts : &ownTexts_),
      selected_(selected) {
    // The names are worked out once here because place() needs one for each cell; index 0 is the
    // first used column.
    columnNames_.reserve(used_.lastColumn - used_.firstColumn + 1);
    for (std::uint32_t column = used_.firstColumn; column <= used_.lastColumn; ++column) {
        columnNames_.push_back(xlsxColumnName(column));
    }
}

// The schema fixes the order of these parts: sheetPr, dimension, sheetViews, sheetFormatPr, cols,
// sheetData. It must run before the first cell is set.
void XlsxSheetXml::begin() {
    chunk_.reserve(kXlsxChunkBytes + 64 * 1024);
    chunk_ += kXlsxXmlDeclaration;
    chunk_ += "<worksheet xmlns=\"";
    chunk_ += kXlsxMainNamespace;
    chunk_ += "\" xmlns:r=\"";
    chunk_ += kXlsxRelationshipNamespace;
    chunk_ += "\">";
    // The fitToWidth attribute that end() writes takes effect only with this flag, which has to
    // stand at the start of the sheet.
    if (layout_.print.fitToWidth) chunk_ += "<sheetPr><pageSetUpPr fitToPage=\"1\"/></sheetPr>";
    chunk_ += "<dimension ref=\"";
    appendRange(chunk_, used_);
    chunk_ += selected_ ? "\"/><sheetViews><sheetView tabSelected=\"1\" workbookViewId=\"0\""
                        : "\"/><sheetViews><sheetView workbookViewId=\"0\"";
    if (layout_.frozenRows == 0) {
        chunk_ += "/>";
    } else {
        std::string below = "A";  // the first cell that scrolls
        // One frozen row gives A2. Widening first keeps the sum from wrapping around.
        appendUnsigned(below, std::uint64_t{layout_.frozenRows} + 1);
        chunk_ += "><pane ySplit=\"";
        appendUnsigned(chunk_, layout_.frozenRows);
        chunk_ += "\" topLeftCell=\"" + below +
                  "\" activePane=\"bottomLeft\" state=\"frozen\"/>"
                  "<selection pane=\"bottomLeft\" activeCell=\"" +
                  below + "\" sqref=\"" + below + "\"/></sheetView>";
    }
    chunk_ += "</sheetViews><sheetFormatPr defaultRowHeight=\"15\"/>";
    // Widths come before the rows: a reader takes them from the start of the sheet.
    std::string columns;
    for (std::size_t i = 0; i < layout_.columnWidths.size(); ++i) {
        const double width = layout_.columnWidths[i];
        const std::uint64_t column = used_.firstColumn + i;
        // Widths are counted from the first used column: with a range starting at C, entry 1 is
        // for column 4, D. Zero, negative and NaN widths fail the test and leave the column at its
        // default, and entries beyond the range are dropped.
        if (!(width > 0) || column > used_.lastColumn) continue;
        columns += "<col min=\"";
        appendUnsigned(columns, column);
        columns += "\" max=\"";
        appendUnsigned(columns, column);
        columns += "\" width=\"" + shortestDecimal(width) + "\" customWidth=\"1\"/>";
    }
    if (!columns.empty()) chunk_ += "<cols>" + columns + "</cols>";
    chunk_ += "<sheetData>";
}

void XlsxSheetXml::flushIfFull() {
    if (chunk_.size() < kXlsxChunkBytes) return;
    // After a failure the rest is dropped: the save fails with the first fault.
    if (status_) status_ = sink_(chunk_);
    chunk_.clear();
}

// Opens a cell, and its row if that is new. It stops inside an attribute, with the quote still
// open, so whatever a caller appends next has to begin with the closing quote. A refused cell
// changes nothing, as all checks come before the first output.
bool XlsxSheetXml::place(std::uint32_t row, std::uint32_t column, std::uint32_t style) {
    if (row < used_.firstRow || row > used_.lastRow || column < used_.firstColumn ||
        column > used_.lastColumn) {
        return false;
    }
    // Cells must come row by row and from left to right, since written output can't be revisited.
    // After row 3, column 2, the cells (3, 2) and (2, 9) are refused, while (3, 3) and (4, 1) are
    // accepted.
    if (row < row_ || (row == row_ && column <= column_)) return false;
    if (row != row_) {
        if (row_ != 0) chunk_ += "</row>";
        rowText_.clear();
        // The row number is turned into text once and reused in the references of the row's cells.
        appendUnsigned(rowText_, row);
        chunk_ += "<row r=\"";
        chunk_ += rowText_;
        chunk_ += "\">";
    }
    row_ = row;
    column_ = column;
    // Each piece is appended to the chunk, which grows as needed: nothing here has a fixed size.
    chunk_ += "<c r=\"";
    chunk_ += columnNames_[column - used_.firstColumn];
    chunk_ += rowText_;
    if (style != 0) {
        chunk_ += "\" s=\"";
        appendUnsigned(chunk_, style);
    }
    return true;
}

void XlsxSheetXml::putText(std::string_view text) {
    // Counts each use of a text, repeated ones included, unlike the size of the table, which
    // counts distinct texts.
    ++textCells_;
    chunk_ += "\" t=\"s\"><v>";
    appendUnsigned(chunk_, texts_->intern(text));
    chunk_ += "</v></c>";
    flushIfFull();
}

bool XlsxSheetXml::setText(std::uint32_t row, std::uint32_t column, std::string_view text,
                           std::uint32_t style) {
    if (!place(row, column, style)) return false;
    putText(text);
    return true;
}

bool XlsxSheetXml::setLink(std::uint32_t row, std::uint32_t column, std::string_view text,
                           std::string_view target, std::uint32_t style) {
    // The address is checked first: place() would already have opened a cell that could not be
    // taken back.
    if (!isXlsxLinkTarget(target) || !place(row, column, style)) return false;
    putText(text);
    // A repeated address is stored once, yet each link keeps its own entry and thus its own
    // relationship.
    links_.push_back({row, column, linkTargets_.intern(target)});
    return true;
}

bool XlsxSheetXml::setNumber(std::uint32_t row, std::uint32_t column, double value, std::uint32_t style) {
    if (!place(row, column, style)) return false;
    if (std::isfinite(value)) {
        chunk_ += "\"><v>";
        chunk_ += shortestDecimal(value);
    } else {
        // XML numbers can't express infinity or NaN, so the cell becomes an error cell.
        chunk_ += "\" t=\"e\"><v>#NUM!";
    }
    chunk_ += "</v></c>";
    flushIfFull();
    return true;
}

// Closes the rows and writes the remaining parts in the order the schema demands: filter, links,
// margins, page setup, drawing. Then the last chunk is sent, unless an earlier one failed, and the
// buffer's memory is released.
Status XlsxSheetXml::end() {
    if (row_ != 0) chunk_ += "</row>";
    chunk_ += "</sheetData>";
    // The filter's range is the declared one, known from the start (the workbook's defined name
    // for it is written before the sheet); its place in the XML is after the rows.
    if (layout_.autoFilter) {
        chunk_ += "<autoFilter ref=\"";
        appendRange(chunk_, used_);
        chunk_ += "\"/>";
    }
    // Link number k is relationship rIdk of the sheet's relationships part.
    if (!links_.empty()) {
        chunk_ += "<hyperlinks>";
        std::uint64_t number = 0;
        for (const Link& link : links_) {
            chunk_ += "<hyperlink ref=\"";
            appendCellReference(chunk_, link.row, link.column);
            chunk_ += "\" r:id=\"rId";
            appendUnsigned(chunk_, ++number);
            chunk_ += "\"/>";
            flushIfFull();
        }
        chunk_ += "</hyperlinks>";
    }
    chunk_ +=
        "<pageMargins left=\"0.7\" right=\"0.7\" top=\"0.75\" bottom=\"0.75\" "
        "header=\"0.3\" footer=\"0.3\"/>";
    if (layout_.print.any()) {
        chunk_ += "<pageSetup";
        if (layout_.print.landscape) chunk_ += " orientation=\"landscape\"";
        // No limit on the pages down: 0.
        if (layout_.print.fitToWidth) chunk_ += " fitToWidth=\"1\" fitToHeight=\"0\"";
        chunk_ += "/>";
    }
    // The drawing's relationship follows the links'.
    if (drawing_ != 0) {
        chunk_ += "<drawing r:id=\"rId";
        // With 3 links the drawing is rId4, the number writeRelationships() reaches by counting on
        // after its loop.
        appendUnsigned(chunk_, links_.size() + 1);
        chunk_ += "\"/>";
    }
    chunk_ += "</worksheet>";
    if (status_) status_ = sink_(chunk_);
    chunk_.clear();
    chunk_.shrink_to_fit();
    return status_;
}

// Walks links_ in the same order as end(), which keeps the rIdk numbers of both parts equal; no
// link may be added between the two calls. A failed send ends the writing at once.
Status XlsxSheetXml::writeRelationships(const Sink& out) const {
    std::string chunk = kXlsxXmlDeclaration;
    chunk += "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">";
    std::uint64_t number = 0;
    for (const Link& link : links_) {
        chunk += "<Relationship Id=\"rId";
        appendUnsigned(chunk, ++number);
        chunk +=
            "\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/hyperlink\" "
            "Target=\"";
        appendTarget(chunk, linkTargets_.text(link.target));
        chunk += "\" TargetMode=\"External\"/>";
        if (chunk.size() >= kXlsxChunkBytes) {
            if (Status sent = out(chunk); !sent) return sent;
            chunk.clear();
        }
    }
    if (drawing_ != 0) {
        chunk += "<Relationship Id=\"rId";
        appendUnsigned(chunk, ++number);
        chunk +=
            "\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/drawing\" "
            "Target=\"../drawings/drawing";
        appendUnsigned(chunk, drawing_);
        chunk += ".xml\"/>";
    }
    chunk += "</Relationships>";
    return out(chunk);
}

}  // namespace skinprofit
