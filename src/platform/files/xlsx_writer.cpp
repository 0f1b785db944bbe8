#include "platform/files/xlsx_writer.h"

#include <algorithm>

#include "platform/files/replace_file.h"
#include "platform/files/xlsx_text.h"
#include "platform/system/local_time.h"

namespace skinprofit {

namespace {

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

constexpr char kAppProperties[] =
    "<Properties xmlns=\"http://schemas.openxmlformats.org/officeDocument/2006/extended-properties\" "
    "xmlns:vt=\"http://schemas.openxmlformats.org/officeDocument/2006/docPropsVTypes\">"
    "<Application>skinprofit</Application></Properties>";

std::string coreProperties(std::time_t time) {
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

std::string workbookXml(const XlsxOptions& options) {
    std::string workbook = std::string(kXlsxXmlDeclaration) + "<workbook xmlns=\"" + kXlsxMainNamespace +
                           "\" xmlns:r=\"" + kXlsxRelationshipNamespace +
                           "\"><bookViews><workbookView/></bookViews><sheets><sheet name=\"";
    appendXlsxText(workbook, options.sheetName);
    workbook += "\" sheetId=\"1\" r:id=\"rId1\"/></sheets>";
    if (options.layout.autoFilter) {
        // Excel keeps a sheet's filter range under this hidden name and writes it beside every
        // filter; so does this workbook. A sheet name is quoted with its quotes doubled.
        std::string quoted = "'";
        for (char c : options.sheetName) quoted += c == '\'' ? std::string("''") : std::string(1, c);
        quoted += "'!" + xlsxAbsoluteRange(options.used);
        workbook +=
            "<definedNames><definedName name=\"_xlnm._FilterDatabase\" localSheetId=\"0\" hidden=\"1\">";
        appendXlsxText(workbook, quoted);
        workbook += "</definedName></definedNames>";
    }
    workbook += "</workbook>";
    return workbook;
}

}  // namespace

std::string xlsxStylesXml(const std::vector<XlsxCellStyle>& styles) {
    // Format codes of our own take the ids from 164 on (those below are built in); each distinct
    // code once.
    std::vector<std::string> formats;
    bool anyBold = false;
    for (const XlsxCellStyle& style : styles) {
        anyBold = anyBold || style.bold;
        if (!style.numberFormat.empty() &&
            std::find(formats.begin(), formats.end(), style.numberFormat) == formats.end()) {
            formats.push_back(style.numberFormat);
        }
    }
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
            appendXlsxText(xml, formats[i]);
            xml += "\"/>";
        }
        xml += "</numFmts>";
    }
    const char* font = "<sz val=\"11\"/><name val=\"Calibri\"/><family val=\"2\"/></font>";
    xml += anyBold ? std::string("<fonts count=\"2\"><font>") + font + "<font><b/>" + font + "</fonts>"
                   : std::string("<fonts count=\"1\"><font>") + font + "</fonts>";
    // The two fills every workbook carries, one border, the one style of cells.
    xml +=
        "<fills count=\"2\"><fill><patternFill patternType=\"none\"/></fill>"
        "<fill><patternFill patternType=\"gray125\"/></fill></fills>"
        "<borders count=\"1\"><border><left/><right/><top/><bottom/><diagonal/></border></borders>"
        "<cellStyleXfs count=\"1\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" "
        "borderId=\"0\"/></cellStyleXfs>"
        "<cellXfs count=\"";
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
        xml += style.bold ? "\" fontId=\"1\"" : "\" fontId=\"0\"";
        xml += " fillId=\"0\" borderId=\"0\" xfId=\"0\"";
        if (format != 0) xml += " applyNumberFormat=\"1\"";
        if (style.bold) xml += " applyFont=\"1\"";
        xml += "/>";
    }
    xml +=
        "</cellXfs><cellStyles count=\"1\"><cellStyle name=\"Normal\" xfId=\"0\" "
        "builtinId=\"0\"/></cellStyles>"
        "</styleSheet>";
    return xml;
}

XlsxStreamWriter::XlsxStreamWriter(ZipWriter::Output output, const XlsxOptions& options,
                                   std::string nameInErrors)
    : options_(options),
      zip_(std::move(output), options.timestamp, std::move(nameInErrors)),
      compressor_([this](std::string_view xml) { return zip_.write(xml); }),
      sheet_([this](std::string_view xml) { return compressor_.push(xml); }, options.used, options.layout) {}

Status XlsxStreamWriter::begin() {
    struct Part {
        const char* name;
        std::string data;
    };
    const Part parts[] = {
        {"[Content_Types].xml", std::string(kXlsxXmlDeclaration) + kContentTypes},
        {"_rels/.rels", std::string(kXlsxXmlDeclaration) + kPackageRelationships},
        {"docProps/app.xml", std::string(kXlsxXmlDeclaration) + kAppProperties},
        {"docProps/core.xml", coreProperties(options_.timestamp)},
        {"xl/workbook.xml", workbookXml(options_)},
        {"xl/_rels/workbook.xml.rels", std::string(kXlsxXmlDeclaration) + kWorkbookRelationships},
        {"xl/styles.xml", xlsxStylesXml(options_.cellStyles)},
    };
    for (const Part& part : parts) {
        if (Status added = zip_.addEntry(part.name, part.data); !added) return added;
    }
    if (Status begun = zip_.beginEntry("xl/worksheets/sheet1.xml"); !begun) return begun;
    sheet_.begin();
    return {};
}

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

}  // namespace skinprofit
