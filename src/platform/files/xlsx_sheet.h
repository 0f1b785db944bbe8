// The XML of one worksheet, made as its cells arrive. Every text is a shared-string cell (the empty
// text too, so that no written cell is blank). Every finite number is a numeric cell whose stored
// text is the shortest decimal that reads back to the same double, never with an exponent. A cell
// may also carry a link to a web address; the sheet's relationships part holds the addresses.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files/xlsx_shared_strings.h"
#include "platform/result.h"

namespace skinprofit {

// The used area of a sheet, as its <dimension> states it; rows and columns count from 1.
struct XlsxRange {
    std::uint32_t firstRow = 1;
    std::uint32_t firstColumn = 1;
    std::uint32_t lastRow = 1;
    std::uint32_t lastColumn = 1;
};

// The column letters of a 1-based column number: 1 -> "A", 27 -> "AA".
std::string xlsxColumnName(std::uint32_t column);

// The absolute reference of a range in formulas and defined names: $A$1:$N$6 (a single cell: $A$1).
std::string xlsxAbsoluteRange(const XlsxRange& range);

// How the sheet prints: none of it changes what the sheet holds.
struct XlsxPrintSetup {
    bool landscape = false;
    // Scaled to one page wide, with as many pages down as the rows need.
    bool fitToWidth = false;
    // Rows at the top of the sheet printed again at the top of every page (the workbook's
    // _xlnm.Print_Titles name for the sheet).
    std::uint32_t repeatedRows = 0;

    bool any() const { return landscape || fitToWidth; }
};

// How the sheet shows to people; none of it changes a cell's value or type. All of it is known
// before the first row, so the sheet is still written as its cells come.
struct XlsxLayout {
    // Widths in characters of the default font, from the first used column on; 0 (or a column
    // past the end) keeps the reader's default width.
    std::vector<double> columnWidths;
    // Rows at the top of the sheet that stay in view while it scrolls.
    std::uint32_t frozenRows = 0;
    // A filter whose buttons sit in the first used row, over the whole used range.
    bool autoFilter = false;
    XlsxPrintSetup print;
};

// Whether `target` may be a cell's link: an absolute http or https address of at most 2079 bytes
// (the longest Excel keeps) made only of the characters an address may hold as it is (others come
// percent-escaped). Anything else would be a link that goes nowhere or somewhere unintended.
bool isXlsxLinkTarget(std::string_view target);

// The XML of one worksheet, made as the cells arrive (row by row, left to right) and handed on in
// chunks of about 128 KB, and the shared-string table of its texts.
class XlsxSheetXml {
public:
    using Sink = std::function<Status(std::string_view)>;
    static constexpr std::uint32_t kMaxRows = 1048576;
    static constexpr std::uint32_t kMaxColumns = 16384;

    // `used` must lie inside the sheet's limits. A sheet of a workbook with several puts its texts
    // in the workbook's table `sharedTexts` (by default it keeps a table of its own); only the
    // first sheet of a workbook is `selected` (its tab is the one open).
    XlsxSheetXml(Sink sheet, XlsxRange used, XlsxLayout layout = {}, XlsxSharedStrings* sharedTexts = nullptr,
                 bool selected = true);
    XlsxSheetXml(const XlsxSheetXml&) = delete;
    XlsxSheetXml& operator=(const XlsxSheetXml&) = delete;
    // The start of the worksheet, up to its first row.
    void begin();
    // Both return false, and write nothing, for a cell outside the used range or not after the
    // previous cell. Every text is a shared-string cell; NaN and the infinities cannot be numeric
    // cells and become the error value #NUM!. `style` is the cell's entry in the style sheet's
    // cell formats (0, the default, writes none).
    bool setText(std::uint32_t row, std::uint32_t column, std::string_view text, std::uint32_t style = 0);
    bool setNumber(std::uint32_t row, std::uint32_t column, double value, std::uint32_t style = 0);
    // A text cell that links to `target`; false, and nothing written, also for a target that
    // isXlsxLinkTarget refuses. Each link keeps only its place and the number of its target
    // until the sheet ends.
    bool setLink(std::uint32_t row, std::uint32_t column, std::string_view text, std::string_view target,
                 std::uint32_t style = 0);
    // Gives the sheet the drawing xl/drawings/drawing<number>.xml (its charts); before end().
    void setDrawing(std::uint32_t number) { drawing_ = number; }
    // The end of the worksheet; then the first failure of the sink, if any.
    Status end();
    // The shared-string table, once the sheet has ended.
    Status writeSharedStrings(const Sink& out) const { return texts_->writeXml(textCells_, out); }
    // The number of text cells written, which the shared-string table states.
    std::uint64_t textCells() const { return textCells_; }
    // Whether the sheet has a relationships part (xl/worksheets/_rels/sheetN.xml.rels), and that
    // part, once the sheet has ended.
    bool hasRelationships() const { return !links_.empty() || drawing_ != 0; }
    Status writeRelationships(const Sink& out) const;

private:
    struct Link {
        std::uint32_t row;
        std::uint32_t column;
        std::uint32_t target;  // in linkTargets_
    };

    bool place(std::uint32_t row, std::uint32_t column, std::uint32_t style);
    void putText(std::string_view text);
    void flushIfFull();

    Sink sink_;
    XlsxRange used_;
    XlsxLayout layout_;
    Status status_;
    std::string chunk_;
    std::vector<std::string> columnNames_;  // of the used columns
    std::uint32_t row_ = 0;                 // of the last cell, 0 before the first
    std::uint32_t column_ = 0;
    std::string rowText_;
    XlsxSharedStrings ownTexts_;
    XlsxSharedStrings* texts_;
    bool selected_;
    std::uint64_t textCells_ = 0;
    XlsxSharedStrings linkTargets_;  // each distinct address once
    std::vector<Link> links_;
    std::uint32_t drawing_ = 0;  // 0: none
};

}  // namespace skinprofit
