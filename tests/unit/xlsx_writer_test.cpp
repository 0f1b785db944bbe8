/*
 * Checks the xlsx writer at three levels: single helpers against exact strings, one sheet's XML
 * caught in a string through a sink, and whole workbooks saved to a temporary folder and read back
 * by openpyxl, LibreOffice or libzip. A writer is led through one fixed path: begin, cells row by
 * row and left to right, nextSheet for each later sheet, then finish; saveXlsx does the begin and
 * finish around a callback that writes the cells. Calls out of that order and cells that cannot be
 * placed return false or a failed Status, and the tests check that such a refusal leaves no trace
 * in the output. Used ranges, layouts, styles and charts are stated in the options before the
 * first cell, while shared strings and links gather during writing and come out after the rows.
 */
#include "platform/files/xlsx_writer.h"

#include <gtest/gtest.h>
#include <zip.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <optional>

#include "test_support.h"
#include "xlsx_readback.h"

namespace skinprofit {
namespace {

using testutil::ExpectedCell;

// XML 1.0 has no way to carry most control characters, so they take the workbook's own _xHHHH_
// form, while tab and line feed stay as they are. A carriage return becomes &#13; because an XML
// parser turns a literal one into a line feed.
TEST(XlsxText, EscapesWhatXmlCannotCarryLiterally) {
    // A text that already looks like an escape must not be decoded by a reader, so its first
    // underscore is itself escaped: _x0041_ becomes _x005F_x0041_. Three hex digits (_x004_) or
    // other letters (_xZZZZ_) do not form an escape and pass unchanged.
    struct Case {
        // The text with a NUL is built with its length, 5, because a plain literal would end at
        // the NUL and the case would test just "nul".
        std::string text;
        // Bytes that are not UTF-8 each become one U+FFFD: \xff\xc3 gives two and the three bytes
        // of an encoded surrogate give three. A U+FFFD that was already in the text is kept.
        std::string xml;
    } cases[] = {
        {"plain 中文 😀", "plain 中文 😀"},
        {"a&b<c>d\"e'f", "a&amp;b&lt;c&gt;d&quot;e'f"},
        {"tab\tline\n", "tab\tline\n"},
        {"cr\r", "cr&#13;"},
        {std::string("nul\0x", 5), "nul_x0000_x"},
        {"\x01\x08\x0b\x0c\x1f\x7f", "_x0001__x0008__x000B__x000C__x001F_\x7f"},
        {"_x0041_ _x00e9_", "_x005F_x0041_ _x005F_x00e9_"},
        {"_x004_ _xZZZZ_ x_", "_x004_ _xZZZZ_ x_"},
        {"\xef\xbf\xbe\xef\xbf\xbf\xef\xbf\xbd", "_xFFFE__xFFFF_\xef\xbf\xbd"},
        {"bad\xff\xc3", "bad\xef\xbf\xbd\xef\xbf\xbd"},
        {"\xed\xa0\x80", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},  // an encoded surrogate
    };
    // appendXlsxText adds to what the string holds, so each case starts with an empty one.
    for (const auto& c : cases) {
        std::string out;
        appendXlsxText(out, c.text);
        EXPECT_EQ(out, c.xml) << c.text;
    }
}

// Column letters count in base 26 without a zero digit, so the cases sit where the length changes:
// 26 is Z and 27 AA, 702 (26 + 26 * 26) is ZZ and 703 AAA. The last column, 16384, is 24 * 676 + 6
// * 26 + 4, that is X, F, D.
TEST(XlsxColumnName, LettersOfTheColumnNumber) {
    std::pair<std::uint32_t, const char*> cases[] = {{1, "A"},   {14, "N"},   {26, "Z"},    {27, "AA"},
                                                     {52, "AZ"}, {702, "ZZ"}, {703, "AAA"}, {16384, "XFD"}};
    for (const auto& [column, name] : cases) EXPECT_EQ(xlsxColumnName(column), name);
}

// A sink that appends what it gets to `out` (appending to a string cannot fail).
XlsxSheetXml::Sink appendTo(std::string& out) {
    // The lambda holds a reference to `out`, so the string must outlive the writer or sheet that
    // keeps the sink. A default Status counts as success.
    return [&out](std::string_view chunk) {
        out += chunk;
        return Status{};
    };
}

// intern gives a text the next free number on its first use and the same number on every later
// use. The numbers are what the cells store, so they must not move as the table grows.
TEST(XlsxSharedStrings, HoldEachDistinctTextOnceNumberedByFirstUse) {
    XlsxSharedStrings table;
    // Six uses of four texts. The empty text is an entry like any other: it takes number 1 and is
    // found again under it.
    std::pair<const char*, std::uint32_t> uses[] = {{"x", 0},     {"", 1}, {"x", 0},
                                                    {"later", 2}, {"", 1}, {" kept ", 3}};
    for (const auto& [text, index] : uses) EXPECT_EQ(table.intern(text), index) << text;
    ASSERT_EQ(table.size(), 4u);
    EXPECT_EQ(table.text(2), "later");
    std::string strings;
    // The table knows its distinct texts but is told the number of uses, which becomes count=6
    // beside its own uniqueCount=4.
    ASSERT_TRUE(table.writeXml(std::size(uses), appendTo(strings)).ok());
    // The text with blanks at its ends carries xml:space="preserve", without which a reader may
    // trim them; the others go without it. The empty text is written as an empty t element.
    EXPECT_EQ(strings,
              "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
              "<sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
              "count=\"6\" uniqueCount=\"4\"><si><t>x</t></si><si><t/></si>"
              "<si><t>later</t></si><si><t xml:space=\"preserve\"> kept </t></si></sst>");
}

// The shortest decimal that reads back to the same double is stored: 0.1 + 0.2 needs all of
// 0.30000000000000004, while 0.5 stays 0.5. NaN and infinity have no number form in a cell, so
// setNumber accepts them but writes an error cell with #NUM!.
TEST(XlsxSheetXml, NumbersAreStoredAsTheShortestDecimalWithoutExponent) {
    struct Case {
        double value;
        // What follows the cell's reference: either the value element, or, for an error cell, the
        // type attribute first and then the value.
        const char* cell;
    } cases[] = {
        {0.1 + 0.2, "<v>0.30000000000000004</v>"},
        {1e-7, "<v>0.0000001</v>"},
        {12, "<v>12</v>"},
        {0.5, "<v>0.5</v>"},
        {-96.52499999999998, "<v>-96.52499999999998</v>"},
        {123456789012345680.0, "<v>123456789012345680</v>"},
        {std::numeric_limits<double>::quiet_NaN(), "t=\"e\"><v>#NUM!</v>"},
        {-std::numeric_limits<double>::infinity(), "t=\"e\"><v>#NUM!</v>"},
    };
    for (const auto& c : cases) {
        std::string sheet;
        // A range is first row, first column, last row, last column, so {3, 2, 3, 2} is the single
        // cell B3.
        XlsxSheetXml xml(appendTo(sheet), XlsxRange{3, 2, 3, 2});
        xml.begin();
        EXPECT_TRUE(xml.setNumber(3, 2, c.value));
        ASSERT_TRUE(xml.end().ok());
        // An attribute needs a space after the reference, a value needs the tag closed first: 12
        // is looked for as <c r="B3"><v>12</v>, NaN as <c r="B3" t="e"><v>#NUM!</v>.
        EXPECT_NE(sheet.find(std::string("<c r=\"B3\"") + (c.cell[0] == 't' ? " " : ">") + c.cell),
                  std::string::npos)
            << c.cell << "\n"
            << sheet;
    }
}

// The stated range is the whole sheet, so what refuses a cell here is the limit of the format, not
// a narrower range.
TEST(XlsxSheetXml, RefusesCellsOutsideTheSheet) {
    std::string sheet;
    XlsxSheetXml xml(appendTo(sheet), XlsxRange{1, 1, XlsxSheetXml::kMaxRows, XlsxSheetXml::kMaxColumns});
    xml.begin();
    // Rows and columns count from 1, so a zero in either place is refused just as one past the
    // maximum is.
    EXPECT_FALSE(xml.setText(0, 1, "a"));
    EXPECT_FALSE(xml.setText(1, 0, "a"));
    EXPECT_FALSE(xml.setNumber(XlsxSheetXml::kMaxRows + 1, 1, 1));
    EXPECT_FALSE(xml.setNumber(1, XlsxSheetXml::kMaxColumns + 1, 1));
    // The two farthest corners are accepted in this order because row 1 comes before row 1048576;
    // within the sheet the column may go back when the row goes forward.
    EXPECT_TRUE(xml.setNumber(1, XlsxSheetXml::kMaxColumns, 1));
    EXPECT_TRUE(xml.setNumber(XlsxSheetXml::kMaxRows, 1, 2));
    ASSERT_TRUE(xml.end().ok());
    EXPECT_NE(sheet.find("<dimension ref=\"A1:XFD1048576\"/>"), std::string::npos) << sheet;
    // Rows without cells are left out, so the two row elements stand side by side although more
    // than a million rows lie between them. The four refused cells left nothing behind.
    EXPECT_NE(sheet.find("<sheetData><row r=\"1\"><c r=\"XFD1\"><v>1</v></c></row>"
                         "<row r=\"1048576\"><c r=\"A1048576\"><v>2</v></c></row></sheetData>"),
              std::string::npos)
        << sheet;
}

// Equal bytes mean that nothing in the container may come from the clock or from any other state
// that changes between runs.
TEST(XlsxStreamWriter, SameCellsAndTimeGiveTheSameContainer) {
    // Each call builds its own string and writer, so the second container owes nothing to the
    // first.
    auto make = [] {
        std::string bytes;
        XlsxOptions options;
        // The time goes into every entry of the zip. It is an even number of seconds, which a
        // zip's time field, counting in steps of two, can hold exactly.
        options.timestamp = 1684479846;
        options.used = {1, 1, 2, 1};
        XlsxStreamWriter writer(appendTo(bytes), options, "workbook");
        // The Status is kept in a variable so that its error text can be printed when the check
        // fails.
        Status begun = writer.begin();
        EXPECT_TRUE(begun.ok()) << begun.error();
        EXPECT_TRUE(writer.setText(1, 1, "资产ID"));
        EXPECT_TRUE(writer.setNumber(2, 1, 9.6525));
        Status finished = writer.finish();
        EXPECT_TRUE(finished.ok()) << finished.error();
        return bytes;
    };
    std::string bytes = make();
    EXPECT_EQ(bytes, make());

    zip_error_t error;
    zip_error_init(&error);
    // The 0 tells libzip not to free the buffer: `bytes` keeps owning it and must stay alive and
    // unchanged until the archive is closed.
    zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
    ASSERT_NE(source, nullptr);
    // ZIP_CHECKCONS makes libzip compare the central directory with the entries' own headers and
    // refuse the archive when they disagree. Once opened, the archive owns `source`, so it is not
    // freed separately.
    zip_t* archive = zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &error);
    ASSERT_NE(archive, nullptr) << zip_error_strerror(&error);
    std::vector<std::string> names;
    for (zip_int64_t i = 0; i < zip_get_num_entries(archive, 0); ++i) {
        zip_stat_t stat;
        ASSERT_EQ(zip_stat_index(archive, static_cast<zip_uint64_t>(i), 0, &stat), 0);
        // stat.name points into the archive's memory, so the name is copied into a string that can
        // still be compared after zip_close.
        names.push_back(stat.name);
        EXPECT_EQ(stat.mtime, 1684479846) << stat.name;
        EXPECT_EQ(stat.comp_method, ZIP_CM_DEFLATE) << stat.name;
    }
    zip_close(archive);
    // The order is part of the check. The shared strings stand after the sheet because their table
    // is complete only when the last cell has been written.
    EXPECT_EQ(names, (std::vector<std::string>{"[Content_Types].xml", "_rels/.rels", "docProps/app.xml",
                                               "docProps/core.xml", "xl/workbook.xml",
                                               "xl/_rels/workbook.xml.rels", "xl/styles.xml",
                                               "xl/worksheets/sheet1.xml", "xl/sharedStrings.xml"}));
}

// Rows are streamed out as the cells arrive, so each cell must come after the last accepted one,
// by row and then by column. A gap is allowed, but a cell that was passed over cannot be filled
// later.
TEST(XlsxSheetXml, TakesCellsOnlyInOrderAndInsideTheStatedRange) {
    std::string sheet;
    XlsxSheetXml xml(appendTo(sheet), XlsxRange{2, 2, 3, 3});
    xml.begin();
    // One refusal for each side of the range B2:C3: row 1 is above, column 1 left of it, row 4
    // below and column 4 right of it.
    EXPECT_FALSE(xml.setText(1, 2, "above"));
    EXPECT_FALSE(xml.setText(2, 1, "left"));
    EXPECT_FALSE(xml.setNumber(4, 2, 1));
    EXPECT_FALSE(xml.setNumber(2, 4, 1));
    // C2 is taken although B2 was skipped. From here on C2 again and B2 are both refused, since
    // neither lies after C2.
    EXPECT_TRUE(xml.setText(2, 3, "a"));
    EXPECT_FALSE(xml.setText(2, 3, "again"));
    EXPECT_FALSE(xml.setText(2, 2, "before"));
    EXPECT_TRUE(xml.setNumber(3, 2, 5));
    // Writing B3 moved the position to row 3, so C2 is now refused for its row, although its
    // column is greater than that of the last cell.
    EXPECT_FALSE(xml.setNumber(2, 3, 6));
    ASSERT_TRUE(xml.end().ok());
    EXPECT_NE(sheet.find("<dimension ref=\"B2:C3\"/>"), std::string::npos) << sheet;
    // A text cell has t="s" and holds the number of its text in the shared strings, here 0 for
    // "a"; a number cell holds the value itself.
    EXPECT_NE(sheet.find("<sheetData><row r=\"2\"><c r=\"C2\" t=\"s\"><v>0</v></c></row>"
                         "<row r=\"3\"><c r=\"B3\"><v>5</v></c></row></sheetData>"),
              std::string::npos)
        << sheet;
    // The four refused texts did not enter the table: it has one use of one text. Interning before
    // checking the position would leave entries that no cell uses.
    std::string strings;
    ASSERT_TRUE(xml.writeSharedStrings(appendTo(strings)).ok());
    EXPECT_NE(strings.find("count=\"1\" uniqueCount=\"1\"><si><t>a</t></si></sst>"), std::string::npos);
}

// Number 0 is the default format and the given styles follow from 1, so four styles make five xf
// entries. Number formats are numbered from 164, as the lower ids belong to the built-in formats.
// The last style, bold with "0.00", reuses number format 164 and bold font 1 instead of adding
// entries.
TEST(XlsxStyles, DefaultFormatThenEachStyleWithItsFontAndNumberFormat) {
    const std::string head =
        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
        "<styleSheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">";
    // The end of a font element without its start, so that the expected text can put either <font>
    // or <font><b/> before it.
    const std::string font = "<sz val=\"11\"/><name val=\"Calibri\"/><family val=\"2\"/></font>";
    // The part that is the same with and without styles. Spreadsheet programs reserve the first
    // two fills, none and gray125, so both are written although no style uses a fill.
    const std::string fixed =
        "<fills count=\"2\"><fill><patternFill patternType=\"none\"/></fill>"
        "<fill><patternFill patternType=\"gray125\"/></fill></fills>"
        "<borders count=\"1\"><border><left/><right/><top/><bottom/><diagonal/></border></borders>"
        "<cellStyleXfs count=\"1\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" "
        "borderId=\"0\"/></cellStyleXfs>";
    // The format of cells without a style; it must stay first, because a cell without an s
    // attribute means entry 0.
    const std::string plain = "<xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\"/>";
    const std::string tail =
        "</cellXfs><cellStyles count=\"1\"><cellStyle name=\"Normal\" xfId=\"0\" "
        "builtinId=\"0\"/></cellStyles>"
        "</styleSheet>";

    // Without styles the numFmts element is left out altogether instead of being written with a
    // count of 0.
    EXPECT_EQ(xlsxStylesXml({}), head + "<fonts count=\"1\"><font>" + font + "</fonts>" + fixed +
                                     "<cellXfs count=\"1\">" + plain + tail);
    // A format code used twice is one entry; the quotes of a code are escaped in its attribute.
    EXPECT_EQ(xlsxStylesXml({{true, ""}, {false, "0.00"}, {false, "0.00\"%\""}, {true, "0.00"}}),
              head +
                  "<numFmts count=\"2\"><numFmt numFmtId=\"164\" formatCode=\"0.00\"/>"
                  "<numFmt numFmtId=\"165\" formatCode=\"0.00&quot;%&quot;\"/></numFmts>"
                  "<fonts count=\"2\"><font>" +
                  font + "<font><b/>" + font + "</fonts>" + fixed + "<cellXfs count=\"5\">" + plain +
                  "<xf numFmtId=\"0\" fontId=\"1\" fillId=\"0\" borderId=\"0\" xfId=\"0\" applyFont=\"1\"/>"
                  "<xf numFmtId=\"164\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\" "
                  "applyNumberFormat=\"1\"/>"
                  "<xf numFmtId=\"165\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\" "
                  "applyNumberFormat=\"1\"/>"
                  "<xf numFmtId=\"164\" fontId=\"1\" fillId=\"0\" borderId=\"0\" xfId=\"0\" "
                  "applyNumberFormat=\"1\" "
                  "applyFont=\"1\"/>" +
                  tail);
}

// The layout goes where the schema puts it: the pane in the sheet view, the widths before the rows
// (known before the first cell, so the sheet still streams), the filter after them.
TEST(XlsxSheetXml, LayoutAroundTheRowsAndStylesOnTheCells) {
    std::string sheet;
    XlsxLayout layout;
    layout.columnWidths = {12.5, 0, 30, 99};  // the second keeps its default; the fourth is past C
    // One frozen row puts the split after row 1, so the lower pane starts at A2, which is also
    // made the active cell.
    layout.frozenRows = 1;
    layout.autoFilter = true;
    // The layout is given to the constructor because the pane and the widths are written ahead of
    // the first row.
    XlsxSheetXml xml(appendTo(sheet), XlsxRange{1, 1, 2, 3}, layout);
    xml.begin();
    // The last argument is the style number written to the s attribute. The sheet takes it as
    // given, with no list of styles to compare it with; the check against the known styles is made
    // by XlsxStreamWriter.
    EXPECT_TRUE(xml.setText(1, 1, "head", 1));
    EXPECT_TRUE(xml.setNumber(2, 3, 1.5, 2));
    ASSERT_TRUE(xml.end().ok());
    // One long search text also proves that the parts touch each other in this order. Column 2,
    // with width 0, and column 4, outside the range, get no col element, and the filter covers the
    // whole range A1:C2.
    EXPECT_NE(
        sheet.find("<sheetViews><sheetView tabSelected=\"1\" workbookViewId=\"0\">"
                   "<pane ySplit=\"1\" topLeftCell=\"A2\" activePane=\"bottomLeft\" state=\"frozen\"/>"
                   "<selection pane=\"bottomLeft\" activeCell=\"A2\" sqref=\"A2\"/></sheetView></sheetViews>"
                   "<sheetFormatPr defaultRowHeight=\"15\"/>"
                   "<cols><col min=\"1\" max=\"1\" width=\"12.5\" customWidth=\"1\"/>"
                   "<col min=\"3\" max=\"3\" width=\"30\" customWidth=\"1\"/></cols>"
                   "<sheetData><row r=\"1\"><c r=\"A1\" s=\"1\" t=\"s\"><v>0</v></c></row>"
                   "<row r=\"2\"><c r=\"C2\" s=\"2\"><v>1.5</v></c></row></sheetData>"
                   "<autoFilter ref=\"A1:C2\"/><pageMargins "),
        std::string::npos)
        << sheet;
}

// A sheet with neither layout nor cells still needs its sheetData element, which the format
// requires, so begin followed directly by end must write an empty one.
TEST(XlsxSheetXml, WithoutLayoutTheSheetHasNone) {
    std::string sheet;
    XlsxSheetXml xml(appendTo(sheet), XlsxRange{1, 1, 1, 1});
    xml.begin();
    ASSERT_TRUE(xml.end().ok());
    EXPECT_NE(sheet.find("<sheetView tabSelected=\"1\" workbookViewId=\"0\"/></sheetViews>"
                         "<sheetFormatPr defaultRowHeight=\"15\"/><sheetData></sheetData><pageMargins "),
              std::string::npos)
        << sheet;
}

// The range gives row before column but the reference names the column first: {1, 1, 6, 14} ends
// at column 14, N, and row 6. A range of one cell is written as that cell alone, without a colon.
TEST(XlsxAbsoluteRange, DollarSignsOnEveryCorner) {
    EXPECT_EQ(xlsxAbsoluteRange({1, 1, 6, 14}), "$A$1:$N$6");
    EXPECT_EQ(xlsxAbsoluteRange({1, 1, 1, 1}), "$A$1");
    EXPECT_EQ(xlsxAbsoluteRange({2, 27, 1048576, 28}), "$AA$2:$AB$1048576");
}

// The filter's defined name, with the sheet's name quoted, and a style the workbook lacks refused.
TEST(XlsxStreamWriter, FilterNameInTheWorkbookAndOnlyKnownStyles) {
    testing::TempDir dir;
    std::string path = (dir.path() / "styled.xlsx").string();
    XlsxOptions options;
    // The name needs two kinds of escaping: its apostrophe is doubled where a reference quotes it,
    // and its ampersand is escaped for XML.
    options.sheetName = "it's & more";
    options.used = {1, 1, 2, 2};
    // These become styles 1 (bold) and 2 ("0.00"); 0 is the default, so 3 is the first number the
    // workbook lacks.
    options.cellStyles = {{true, ""}, {false, "0.00"}};
    options.layout.frozenRows = 1;
    options.layout.autoFilter = true;
    Status saved = saveXlsx(path, options, [](XlsxStreamWriter& writer) {
        EXPECT_TRUE(writer.setText(1, 1, "name", 1));
        // A refused style must not use up the cell: the same cell is accepted on the next line
        // with a known style. The price in row 2 is tried in the same way.
        EXPECT_FALSE(writer.setText(1, 2, "price", 3));
        EXPECT_TRUE(writer.setText(1, 2, "price", 1));
        EXPECT_TRUE(writer.setText(2, 1, "AK-47"));
        EXPECT_FALSE(writer.setNumber(2, 2, 1325.144, 3));
        EXPECT_TRUE(writer.setNumber(2, 2, 1325.144, 2));
    });
    ASSERT_TRUE(saved.ok()) << saved.error();
    testutil::expectCells(testutil::readBack("openpyxl", path),
                          {{ExpectedCell::str("name"), ExpectedCell::str("price")},
                           {ExpectedCell::str("AK-47"), ExpectedCell::num(1325.144)}});
    const nlohmann::json layout = testutil::readLayout(path);
    // Indexing a discarded value throws, so the test stops here when the reader failed.
    ASSERT_FALSE(layout.is_discarded());
    // The reader has undone the XML escaping, so the ampersand is plain again, while the doubled
    // apostrophe stays because it belongs to the reference's own syntax.
    EXPECT_EQ(layout["filterName"], "'it''s & more'!$A$1:$B$2");
    EXPECT_EQ(layout["filter"], "A1:B2");
    EXPECT_EQ(layout["frozen"], "A2");
    // For each row, the pairs of bold and number format. A2 was written without a style and shows
    // the default pair.
    EXPECT_EQ(layout["styles"], nlohmann::json::parse(R"([[[true, "General"], [true, "General"]],
                                                          [[false, "General"], [false, "0.00"]]])"));
}

// A sheet far larger than one chunk of text and one buffer of compressed output: every cell must
// survive the chunk boundaries, and the texts the shared-string table.
TEST(XlsxStreamWriter, ALargeSheetReadsBackCellForCell) {
    testing::TempDir dir;
    std::string path = (dir.path() / "large.xlsx").string();
    constexpr std::uint32_t kRows = 6000;
    XlsxOptions options;
    // The range must be stated before the first cell, so the number of rows is fixed ahead of the
    // loop.
    options.used = {1, 1, kRows, 3};
    std::vector<testutil::ExpectedRow> expected;
    Status saved = saveXlsx(path, options, [&](XlsxStreamWriter& writer) {
        for (std::uint32_t row = 1; row <= kRows; ++row) {
            // A different text in every row, so this column alone gives the shared-string table
            // 6000 entries. The largest product, 6000 * 7919 = 47514000, fits the 32-bit type, so
            // no two rows wrap to the same id.
            std::string id = "资产 " + std::to_string(row * 7919);
            // Only 37 different names, each used many times: of the 12000 text cells, 6037 texts
            // are distinct, and an index that went wrong would show as another row's name.
            std::string repeated = "name " + std::to_string(row % 37);
            // Unless the row is a multiple of 7 the quotient has no finite decimal, so these cells
            // carry long digit strings, and the comparison accepts nothing but the same double.
            double value = row / 7.0;
            EXPECT_TRUE(writer.setText(row, 1, id));
            EXPECT_TRUE(writer.setText(row, 2, repeated));
            EXPECT_TRUE(writer.setNumber(row, 3, value));
            // The expected rows are gathered in the loop that writes them, so both sides come from
            // the same values.
            expected.push_back(
                {ExpectedCell::str(id), ExpectedCell::str(repeated), ExpectedCell::num(value)});
        }
    });
    ASSERT_TRUE(saved.ok()) << saved.error();
    testutil::expectCells(testutil::readBack("openpyxl", path), expected);
}

// Texts that XML cannot carry as they are still open, and LibreOffice shows them as written.
TEST(XlsxStreamWriter, HostileTextsOpenInSpreadsheetSoftware) {
    struct Case {
        std::string text;
        // The text after a full round trip. It equals the input unless the input had bytes that
        // are not UTF-8, which come back as U+FFFD.
        std::string shown;     // as the spreadsheet shows it
        // Where this is false the openpyxl check asks just for a cell that is not blank; the exact
        // text is then checked through LibreOffice.
        bool openpyxlShowsIt;  // openpyxl 3.0 does not decode the workbook's _xHHHH_ escapes
        // Set where LibreOffice shows something other than `shown`; when it is empty, `shown` is
        // expected there too.
        std::optional<std::string> libreOfficeShows = {};
    } cases[] = {
        {"a&b<c>d\"e'f ]]>", "a&b<c>d\"e'f ]]>", true},
        {" lead and trail ", " lead and trail ", true},
        {"cr\rhere", "cr\rhere", true},
        // LibreOffice keeps a text with line breaks as paragraphs; a carriage return starts one too.
        {"tab\tline\nfeed\r\nend\r", "tab\tline\nfeed\r\nend\r", true, "tab\tline\nfeed\nend\n"},
        {"中文 😀", "中文 😀", true},
        {"ctl\x01\x1f\x0b", "ctl\x01\x1f\x0b", false},
        {std::string("nul\0x", 5), std::string("nul\0x", 5), false},
        {"_x0041_", "_x0041_", true},
        {"_x005F_", "_x005F_", false},
        {"bad\xff\xfe!", "bad\xef\xbf\xbd\xef\xbf\xbd!", true},
        {"\xef\xbf\xbe\xef\xbf\xbf", "\xef\xbf\xbe\xef\xbf\xbf", false},
    };
    testing::TempDir dir;
    std::string path = (dir.path() / "hostile.xlsx").string();
    XlsxOptions options;
    options.sheetName = "名称 & <sheet>";
    options.used = {1, 1, static_cast<std::uint32_t>(std::size(cases)), 2};
    // Two expectations for the same file, since the two readers show some of the texts
    // differently.
    std::vector<testutil::ExpectedRow> shown, openpyxlView;
    Status saved = saveXlsx(path, options, [&](XlsxStreamWriter& writer) {
        std::uint32_t row = 1;
        for (const auto& c : cases) {
            EXPECT_TRUE(writer.setText(row, 1, c.text));
            // The row's own number beside each text ties the text to its place, so a lost or
            // doubled row would also show in this column.
            EXPECT_TRUE(writer.setNumber(row, 2, row));
            // The row moves on before the expected cells are made, which is why they use row - 1
            // for the number just written.
            ++row;
            shown.push_back(
                {ExpectedCell::str(c.libreOfficeShows.value_or(c.shown)), ExpectedCell::num(row - 1)});
            openpyxlView.push_back({c.openpyxlShowsIt ? ExpectedCell::str(c.shown) : ExpectedCell::any(),
                                    ExpectedCell::num(row - 1)});
        }
    });
    ASSERT_TRUE(saved.ok()) << saved.error();

    auto openpyxl = testutil::readBack("openpyxl", path);
    // The sheet's name goes into the workbook part as an attribute, where & and < must be escaped;
    // read back, they are plain again.
    EXPECT_EQ(openpyxl.sheets, std::vector<std::string>{"名称 & <sheet>"});
    testutil::expectCells(openpyxl, openpyxlView);
    testutil::expectCells(testutil::readBack("libreoffice", path), shown, /*libreOfficeView=*/true);
}

// ---- Several sheets in one workbook ----

// A cell of a sheet in the tests below: a text (shared across sheets) or a number.
struct SheetCell {
    // Both count from 1, as the writer takes them.
    std::uint32_t row, column;
    std::string text;  // when not a number
    // When this is set it decides the kind of the cell, and `text` is a mere filler: {2, 1, "",
    // 12.5} is the number 12.5 in A2.
    std::optional<double> number = std::nullopt;
};
// The cells must be listed by row and then by column, because saveSheets passes them on in this
// order and the writer refuses any that go back.
struct SheetCase {
    XlsxSheetOptions options;
    std::vector<SheetCell> cells;
};

XlsxSheetOptions sheetNamed(std::string name, XlsxRange used) {
    XlsxSheetOptions sheet;
    sheet.sheetName = std::move(name);
    sheet.used = used;
    return sheet;
}

// Writes `sheets` into one workbook at `path`, the cells of each after nextSheet().
Status saveSheets(const std::string& path, const std::vector<SheetCase>& sheets) {
    XlsxOptions options;
    // XlsxOptions derives from the options of a sheet, and that base part describes the first
    // sheet. Assigning through the base sets those fields alone and leaves the workbook's own,
    // such as moreSheets, as they were. `sheets` must hold at least one sheet.
    static_cast<XlsxSheetOptions&>(options) = sheets[0].options;
    for (std::size_t i = 1; i < sheets.size(); ++i) options.moreSheets.push_back(sheets[i].options);
    return saveXlsx(path, options, [&](XlsxStreamWriter& writer) {
        for (std::size_t i = 0; i < sheets.size(); ++i) {
            // The first sheet is already open when the callback starts, so calling nextSheet for
            // it would skip it and put every cell one sheet too far.
            if (i > 0) {
                EXPECT_TRUE(writer.nextSheet().ok());
            }
            EXPECT_EQ(writer.sheetIndex(), i);
            for (const SheetCell& cell : sheets[i].cells) {
                // The cell's place is streamed into the message, as a bare false would not tell
                // which of the cells was refused.
                EXPECT_TRUE(cell.number ? writer.setNumber(cell.row, cell.column, *cell.number)
                                        : writer.setText(cell.row, cell.column, cell.text))
                    << i << " " << cell.row << " " << cell.column;
            }
        }
    });
}

// The rows of a sheet as a reader gives them: from row 1 and column 1 to the last cell.
std::vector<testutil::ExpectedRow> expectedRows(const std::vector<SheetCell>& cells) {
    // The grid reaches from A1 to the largest row and column in use, whatever range the sheet
    // states. A single cell at row 5, column 4 gives 5 rows of 4 cells, 19 of them blank; no cells
    // give no rows.
    std::uint32_t rows = 0, columns = 0;
    for (const SheetCell& cell : cells) {
        rows = std::max(rows, cell.row);
        columns = std::max(columns, cell.column);
    }
    // A default ExpectedCell is blank, so places that are not filled below are expected to be
    // empty.
    std::vector<testutil::ExpectedRow> expected(rows, testutil::ExpectedRow(columns));
    for (const SheetCell& cell : cells) {
        expected[cell.row - 1][cell.column - 1] =
            cell.number ? ExpectedCell::num(*cell.number) : ExpectedCell::str(cell.text);
    }
    return expected;
}

// Sheets read back in their order with their own cells; texts used on several sheets are one
// entry of the one shared-string table; the parts, relationships and content types resolve; only
// the first sheet is selected; each sheet's layout names carry its own place.
TEST(XlsxStreamWriter, SeveralSheetsReadBackInOrderSharingOneStringTable) {
    // The range starts at B2, so the filter's reference must start there too instead of at A1.
    XlsxSheetOptions filtered = sheetNamed("汇总 'B' 表", {2, 2, 3, 3});
    filtered.layout.frozenRows = 2;
    filtered.layout.autoFilter = true;
    struct Case {
        std::vector<SheetCase> sheets;
        // textCells counts each use and distinctTexts each different text, over all sheets. In the
        // first case two texts on one sheet and three on the other make 5 uses, but two of them
        // appear on both sheets, leaving 3 texts.
        std::uint64_t textCells, distinctTexts;
        // For each name: the name itself, the place of its sheet counted from 0 and written as
        // text, and the reference. The filtered sheet is the second one, hence "1".
        std::vector<std::vector<std::string>> definedNames;
    } cases[] = {
        {{{sheetNamed("Sheet1", {1, 1, 2, 2}), {{1, 1, "资产ID"}, {1, 2, "共用"}, {2, 1, "", 12.5}}},
          {filtered, {{2, 2, "共用"}, {2, 3, "second"}, {3, 2, "", -3}, {3, 3, "资产ID"}}}},
         5,
         3,
         {{"_xlnm._FilterDatabase", "1", "'汇总 ''B'' 表'!$B$2:$C$3"}}},
        {{{sheetNamed("one", {1, 1, 1, 1}), {{1, 1, "a"}}},
          {sheetNamed("two", {1, 1, 3, 1}), {{1, 1, "b"}, {3, 1, "a"}}},
          {sheetNamed("three & <more>", {5, 4, 5, 4}), {{5, 4, "", 7}}}},
         3,
         2,
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sheets.size());
        testing::TempDir dir;
        std::string path = (dir.path() / "sheets.xlsx").string();
        Status saved = saveSheets(path, c.sheets);
        ASSERT_TRUE(saved.ok()) << saved.error();

        auto openpyxl = testutil::readBack("openpyxl", path);
        ASSERT_TRUE(openpyxl.ok);
        std::vector<std::string> names;
        for (const SheetCase& sheet : c.sheets) names.push_back(sheet.options.sheetName);
        EXPECT_EQ(openpyxl.sheets, names);
        for (std::size_t i = 0; i < c.sheets.size(); ++i) {
            // expectCells stops at its first fatal mismatch, but that leaves just the helper, so
            // the loop goes on and this index tells which sheet a failure belongs to.
            SCOPED_TRACE(i);
            testutil::expectCells(openpyxl.sheet(i), expectedRows(c.sheets[i].cells));
        }

        const nlohmann::json package = testutil::readPackage(path);
        ASSERT_FALSE(package.is_discarded());
        EXPECT_EQ(package["problems"], nlohmann::json::array());
        ASSERT_EQ(package["sheets"].size(), c.sheets.size());
        for (std::size_t i = 0; i < c.sheets.size(); ++i) {
            EXPECT_EQ(package["sheets"][i]["name"], names[i]);
            // The part names count from 1 while the sheets' places count from 0.
            EXPECT_EQ(package["sheets"][i]["part"], "xl/worksheets/sheet" + std::to_string(i + 1) + ".xml");
            // More than one selected sheet would open as a group, in which an edit to one sheet
            // changes the others as well.
            EXPECT_EQ(package["sheets"][i]["selected"], i == 0);
        }
        // The table is written once, last, after every sheet.
        EXPECT_EQ(package["parts"].back(), "xl/sharedStrings.xml");
        EXPECT_EQ(package["sharedStrings"]["count"], c.textCells);
        EXPECT_EQ(package["sharedStrings"]["uniqueCount"], c.distinctTexts);
        EXPECT_EQ(package["sharedStrings"]["items"], c.distinctTexts);
        EXPECT_EQ(package["definedNames"], nlohmann::json(c.definedNames));
    }
}

TEST(XlsxStreamWriter, LibreOfficeReadsEverySheet) {
    testing::TempDir dir;
    std::string path = (dir.path() / "three.xlsx").string();
    // The later sheets take up texts of the first in another order: by first use, 名称, 价格 and AK-47
    // are 0, 1 and 2, and the third sheet needs 2 and then 0. A table started afresh for each
    // sheet would show wrong texts here.
    const std::vector<SheetCase> sheets = {
        {sheetNamed("Sheet1", {1, 1, 2, 2}),
         {{1, 1, "名称"}, {1, 2, "价格"}, {2, 1, "AK-47"}, {2, 2, "", 12.5}}},
        {sheetNamed("汇总", {1, 1, 2, 1}), {{1, 1, "价格"}, {2, 1, "", -96.52}}},
        {sheetNamed("it's", {1, 1, 1, 2}), {{1, 1, "AK-47"}, {1, 2, "名称"}}},
    };
    Status saved = saveSheets(path, sheets);
    ASSERT_TRUE(saved.ok()) << saved.error();
    auto libreOffice = testutil::readBack("libreoffice-sheets", path);
    ASSERT_TRUE(libreOffice.ok);
    EXPECT_EQ(libreOffice.sheets, (std::vector<std::string>{"Sheet1", "汇总", "it's"}));
    for (std::size_t i = 0; i < sheets.size(); ++i) {
        SCOPED_TRACE(i);
        testutil::expectCells(libreOffice.sheet(i), expectedRows(sheets[i].cells), /*libreOfficeView=*/true);
    }
}

// The writer cannot be led into a workbook that does not open: every sheet is written, a finished
// sheet takes no cells, and names Excel refuses are refused before anything is written.
TEST(XlsxStreamWriter, RefusesWhatWouldMakeABrokenWorkbook) {
    // Makes a workbook with one sheet per name, all with the range A1:E5. The list must not be
    // empty, since its first name goes to the first sheet.
    auto options = [](std::vector<std::string> names) {
        XlsxOptions made;
        made.sheetName = names[0];
        made.used = {1, 1, 5, 5};
        for (std::size_t i = 1; i < names.size(); ++i)
            made.moreSheets.push_back(sheetNamed(names[i], {1, 1, 5, 5}));
        return made;
    };
    struct Case {
        // The limit of 31 counts characters, not bytes: five Chinese characters and 26 letters are
        // 31 characters in 41 bytes and are accepted. Names that differ just in case, such as Data
        // and data, count as the same, and the message gives the later one.
        std::vector<std::string> names;
        const char* refusal;  // nullptr: accepted
    } cases[] = {
        {{"Sheet1", "汇总", "it's"}, nullptr},
        {{std::string(31, 'x')}, nullptr},
        {{"三十一个字" + std::string(26, 'x')}, nullptr},
        {{""}, "a sheet name is empty"},
        {{std::string(32, 'x')}, "is longer than 31 characters"},
        {{"a", "b:c"}, "holds one of"},
        {{"a/b"}, "holds one of"},
        {{"[a]"}, "holds one of"},
        {{"'quoted"}, "begins or ends with '"},
        {{"quoted'"}, "begins or ends with '"},
        {{"Data", "data"}, "two sheets are named \"data\""},
        {{"汇总", "汇总"}, "two sheets are named \"汇总\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.names.back());
        std::string bytes;
        XlsxStreamWriter writer(appendTo(bytes), options(c.names), "book");
        Status begun = writer.begin();
        EXPECT_EQ(begun.ok(), c.refusal == nullptr);
        if (c.refusal != nullptr) {
            EXPECT_NE(begun.error().find(c.refusal), std::string::npos) << begun.error();
            // A refusal comes before the first byte reaches the sink, so no half-written container
            // is left behind. The writer then stays unusable: it takes no cells and cannot be
            // finished.
            EXPECT_EQ(bytes, "");
            EXPECT_FALSE(writer.setText(1, 1, "a"));
            EXPECT_FALSE(writer.finish().ok());
        }
    }

    XlsxOptions badRange = options({"a"});
    // The range ends at row 1, above its first row 2.
    badRange.used = {2, 1, 1, 1};
    std::string ignored;
    EXPECT_FALSE(XlsxStreamWriter(appendTo(ignored), badRange, "book").begin().ok());

    std::string bytes;
    XlsxStreamWriter writer(appendTo(bytes), options({"one", "two", "three"}), "book");
    // Cells are refused until begin has succeeded. From here the test takes a single writer
    // through its whole life and tries the wrong call at each stage.
    EXPECT_FALSE(writer.setText(1, 1, "before begin"));
    ASSERT_TRUE(writer.begin().ok());
    // A second begin fails but does no harm to the workbook already begun, which takes its cells
    // as before.
    EXPECT_FALSE(writer.begin().ok());
    EXPECT_TRUE(writer.setText(3, 3, "one"));
    ASSERT_TRUE(writer.nextSheet().ok());
    // The order of cells starts again on the new sheet; the finished one is out of reach.
    EXPECT_TRUE(writer.setText(1, 1, "two"));
    // The position was reset for the new sheet, and from then on the usual order holds again
    // within it.
    EXPECT_FALSE(writer.setText(1, 1, "two again"));
    ASSERT_TRUE(writer.nextSheet().ok());
    EXPECT_EQ(writer.sheetIndex(), 2u);
    // A failed nextSheet leaves the last sheet open, so its cells can still be written afterwards.
    // The error starts with the name given to the constructor, "book".
    Status past = writer.nextSheet();
    ASSERT_FALSE(past.ok());
    EXPECT_EQ(past.error(), "book: the workbook has no sheet after this one");
    EXPECT_TRUE(writer.setText(2, 2, "three"));  // still the last sheet's
    ASSERT_TRUE(writer.finish().ok());
    // finish ends the writer's life: cells, a further sheet and a second finish are all refused.
    EXPECT_FALSE(writer.setText(3, 3, "after"));
    EXPECT_FALSE(writer.setNumber(4, 4, 1));
    EXPECT_FALSE(writer.nextSheet().ok());
    EXPECT_FALSE(writer.finish().ok());
}

// A workbook finished before its later sheets were reached still holds them, without cells.
TEST(XlsxStreamWriter, SheetsNotReachedAreWrittenEmpty) {
    testing::TempDir dir;
    std::string path = (dir.path() / "early.xlsx").string();
    XlsxOptions options;
    options.used = {1, 1, 1, 1};
    // The second sheet states a range of 9 by 9 cells but gets none. A stated range is a limit,
    // not a promise that its cells will be written.
    options.moreSheets = {sheetNamed("second", {1, 1, 9, 9}), sheetNamed("third", {1, 1, 1, 1})};
    Status saved = saveXlsx(path, options, [](XlsxStreamWriter& writer) { writer.setText(1, 1, "only"); });
    ASSERT_TRUE(saved.ok()) << saved.error();
    const nlohmann::json package = testutil::readPackage(path);
    ASSERT_FALSE(package.is_discarded());
    EXPECT_EQ(package["problems"], nlohmann::json::array());
    ASSERT_EQ(package["sheets"].size(), 3u);
    auto openpyxl = testutil::readBack("openpyxl", path);
    // The first sheet was given no name in the options, so it has the default, Sheet1.
    EXPECT_EQ(openpyxl.sheets, (std::vector<std::string>{"Sheet1", "second", "third"}));
    testutil::expectCells(openpyxl.sheet(0), {{ExpectedCell::str("only")}});
    // An untouched sheet reads back with no rows at all, not with rows of blank cells.
    EXPECT_EQ(openpyxl.sheet(1).rows, nlohmann::json::array());
}

// ---- Print setup, links and formats with a red negative section ----

TEST(XlsxLinkTarget, OnlyWebAddressesMadeOfAddressCharacters) {
    struct Case {
        std::string target;
        bool accepted;
    } cases[] = {
        {"https://buff.163.com/goods/33960", true},
        {"http://127.0.0.1:8080/a?b=c&d=%E4%B8%AD#top", true},
        {"https://" + std::string(2071, 'a'), true},  // 2079 bytes
        {"https://" + std::string(2072, 'a'), false},
        {"", false},
        {"buff.163.com/goods/1", false},
        {"https://", false},
        {"https:///path", false},
        {"HTTPS://buff.163.com/", false},
        {"ftp://buff.163.com/", false},
        {"javascript:alert(1)", false},
        {"file:///etc/passwd", false},
        {"mailto:a@b.c", false},
        {"https://buff.163.com/goods/1 x", false},
        {"https://buff.163.com/\"><x", false},
        {"https://buff.163.com/中文", false},
        {"https://buff.163.com/\n", false},
        {"https://buff.163.com/a\\b", false},
        {"没有buff价格", false},
    };
    for (const Case& c : cases) EXPECT_EQ(isXlsxLinkTarget(c.target), c.accepted) << c.target;
}

// The print setup and the links go where the schema puts them: the fit-to-page flag before the
// dimension, the links after the filter, the page setup after the margins; link k is rIdk of the
// sheet's relationships, each with its own address (an address used twice is two relationships).
TEST(XlsxSheetXml, PrintSetupAndLinksAroundTheRows) {
    std::string sheet;
    XlsxLayout layout;
    layout.autoFilter = true;
    // Landscape, fitted to the page, with one repeated row. Fitting means one page wide and, by
    // fitToHeight="0", as many pages long as the rows need. The repeated row is not part of the
    // sheet's XML; it becomes a defined name of the workbook.
    layout.print = {true, true, 1};
    XlsxSheetXml xml(appendTo(sheet), XlsxRange{1, 1, 3, 2}, layout);
    xml.begin();
    // Whether the sheet needs a relationships part is known only after its cells are written, so
    // this is asked again after end.
    EXPECT_FALSE(xml.hasRelationships());
    EXPECT_TRUE(xml.setText(1, 1, "head"));
    // A refused target writes no cell and interns no text: the next link's text gets number 1,
    // right after "head", as the expected row 2 shows.
    EXPECT_FALSE(xml.setLink(2, 1, "not a web address", "not a web address"));
    EXPECT_TRUE(xml.setLink(2, 2, "https://a.example/1?x=1&y=2", "https://a.example/1?x=1&y=2", 1));
    EXPECT_TRUE(xml.setLink(3, 2, "same", "https://a.example/1?x=1&y=2"));
    // B3 is already written, so the link is refused although its address is acceptable, and it
    // must not leave an rId3 without a cell.
    EXPECT_FALSE(xml.setLink(3, 2, "again", "https://a.example/2"));  // not after the last cell
    ASSERT_TRUE(xml.end().ok());
    EXPECT_EQ(sheet.find("<sheetPr><pageSetUpPr fitToPage=\"1\"/></sheetPr><dimension ref=\"A1:B3\"/>"),
              sheet.find("<sheetPr>"));
    EXPECT_NE(
        sheet.find("<row r=\"2\"><c r=\"B2\" s=\"1\" t=\"s\"><v>1</v></c></row>"
                   "<row r=\"3\"><c r=\"B3\" t=\"s\"><v>2</v></c></row></sheetData>"
                   "<autoFilter ref=\"A1:B3\"/>"
                   "<hyperlinks><hyperlink ref=\"B2\" r:id=\"rId1\"/><hyperlink ref=\"B3\" r:id=\"rId2\"/>"
                   "</hyperlinks><pageMargins left=\"0.7\" right=\"0.7\" top=\"0.75\" bottom=\"0.75\" "
                   "header=\"0.3\" footer=\"0.3\"/>"
                   "<pageSetup orientation=\"landscape\" fitToWidth=\"1\" fitToHeight=\"0\"/></worksheet>"),
        std::string::npos)
        << sheet;
    ASSERT_TRUE(xml.hasRelationships());
    std::string rels;
    ASSERT_TRUE(xml.writeRelationships(appendTo(rels)).ok());
    // The end of a relationship after its Id, the same for both links. The ampersand of the
    // address is escaped in the attribute, and TargetMode="External" keeps the address from being
    // taken for a part of the package.
    const std::string link =
        "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/hyperlink\" "
        "Target=\"https://a.example/1?x=1&amp;y=2\" TargetMode=\"External\"/>";
    EXPECT_EQ(rels,
              "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
              "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
              "<Relationship Id=\"rId1\" " +
                  link + "<Relationship Id=\"rId2\" " + link + "</Relationships>");
}

TEST(XlsxStyles, LinkLookAndRedNegativeSections) {
    // The third field asks for the look of a link. Five styles use three different number formats:
    // the fourth repeats the first one's code and shares its id 164.
    const std::string xml = xlsxStylesXml({{false, "0.00;[Red]-0.00", false},
                                           {false, "0.00\"%\";[Red]-0.00\"%\"", false},
                                           {false, "", true},
                                           {true, "0.00;[Red]-0.00", false},
                                           {false, "#,##0 \"<&>\";[Red]\"-\"0", false}});
    // A format code is written into an attribute, so quotes, angle brackets and ampersands are all
    // escaped; the semicolon between its positive and negative sections stays.
    EXPECT_NE(
        xml.find(
            "<numFmts count=\"3\"><numFmt numFmtId=\"164\" formatCode=\"0.00;[Red]-0.00\"/>"
            "<numFmt numFmtId=\"165\" formatCode=\"0.00&quot;%&quot;;[Red]-0.00&quot;%&quot;\"/>"
            "<numFmt numFmtId=\"166\" formatCode=\"#,##0 &quot;&lt;&amp;&gt;&quot;;[Red]&quot;-&quot;0\"/>"
            "</numFmts>"),
        std::string::npos)
        << xml;
    // The link's font (underlined, blue) is that of the built-in cell style Hyperlink, which the
    // link cells' format is based on.
    EXPECT_NE(
        xml.find("<fonts count=\"3\"><font><sz val=\"11\"/><name val=\"Calibri\"/><family val=\"2\"/></font>"
                 "<font><u/><sz val=\"11\"/><color rgb=\"FF0563C1\"/><name val=\"Calibri\"/>"
                 "<family val=\"2\"/></font><font><b/><sz val=\"11\"/>"),
        std::string::npos)
        << xml;
    // A second base format appears when some style has the look of a link; it uses font 1. The
    // link font takes that place ahead of the bold one, which moves to 2, so a font's number
    // depends on which looks are in use.
    EXPECT_NE(
        xml.find("<cellStyleXfs count=\"2\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\"/>"
                 "<xf numFmtId=\"0\" fontId=\"1\" fillId=\"0\" borderId=\"0\"/></cellStyleXfs>"),
        std::string::npos)
        << xml;
    // xfId="1" ties the cell format to that second base format; the formats of ordinary styles
    // keep xfId="0".
    EXPECT_NE(
        xml.find("<xf numFmtId=\"0\" fontId=\"1\" fillId=\"0\" borderId=\"0\" xfId=\"1\" applyFont=\"1\"/>"),
        std::string::npos)
        << xml;
    // Built-in style 8 is the one spreadsheet programs know as Hyperlink, so the cells show under
    // that name instead of as a custom style.
    EXPECT_NE(xml.find("<cellStyles count=\"2\"><cellStyle name=\"Normal\" xfId=\"0\" builtinId=\"0\"/>"
                       "<cellStyle name=\"Hyperlink\" xfId=\"1\" builtinId=\"8\"/></cellStyles>"),
              std::string::npos)
        << xml;
}

// Read back by an independent reader: the print setup with its repeated rows, each link with its
// text kept as the cell's value and its look, the red sections; a second sheet with its own
// print setup and links in its own relationships part.
TEST(XlsxStreamWriter, PrintSetupLinksAndRedNegativesReadBack) {
    testing::TempDir dir;
    std::string path = (dir.path() / "printed.xlsx").string();
    XlsxOptions options;
    options.sheetName = "it's";
    options.used = {1, 1, 3, 3};
    options.layout.print = {true, true, 2};
    options.cellStyles = {{false, "0.00;[Red]-0.00"}, {false, "", true}};
    XlsxSheetOptions second = sheetNamed("第二", {1, 1, 2, 1});
    // The second sheet sets nothing but its repeated rows, so its defined name must appear without
    // the landscape and fitting settings.
    second.layout.print.repeatedRows = 1;
    options.moreSheets = {second};
    const std::string link = "https://buff.163.com/goods/33960?from=market#tab=selling";
    Status saved = saveXlsx(path, options, [&](XlsxStreamWriter& writer) {
        EXPECT_TRUE(writer.setText(1, 1, "head"));
        EXPECT_TRUE(writer.setNumber(2, 1, -96.52, 1));
        EXPECT_TRUE(writer.setLink(2, 2, link, link, 2));
        // "x" is no web address and is refused. This and the refused style in the next line must
        // leave their cells blank and take no relationship id.
        EXPECT_FALSE(writer.setLink(2, 3, "x", "x", 2));
        EXPECT_FALSE(writer.setLink(3, 1, "x", link, 3));  // no such style
        EXPECT_TRUE(writer.setLink(3, 3, "链接", "https://example.com/b", 2));
        EXPECT_TRUE(writer.nextSheet().ok());
        // No style is given here, so the cell is a link without the look of one: the address and
        // the look are independent.
        EXPECT_TRUE(writer.setLink(2, 1, "other", "http://example.com/c"));
    });
    ASSERT_TRUE(saved.ok()) << saved.error();

    testutil::expectCells(testutil::readBack("openpyxl", path),
                          {{ExpectedCell::str("head"), ExpectedCell::blank(), ExpectedCell::blank()},
                           {ExpectedCell::num(-96.52), ExpectedCell::str(link), ExpectedCell::blank()},
                           {ExpectedCell::blank(), ExpectedCell::blank(), ExpectedCell::str("链接")}});
    const nlohmann::json layout = testutil::readLayout(path);
    ASSERT_FALSE(layout.is_discarded());
    EXPECT_EQ(layout["print"], nlohmann::json::parse(R"({"orientation": "landscape", "fitToWidth": 1,
        "fitToHeight": 0, "fitToPage": true, "titleRows": "$1:$2"})"));
    // What both styled links share. update then merges it into each link's own target and text, so
    // the expected objects differ just in those two.
    const nlohmann::json look = {{"underline", "single"}, {"color", "FF0563C1"}, {"style", "Hyperlink"}};
    nlohmann::json first = {{"target", link}, {"text", link}},
                   third = {{"target", "https://example.com/b"}, {"text", "链接"}};
    first.update(look);
    third.update(look);
    EXPECT_EQ(layout["links"], nlohmann::json({{"B2", first}, {"C3", third}}));
    // Row 2, first column, both counted from 0 here: the cell A2 with the red negative section.
    EXPECT_EQ(layout["styles"][1][0], nlohmann::json::parse(R"([false, "0.00;[Red]-0.00"])"));

    const nlohmann::json package = testutil::readPackage(path);
    ASSERT_FALSE(package.is_discarded());
    EXPECT_EQ(package["problems"], nlohmann::json::array());
    // Titles are whole rows, so the reference has row numbers without column letters. Both sheets
    // use the same name, and the sheet's place, 0 or 1, keeps the two apart.
    EXPECT_EQ(package["definedNames"], nlohmann::json::parse(R"([["_xlnm.Print_Titles", "0", "'it''s'!$1:$2"],
                                                                 ["_xlnm.Print_Titles", "1", "'第二'!$1:$1"]])"));
    // The ids run without a gap past the refused links, and the second sheet starts again at rId1
    // because it has a relationships part of its own. The address can be spliced into the JSON
    // text because it holds no character that JSON would need escaped.
    EXPECT_EQ(package["sheets"][0]["rels"],
              nlohmann::json::parse(R"({"rId1": ["hyperlink", ")" + link + R"(", "External"],
                                        "rId2": ["hyperlink", "https://example.com/b", "External"]})"));
    EXPECT_EQ(package["sheets"][1]["rels"],
              nlohmann::json::parse(R"({"rId1": ["hyperlink", "http://example.com/c", "External"]})"));
}

// ---- Charts ----

XlsxChart chartOf(XlsxChartKind kind, std::vector<XlsxChartSeries> series, XlsxRange anchor) {
    // Titles are left unset, so a test that wants them sets them on the result.
    XlsxChart chart;
    chart.kind = kind;
    chart.series = std::move(series);
    chart.anchor = anchor;
    return chart;
}

TEST(XlsxChart, DrawnOnlyFromRowsOrColumnsOfTheUsedRange) {
    const XlsxRange used{1, 1, 25, 3};
    // A series is its name, the range of its categories and the range of its values: here A2:A25
    // and B2:B25, 24 cells each, below a heading row.
    const XlsxChartSeries good{"利润", {2, 1, 25, 1}, {2, 2, 25, 2}};
    struct Case {
        XlsxChart chart;
        // The whole message is compared, not a part of it. "short" has 23 categories (rows 2 to
        // 24) for 24 values, "below" reaches row 26 of a range that ends at 25, and the last
        // case's place ends at row 4, above its start at row 5.
        const char* refusal;  // nullptr: accepted
    } cases[] = {
        {chartOf(XlsxChartKind::Column, {good}, {1, 5, 20, 12}), nullptr},
        {chartOf(XlsxChartKind::Line, {{"row-wise", {1, 1, 1, 3}, {2, 1, 2, 3}}}, {1, 5, 20, 12}), nullptr},
        {chartOf(XlsxChartKind::Bar, {}, {1, 5, 20, 12}), "a chart has no series"},
        {chartOf(XlsxChartKind::Bar, {{"block", {2, 1, 25, 2}, {2, 2, 25, 3}}}, {1, 5, 20, 12}),
         "the series \"block\" is not one row or one column"},
        {chartOf(XlsxChartKind::Bar, {{"below", {2, 1, 26, 1}, {2, 2, 26, 2}}}, {1, 5, 20, 12}),
         "the series \"below\" lies outside the sheet's used range"},
        {chartOf(XlsxChartKind::Bar, {{"short", {2, 1, 24, 1}, {2, 2, 25, 2}}}, {1, 5, 20, 12}),
         "the series \"short\" has not as many categories as values"},
        {chartOf(XlsxChartKind::Bar, {good}, {0, 5, 20, 12}), "a chart's place is not inside a sheet"},
        {chartOf(XlsxChartKind::Bar, {good}, {5, 5, 4, 12}), "a chart's place is not inside a sheet"},
    };
    for (const Case& c : cases) {
        Status drawable = checkXlsxChart(c.chart, used);
        EXPECT_EQ(drawable.ok(), c.refusal == nullptr) << (c.refusal ? c.refusal : "");
        if (!drawable) {
            EXPECT_EQ(drawable.error(), c.refusal);
        }
    }
    // The workbook refuses such a chart before writing anything.
    XlsxOptions options;
    options.used = used;
    // The chart without series from the table above, now reached through begin, which puts the
    // workbook's and the sheet's names before the same message.
    options.charts = {cases[2].chart};
    std::string bytes;
    XlsxStreamWriter writer(appendTo(bytes), options, "book");
    Status begun = writer.begin();
    ASSERT_FALSE(begun.ok());
    EXPECT_EQ(begun.error(), "book: on \"Sheet1\", a chart has no series");
    EXPECT_EQ(bytes, "");
}

// A summary sheet of the kind the report will carry: its charts read back from their parts with the
// ranges on the sheet (its name quoted), the values cached from the cells as they were written, the
// anchors, Chinese titles, and the category axis crossing at zero; charts on two sheets take their
// own drawings. LibreOffice keeps every chart, with its series, when it saves the workbook as .ods.
TEST(XlsxStreamWriter, ChartsReadBackFromTheirPartsAndSurviveLibreOffice) {
    testing::TempDir dir;
    std::string path = (dir.path() / "charts.xlsx").string();
    XlsxOptions options;
    options.used = {1, 1, 1, 1};
    XlsxSheetOptions summary = sheetNamed("汇总 'x' 表", {1, 1, 4, 3});
    // Two series over the same categories. The anchor covers rows 1 to 15 and columns 5 to 12, to
    // the right of the cells.
    XlsxChart column = chartOf(XlsxChartKind::Column,
                               {{"纯利润", {2, 1, 4, 1}, {2, 2, 4, 2}}, {"成本", {2, 1, 4, 1}, {2, 3, 4, 3}}},
                               {1, 5, 15, 12});
    column.title = "每月纯利润";
    column.categoryAxisTitle = "月份";
    column.valueAxisTitle = "元";
    // This chart gets no titles, so the readers must report none for it or its axes.
    XlsxChart line = chartOf(XlsxChartKind::Line, {{"纯利润", {2, 1, 4, 1}, {2, 2, 4, 2}}}, {17, 5, 30, 12});
    summary.charts = {column, line};
    XlsxSheetOptions third = sheetNamed("third", {1, 1, 2, 2});
    XlsxChart bar = chartOf(XlsxChartKind::Bar, {{"b", {1, 1, 2, 1}, {1, 2, 2, 2}}}, {3, 1, 10, 6});
    bar.title = "横条";
    third.charts = {bar};
    options.moreSheets = {summary, third};
    Status saved = saveXlsx(path, options, [](XlsxStreamWriter& writer) {
        writer.setText(1, 1, "first");
        // A fatal check here leaves the callback alone, not the test.
        ASSERT_TRUE(writer.nextSheet().ok());
        writer.setText(1, 1, "月份");
        writer.setText(1, 2, "纯利润");
        writer.setText(1, 3, "成本");
        writer.setText(2, 1, "2023-05");
        writer.setNumber(2, 2, 12.5);
        writer.setNumber(2, 3, 100);
        // The text of a link cell serves as a category like that of a plain text cell.
        writer.setLink(3, 1, "2023-06", "https://example.com/6");
        writer.setNumber(3, 2, -96.52);
        writer.setText(3, 3, "无");  // a text in a value range is no value
        // A number among the categories is cached as its text, "202307", next to the two month
        // texts.
        writer.setNumber(4, 1, 202307);
        writer.setNumber(4, 2, 0.1 + 0.2);
        ASSERT_TRUE(writer.nextSheet().ok());
        writer.setText(1, 1, "a & <b>");
        writer.setNumber(1, 2, 1);
        writer.setText(2, 1, "c");
        writer.setNumber(2, 2, -2);
    });
    ASSERT_TRUE(saved.ok()) << saved.error();

    const nlohmann::json read = testutil::runReader("charts", path);
    ASSERT_FALSE(read.is_discarded());
    EXPECT_EQ(read["problems"], nlohmann::json::array());
    const nlohmann::json months = nlohmann::json::parse(R"([[0, "2023-05"], [1, "2023-06"], [2, "202307"]])");
    // Anchors are read as column and row counted from 0, with the end one past the last cell: rows
    // 1 to 15 and columns 5 to 12 become {4, 0} and {12, 15}. For 成本 just the first value is a
    // number, so its cache has one point while its pointCount stays 3. A bar chart swaps the axes:
    // categories stand at the left and values at the bottom. Chart parts are numbered through the
    // workbook, so the third sheet has chart3.
    const nlohmann::json expected = {
        {"Sheet1", nlohmann::json::array()},
        {"汇总 'x' 表",
         {{{"part", "xl/charts/chart1.xml"},
           {"anchor", {{4, 0}, {12, 15}}},
           {"kind", "barChart/col"},
           {"grouping", "clustered"},
           {"title", "每月纯利润"},
           {"axes",
            {{"catAx", {{"title", "月份"}, {"crosses", "autoZero"}, {"position", "b"}}},
             {"valAx", {{"title", "元"}, {"crosses", "autoZero"}, {"position", "l"}}}}},
           {"series",
            {{{"name", "纯利润"},
              {"categories", "'汇总 ''x'' 表'!$A$2:$A$4"},
              {"values", "'汇总 ''x'' 表'!$B$2:$B$4"},
              {"categoryCache", months},
              {"valueCache",
               nlohmann::json::parse(R"([[0, "12.5"], [1, "-96.52"], [2, "0.30000000000000004"]])")},
              {"pointCount", {3, 3}}},
             {{"name", "成本"},
              {"categories", "'汇总 ''x'' 表'!$A$2:$A$4"},
              {"values", "'汇总 ''x'' 表'!$C$2:$C$4"},
              {"categoryCache", months},
              {"valueCache", nlohmann::json::parse(R"([[0, "100"]])")},
              {"pointCount", {3, 3}}}}}},
          {{"part", "xl/charts/chart2.xml"},
           {"anchor", {{4, 16}, {12, 30}}},
           {"kind", "lineChart"},
           {"grouping", "standard"},
           {"title", nullptr},
           {"axes",
            {{"catAx", {{"title", nullptr}, {"crosses", "autoZero"}, {"position", "b"}}},
             {"valAx", {{"title", nullptr}, {"crosses", "autoZero"}, {"position", "l"}}}}},
           {"series",
            {{{"name", "纯利润"},
              {"categories", "'汇总 ''x'' 表'!$A$2:$A$4"},
              {"values", "'汇总 ''x'' 表'!$B$2:$B$4"},
              {"categoryCache", months},
              {"valueCache",
               nlohmann::json::parse(R"([[0, "12.5"], [1, "-96.52"], [2, "0.30000000000000004"]])")},
              {"pointCount", {3, 3}}}}}}}},
        {"third",
         {{{"part", "xl/charts/chart3.xml"},
           {"anchor", {{0, 2}, {6, 10}}},
           {"kind", "barChart/bar"},
           {"grouping", "clustered"},
           {"title", "横条"},
           {"axes",
            {{"catAx", {{"title", nullptr}, {"crosses", "autoZero"}, {"position", "l"}}},
             {"valAx", {{"title", nullptr}, {"crosses", "autoZero"}, {"position", "b"}}}}},
           {"series",
            {{{"name", "b"},
              {"categories", "'third'!$A$1:$A$2"},
              {"values", "'third'!$B$1:$B$2"},
              {"categoryCache", nlohmann::json::parse(R"([[0, "a & <b>"], [1, "c"]])")},
              {"valueCache", nlohmann::json::parse(R"([[0, "1"], [1, "-2"]])")},
              {"pointCount", {2, 2}}}}}}}},
    };
    EXPECT_EQ(read["charts"], expected) << read["charts"].dump(1);

    // The cells are still those written.
    auto openpyxl = testutil::readBack("openpyxl", path);
    testutil::expectCells(openpyxl.sheet(2), {{ExpectedCell::str("a & <b>"), ExpectedCell::num(1)},
                                              {ExpectedCell::str("c"), ExpectedCell::num(-2)}});

    const nlohmann::json libreOffice = testutil::runReader("libreoffice-charts", path);
    ASSERT_FALSE(libreOffice.is_discarded());
    EXPECT_EQ(libreOffice["charts"].size(), 3u) << libreOffice.dump(1);
    std::vector<std::string> classes, titles;
    std::vector<std::vector<std::string>> values;
    // The charts are gathered without regard to their order in the converted file; the lists are
    // sorted before they are compared.
    for (const auto& chart : libreOffice["charts"]) {
        classes.push_back(chart["class"]);
        for (const auto& title : chart["titles"]) titles.push_back(title);
        std::vector<std::string> ranges;
        for (const auto& series : chart["series"]) ranges.push_back(series["values"]);
        values.push_back(ranges);
    }
    std::sort(classes.begin(), classes.end());
    // Column and bar charts are one class in the .ods format, so "chart:bar" is expected twice.
    EXPECT_EQ(classes, (std::vector<std::string>{"chart:bar", "chart:bar", "chart:line"}));
    // Lists are compared item by item and a list comes before a longer one that starts with it, so
    // the line chart's single range stands before the column chart's two.
    std::sort(values.begin(), values.end());
    std::sort(titles.begin(), titles.end());
    // The order is that of the UTF-8 bytes. Charts and axes without a title add nothing to the
    // list, so four titles remain from three charts.
    EXPECT_EQ(titles, (std::vector<std::string>{"元", "月份", "横条", "每月纯利润"}));
    // LibreOffice names the sheet at both ends of a range.
    const std::string summaryName = "'汇总 ''x'' 表'";
    // LibreOffice quotes a sheet name just where it needs to: "third" stands bare here, although
    // the writer's own references quote it.
    EXPECT_EQ(values, (std::vector<std::vector<std::string>>{{summaryName + ".B2:" + summaryName + ".B4"},
                                                             {summaryName + ".B2:" + summaryName + ".B4",
                                                              summaryName + ".C2:" + summaryName + ".C4"},
                                                             {"third.B1:third.B2"}}))
        << libreOffice.dump(1);
}

}  // namespace
}  // namespace skinprofit

namespace skinprofit {
namespace {

// The same three charts of the same cells, written by us and by libxlsxwriter (a test-only
// dependency, tests/support/xlsxwriter_charts.c), have the same structure: chart type and
// direction, grouping, titles, axes (their names, positions and crossing), and each series' name,
// ranges and cached values. Only the anchors and the parts' styling may differ.
TEST(XlsxStreamWriter, ChartsHaveTheStructureLibxlsxwriterGivesTheSameCharts) {
#ifndef SKINPROFIT_XLSXWRITER_CHARTS
    GTEST_SKIP() << "libxlsxwriter-dev is not installed";
#else
    testing::TempDir dir;
    const std::string ours = (dir.path() / "ours.xlsx").string();
    const std::string theirs = (dir.path() / "theirs.xlsx").string();
    // The paths are quoted for the shell. The helper program must exit with 0, since the
    // comparison below needs its file.
    ASSERT_EQ(std::system(("'" + std::string(SKINPROFIT_XLSXWRITER_CHARTS) + "' '" + theirs + "'").c_str()),
              0);

    XlsxOptions options;
    options.sheetName = "汇总";
    options.used = {1, 1, 4, 3};
    const XlsxChartSeries profit{"纯利润", {2, 1, 4, 1}, {2, 2, 4, 2}};
    const XlsxChartSeries cost{"成本", {2, 1, 4, 1}, {2, 3, 4, 3}};
    auto chart = [](XlsxChartKind kind, std::vector<XlsxChartSeries> series, const char* title,
                    std::uint32_t row) {
        // Each chart is 15 rows high: starting at rows 1, 17 and 33 they end at 15, 31 and 47, so
        // none overlaps the next.
        XlsxChart c = chartOf(kind, std::move(series), {row, 5, row + 14, 12});
        c.title = title;
        c.categoryAxisTitle = "月份";
        c.valueAxisTitle = "元";
        return c;
    };
    options.charts = {chart(XlsxChartKind::Column, {profit, cost}, "每月纯利润", 1),
                      chart(XlsxChartKind::Bar, {profit}, "纯利润", 17),
                      chart(XlsxChartKind::Line, {profit, cost}, "走势", 33)};
    Status saved = saveXlsx(ours, options, [](XlsxStreamWriter& writer) {
        const char* months[] = {"2023-05", "2023-06", "2023-07"};
        const double profits[] = {12.5, -96.52, 0.1 + 0.2};
        const double costs[] = {100, 80, 90};
        writer.setText(1, 1, "月份");
        writer.setText(1, 2, "纯利润");
        writer.setText(1, 3, "成本");
        // The headings take row 1, so item i goes to row i + 2, the rows 2 to 4 that the series
        // refer to.
        for (std::uint32_t i = 0; i < 3; ++i) {
            writer.setText(i + 2, 1, months[i]);
            writer.setNumber(i + 2, 2, profits[i]);
            writer.setNumber(i + 2, 3, costs[i]);
        }
    });
    ASSERT_TRUE(saved.ok()) << saved.error();

    // Reduces a workbook to what both programs must agree on, so that the results can be compared
    // directly.
    auto structure = [](const std::string& path) {
        nlohmann::json read = testutil::runReader("charts", path);
        // A fatal check needs a function that returns nothing, so this lambda records the failure
        // and returns early. A discarded value has size 1, so the size check below then stops the
        // test before any chart is indexed.
        EXPECT_FALSE(read.is_discarded()) << path;
        if (read.is_discarded()) return read;
        EXPECT_EQ(read["problems"], nlohmann::json::array()) << path;
        nlohmann::json charts = read["charts"]["汇总"];
        for (nlohmann::json& c : charts) {
            c.erase("part");
            c.erase("anchor");
            // libxlsxwriter caches 15 significant digits, we the shortest text of the exact double.
            for (nlohmann::json& series : c["series"]) {
                // Both sides go through the same rounding: our 0.30000000000000004 becomes 0.3 at
                // 15 digits, and a value already cut to 15 digits stays as it is.
                for (nlohmann::json& point : series["valueCache"]) {
                    char digits[32];
                    std::snprintf(digits, sizeof digits, "%.15g",
                                  std::strtod(point[1].get<std::string>().c_str(), nullptr));
                    point[1] = digits;
                }
            }
        }
        return charts;
    };
    const nlohmann::json mine = structure(ours);
    const nlohmann::json reference = structure(theirs);
    ASSERT_EQ(mine.size(), 3u);
    // Comparing chart by chart keeps a failure's output to the one that differs and names its
    // place.
    for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(mine[i], reference[i]) << i;
#endif
}

}  // namespace
}  // namespace skinprofit
