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

}  // namespace

std::string xlsxColumnName(std::uint32_t column) {
    std::string name;
    while (column > 0) {
        --column;
        name.insert(name.begin(), static_cast<char>('A' + column % 26));
        column /= 26;
    }
    return name;
}

XlsxSheetXml::XlsxSheetXml(Sink sheet, XlsxRange used) : sink_(std::move(sheet)), used_(used) {
    columnNames_.reserve(used_.lastColumn - used_.firstColumn + 1);
    for (std::uint32_t column = used_.firstColumn; column <= used_.lastColumn; ++column) {
        columnNames_.push_back(xlsxColumnName(column));
    }
}

void XlsxSheetXml::begin() {
    chunk_.reserve(kXlsxChunkBytes + 64 * 1024);
    chunk_ += kXlsxXmlDeclaration;
    chunk_ += "<worksheet xmlns=\"";
    chunk_ += kXlsxMainNamespace;
    chunk_ += "\" xmlns:r=\"";
    chunk_ += kXlsxRelationshipNamespace;
    chunk_ += "\"><dimension ref=\"";
    appendCellReference(chunk_, used_.firstRow, used_.firstColumn);
    if (used_.firstRow != used_.lastRow || used_.firstColumn != used_.lastColumn) {
        chunk_.push_back(':');
        appendCellReference(chunk_, used_.lastRow, used_.lastColumn);
    }
    chunk_ +=
        "\"/><sheetViews><sheetView tabSelected=\"1\" workbookViewId=\"0\"/></sheetViews>"
        "<sheetFormatPr defaultRowHeight=\"15\"/><sheetData>";
}

void XlsxSheetXml::flushIfFull() {
    if (chunk_.size() < kXlsxChunkBytes) return;
    // After a failure the rest is dropped: the save fails with the first fault.
    if (status_) status_ = sink_(chunk_);
    chunk_.clear();
}

bool XlsxSheetXml::place(std::uint32_t row, std::uint32_t column) {
    if (row < used_.firstRow || row > used_.lastRow || column < used_.firstColumn ||
        column > used_.lastColumn) {
        return false;
    }
    if (row < row_ || (row == row_ && column <= column_)) return false;
    if (row != row_) {
        if (row_ != 0) chunk_ += "</row>";
        rowText_.clear();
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
    return true;
}

bool XlsxSheetXml::setText(std::uint32_t row, std::uint32_t column, std::string_view text) {
    if (!place(row, column)) return false;
    ++textCells_;
    chunk_ += "\" t=\"s\"><v>";
    appendUnsigned(chunk_, texts_.intern(text));
    chunk_ += "</v></c>";
    flushIfFull();
    return true;
}

bool XlsxSheetXml::setNumber(std::uint32_t row, std::uint32_t column, double value) {
    if (!place(row, column)) return false;
    if (std::isfinite(value)) {
        chunk_ += "\"><v>";
        chunk_ += shortestDecimal(value);
    } else {
        chunk_ += "\" t=\"e\"><v>#NUM!";
    }
    chunk_ += "</v></c>";
    flushIfFull();
    return true;
}

Status XlsxSheetXml::end() {
    if (row_ != 0) chunk_ += "</row>";
    chunk_ +=
        "</sheetData><pageMargins left=\"0.7\" right=\"0.7\" top=\"0.75\" bottom=\"0.75\" "
        "header=\"0.3\" footer=\"0.3\"/></worksheet>";
    if (status_) status_ = sink_(chunk_);
    chunk_.clear();
    chunk_.shrink_to_fit();
    return status_;
}

}  // namespace skinprofit
