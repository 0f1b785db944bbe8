// A small XLSX writer: one worksheet of text and number cells, saved as a complete workbook.
// XlsxStreamWriter takes the cells in order and compresses them into the file as they come, so a
// report of any size needs little memory; XlsxWorkbook takes them in any order and replays them.
//
// Every text is a shared-string cell (the empty text too, so that no written cell is blank) and
// the shared-string table holds each distinct text once. Every finite number is a numeric cell
// whose stored text is the shortest decimal that reads back to the same double, never with an
// exponent. Texts are made safe for XML 1.0 so the file always opens: characters XML forbids are
// written in the workbook's own _xHHHH_ escape, and bytes that are not well-formed UTF-8 become
// U+FFFD.
#pragma once

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/chunk_pipe.h"
#include "platform/result.h"
#include "platform/zip_writer.h"

namespace skinprofit {

// Appends `text` as XML character data (usable in elements and in double-quoted attributes),
// with the workbook's escapes for characters that XML cannot carry literally.
void appendXlsxText(std::string& out, std::string_view text);

// The used area of a sheet, as its <dimension> states it; rows and columns count from 1.
struct XlsxRange {
    std::uint32_t firstRow = 1;
    std::uint32_t firstColumn = 1;
    std::uint32_t lastRow = 1;
    std::uint32_t lastColumn = 1;
};

struct XlsxOptions {
    std::string sheetName = "Sheet1";
    // The document's creation time, also the time of every entry in the container, so that the
    // same cells and time always give the same bytes. Defaults to 2000-01-01 00:00:00 UTC.
    std::time_t timestamp = 946684800;
    // Cells outside it are refused, so that the dimension written first is never wrong.
    XlsxRange used;
};

// Each distinct text once, numbered in the order of first use.
class XlsxTextTable {
public:
    std::uint32_t intern(std::string_view text);
    std::string_view text(std::uint32_t index) const { return *texts_[index]; }
    std::size_t size() const { return texts_.size(); }

private:
    // Looks texts up without making a string of each.
    struct Hash {
        using is_transparent = void;
        std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
    };

    std::unordered_map<std::string, std::uint32_t, Hash, std::equal_to<>> indexes_;
    std::vector<const std::string*> texts_;  // the map's keys by number (a key never moves)
};

// The XML of one worksheet, made as the cells arrive (row by row, left to right) and handed on in
// chunks of about 128 KB, and the shared-string table of its texts.
class XlsxSheetXml {
public:
    using Sink = std::function<Status(std::string_view)>;
    static constexpr std::uint32_t kMaxRows = 1048576;
    static constexpr std::uint32_t kMaxColumns = 16384;

    // `used` must lie inside the sheet's limits.
    XlsxSheetXml(Sink sheet, XlsxRange used);
    // The start of the worksheet, up to its first row.
    void begin();
    // Both return false, and write nothing, for a cell outside the used range or not after the
    // previous cell. Every text is a shared-string cell; NaN and the infinities cannot be numeric
    // cells and become the error value #NUM!.
    bool setText(std::uint32_t row, std::uint32_t column, std::string_view text);
    bool setNumber(std::uint32_t row, std::uint32_t column, double value);
    // The end of the worksheet; then the first failure of the sink, if any.
    Status end();
    // The shared-string table, once the sheet has ended.
    Status writeSharedStrings(const Sink& out) const;

private:
    bool place(std::uint32_t row, std::uint32_t column);
    void flushIfFull();

    Sink sink_;
    XlsxRange used_;
    Status status_;
    std::string chunk_;
    std::vector<std::string> columnNames_;  // of the used columns
    std::uint32_t row_ = 0;                 // of the last cell, 0 before the first
    std::uint32_t column_ = 0;
    std::string rowText_;
    XlsxTextTable texts_;
    std::uint64_t textCells_ = 0;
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
    bool setText(std::uint32_t row, std::uint32_t column, std::string_view text) {
        return sheet_.setText(row, column, text);
    }
    bool setNumber(std::uint32_t row, std::uint32_t column, double value) {
        return sheet_.setNumber(row, column, value);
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

// A worksheet whose cells may be written in any order (and again): kept in memory until saved.
class XlsxWorkbook {
public:
    static constexpr std::uint32_t kMaxRows = XlsxSheetXml::kMaxRows;
    static constexpr std::uint32_t kMaxColumns = XlsxSheetXml::kMaxColumns;

    explicit XlsxWorkbook(std::string sheetName = "Sheet1");

    // Rows and columns count from 1, as in the sheet: (1, 1) is A1. A cell written twice keeps
    // the later value. Both return false, and write nothing, outside the sheet's limits.
    bool setText(std::uint32_t row, std::uint32_t column, std::string_view text);
    // NaN and the infinities cannot be numeric cells; they are written as the error value #NUM!.
    bool setNumber(std::uint32_t row, std::uint32_t column, double value);

    // Room for `count` cells, when the caller knows how many are coming.
    void reserveCells(std::size_t count) { cells_.reserve(count); }

    void setTimestamp(std::time_t time) { timestamp_ = time; }

    // The column letters of a 1-based column number: 1 -> "A", 27 -> "AA".
    static std::string columnName(std::uint32_t column);

    // The XML of the worksheet and of the shared-string table, as saved (shared strings are
    // numbered in the order of their first cell, row by row).
    void buildSheetXml(std::string& sheet, std::string& sharedStrings) const;

    // The complete .xlsx file.
    Result<std::string> build() const;

    Status save(const std::filesystem::path& path) const;

private:
    // 16 bytes: a sheet of 100,000 rows holds 1.4 million of them.
    struct Cell {
        std::uint32_t row;
        std::uint16_t column;
        enum Kind : std::uint8_t { Text, Number } kind;
        union {
            std::uint32_t text;  // index into texts_
            double number;
        };
    };

    static bool inSheet(std::uint32_t row, std::uint32_t column);
    void place(const Cell& cell);  // the cell lies inside the sheet
    // The cells row by row, left to right, each once, and the range they cover.
    std::vector<Cell> orderedCells() const;
    static XlsxRange usedRange(const std::vector<Cell>& cells);
    // Writes the cells into an XlsxSheetXml or an XlsxStreamWriter.
    template <class Sheet>
    void replay(const std::vector<Cell>& cells, Sheet& sheet) const;
    XlsxOptions options(const std::vector<Cell>& cells) const;

    std::string sheetName_;
    std::time_t timestamp_ = XlsxOptions{}.timestamp;
    // Cells in the order written; ordered_ stays true while that is row by row, left to right,
    // which spares the sort when saving.
    std::vector<Cell> cells_;
    bool ordered_ = true;
    XlsxTextTable texts_;
};

}  // namespace skinprofit
