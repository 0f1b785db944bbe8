/*
 * Streams a workbook into a zip container, one entry after another, holding neither the whole file
 * nor a whole sheet's XML in memory. begin() checks the options, writes the parts that depend on
 * them alone and opens the first sheet; cells then go to the open sheet until nextSheet() or
 * finish() closes it. Sheet XML passes from sheet_ through compressor_ into the entry that zip_
 * has open, so a sheet's relationships, drawing and charts can follow only once its own entry is
 * closed. Texts of all the sheets gather in one shared table, which is why that part comes last.
 * The first failure is kept in failure_ and stops the later steps. saveXlsx runs the whole
 * sequence against a replacement for the target file.
 */
#include "platform/files/xlsx_writer.h"

#include <algorithm>
#include <set>

#include "platform/files/replace_file.h"
#include "platform/files/xlsx_text.h"
#include "platform/system/local_time.h"
#include "platform/text/ascii.h"
#include "platform/text/utf16.h"

namespace skinprofit {

namespace {

// It opens the element without the XML declaration, which the caller puts in front, and the caller
// must also add the closing tag.
constexpr char kRelationshipsHead[] =
    "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">";

// `charts`: the number of charts of each sheet.
std::string contentTypes(const std::vector<std::size_t>& charts) {
    // This part is written before any sheet, so the names here are a promise: startSheet and
    // endSheet must later number their parts in just the same way.
    const std::size_t sheets = charts.size();
    std::string types = std::string(kXlsxXmlDeclaration) +
                        "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
                        "<Default Extension=\"rels\" "
                        "ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
                        "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
                        "<Override PartName=\"/xl/workbook.xml\" "
                        "ContentType=\"application/"
                        "vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/>";
    for (std::size_t sheet = 1; sheet <= sheets; ++sheet) {
        types += "<Override PartName=\"/xl/worksheets/sheet";
        appendUnsigned(types, sheet);
        types +=
            ".xml\" "
            "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml\"/>";
    }
    // Drawings are numbered over the sheets that have charts, and charts run on through the whole
    // workbook. With counts {2, 0, 1} the first sheet gets drawing1 with chart1 and chart2, the
    // second gets nothing, and the third gets drawing2 with chart3. endSheet counts with drawings_
    // and charts_ to the same result.
    std::size_t drawing = 0, chart = 0;
    for (std::size_t count : charts) {
        if (count == 0) continue;
        types += "<Override PartName=\"/xl/drawings/drawing";
        appendUnsigned(types, ++drawing);
        types += ".xml\" ContentType=\"application/vnd.openxmlformats-officedocument.drawing+xml\"/>";
        for (std::size_t i = 0; i < count; ++i) {
            types += "<Override PartName=\"/xl/charts/chart";
            appendUnsigned(types, ++chart);
            types +=
                ".xml\" ContentType=\"application/vnd.openxmlformats-officedocument.drawingml.chart+xml\"/>";
        }
    }
    types +=
        "<Override PartName=\"/xl/styles.xml\" "
        "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml\"/>"
        "<Override PartName=\"/xl/sharedStrings.xml\" "
        "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml\"/>"
        "<Override PartName=\"/docProps/core.xml\" "
        "ContentType=\"application/vnd.openxmlformats-package.core-properties+xml\"/>"
        "<Override PartName=\"/docProps/app.xml\" "
        "ContentType=\"application/vnd.openxmlformats-officedocument.extended-properties+xml\"/>"
        "</Types>";
    return types;
}

// A complete element, unlike kRelationshipsHead; its targets are relative to the root of the
// container.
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

// Sheet N is rIdN; the style sheet and the shared strings follow.
std::string workbookRelationships(std::size_t sheets) {
    // The ids must agree with the r:id values that workbookXml gives its sheets. For three sheets,
    // rId1 to rId3 are the sheets, rId4 the styles and rId5 the shared strings.
    std::string rels = std::string(kXlsxXmlDeclaration) + kRelationshipsHead;
    // Targets are relative to the xl folder, where the workbook part lies, so they carry no "xl/"
    // in front.
    auto relationship = [&rels](std::size_t id, const char* type, const std::string& target) {
        rels += "<Relationship Id=\"rId";
        appendUnsigned(rels, id);
        rels += "\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/";
        rels += type;
        rels += "\" Target=\"" + target + "\"/>";
    };
    for (std::size_t sheet = 1; sheet <= sheets; ++sheet) {
        std::string target = "worksheets/sheet";
        appendUnsigned(target, sheet);
        relationship(sheet, "worksheet", target + ".xml");
    }
    relationship(sheets + 1, "styles", "styles.xml");
    relationship(sheets + 2, "sharedStrings", "sharedStrings.xml");
    return rels + "</Relationships>";
}

constexpr char kAppProperties[] =
    "<Properties xmlns=\"http://schemas.openxmlformats.org/officeDocument/2006/extended-properties\" "
    "xmlns:vt=\"http://schemas.openxmlformats.org/officeDocument/2006/docPropsVTypes\">"
    "<Application>skinprofit</Application></Properties>";

std::string coreProperties(std::time_t time) {
    // One time serves as both the created and the modified time, since the file is written whole.
    std::string when = formatLogTime(time);  // W3CDTF with the local offset
    return std::string(kXlsxXmlDeclaration) +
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

// A sheet's name in a reference: quoted, with its quotes doubled, and the "!".
std::string quotedSheetName(std::string_view name) {
    std::string quoted = "'";
    // A sheet named Bob's becomes 'Bob''s'! here. This is formula quoting only; escaping for XML
    // happens later, when the whole reference goes through appendXlsxText.
    for (char c : name) quoted += c == '\'' ? std::string("''") : std::string(1, c);
    return quoted + "'!";
}

std::string workbookXml(const XlsxOptions& options) {
    std::string workbook = std::string(kXlsxXmlDeclaration) + "<workbook xmlns=\"" + kXlsxMainNamespace +
                           "\" xmlns:r=\"" + kXlsxRelationshipNamespace +
                           "\"><bookViews><workbookView/></bookViews><sheets>";
    // The workbook's options are themselves the options of the first sheet, and moreSheets holds
    // the rest. The order of this list decides the sheet numbers, so it must match the order in
    // which sheetOptions(i) hands them out.
    std::vector<const XlsxSheetOptions*> sheets{&options};
    for (const XlsxSheetOptions& sheet : options.moreSheets) sheets.push_back(&sheet);
    for (std::size_t i = 0; i < sheets.size(); ++i) {
        workbook += "<sheet name=\"";
        appendXlsxText(workbook, sheets[i]->sheetName);
        workbook += "\" sheetId=\"";
        // sheetId and r:id count from 1, while localSheetId below is the sheet's position counted
        // from 0. The first sheet is therefore sheetId 1, rId1 and localSheetId 0.
        appendUnsigned(workbook, i + 1);
        workbook += "\" r:id=\"rId";
        appendUnsigned(workbook, i + 1);
        workbook += "\"/>";
    }
    workbook += "</sheets>";
    // Excel keeps a sheet's filter range and its rows printed on every page under these names,
    // each for its sheet, and writes them sorted by name; so does this workbook.
    std::string names;
    // Names are gathered in a string of their own so that the enclosing element can be left out
    // when there are none.
    auto name = [&names](const char* what, std::size_t sheet, const char* hidden, const std::string& ref) {
        names += "<definedName name=\"";
        names += what;
        names += "\" localSheetId=\"";
        appendUnsigned(names, sheet);
        names += "\"";
        names += hidden;
        names += ">";
        appendXlsxText(names, ref);
        names += "</definedName>";
    };
    // Two passes over the sheets, not one, keep all the filter names ahead of all the print
    // titles, as the sorted order asks.
    for (std::size_t i = 0; i < sheets.size(); ++i) {
        if (!sheets[i]->layout.autoFilter) continue;
        name("_xlnm._FilterDatabase", i, " hidden=\"1\"",
             quotedSheetName(sheets[i]->sheetName) + xlsxAbsoluteRange(sheets[i]->used));
    }
    for (std::size_t i = 0; i < sheets.size(); ++i) {
        const std::uint32_t rows = sheets[i]->layout.print.repeatedRows;
        if (rows == 0) continue;
        // A reference to whole rows, counted from the top of the sheet and not from the used
        // range: two repeated rows on Data give 'Data'!$1:$2.
        std::string ref = quotedSheetName(sheets[i]->sheetName) + "$1:$";
        appendUnsigned(ref, rows);
        name("_xlnm.Print_Titles", i, "", ref);
    }
    if (!names.empty()) workbook += "<definedNames>" + names + "</definedNames>";
    workbook += "</workbook>";
    return workbook;
}

}  // namespace

// A style's place in the list decides its number in cells: styles[0] is cell style 1, because
// entry 0 of the cell formats is the default. Formats and fonts are collected first, since their
// counts and ids must be known before the entries that refer to them are written.
std::string xlsxStylesXml(const std::vector<XlsxCellStyle>& styles) {
    // Format codes of our own take the ids from 164 on (those below are built in); each distinct
    // code once. Fonts likewise, the default font first.
    std::vector<std::string> formats;
    struct Font {
        bool bold;
        bool link;
        bool operator==(const Font&) const = default;
    };
    // The plain font must stay at index 0, because the default cell format and the Normal style
    // refer to fontId 0 directly.
    std::vector<Font> fonts{{false, false}};
    bool anyLink = false;
    for (const XlsxCellStyle& style : styles) {
        anyLink = anyLink || style.link;
        if (std::find(fonts.begin(), fonts.end(), Font{style.bold, style.link}) == fonts.end()) {
            fonts.push_back({style.bold, style.link});
        }
        // An empty number format adds no entry; its cells use the built-in id 0, General. For
        // "0.00", "", "0.00" and "0%" the list holds two codes, with ids 164 and 165.
        if (!style.numberFormat.empty() &&
            std::find(formats.begin(), formats.end(), style.numberFormat) == formats.end()) {
            formats.push_back(style.numberFormat);
        }
    }
    // The built-in cell style "Hyperlink" has the link's font on its own.
    if (anyLink && std::find(fonts.begin(), fonts.end(), Font{false, true}) == fonts.end()) {
        // Needed when links occur only in bold. The fonts are then plain (0), bold link (1) and,
        // added here, link (2), and the Hyperlink style below points to 2.
        fonts.push_back({false, true});
    }
    // Every pair asked for has been collected above, so the search finds it and the position is a
    // valid font index.
    auto fontId = [&fonts](bool bold, bool link) {
        return static_cast<std::size_t>(std::find(fonts.begin(), fonts.end(), Font{bold, link}) -
                                        fonts.begin());
    };
    constexpr std::size_t kFirstFormatId = 164;
    std::string xml = std::string(kXlsxXmlDeclaration) + "<styleSheet xmlns=\"" + kXlsxMainNamespace + "\">";
    if (!formats.empty()) {
        xml += "<numFmts count=\"";
        appendUnsigned(xml, formats.size());
        xml += "\">";
        for (std::size_t i = 0; i < formats.size(); ++i) {
            xml += "<numFmt numFmtId=\"";
            appendUnsigned(xml, kFirstFormatId + i);
            xml += "\" formatCode=\"";
            // A format code may hold quotes, as in 0.0" kg", which would end the attribute unless
            // escaped.
            appendXlsxText(xml, formats[i]);
            xml += "\"/>";
        }
        xml += "</numFmts>";
    }
    xml += "<fonts count=\"";
    appendUnsigned(xml, fonts.size());
    xml += "\">";
    for (const Font& font : fonts) {
        xml += "<font>";
        if (font.bold) xml += "<b/>";
        if (font.link) xml += "<u/>";
        xml += "<sz val=\"11\"/>";
        if (font.link) xml += "<color rgb=\"FF0563C1\"/>";  // the blue of Office's links
        xml += "<name val=\"Calibri\"/><family val=\"2\"/></font>";
    }
    xml += "</fonts>";
    // The two fills every workbook carries, one border; the cell styles Normal and, for links,
    // Hyperlink.
    xml +=
        "<fills count=\"2\"><fill><patternFill patternType=\"none\"/></fill>"
        "<fill><patternFill patternType=\"gray125\"/></fill></fills>"
        "<borders count=\"1\"><border><left/><right/><top/><bottom/><diagonal/></border></borders>";
    // The second entry exists only when some style is a link. Those are also the only cell formats
    // written with xfId 1, so none of them points past the end of this list.
    if (anyLink) {
        xml +=
            "<cellStyleXfs count=\"2\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\"/>"
            "<xf numFmtId=\"0\" fontId=\"";
        appendUnsigned(xml, fontId(false, true));
        xml += "\" fillId=\"0\" borderId=\"0\"/></cellStyleXfs>";
    } else {
        xml +=
            "<cellStyleXfs count=\"1\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" "
            "borderId=\"0\"/></cellStyleXfs>";
    }
    xml += "<cellXfs count=\"";
    // One more than the styles, for the default format written just below.
    appendUnsigned(xml, styles.size() + 1);
    xml += "\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\"/>";
    for (const XlsxCellStyle& style : styles) {
        std::size_t format = 0;
        if (!style.numberFormat.empty()) {
            format = kFirstFormatId +
                     static_cast<std::size_t>(std::find(formats.begin(), formats.end(), style.numberFormat) -
                                              formats.begin());
        }
        xml += "<xf numFmtId=\"";
        appendUnsigned(xml, format);
        xml += "\" fontId=\"";
        appendUnsigned(xml, fontId(style.bold, style.link));
        // xfId ties the cell format to its named style: 1 is Hyperlink, 0 is Normal. Font and
        // number format are still stated on the cell format itself.
        xml += style.link ? "\" fillId=\"0\" borderId=\"0\" xfId=\"1\""
                          : "\" fillId=\"0\" borderId=\"0\" xfId=\"0\"";
        if (format != 0) xml += " applyNumberFormat=\"1\"";
        if (style.bold || style.link) xml += " applyFont=\"1\"";
        xml += "/>";
    }
    xml += anyLink
               ? "</cellXfs><cellStyles count=\"2\"><cellStyle name=\"Normal\" xfId=\"0\" builtinId=\"0\"/>"
                 "<cellStyle name=\"Hyperlink\" xfId=\"1\" builtinId=\"8\"/></cellStyles>"
               : "</cellXfs><cellStyles count=\"1\"><cellStyle name=\"Normal\" xfId=\"0\" "
                 "builtinId=\"0\"/></cellStyles>";
    xml += "</styleSheet>";
    return xml;
}

Status checkXlsxSheetName(std::string_view name) {
    const std::string quoted = "the sheet name \"" + std::string(name) + "\" ";
    // This has to come before front() and back() below, which are undefined on an empty view.
    if (name.empty()) return Error{"a sheet name is empty"};
    // Length counts in UTF-16 units, as Excel counts it, and not in bytes: an accented letter is
    // one unit though it takes two bytes in UTF-8, and an emoji outside the basic plane is two
    // units.
    if (utf16FromUtf8(name).size() > 31) return Error{quoted + "is longer than 31 characters"};
    if (name.find_first_of(":\\/?*[]") != std::string_view::npos) {
        return Error{quoted + "holds one of : \\ / ? * [ ]"};
    }
    if (name.front() == '\'' || name.back() == '\'') return Error{quoted + "begins or ends with '"};
    return {};
}

// The callback given to compressor_ keeps a pointer to this writer, as does the sink made in
// startSheet, so the writer must stay at one address while it is in use.
XlsxStreamWriter::XlsxStreamWriter(ZipWriter::Output output, const XlsxOptions& options,
                                   std::string nameInErrors)
    : options_(options),
      zip_(std::move(output), options.timestamp, nameInErrors),
      compressor_([this](std::string_view xml) { return zip_.write(xml); }),
      nameInErrors_(std::move(nameInErrors)) {}

// A Status is true while all is well, so the first failure is stored and later ones leave it
// alone. Dropping the sheet makes the cell setters return false from then on, and nextSheet() and
// finish() give back the stored failure.
Status XlsxStreamWriter::fail(Status status) {
    if (failure_) failure_ = status;
    sheet_.reset();
    return status;
}

Status XlsxStreamWriter::begin() {
    if (begun_) return Error{nameInErrors_ + ": the workbook has begun already"};
    // Set before the checks, so a begin() that failed cannot be tried again on the same writer.
    begun_ = true;
    std::set<std::string> names;
    // All sheets and charts are checked before the first entry is added; a bad name on the last
    // sheet is reported at once and not after the earlier sheets have been written.
    for (std::size_t i = 0; i < sheetCount(); ++i) {
        const XlsxSheetOptions& sheet = sheetOptions(i);
        if (Status named = checkXlsxSheetName(sheet.sheetName); !named) {
            return fail(Error{nameInErrors_ + ": " + named.error()});
        }
        // Excel ignores case when it compares sheet names, so "Data" and "data" count as the same
        // name.
        if (!names.insert(ascii::lower(sheet.sheetName)).second) {
            return fail(Error{nameInErrors_ + ": two sheets are named \"" + sheet.sheetName + "\""});
        }
        const XlsxRange& used = sheet.used;
        if (used.firstRow < 1 || used.firstColumn < 1 || used.firstRow > used.lastRow ||
            used.firstColumn > used.lastColumn || used.lastRow > XlsxSheetXml::kMaxRows ||
            used.lastColumn > XlsxSheetXml::kMaxColumns) {
            return fail(Error{nameInErrors_ + ": the used range of \"" + sheet.sheetName +
                              "\" is not inside a sheet"});
        }
    }
    // One count for each sheet, zeros included, because contentTypes takes the number of sheets
    // from the length of this list.
    std::vector<std::size_t> chartCounts;
    for (std::size_t i = 0; i < sheetCount(); ++i) {
        const XlsxSheetOptions& sheet = sheetOptions(i);
        for (const XlsxChart& chart : sheet.charts) {
            if (Status drawable = checkXlsxChart(chart, sheet.used); !drawable) {
                return fail(Error{nameInErrors_ + ": on \"" + sheet.sheetName + "\", " + drawable.error()});
            }
        }
        chartCounts.push_back(sheet.charts.size());
    }
    struct Part {
        const char* name;
        std::string data;
    };
    // These parts need nothing but the options. The shared strings are missing here because their
    // content is known only after the last cell.
    const Part parts[] = {
        {"[Content_Types].xml", contentTypes(chartCounts)},
        {"_rels/.rels", std::string(kXlsxXmlDeclaration) + kPackageRelationships},
        {"docProps/app.xml", std::string(kXlsxXmlDeclaration) + kAppProperties},
        {"docProps/core.xml", coreProperties(options_.timestamp)},
        {"xl/workbook.xml", workbookXml(options_)},
        {"xl/_rels/workbook.xml.rels", workbookRelationships(sheetCount())},
        {"xl/styles.xml", xlsxStylesXml(options_.cellStyles)},
    };
    for (const Part& part : parts) {
        if (Status added = zip_.addEntry(part.name, part.data); !added) return fail(added);
    }
    return startSheet(0);
}

// Opens the entry before the sheet makes any XML, since what the sheet hands on goes to whichever
// entry is open. The previous sheet must have been closed by endSheet.
Status XlsxStreamWriter::startSheet(std::size_t index) {
    std::string part = "xl/worksheets/sheet";
    appendUnsigned(part, index + 1);
    if (Status begun = zip_.beginEntry(part + ".xml"); !begun) return fail(begun);
    sheetIndex_ = index;
    const XlsxSheetOptions& options = sheetOptions(index);
    // Every sheet gets the same table texts_, so a text used on several sheets is stored once and
    // its index holds across the workbook. Only the first sheet is selected.
    sheet_.emplace([this](std::string_view xml) { return compressor_.push(xml); }, options.used,
                   options.layout, &texts_, index == 0);
    sheet_->begin();
    // One cache for each chart, in the order of the sheet's charts; the setters and endSheet pair
    // the two lists by index.
    chartCaches_.clear();
    for (const XlsxChart& chart : options.charts) chartCaches_.emplace_back(chart);
    return {};
}

// A style equal to the number of cell styles is still valid, since 0 is the default and the last
// style has that number. With two styles, 0, 1 and 2 pass and 3 is refused. The caches see a text
// only after the sheet has accepted it, so charts never show a cell the sheet does not hold.
bool XlsxStreamWriter::setText(std::uint32_t row, std::uint32_t column, std::string_view text,
                               std::uint32_t style) {
    if (!sheet_ || style > options_.cellStyles.size() || !sheet_->setText(row, column, text, style))
        return false;
    cacheText(row, column, text);
    return true;
}

bool XlsxStreamWriter::setNumber(std::uint32_t row, std::uint32_t column, double value, std::uint32_t style) {
    if (!sheet_ || style > options_.cellStyles.size() || !sheet_->setNumber(row, column, value, style)) {
        return false;
    }
    // Each chart's cache is offered the cell together with its place, as one cell may serve
    // several charts.
    const std::vector<XlsxChart>& charts = sheetOptions(sheetIndex_).charts;
    for (std::size_t i = 0; i < chartCaches_.size(); ++i)
        chartCaches_[i].number(charts[i], row, column, value);
    return true;
}

// A target that the sheet refuses writes no cell and caches nothing. Charts take the shown text,
// not the address.
bool XlsxStreamWriter::setLink(std::uint32_t row, std::uint32_t column, std::string_view text,
                               std::string_view target, std::uint32_t style) {
    if (!sheet_ || style > options_.cellStyles.size() || !sheet_->setLink(row, column, text, target, style)) {
        return false;
    }
    cacheText(row, column, text);
    return true;
}

// Must be called only while a sheet is open and after it has taken the cell, because sheetIndex_
// picks the charts.
void XlsxStreamWriter::cacheText(std::uint32_t row, std::uint32_t column, std::string_view text) {
    const std::vector<XlsxChart>& charts = sheetOptions(sheetIndex_).charts;
    for (std::size_t i = 0; i < chartCaches_.size(); ++i) chartCaches_[i].text(charts[i], row, column, text);
}

// Closes the open sheet's entry and then adds the parts that belong to it. The order matters: the
// container takes one entry at a time, and a sheet's links and chart values are complete only
// after its last cell.
Status XlsxStreamWriter::endSheet() {
    auto push = [this](std::string_view xml) { return compressor_.push(xml); };
    const XlsxSheetOptions& options = sheetOptions(sheetIndex_);
    // The sheet has to know its drawing's number before it ends. drawings_ is only looked at here
    // and is raised below, when the drawing is added, so both places use the same number.
    if (!options.charts.empty()) sheet_->setDrawing(static_cast<std::uint32_t>(drawings_ + 1));
    if (Status ended = sheet_->end(); !ended) return fail(ended);
    // XML may still be on its way through compressor_. It must reach zip_ before the entry is
    // closed, or the end of the sheet would be lost or land in the next entry.
    if (Status drained = compressor_.drain(); !drained) return fail(drained);
    if (Status ended = zip_.endEntry(); !ended) return fail(ended);
    // Summed over all sheets, because the shared table states the text cells of the whole
    // workbook.
    textCells_ += sheet_->textCells();
    if (sheet_->hasRelationships()) {
        std::string part = "xl/worksheets/_rels/sheet";
        appendUnsigned(part, sheetIndex_ + 1);
        if (Status begun = zip_.beginEntry(part + ".xml.rels"); !begun) return fail(begun);
        if (Status written = sheet_->writeRelationships(push); !written) return fail(written);
        if (Status drained = compressor_.drain(); !drained) return fail(drained);
        if (Status ended = zip_.endEntry(); !ended) return fail(ended);
    }
    // The sheet can go only now, as the relationships were written from its links. options refers
    // to the writer's options and not to the sheet, so it is still usable below.
    sheet_.reset();
    if (!options.charts.empty()) {
        // Small parts, made whole: the charts hold only their ranges' cells.
        std::string drawing = "xl/drawings/drawing";
        appendUnsigned(drawing, ++drawings_);
        std::string drawingRels = "xl/drawings/_rels/drawing";
        appendUnsigned(drawingRels, drawings_);
        if (Status added = zip_.addEntry(drawing + ".xml", xlsxDrawingXml(options.charts)); !added) {
            return fail(added);
        }
        // The second argument is the number of this sheet's first chart. If earlier sheets had two
        // charts and this one has two, the relationships start at 3 and the loop below writes
        // chart3 and chart4.
        if (Status added = zip_.addEntry(drawingRels + ".xml.rels",
                                         xlsxDrawingRelationships(options.charts.size(), charts_ + 1));
            !added) {
            return fail(added);
        }
        for (std::size_t i = 0; i < options.charts.size(); ++i) {
            std::string chart = "xl/charts/chart";
            appendUnsigned(chart, ++charts_);
            if (Status added = zip_.addEntry(
                    chart + ".xml", xlsxChartXml(options.charts[i], options.sheetName, chartCaches_[i]));
                !added) {
                return fail(added);
            }
        }
    }
    chartCaches_.clear();
    return {};
}

// A refusal for having no open sheet or no next one is not kept as a failure. After a call on the
// last sheet, that sheet is still open, and cells and finish() work as before.
Status XlsxStreamWriter::nextSheet() {
    if (!failure_) return failure_;
    if (!sheet_) return Error{nameInErrors_ + ": no sheet is being written"};
    if (sheetIndex_ + 1 >= sheetCount())
        return Error{nameInErrors_ + ": the workbook has no sheet after this one"};
    if (Status ended = endSheet(); !ended) return ended;
    return startSheet(sheetIndex_ + 1);
}

Status XlsxStreamWriter::finish() {
    if (!failure_) return failure_;
    if (!sheet_) return Error{nameInErrors_ + ": no sheet is being written"};
    if (Status ended = endSheet(); !ended) return ended;
    // Every sheet the workbook names must be in the container.
    for (std::size_t index = sheetIndex_ + 1; index < sheetCount(); ++index) {
        // Sheets the caller never reached are written without cells, together with their charts,
        // since the workbook part and the content types have named them already.
        if (Status started = startSheet(index); !started) return started;
        if (Status ended = endSheet(); !ended) return ended;
    }
    // Only now have all sheets added their texts, so the table and the total of text cells are
    // final.
    if (Status begun = zip_.beginEntry("xl/sharedStrings.xml"); !begun) return fail(begun);
    if (Status written =
            texts_.writeXml(textCells_, [this](std::string_view xml) { return compressor_.push(xml); });
        !written) {
        return fail(written);
    }
    if (Status drained = compressor_.drain(); !drained) return fail(drained);
    if (Status ended = zip_.endEntry(); !ended) return fail(ended);
    if (Status finished = zip_.finish(); !finished) return fail(finished);
    // Nothing more may be written.
    failure_ = Error{nameInErrors_ + ": the workbook is finished"};
    // Success is returned although failure_ now holds an error. That error answers a second
    // finish() or a nextSheet(), while the setters return false because endSheet has dropped the
    // sheet.
    return {};
}

// writeCells gets a writer whose first sheet is open and may call nextSheet(). It returns nothing,
// so a cell that a setter refuses is known only to the callback, while failures in writing come
// back from finish().
Status saveXlsx(const std::filesystem::path& path, const XlsxOptions& options,
                const std::function<void(XlsxStreamWriter&)>& writeCells) {
    // Declared before the writer, whose output callback refers to it, so it is destroyed after the
    // writer.
    FileReplacement file(path);
    if (Status step = file.create(); !step) return step;
    XlsxStreamWriter writer([&file](std::string_view bytes) { return file.write(bytes); }, options,
                            "write " + pathText(path));
    if (Status step = writer.begin(); !step) return step;
    writeCells(writer);
    if (Status step = writer.finish(); !step) return step;
    // Reached only when the container is complete. The target is replaced last, so a failure in
    // any earlier step returns before replace() is called.
    if (Status step = file.flush(); !step) return step;
    return file.replace();
}

}  // namespace skinprofit
