// A small XLSX writer: one worksheet of text and number cells, saved as a complete workbook.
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
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"

namespace skinprofit {

// The longest prefix of `text` that has at most `maxBytes` bytes and does not end inside a
// well-formed UTF-8 character.
std::string_view utf8Prefix(std::string_view text, std::size_t maxBytes);

// Appends `text` as XML character data (usable in elements and in double-quoted attributes),
// with the workbook's escapes for characters that XML cannot carry literally.
void appendXlsxText(std::string& out, std::string_view text);

class XlsxWorkbook {
public:
    static constexpr std::uint32_t kMaxRows = 1048576;
    static constexpr std::uint32_t kMaxColumns = 16384;

    explicit XlsxWorkbook(std::string sheetName = "Sheet1");

    // Rows and columns count from 1, as in the sheet: (1, 1) is A1. A cell written twice keeps
    // the later value. Both return false, and write nothing, outside the sheet's limits.
    bool setText(std::uint32_t row, std::uint32_t column, std::string_view text);
    // NaN and the infinities cannot be numeric cells; they are written as the error value #NUM!.
    bool setNumber(std::uint32_t row, std::uint32_t column, double value);

    // Room for `count` cells, when the caller knows how many are coming.
    void reserveCells(std::size_t count) { cells_.reserve(count); }

    // The document's creation time, also used as the time of every entry in the container, so
    // the same cells and time always give the same bytes. Defaults to 2000-01-01 00:00:00 UTC.
    void setTimestamp(std::time_t time) { timestamp_ = time; }

    // The column letters of a 1-based column number: 1 -> "A", 27 -> "AA".
    static std::string columnName(std::uint32_t column);

    // The XML of the worksheet and of the shared-string table, as saved (shared strings are
    // numbered in the order of their first cell, row by row).
    void buildSheetXml(std::string& sheet, std::string& sharedStrings) const;

    // The complete .xlsx file.
    Result<std::string> build() const;

    // Builds the file and puts it in place through a FileReplacement, so that a failed save
    // leaves no partial file and an existing one untouched.
    Status save(const std::filesystem::path& path) const;

private:
    // 16 bytes: a report of 100,000 rows holds 1.4 million of them.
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
    std::uint32_t internText(std::string_view text);

    std::string sheetName_;
    std::time_t timestamp_ = 946684800;
    // Cells in the order written; ordered_ stays true while that is row by row, left to right,
    // which spares the sort when saving.
    std::vector<Cell> cells_;
    bool ordered_ = true;

    // Each distinct text once: the bytes in large blocks, found through an open-addressing table.
    std::vector<std::unique_ptr<char[]>> textBlocks_;
    char* blockFree_ = nullptr;
    std::size_t blockLeft_ = 0;
    std::vector<std::string_view> texts_;
    std::vector<std::size_t> textHashes_;
    std::vector<std::uint32_t> textSlots_;  // 0 for empty, else index into texts_ + 1
};

}  // namespace skinprofit
