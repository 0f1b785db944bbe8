#include "platform/xlsx_writer.h"

#include <zip.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <memory>

#include "platform/json_string.h"
#include "platform/local_time.h"
#include "platform/number_format.h"
#include "platform/replace_file.h"

namespace skinprofit {

namespace {

constexpr char kXmlDeclaration[] = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";
constexpr char kMainNamespace[] = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
constexpr char kRelationshipNamespace[] =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships";

constexpr char kContentTypes[] =
    "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
    "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
    "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
    "<Override PartName=\"/xl/workbook.xml\" "
    "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/>"
    "<Override PartName=\"/xl/worksheets/sheet1.xml\" "
    "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml\"/>"
    "<Override PartName=\"/xl/styles.xml\" "
    "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml\"/>"
    "<Override PartName=\"/xl/sharedStrings.xml\" "
    "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml\"/>"
    "<Override PartName=\"/docProps/core.xml\" "
    "ContentType=\"application/vnd.openxmlformats-package.core-properties+xml\"/>"
    "<Override PartName=\"/docProps/app.xml\" "
    "ContentType=\"application/vnd.openxmlformats-officedocument.extended-properties+xml\"/>"
    "</Types>";

constexpr char kPackageRelationships[] =
    "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
    "<Relationship Id=\"rId1\" "
    "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" "
    "Target=\"xl/workbook.xml\"/>"
    "<Relationship Id=\"rId2\" "
    "Type=\"http://schemas.openxmlformats.org/package/2006/relationships/metadata/core-properties\" "
    "Target=\"docProps/core.xml\"/>"
    "<Relationship Id=\"rId3\" "
    "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/extended-properties\" "
    "Target=\"docProps/app.xml\"/>"
    "</Relationships>";

constexpr char kWorkbookRelationships[] =
    "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
    "<Relationship Id=\"rId1\" "
    "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet\" "
    "Target=\"worksheets/sheet1.xml\"/>"
    "<Relationship Id=\"rId2\" "
    "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles\" "
    "Target=\"styles.xml\"/>"
    "<Relationship Id=\"rId3\" "
    "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/sharedStrings\" "
    "Target=\"sharedStrings.xml\"/>"
    "</Relationships>";

// The default style sheet: one font, the two fills every workbook carries, one border, one format.
constexpr char kStyles[] =
    "<styleSheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
    "<fonts count=\"1\"><font><sz val=\"11\"/><name val=\"Calibri\"/><family val=\"2\"/></font></fonts>"
    "<fills count=\"2\"><fill><patternFill patternType=\"none\"/></fill>"
    "<fill><patternFill patternType=\"gray125\"/></fill></fills>"
    "<borders count=\"1\"><border><left/><right/><top/><bottom/><diagonal/></border></borders>"
    "<cellStyleXfs count=\"1\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\"/></cellStyleXfs>"
    "<cellXfs count=\"1\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\"/></cellXfs>"
    "<cellStyles count=\"1\"><cellStyle name=\"Normal\" xfId=\"0\" builtinId=\"0\"/></cellStyles>"
    "</styleSheet>";

constexpr char kAppProperties[] =
    "<Properties xmlns=\"http://schemas.openxmlformats.org/officeDocument/2006/extended-properties\" "
    "xmlns:vt=\"http://schemas.openxmlformats.org/officeDocument/2006/docPropsVTypes\">"
    "<Application>skinprofit</Application></Properties>";

bool isHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// "_x0041_" in a text would be read back as "A"; its underscore is escaped to keep the text.
bool startsEscapeLikeSequence(std::string_view text, std::size_t i) {
    return i + 7 <= text.size() && text[i] == '_' && text[i + 1] == 'x' && isHex(text[i + 2]) &&
           isHex(text[i + 3]) && isHex(text[i + 4]) && isHex(text[i + 5]) && text[i + 6] == '_';
}

void appendEscape(std::string& out, unsigned code) {
    static constexpr char hex[] = "0123456789ABCDEF";
    out += "_x";
    for (int shift = 12; shift >= 0; shift -= 4) out.push_back(hex[(code >> shift) & 0xF]);
    out.push_back('_');
}

void appendUnsigned(std::string& out, std::uint64_t value) {
    char digits[24];
    auto result = std::to_chars(digits, digits + sizeof digits, value);
    out.append(digits, result.ptr);
}

void appendCellReference(std::string& out, std::uint32_t row, std::uint32_t column) {
    out += XlsxWorkbook::columnName(column);
    appendUnsigned(out, row);
}

bool needsSpacePreserve(std::string_view text) {
    auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    return !text.empty() && (isSpace(text.front()) || isSpace(text.back()));
}

std::string coreProperties(std::time_t time) {
    std::string when = formatLogTime(time);  // W3CDTF with the local offset
    return std::string(kXmlDeclaration) +
           "<cp:coreProperties "
           "xmlns:cp=\"http://schemas.openxmlformats.org/package/2006/metadata/core-properties\" "
           "xmlns:dc=\"http://purl.org/dc/elements/1.1/\" xmlns:dcterms=\"http://purl.org/dc/terms/\" "
           "xmlns:dcmitype=\"http://purl.org/dc/dcmitype/\" "
           "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">"
           "<dcterms:created xsi:type=\"dcterms:W3CDTF\">" +
           when +
           "</dcterms:created>"
           "<dcterms:modified xsi:type=\"dcterms:W3CDTF\">" +
           when + "</dcterms:modified></cp:coreProperties>";
}

struct ZipSourceFree {
    void operator()(zip_source_t* source) const { zip_source_free(source); }
};
struct ZipDiscard {
    void operator()(zip_t* archive) const { zip_discard(archive); }
};
using ZipSource = std::unique_ptr<zip_source_t, ZipSourceFree>;
using ZipArchive = std::unique_ptr<zip_t, ZipDiscard>;

std::string libzipError(zip_error_t* error) {
    std::string text = zip_error_strerror(error);
    zip_error_fini(error);
    return text;
}

}  // namespace

std::string_view utf8Prefix(std::string_view text, std::size_t maxBytes) {
    if (text.size() <= maxBytes) return text;
    // Find where the character that holds the cut begins: at most three bytes back.
    std::size_t start = maxBytes;
    while (start > 0 && maxBytes - start < 3 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) {
        --start;
    }
    std::size_t length = utf8SequenceLength(text.substr(start));
    if (start < maxBytes && length > 0 && start + length > maxBytes) return text.substr(0, start);
    return text.substr(0, maxBytes);
}

void appendXlsxText(std::string& out, std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        // Most text needs no change: copy it in runs.
        std::size_t run = i;
        while (run < text.size()) {
            unsigned char c = static_cast<unsigned char>(text[run]);
            if (c < 0x20 || c >= 0x80 || c == '&' || c == '<' || c == '>' || c == '"' || c == '_') break;
            ++run;
        }
        out.append(text.data() + i, run - i);
        i = run;
        if (i == text.size()) break;

        unsigned char c = static_cast<unsigned char>(text[i]);
        if (c >= 0x80) {
            std::size_t length = utf8SequenceLength(text.substr(i));
            if (length == 0) {
                out += "\xEF\xBF\xBD";  // U+FFFD for a byte that is not well-formed UTF-8
                ++i;
                continue;
            }
            // U+FFFE and U+FFFF are the only well-formed characters XML 1.0 does not allow.
            if (length == 3 && c == 0xEF && static_cast<unsigned char>(text[i + 1]) == 0xBF &&
                static_cast<unsigned char>(text[i + 2]) >= 0xBE) {
                appendEscape(out, 0xFFFE + (static_cast<unsigned char>(text[i + 2]) - 0xBE));
            } else {
                out.append(text.data() + i, length);
            }
            i += length;
            continue;
        }
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\t':
            case '\n': out.push_back(static_cast<char>(c)); break;
            // A literal carriage return would be turned into a line feed by every XML reader.
            case '\r': out += "&#13;"; break;
            case '_':
                if (startsEscapeLikeSequence(text, i)) {
                    appendEscape(out, '_');
                } else {
                    out.push_back('_');
                }
                break;
            default: appendEscape(out, c);  // the other control characters
        }
        ++i;
    }
}

XlsxWorkbook::XlsxWorkbook(std::string sheetName) : sheetName_(std::move(sheetName)) {}

std::string XlsxWorkbook::columnName(std::uint32_t column) {
    std::string name;
    while (column > 0) {
        --column;
        name.insert(name.begin(), static_cast<char>('A' + column % 26));
        column /= 26;
    }
    return name;
}

bool XlsxWorkbook::inSheet(std::uint32_t row, std::uint32_t column) {
    return row >= 1 && row <= kMaxRows && column >= 1 && column <= kMaxColumns;
}

void XlsxWorkbook::place(const Cell& cell) {
    if (ordered_ && !cells_.empty()) {
        const Cell& last = cells_.back();
        ordered_ = last.row < cell.row || (last.row == cell.row && last.column < cell.column);
    }
    cells_.push_back(cell);
}

std::uint32_t XlsxWorkbook::internText(std::string_view text) {
    if ((texts_.size() + 1) * 2 > textSlots_.size()) {
        // Keep the table at most half full; rebuilding needs only the stored hashes.
        std::vector<std::uint32_t> slots(std::max<std::size_t>(1024, textSlots_.size() * 2), 0);
        std::size_t mask = slots.size() - 1;
        for (std::uint32_t index = 0; index < texts_.size(); ++index) {
            std::size_t at = textHashes_[index] & mask;
            while (slots[at] != 0) at = (at + 1) & mask;
            slots[at] = index + 1;
        }
        textSlots_.swap(slots);
    }
    std::size_t hash = std::hash<std::string_view>{}(text);
    std::size_t mask = textSlots_.size() - 1;
    std::size_t at = hash & mask;
    while (textSlots_[at] != 0) {
        std::uint32_t index = textSlots_[at] - 1;
        if (textHashes_[index] == hash && texts_[index] == text) return index;
        at = (at + 1) & mask;
    }

    constexpr std::size_t kBlockSize = 1 << 20;
    char* stored;
    if (text.size() > kBlockSize / 4) {
        textBlocks_.push_back(std::make_unique<char[]>(text.size()));
        stored = textBlocks_.back().get();
    } else {
        if (blockLeft_ < text.size()) {
            textBlocks_.push_back(std::make_unique<char[]>(kBlockSize));
            blockFree_ = textBlocks_.back().get();
            blockLeft_ = kBlockSize;
        }
        stored = blockFree_;
        blockFree_ += text.size();
        blockLeft_ -= text.size();
    }
    std::copy(text.begin(), text.end(), stored);
    auto index = static_cast<std::uint32_t>(texts_.size());
    texts_.emplace_back(stored, text.size());
    textHashes_.push_back(hash);
    textSlots_[at] = index + 1;
    return index;
}

bool XlsxWorkbook::setText(std::uint32_t row, std::uint32_t column, std::string_view text) {
    if (!inSheet(row, column)) return false;
    Cell cell{row, static_cast<std::uint16_t>(column), Cell::Text, {}};
    cell.text = internText(text);
    place(cell);
    return true;
}

bool XlsxWorkbook::setNumber(std::uint32_t row, std::uint32_t column, double value) {
    if (!inSheet(row, column)) return false;
    Cell cell{row, static_cast<std::uint16_t>(column), Cell::Number, {}};
    cell.number = value;
    place(cell);
    return true;
}

void XlsxWorkbook::buildSheetXml(std::string& sheet, std::string& sharedStrings) const {
    // Cells row by row, left to right; of a cell written twice, the later write counts.
    std::vector<Cell> sortedCells;
    const std::vector<Cell>* cells = &cells_;
    if (!ordered_) {
        sortedCells = cells_;
        std::stable_sort(sortedCells.begin(), sortedCells.end(), [](const Cell& a, const Cell& b) {
            return a.row < b.row || (a.row == b.row && a.column < b.column);
        });
        std::size_t kept = 0;
        for (const Cell& cell : sortedCells) {
            if (kept > 0 && sortedCells[kept - 1].row == cell.row &&
                sortedCells[kept - 1].column == cell.column) {
                sortedCells[kept - 1] = cell;
            } else {
                sortedCells[kept++] = cell;
            }
        }
        sortedCells.resize(kept);
        cells = &sortedCells;
    }

    // Shared strings are numbered by first use, so that texts replaced later leave no unused entry.
    constexpr std::uint32_t kUnnumbered = std::numeric_limits<std::uint32_t>::max();
    std::vector<std::uint32_t> number(texts_.size(), kUnnumbered);
    std::vector<std::uint32_t> order;
    std::uint64_t textCells = 0;

    std::uint32_t firstColumn = kMaxColumns, lastColumn = 0;
    for (const Cell& cell : *cells) {
        firstColumn = std::min<std::uint32_t>(firstColumn, cell.column);
        lastColumn = std::max<std::uint32_t>(lastColumn, cell.column);
    }

    sheet.clear();
    // About 40 bytes per cell; growing by doubling would copy the whole text several times.
    sheet.reserve(1024 + cells->size() * 40);
    sheet += kXmlDeclaration;
    sheet += "<worksheet xmlns=\"";
    sheet += kMainNamespace;
    sheet += "\" xmlns:r=\"";
    sheet += kRelationshipNamespace;
    sheet += "\"><dimension ref=\"";
    if (cells->empty()) {
        sheet += "A1";
    } else {
        appendCellReference(sheet, cells->front().row, firstColumn);
        if (cells->front().row != cells->back().row || firstColumn != lastColumn) {
            sheet.push_back(':');
            appendCellReference(sheet, cells->back().row, lastColumn);
        }
    }
    sheet +=
        "\"/><sheetViews><sheetView tabSelected=\"1\" workbookViewId=\"0\"/></sheetViews>"
        "<sheetFormatPr defaultRowHeight=\"15\"/><sheetData>";

    std::vector<std::string> columnNames(lastColumn + 1);
    for (std::uint32_t column = firstColumn; column <= lastColumn; ++column)
        columnNames[column] = columnName(column);
    char rowText[16];
    std::string_view row;
    std::uint32_t currentRow = 0;
    for (const Cell& cell : *cells) {
        if (cell.row != currentRow) {
            if (currentRow != 0) sheet += "</row>";
            currentRow = cell.row;
            char* rowEnd = std::to_chars(rowText, rowText + sizeof rowText, cell.row).ptr;
            row = std::string_view(rowText, static_cast<std::size_t>(rowEnd - rowText));
            sheet += "<row r=\"";
            sheet += row;
            sheet += "\">";
        }
        // Each piece is appended to the string, which grows as needed: nothing here has a fixed size.
        sheet += "<c r=\"";
        sheet += columnNames[cell.column];
        sheet += row;
        if (cell.kind == Cell::Text) {
            if (number[cell.text] == kUnnumbered) {
                number[cell.text] = static_cast<std::uint32_t>(order.size());
                order.push_back(cell.text);
            }
            ++textCells;
            sheet += "\" t=\"s\"><v>";
            appendUnsigned(sheet, number[cell.text]);
        } else if (std::isfinite(cell.number)) {
            sheet += "\"><v>";
            sheet += shortestDecimal(cell.number);
        } else {
            sheet += "\" t=\"e\"><v>#NUM!";
        }
        sheet += "</v></c>";
    }
    if (currentRow != 0) sheet += "</row>";
    sheet +=
        "</sheetData><pageMargins left=\"0.7\" right=\"0.7\" top=\"0.75\" bottom=\"0.75\" "
        "header=\"0.3\" footer=\"0.3\"/></worksheet>";

    sharedStrings.clear();
    sharedStrings += kXmlDeclaration;
    sharedStrings += "<sst xmlns=\"";
    sharedStrings += kMainNamespace;
    sharedStrings += "\" count=\"";
    appendUnsigned(sharedStrings, textCells);
    sharedStrings += "\" uniqueCount=\"";
    appendUnsigned(sharedStrings, order.size());
    sharedStrings += "\">";
    std::size_t textBytes = 0;
    for (std::uint32_t index : order) textBytes += texts_[index].size() + 20;
    sharedStrings.reserve(256 + textBytes + textBytes / 8);
    for (std::uint32_t index : order) {
        std::string_view text = texts_[index];
        if (text.empty()) {
            sharedStrings += "<si><t/></si>";
            continue;
        }
        sharedStrings += needsSpacePreserve(text) ? "<si><t xml:space=\"preserve\">" : "<si><t>";
        appendXlsxText(sharedStrings, text);
        sharedStrings += "</t></si>";
    }
    sharedStrings += "</sst>";
}

Result<std::string> XlsxWorkbook::build() const {
    struct Part {
        const char* name;
        std::string data;
    };
    std::vector<Part> parts;
    parts.push_back({"[Content_Types].xml", std::string(kXmlDeclaration) + kContentTypes});
    parts.push_back({"_rels/.rels", std::string(kXmlDeclaration) + kPackageRelationships});
    parts.push_back({"docProps/app.xml", std::string(kXmlDeclaration) + kAppProperties});
    parts.push_back({"docProps/core.xml", coreProperties(timestamp_)});
    std::string workbook = std::string(kXmlDeclaration) + "<workbook xmlns=\"" + kMainNamespace +
                           "\" xmlns:r=\"" + kRelationshipNamespace +
                           "\"><bookViews><workbookView/></bookViews><sheets><sheet name=\"";
    appendXlsxText(workbook, sheetName_);
    workbook += "\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>";
    parts.push_back({"xl/workbook.xml", std::move(workbook)});
    parts.push_back({"xl/_rels/workbook.xml.rels", std::string(kXmlDeclaration) + kWorkbookRelationships});
    parts.push_back({"xl/styles.xml", std::string(kXmlDeclaration) + kStyles});
    Part sheet{"xl/worksheets/sheet1.xml", {}};
    Part sharedStrings{"xl/sharedStrings.xml", {}};
    buildSheetXml(sheet.data, sharedStrings.data);
    parts.push_back(std::move(sheet));
    parts.push_back(std::move(sharedStrings));

    // Owning handles: the archive is discarded and the source freed on every early return.
    zip_error_t zipError;
    zip_error_init(&zipError);
    ZipSource buffer(zip_source_buffer_create(nullptr, 0, 0, &zipError));
    if (!buffer) return Error{libzipError(&zipError)};
    ZipArchive archive(zip_open_from_source(buffer.get(), ZIP_TRUNCATE, &zipError));
    if (!archive) return Error{libzipError(&zipError)};
    zip_error_fini(&zipError);
    // The archive now holds a reference to the source; one more keeps it for reading the bytes
    // after the archive is closed.
    zip_source_keep(buffer.get());

    for (const Part& part : parts) {
        ZipSource source(zip_source_buffer(archive.get(), part.data.data(), part.data.size(), 0));
        if (!source) return Error{zip_strerror(archive.get())};
        zip_int64_t index = zip_file_add(archive.get(), part.name, source.get(), ZIP_FL_ENC_UTF_8);
        if (index < 0) return Error{zip_strerror(archive.get())};
        source.release();  // the archive owns it now
        auto entry = static_cast<zip_uint64_t>(index);
        if (zip_set_file_compression(archive.get(), entry, ZIP_CM_DEFLATE, 1) != 0 ||
            zip_file_set_mtime(archive.get(), entry, timestamp_, 0) != 0) {
            return Error{zip_strerror(archive.get())};
        }
    }
    if (zip_close(archive.get()) != 0) return Error{zip_strerror(archive.get())};
    archive.release();  // closed and freed by zip_close

    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_source_stat(buffer.get(), &stat) != 0 || (stat.valid & ZIP_STAT_SIZE) == 0 ||
        zip_source_open(buffer.get()) != 0) {
        return Error{zip_error_strerror(zip_source_error(buffer.get()))};
    }
    std::string bytes(stat.size, '\0');
    bool read = zip_source_read(buffer.get(), bytes.data(), stat.size) == static_cast<zip_int64_t>(stat.size);
    zip_source_close(buffer.get());
    if (!read) return Error{zip_error_strerror(zip_source_error(buffer.get()))};
    return bytes;
}

Status XlsxWorkbook::save(const std::filesystem::path& path) const {
    Result<std::string> bytes = build();
    if (!bytes) return Error{"write " + pathText(path) + ": " + bytes.error()};
    FileReplacement file(path);
    if (Status step = file.create(); !step) return step;
    if (Status step = file.write(*bytes); !step) return step;
    if (Status step = file.flush(); !step) return step;
    return file.replace();
}

}  // namespace skinprofit
