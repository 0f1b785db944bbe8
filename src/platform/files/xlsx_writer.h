// A small XLSX writer: one worksheet of text and number cells, saved as a complete workbook.
// XlsxStreamWriter takes the cells in order and compresses them into the file as they come, so a
// report of any size needs little memory. The worksheet's XML comes from xlsx_sheet.h, the
// shared-string table from xlsx_shared_strings.h and the escaping from xlsx_text.h; this file puts
// them into the container with the workbook's fixed parts.
#pragma once

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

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
    std::string numberFormat;  // a format code such as "0.00"; empty: General
};

// The style sheet: the default cell format, then `styles` in order.
std::string xlsxStylesXml(const std::vector<XlsxCellStyle>& styles);

struct XlsxOptions {
    std::string sheetName = "Sheet1";
    // The document's creation time, also the time of every entry in the container, so that the
    // same cells and time always give the same bytes. Defaults to 2000-01-01 00:00:00 UTC.
    std::time_t timestamp = 946684800;
    // Cells outside it are refused, so that the dimension written first is never wrong.
    XlsxRange used;
    std::vector<XlsxCellStyle> cellStyles;
    XlsxLayout layout;
};

// Writes a whole workbook as it goes: the fixed parts, then the worksheet while its cells arrive,
// then the shared strings (which need every text first, so they come last in the container).
// The XML of the two large parts is compressed and handed to `output` on a second thread while
// the next piece is made; the bytes are the same as in turn.
class XlsxStreamWriter {
public:
    XlsxStreamWriter(ZipWriter::Output output, const XlsxOptions& options, std::string nameInErrors);
    // Writes the fixed parts and starts the worksheet.
    Status begin();
    // False, and nothing written, also for a style that the options do not have.
    bool setText(std::uint32_t row, std::uint32_t column, std::string_view text, std::uint32_t style = 0) {
        return style <= options_.cellStyles.size() && sheet_.setText(row, column, text, style);
    }
    bool setNumber(std::uint32_t row, std::uint32_t column, double value, std::uint32_t style = 0) {
        return style <= options_.cellStyles.size() && sheet_.setNumber(row, column, value, style);
    }
    Status finish();

private:
    XlsxOptions options_;
    ZipWriter zip_;
    // Feeds zip_ on its own thread; between drain() and the next push, zip_ is this thread's.
    // Declared after zip_, so that its thread has ended before zip_ goes.
    ChunkPipe compressor_;
    XlsxSheetXml sheet_;
};

// Writes a workbook to `path` through a FileReplacement, so that a failed save leaves no partial
// file and an existing one untouched. `writeCells` puts the cells into the writer.
Status saveXlsx(const std::filesystem::path& path, const XlsxOptions& options,
                const std::function<void(XlsxStreamWriter&)>& writeCells);

}  // namespace skinprofit
