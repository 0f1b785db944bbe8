// A small XLSX writer: worksheets of text, number and link cells, saved as a complete workbook.
// XlsxStreamWriter takes the cells in order, sheet after sheet, and compresses them into the file as
// they come, so a report of any size needs little memory. The worksheet's XML comes from xlsx_sheet.h, the
// shared-string table from xlsx_shared_strings.h and the escaping from xlsx_text.h; this file puts
// them into the container with the workbook's fixed parts.
#pragma once

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files/xlsx_chart.h"
#include "platform/files/xlsx_sheet.h"
#include "platform/files/xlsx_text.h"
#include "platform/files/zip_writer.h"
#include "platform/result.h"
#include "platform/system/chunk_pipe.h"

namespace skinprofit {

// A cell format of the style sheet. Cells refer to it by its place in XlsxOptions::cellStyles
// plus 1 (0 is the default format every workbook has).
struct XlsxCellStyle {
    bool bold = false;
    // A format code such as "0.00", or with sections for negatives such as "0.00;[Red]-0.00";
    // empty: General.
    std::string numberFormat;
    // Looks like a link: the built-in cell style "Hyperlink" (blue, underlined).
    bool link = false;
};

// The style sheet: the default cell format, then `styles` in order.
std::string xlsxStylesXml(const std::vector<XlsxCellStyle>& styles);

// One worksheet as the workbook declares it before its cells.
struct XlsxSheetOptions {
    // 1 to 31 characters, none of : \ / ? * [ ], not beginning or ending with ', and no other
    // sheet of the workbook of the same name (ASCII letters compared in either case).
    std::string sheetName = "Sheet1";
    // Cells outside it are refused, so that the dimension written first is never wrong.
    XlsxRange used;
    XlsxLayout layout;
    // Charts drawn over the sheet from its own cells (checkXlsxChart); their cached values are
    // taken from the cells as they are written.
    std::vector<XlsxChart> charts;
};

// Whether `name` may name a sheet (see XlsxSheetOptions::sheetName; uniqueness aside).
Status checkXlsxSheetName(std::string_view name);

// The workbook: its first sheet (the options' own XlsxSheetOptions, the selected one when the
// workbook opens), the sheets after it, and what they share.
struct XlsxOptions : XlsxSheetOptions {
    // The document's creation time, also the time of every entry in the container, so that the
    // same cells and time always give the same bytes. Defaults to 2000-01-01 00:00:00 UTC.
    std::time_t timestamp = 946684800;
    // The cell formats of every sheet.
    std::vector<XlsxCellStyle> cellStyles;
    // The sheets after the first, in their order in the workbook.
    std::vector<XlsxSheetOptions> moreSheets;
};

// Writes a whole workbook as it goes: the fixed parts, then each worksheet while its cells arrive
// (and after it the sheet's relationships part, when it has links), then the shared strings of all
// sheets (which need every text first, so they come last in the container). The XML of the large
// parts is compressed and handed to `output` on a second thread while the next piece is made; the
// bytes are the same as in turn. Only the sheet being written is in memory, and of it only its
// current chunk and its links' places.
class XlsxStreamWriter {
public:
    XlsxStreamWriter(ZipWriter::Output output, const XlsxOptions& options, std::string nameInErrors);
    // Checks the sheets' names and ranges, writes the fixed parts and starts the first sheet.
    Status begin();
    // Cells of the sheet being written (see XlsxSheetXml): false, and nothing written, also for a
    // style that the options do not have, and before begin() or after finish().
    bool setText(std::uint32_t row, std::uint32_t column, std::string_view text, std::uint32_t style = 0);
    bool setNumber(std::uint32_t row, std::uint32_t column, double value, std::uint32_t style = 0);
    // A text cell that links to the web address `target` (isXlsxLinkTarget).
    bool setLink(std::uint32_t row, std::uint32_t column, std::string_view text, std::string_view target,
                 std::uint32_t style = 0);
    // Ends the sheet being written and starts the next one of moreSheets; from then on the cells
    // go to it (a finished sheet is written out and takes none). An error when no sheet is left.
    Status nextSheet();
    // The place of the sheet being written: 0 for the first, 1 for moreSheets[0], ...
    std::size_t sheetIndex() const { return sheetIndex_; }
    // Ends the sheet being written; the sheets not reached are written without cells. Then the
    // shared strings and the container's directory.
    Status finish();

private:
    const XlsxSheetOptions& sheetOptions(std::size_t index) const {
        return index == 0 ? options_ : options_.moreSheets[index - 1];
    }
    std::size_t sheetCount() const { return options_.moreSheets.size() + 1; }
    Status startSheet(std::size_t index);
    // Gives a written text cell to the charts of the sheet being written.
    void cacheText(std::uint32_t row, std::uint32_t column, std::string_view text);
    Status endSheet();
    // Keeps the first failure, after which the writer takes nothing more.
    Status fail(Status status);

    XlsxOptions options_;
    ZipWriter zip_;
    // Feeds zip_ on its own thread; between drain() and the next push, zip_ is this thread's.
    // Declared after zip_, so that its thread has ended before zip_ goes.
    ChunkPipe compressor_;
    XlsxSharedStrings texts_;  // of every sheet
    std::uint64_t textCells_ = 0;
    std::optional<XlsxSheetXml> sheet_;        // the sheet being written
    std::vector<XlsxChartCache> chartCaches_;  // of the sheet being written
    std::size_t drawings_ = 0;                 // drawings and charts written so far
    std::size_t charts_ = 0;
    std::size_t sheetIndex_ = 0;
    std::string nameInErrors_;
    bool begun_ = false;
    Status failure_;
};

// Writes a workbook to `path` through a FileReplacement, so that a failed save leaves no partial
// file and an existing one untouched. `writeCells` puts the cells into the writer.
Status saveXlsx(const std::filesystem::path& path, const XlsxOptions& options,
                const std::function<void(XlsxStreamWriter&)>& writeCells);

}  // namespace skinprofit
