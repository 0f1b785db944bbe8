/*
 * Builds an XLSX file with one sheet, a ZIP of XML parts, as a stream: XlsxSheetXml turns cells
 * into XML chunks, a compressor takes them, and its output goes through the ZIP writer to the
 * caller's sink. Cells must arrive in rising row and column order inside a range fixed beforehand,
 * because the dimension is written first. Cells hold an index into a table of distinct texts, so
 * the shared strings part follows the sheet. XlsxWorkbook lifts the order rule: it collects cells
 * in memory, sorts them if needed and replays them into the same writers.
 */
#include "platform/xlsx_writer.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <memory>

#include "platform/local_time.h"
#include "platform/number_format.h"
#include "platform/replace_file.h"
#include "platform/utf8.h"

namespace skinprofit {

namespace {

constexpr char kXmlDeclaration[] = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";
constexpr char kMainNamespace[] = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
constexpr char kRelationshipNamespace[] =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships";

// Each part that XlsxStreamWriter writes must find its content type here, by extension or by an
// Override with its exact name, so a part added or renamed there needs a change here too.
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

// workbookXml refers to the sheet by the rId1 given here; the two must stay in step. Targets are
// relative to the xl folder.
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
    // The length test has to come first, as seven characters are then read by index.
    return i + 7 <= text.size() && text[i] == '_' && text[i + 1] == 'x' && isHex(text[i + 2]) &&
           isHex(text[i + 3]) && isHex(text[i + 4]) && isHex(text[i + 5]) && text[i + 6] == '_';
}

// Writes a 16-bit code as _xHHHH_, the form that spreadsheet readers turn back into the character.
// The shift runs through 12, 8, 4 and 0, so 0x1F gives _x001F_; higher bits would be lost.
void appendEscape(std::string& out, unsigned code) {
    static constexpr char hex[] = "0123456789ABCDEF";
    out += "_x";
    for (int shift = 12; shift >= 0; shift -= 4) out.push_back(hex[(code >> shift) & 0xF]);
    out.push_back('_');
}

// A 64-bit value has at most 20 digits, so the buffer suffices and the error code of to_chars
// needs no check.
void appendUnsigned(std::string& out, std::uint64_t value) {
    char digits[24];
    auto result = std::to_chars(digits, digits + sizeof digits, value);
    out.append(digits, result.ptr);
}

// Row 7 and column 28 give AB7.
void appendCellReference(std::string& out, std::uint32_t row, std::uint32_t column) {
    out += XlsxWorkbook::columnName(column);
    appendUnsigned(out, row);
}

// Blanks at either end of a text may be dropped by a reader unless the element asks to keep them;
// blanks in the middle do not matter here.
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

// Sheet text is handed on in chunks of about this size: small enough to stay in the cache, large
// enough that each hand-over is cheap.
constexpr std::size_t kSheetChunk = 128 * 1024;

std::string workbookXml(const std::string& sheetName) {
    std::string workbook = std::string(kXmlDeclaration) + "<workbook xmlns=\"" + kMainNamespace +
                           "\" xmlns:r=\"" + kRelationshipNamespace +
                           "\"><bookViews><workbookView/></bookViews><sheets><sheet name=\"";
    // The name stands inside a quoted attribute, which is why appendXlsxText escapes quotation
    // marks as well.
    appendXlsxText(workbook, sheetName);
    workbook += "\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>";
    return workbook;
}

}  // namespace

// Appends UTF-8 text for use in an element or a double-quoted attribute. Each turn copies a run of
// bytes that need no change, then deals with the one byte or sequence that ended the run. Control
// characters that XML 1.0 cannot hold become _xHHHH_ escapes, and a byte that starts no
// well-formed sequence becomes the replacement character.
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
            std::size_t length = utf8::sequenceLength(text.substr(i));
            if (length == 0) {
                out += utf8::kReplacement;  // for a byte that is not well-formed UTF-8
                ++i;
                continue;
            }
            // U+FFFE and U+FFFF are the only well-formed characters XML 1.0 does not allow.
            if (length == 3 && c == 0xEF && static_cast<unsigned char>(text[i + 1]) == 0xBF &&
                static_cast<unsigned char>(text[i + 2]) >= 0xBE) {
                // EF BF BE is U+FFFE and EF BF BF is U+FFFF, so the last byte less 0xBE gives the
                // offset 0 or 1.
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
                // Escaping the first underscore is enough: _x0041_ goes out as _x005F_x0041_ and
                // reads back as it was. Other underscores stay as they are.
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

// Numbers texts by first appearance: a, b, a gives 0, 1, 0. texts_ points at the keys inside
// indexes_, so each text is stored once and can still be fetched by its index; this needs a map
// whose keys stay in place when it grows.
std::uint32_t XlsxTextTable::intern(std::string_view text) {
    if (auto found = indexes_.find(text); found != indexes_.end()) return found->second;
    auto index = static_cast<std::uint32_t>(texts_.size());
    auto added = indexes_.emplace(std::string(text), index).first;
    texts_.push_back(&added->first);
    return index;
}

// The column letters are worked out once for the used range, since place needs them for each cell.
// lastColumn must not lie below firstColumn.
XlsxSheetXml::XlsxSheetXml(Sink sheet, XlsxRange used) : sink_(std::move(sheet)), used_(used) {
    columnNames_.reserve(used_.lastColumn - used_.firstColumn + 1);
    for (std::uint32_t column = used_.firstColumn; column <= used_.lastColumn; ++column) {
        columnNames_.push_back(XlsxWorkbook::columnName(column));
    }
}

// Must run before the first cell, as it writes the head of the part up to the open sheetData.
// Nothing is sent yet. A range of one cell is written as B2, a larger one as B2:D9.
void XlsxSheetXml::begin() {
    // The extra 64 KiB takes the overshoot, because the size is checked only after a whole cell
    // has been appended.
    chunk_.reserve(kSheetChunk + 64 * 1024);
    chunk_ += kXmlDeclaration;
    chunk_ += "<worksheet xmlns=\"";
    chunk_ += kMainNamespace;
    chunk_ += "\" xmlns:r=\"";
    chunk_ += kRelationshipNamespace;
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

// Called after each complete cell. The chunk is cleared even when the sink has failed, so memory
// does not pile up while cells keep coming; status_ keeps the first failure until end returns it.
void XlsxSheetXml::flushIfFull() {
    if (chunk_.size() < kSheetChunk) return;
    // After a failure the rest is dropped: the save fails with the first fault.
    if (status_) status_ = sink_(chunk_);
    chunk_.clear();
}

// Takes a cell only if it lies in the used range and after the cell before it: after row 2, column
// 3, both row 2, column 4 and row 3, column 1 pass, but a second row 2, column 3 does not. A
// refused cell changes nothing. On success the chunk ends inside the r attribute, and the caller
// must close its quotation mark.
bool XlsxSheetXml::place(std::uint32_t row, std::uint32_t column) {
    if (row < used_.firstRow || row > used_.lastRow || column < used_.firstColumn ||
        column > used_.lastColumn) {
        return false;
    }
    if (row < row_ || (row == row_ && column <= column_)) return false;
    if (row != row_) {
        // Sheet rows count from 1, so a row_ of 0 means that no row has been opened.
        if (row_ != 0) chunk_ += "</row>";
        // The digits of the row number are kept, because each cell reference in the row ends with
        // them.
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

// The cell carries only the index of its text. textCells_ counts repeated texts too, as the count
// attribute of the shared strings wants the number of cells, not of distinct texts.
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
        // A cell has no numeric form for infinity or NaN, so such a value is stored as an error
        // cell.
        chunk_ += "\" t=\"e\"><v>#NUM!";
    }
    chunk_ += "</v></c>";
    flushIfFull();
    return true;
}

// Closes the last row, if there was one, and sends what is left whatever its size. The result is
// the first failure of any hand-over, which setText and setNumber do not report: their false means
// only a refused position. The buffer is released here, before writeSharedStrings allocates its
// own.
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

// Must run after the last text cell, since both totals stand at the head of the part: cells a, b,
// a give count 3 and uniqueCount 2. The texts go out in index order because a cell finds its text
// by position alone.
Status XlsxSheetXml::writeSharedStrings(const Sink& out) const {
    std::string chunk;
    chunk.reserve(kSheetChunk + 64 * 1024);
    chunk += kXmlDeclaration;
    chunk += "<sst xmlns=\"";
    chunk += kMainNamespace;
    chunk += "\" count=\"";
    appendUnsigned(chunk, textCells_);
    chunk += "\" uniqueCount=\"";
    appendUnsigned(chunk, texts_.size());
    chunk += "\">";
    for (std::uint32_t index = 0; index < texts_.size(); ++index) {
        std::string_view text = texts_.text(index);
        if (text.empty()) {
            // An empty text still needs its element, or the indexes of all later texts would be
            // off by one.
            chunk += "<si><t/></si>";
        } else {
            chunk += needsSpacePreserve(text) ? "<si><t xml:space=\"preserve\">" : "<si><t>";
            appendXlsxText(chunk, text);
            chunk += "</t></si>";
        }
        if (chunk.size() >= kSheetChunk) {
            if (Status sent = out(chunk); !sent) return sent;
            chunk.clear();
        }
    }
    chunk += "</sst>";
    return out(chunk);
}

// The members are chained by callbacks: sheet_ pushes XML into compressor_, which writes to zip_.
// The callbacks capture this, so the object must stay at its address for as long as it is used.
XlsxStreamWriter::XlsxStreamWriter(ZipWriter::Output output, const XlsxOptions& options,
                                   std::string nameInErrors)
    : options_(options),
      zip_(std::move(output), options.timestamp, std::move(nameInErrors)),
      compressor_([this](std::string_view xml) { return zip_.write(xml); }),
      sheet_([this](std::string_view xml) { return compressor_.push(xml); }, options.used) {}

// Writes the small parts whole, then opens the sheet entry and leaves it open for the cells. Cells
// may be added only after this has succeeded, and finish must follow them.
Status XlsxStreamWriter::begin() {
    struct Part {
        const char* name;
        std::string data;
    };
    const Part parts[] = {
        {"[Content_Types].xml", std::string(kXmlDeclaration) + kContentTypes},
        {"_rels/.rels", std::string(kXmlDeclaration) + kPackageRelationships},
        {"docProps/app.xml", std::string(kXmlDeclaration) + kAppProperties},
        {"docProps/core.xml", coreProperties(options_.timestamp)},
        {"xl/workbook.xml", workbookXml(options_.sheetName)},
        {"xl/_rels/workbook.xml.rels", std::string(kXmlDeclaration) + kWorkbookRelationships},
        {"xl/styles.xml", std::string(kXmlDeclaration) + kStyles},
    };
    for (const Part& part : parts) {
        if (Status added = zip_.addEntry(part.name, part.data); !added) return added;
    }
    if (Status begun = zip_.beginEntry("xl/worksheets/sheet1.xml"); !begun) return begun;
    sheet_.begin();
    return {};
}

// The order of steps matters. end sends the last XML, and drain comes before endEntry so that
// whatever the compressor still passes on lands in its own entry. The shared strings then take the
// same route into a second entry, once no cell can add a text. The first failing step ends the
// sequence.
Status XlsxStreamWriter::finish() {
    if (Status ended = sheet_.end(); !ended) return ended;
    if (Status drained = compressor_.drain(); !drained) return drained;
    if (Status ended = zip_.endEntry(); !ended) return ended;
    if (Status begun = zip_.beginEntry("xl/sharedStrings.xml"); !begun) return begun;
    if (Status written =
            sheet_.writeSharedStrings([this](std::string_view xml) { return compressor_.push(xml); });
        !written) {
        return written;
    }
    if (Status drained = compressor_.drain(); !drained) return drained;
    if (Status ended = zip_.endEntry(); !ended) return ended;
    return zip_.finish();
}

// replace is reached only when every earlier step has succeeded, so a failure returns before it.
// writeCells reports nothing itself; a write that fails while it runs comes back from finish. file
// is declared before writer, whose output refers to it, and so outlives it.
Status saveXlsx(const std::filesystem::path& path, const XlsxOptions& options,
                const std::function<void(XlsxStreamWriter&)>& writeCells) {
    FileReplacement file(path);
    if (Status step = file.create(); !step) return step;
    XlsxStreamWriter writer([&file](std::string_view bytes) { return file.write(bytes); }, options,
                            "write " + pathText(path));
    if (Status step = writer.begin(); !step) return step;
    writeCells(writer);
    if (Status step = writer.finish(); !step) return step;
    if (Status step = file.flush(); !step) return step;
    return file.replace();
}

XlsxWorkbook::XlsxWorkbook(std::string sheetName) : sheetName_(std::move(sheetName)) {}

// Letters have no zero digit, so one is taken off before each division: 28 becomes 27, which gives
// B and leaves 1, and that gives A, so the name is AB. Column 0 gives an empty name.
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

// ordered_ stays true only while each cell lies strictly after the one before, so writing the same
// cell twice also clears it. It is not set again here, and from then on orderedCells has to sort.
void XlsxWorkbook::place(const Cell& cell) {
    if (ordered_ && !cells_.empty()) {
        const Cell& last = cells_.back();
        ordered_ = last.row < cell.row || (last.row == cell.row && last.column < cell.column);
    }
    cells_.push_back(cell);
}

bool XlsxWorkbook::setText(std::uint32_t row, std::uint32_t column, std::string_view text) {
    // The check comes before intern, so a refused cell leaves no text in the table, and before the
    // cast, which relies on a column within kMaxColumns.
    if (!inSheet(row, column)) return false;
    Cell cell{row, static_cast<std::uint16_t>(column), Cell::Text, {}};
    cell.text = texts_.intern(text);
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

// Works on a copy, so cells_ keeps the order of writing and more cells can be added after a build
// or save.
std::vector<XlsxWorkbook::Cell> XlsxWorkbook::orderedCells() const {
    std::vector<Cell> cells = cells_;
    if (ordered_) return cells;
    // Of a cell written twice, the later write counts.
    std::stable_sort(cells.begin(), cells.end(), [](const Cell& a, const Cell& b) {
        return a.row < b.row || (a.row == b.row && a.column < b.column);
    });
    // The stable sort keeps writes to one cell in their order, so each replaces the one before:
    // A1=1, B1=2, A1=3 sorts to A1=1, A1=3, B1=2 and leaves A1=3, B1=2. kept never passes the cell
    // being read, so compacting in place loses nothing.
    std::size_t kept = 0;
    for (const Cell& cell : cells) {
        if (kept > 0 && cells[kept - 1].row == cell.row && cells[kept - 1].column == cell.column) {
            cells[kept - 1] = cell;
        } else {
            cells[kept++] = cell;
        }
    }
    cells.resize(kept);
    return cells;
}

// Expects cells from orderedCells, since the rows are taken from the first and last one. Columns
// need a scan, which starts from reversed bounds that the first cell replaces: B2 and A5 give rows
// 2 to 5 and columns 1 to 2.
XlsxRange XlsxWorkbook::usedRange(const std::vector<Cell>& cells) {
    if (cells.empty()) return {};
    XlsxRange range{cells.front().row, kMaxColumns, cells.back().row, 0};
    for (const Cell& cell : cells) {
        range.firstColumn = std::min<std::uint32_t>(range.firstColumn, cell.column);
        range.lastColumn = std::max<std::uint32_t>(range.lastColumn, cell.column);
    }
    return range;
}

// Texts are looked up and passed on as text because the sheet numbers them anew, so a text whose
// cell was overwritten does not reach the file. The results of the calls are ignored: the cells
// must be ordered and the sheet made with their usedRange, or some would be dropped silently.
template <class Sheet>
void XlsxWorkbook::replay(const std::vector<Cell>& cells, Sheet& sheet) const {
    for (const Cell& cell : cells) {
        if (cell.kind == Cell::Text) {
            sheet.setText(cell.row, cell.column, texts_.text(cell.text));
        } else {
            sheet.setNumber(cell.row, cell.column, cell.number);
        }
    }
}

XlsxOptions XlsxWorkbook::options(const std::vector<Cell>& cells) const {
    return XlsxOptions{sheetName_, timestamp_, usedRange(cells)};
}

// Gives the XML of the two parts without compression or ZIP, made by the same XlsxSheetXml code
// that the stream writer uses. Earlier content of both strings is discarded.
void XlsxWorkbook::buildSheetXml(std::string& sheet, std::string& sharedStrings) const {
    std::vector<Cell> cells = orderedCells();
    sheet.clear();
    sharedStrings.clear();
    XlsxSheetXml xml(
        [&sheet](std::string_view chunk) {
            sheet += chunk;
            return Status{};
        },
        usedRange(cells));
    xml.begin();
    replay(cells, xml);
    (void)xml.end();  // appending to a string cannot fail
    (void)xml.writeSharedStrings([&sharedStrings](std::string_view chunk) {
        sharedStrings += chunk;
        return Status{};
    });
}

// Builds the whole file in memory. The sink itself cannot fail, but the steps of the writer return
// a status of their own, so begin and finish are still checked.
Result<std::string> XlsxWorkbook::build() const {
    std::vector<Cell> cells = orderedCells();
    std::string bytes;
    XlsxStreamWriter writer(
        [&bytes](std::string_view chunk) {
            bytes += chunk;
            return Status{};
        },
        options(cells), "workbook");
    if (Status begun = writer.begin(); !begun) return Error{begun.error()};
    replay(cells, writer);
    if (Status finished = writer.finish(); !finished) return Error{finished.error()};
    return bytes;
}

// The options and the replay must use the same list of cells, so that none lies outside the
// announced range. The lambda borrows that list, which lives until saveXlsx returns.
Status XlsxWorkbook::save(const std::filesystem::path& path) const {
    std::vector<Cell> cells = orderedCells();
    return saveXlsx(path, options(cells), [&](XlsxStreamWriter& writer) { replay(cells, writer); });
}

}  // namespace skinprofit
