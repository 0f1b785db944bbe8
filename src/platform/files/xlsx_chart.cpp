/*
 * Builds the XML parts that draw charts on a worksheet, and the cache of cell values they carry.
 * checkXlsxChart comes first, since the later steps rely on ranges that are single lines in the
 * right order. An XlsxChartCache is then made from the chart and fed the sheet's cells by row and
 * column, and xlsxChartXml writes both the cell references and the cached points. The drawing and
 * its relationships are written separately and are tied together by the same rIdk numbering.
 */
#include "platform/files/xlsx_chart.h"

#include <cmath>
#include <iterator>

#include "platform/files/xlsx_text.h"
#include "platform/text/number_format.h"

namespace skinprofit {

namespace {

constexpr char kChartNamespaces[] =
    "xmlns:c=\"http://schemas.openxmlformats.org/drawingml/2006/chart\" "
    "xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" "
    "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"";

// Rows times columns, both ends included: A2:A25 gives 24 * 1 = 24. The range must not be
// reversed, or the differences wrap around; checkXlsxChart tests `inside` before it counts.
std::uint64_t cellCount(const XlsxRange& range) {
    return std::uint64_t{range.lastRow - range.firstRow + 1} * (range.lastColumn - range.firstColumn + 1);
}

// A single cell passes too, as a line of length one.
bool isLine(const XlsxRange& range) {
    return range.firstRow == range.lastRow || range.firstColumn == range.lastColumn;
}

// The last two conditions refuse a reversed range, which could otherwise satisfy the comparisons
// with `outer`.
bool inside(const XlsxRange& range, const XlsxRange& outer) {
    return range.firstRow >= outer.firstRow && range.lastRow <= outer.lastRow &&
           range.firstColumn >= outer.firstColumn && range.lastColumn <= outer.lastColumn &&
           range.firstRow <= range.lastRow && range.firstColumn <= range.lastColumn;
}

// The place of a cell in a one-row or one-column range.
std::optional<std::size_t> placeIn(const XlsxRange& range, std::uint32_t row, std::uint32_t column) {
    if (row < range.firstRow || row > range.lastRow || column < range.firstColumn ||
        column > range.lastColumn) {
        return std::nullopt;
    }
    // One of the two differences is 0 in a one-line range, so the sum is the index along the line:
    // row 5 of A2:A25 gives 3 + 0 = 3.
    return (row - range.firstRow) + (column - range.firstColumn);
}

// A sheet's range in a formula: 'name'!$A$2:$A$25, quotes doubled.
std::string reference(std::string_view sheetName, const XlsxRange& range) {
    // The name is quoted whatever it holds, so spaces and punctuation need no special case; a
    // sheet named Q1's becomes 'Q1''s'!.
    std::string text = "'";
    for (char c : sheetName) text += c == '\'' ? std::string("''") : std::string(1, c);
    return text + "'!" + xlsxAbsoluteRange(range);
}

void appendRichText(std::string& xml, std::string_view text) {
    xml += "<c:tx><c:rich><a:bodyPr/><a:lstStyle/><a:p><a:pPr><a:defRPr/></a:pPr><a:r><a:t>";
    appendXlsxText(xml, text);
    xml += "</a:t></a:r></a:p></c:rich></c:tx>";
}

void appendTitle(std::string& xml, std::string_view text) {
    // Without a text no title element is written at all, so an untitled axis takes up no room for
    // one.
    if (text.empty()) return;
    xml += "<c:title>";
    appendRichText(xml, text);
    xml += "<c:overlay val=\"0\"/></c:title>";
}

// Writes one series: its number, name, colours, categories and values. The order of the elements
// is fixed by the chart schema and differs by kind: markers and c:smooth belong to line charts,
// c:invertIfNegative to columns and bars.
void appendSeries(std::string& xml, const XlsxChart& chart, std::size_t index, std::string_view sheetName,
                  const XlsxChartCache::Series& cache) {
    const XlsxChartSeries& series = chart.series[index];
    xml += "<c:ser><c:idx val=\"";
    appendUnsigned(xml, index);
    xml += "\"/><c:order val=\"";
    appendUnsigned(xml, index);
    xml += "\"/><c:tx><c:v>";
    appendXlsxText(xml, series.name);
    xml += "</c:v></c:tx>";
    // Colours of our own: the workbook has no theme, whose accents a reader would otherwise take,
    // and LibreOffice then draws the series invisible.
    static constexpr const char* kColours[] = {"4472C4", "ED7D31", "A5A5A5", "FFC000", "5B9BD5", "70AD47"};
    // The colours repeat after six series: index 6 takes the first one again.
    const char* colour = kColours[index % std::size(kColours)];
    if (chart.kind == XlsxChartKind::Line) {
        // Markers, so that a line of one point still shows it.
        xml += "<c:spPr><a:ln w=\"28575\"><a:solidFill><a:srgbClr val=\"";
        xml += colour;
        xml +=
            "\"/></a:solidFill></a:ln></c:spPr><c:marker><c:symbol val=\"circle\"/><c:size val=\"5\"/>"
            "<c:spPr><a:solidFill><a:srgbClr val=\"";
        xml += colour;
        xml += "\"/></a:solidFill></c:spPr></c:marker>";
    } else {
        xml += "<c:spPr><a:solidFill><a:srgbClr val=\"";
        xml += colour;
        // Without invertIfNegative set to 0 a reader may fill negative columns with white instead
        // of the series' colour.
        xml += "\"/></a:solidFill></c:spPr><c:invertIfNegative val=\"0\"/>";
    }
    xml += "<c:cat><c:strRef><c:f>";
    appendXlsxText(xml, reference(sheetName, series.categories));
    xml += "</c:f><c:strCache><c:ptCount val=\"";
    // The count covers all cells of the range, also those without a point below. A reader places
    // points by idx, so leaving one out makes a gap and doesn't shift the ones after it.
    appendUnsigned(xml, cache.categories.size());
    xml += "\"/>";
    for (std::size_t i = 0; i < cache.categories.size(); ++i) {
        if (!cache.categories[i]) continue;
        xml += "<c:pt idx=\"";
        appendUnsigned(xml, i);
        xml += "\"><c:v>";
        appendXlsxText(xml, *cache.categories[i]);
        xml += "</c:v></c:pt>";
    }
    xml += "</c:strCache></c:strRef></c:cat><c:val><c:numRef><c:f>";
    appendXlsxText(xml, reference(sheetName, series.values));
    xml += "</c:f><c:numCache><c:formatCode>General</c:formatCode><c:ptCount val=\"";
    appendUnsigned(xml, cache.values.size());
    xml += "\"/>";
    for (std::size_t i = 0; i < cache.values.size(); ++i) {
        // Infinities and NaN have no number form in the cache, so their points are left out just
        // like empty cells; c:dispBlanksAs in the chart then shows a gap.
        if (!cache.values[i] || !std::isfinite(*cache.values[i])) continue;
        xml += "<c:pt idx=\"";
        appendUnsigned(xml, i);
        xml += "\"><c:v>" + shortestDecimal(*cache.values[i]) + "</c:v></c:pt>";
    }
    xml += "</c:numCache></c:numRef></c:val>";
    // Keeps the segments straight; a reader may take a missing c:smooth as a curve.
    if (chart.kind == XlsxChartKind::Line) xml += "<c:smooth val=\"0\"/>";
    xml += "</c:ser>";
}

void appendAnchorCorner(std::string& xml, const char* which, std::uint32_t column, std::uint32_t row) {
    xml += std::string("<xdr:") + which + "><xdr:col>";
    appendUnsigned(xml, column);
    xml += "</xdr:col><xdr:colOff>0</xdr:colOff><xdr:row>";
    appendUnsigned(xml, row);
    xml += "</xdr:row><xdr:rowOff>0</xdr:rowOff></xdr:" + std::string(which) + ">";
}

}  // namespace

// Returns the first fault found. The order matters: the ranges are known to be lines in the right
// order before their cells are counted, and the cache and placeIn depend on both facts.
Status checkXlsxChart(const XlsxChart& chart, const XlsxRange& used) {
    if (chart.series.empty()) return Error{"a chart has no series"};
    for (const XlsxChartSeries& series : chart.series) {
        if (!isLine(series.categories) || !isLine(series.values)) {
            return Error{"the series \"" + series.name + "\" is not one row or one column"};
        }
        if (!inside(series.categories, used) || !inside(series.values, used)) {
            return Error{"the series \"" + series.name + "\" lies outside the sheet's used range"};
        }
        if (cellCount(series.categories) != cellCount(series.values)) {
            return Error{"the series \"" + series.name + "\" has not as many categories as values"};
        }
    }
    const XlsxRange& a = chart.anchor;
    // Rows and columns count from 1 here. The lower bound matters to xlsxDrawingXml, which
    // subtracts 1 from the anchor's first row and column and would wrap around on 0.
    if (!inside(a, {1, 1, XlsxSheetXml::kMaxRows, XlsxSheetXml::kMaxColumns})) {
        return Error{"a chart's place is not inside a sheet"};
    }
    return {};
}

// Every slot starts out empty, one for each cell of the range, so a cell that is not written later
// stays without a point. The series keep the chart's order, and text() and number() must be given
// the same chart, because they index both lists with one number.
XlsxChartCache::XlsxChartCache(const XlsxChart& chart) {
    for (const XlsxChartSeries& s : chart.series) {
        series.push_back({std::vector<std::optional<std::string>>(cellCount(s.categories)),
                          std::vector<std::optional<double>>(cellCount(s.values))});
    }
}

void XlsxChartCache::text(const XlsxChart& chart, std::uint32_t row, std::uint32_t column,
                          std::string_view text) {
    // The search runs through all series, since several may share one category range and each
    // keeps its own copy. A text in a value range is ignored.
    for (std::size_t i = 0; i < chart.series.size(); ++i) {
        if (auto at = placeIn(chart.series[i].categories, row, column))
            series[i].categories[*at] = std::string(text);
    }
}

void XlsxChartCache::number(const XlsxChart& chart, std::uint32_t row, std::uint32_t column, double value) {
    for (std::size_t i = 0; i < chart.series.size(); ++i) {
        if (auto at = placeIn(chart.series[i].categories, row, column)) {
            // Categories are cached as strings, so a number is stored in its decimal form and one
            // that is not finite as the error its cell shows.
            series[i].categories[*at] = std::isfinite(value) ? shortestDecimal(value) : "#NUM!";
        }
        // Not an else: one cell may serve as a category and as a value. A value that is not finite
        // is stored as it is and left out when the XML is written.
        if (auto at = placeIn(chart.series[i].values, row, column)) series[i].values[*at] = value;
    }
}

// Writes the title, the plot with its series, the two axes and the legend, in the order the schema
// demands. `cache` must have been made from this chart, as its series are taken by the same index.
std::string xlsxChartXml(const XlsxChart& chart, std::string_view sheetName, const XlsxChartCache& cache) {
    const bool line = chart.kind == XlsxChartKind::Line;
    const bool bar = chart.kind == XlsxChartKind::Bar;
    std::string xml = std::string(kXlsxXmlDeclaration) + "<c:chartSpace " + kChartNamespaces +
                      "><c:roundedCorners val=\"0\"/><c:chart>";
    appendTitle(xml, chart.title);
    // With a single series a reader would otherwise show the series' name as the title; 1
    // suppresses that when the chart has none.
    xml += chart.title.empty() ? "<c:autoTitleDeleted val=\"1\"/>" : "<c:autoTitleDeleted val=\"0\"/>";
    xml += "<c:plotArea><c:layout/>";
    xml += line ? "<c:lineChart><c:grouping val=\"standard\"/>"
                : std::string("<c:barChart><c:barDir val=\"") + (bar ? "bar" : "col") +
                      "\"/><c:grouping val=\"clustered\"/>";
    xml += "<c:varyColors val=\"0\"/>";
    for (std::size_t i = 0; i < chart.series.size(); ++i)
        appendSeries(xml, chart, i, sheetName, cache.series[i]);
    // The ids 1 and 2 link the plot to the category axis and the value axis written below, each of
    // which names the other in c:crossAx. A change to one id has to be made in all these places.
    xml += line ? "<c:marker val=\"1\"/><c:axId val=\"1\"/><c:axId val=\"2\"/></c:lineChart>"
                : "<c:gapWidth val=\"150\"/><c:axId val=\"1\"/><c:axId val=\"2\"/></c:barChart>";
    // The category axis crosses the value axis at zero, so that a negative value goes below (or
    // left of) it; its labels stay at the low end, clear of the bars.
    xml +=
        "<c:catAx><c:axId val=\"1\"/><c:scaling><c:orientation val=\"minMax\"/></c:scaling>"
        "<c:delete val=\"0\"/><c:axPos val=\"";
    // Sideways bars swap the axes: categories stand at the left and values run along the bottom.
    xml += bar ? "l" : "b";
    xml += "\"/>";
    appendTitle(xml, chart.categoryAxisTitle);
    xml +=
        "<c:numFmt formatCode=\"General\" sourceLinked=\"1\"/><c:tickLblPos val=\"low\"/>"
        "<c:crossAx val=\"2\"/><c:crosses val=\"autoZero\"/><c:auto val=\"1\"/><c:lblAlgn val=\"ctr\"/>"
        "<c:lblOffset val=\"100\"/></c:catAx>"
        "<c:valAx><c:axId val=\"2\"/><c:scaling><c:orientation val=\"minMax\"/></c:scaling>"
        "<c:delete val=\"0\"/><c:axPos val=\"";
    xml += bar ? "b" : "l";
    xml += "\"/><c:majorGridlines/>";
    appendTitle(xml, chart.valueAxisTitle);
    xml +=
        "<c:numFmt formatCode=\"General\" sourceLinked=\"1\"/><c:tickLblPos val=\"nextTo\"/>"
        "<c:crossAx val=\"1\"/><c:crosses val=\"autoZero\"/><c:crossBetween val=\"between\"/></c:valAx>"
        "</c:plotArea><c:legend><c:legendPos val=\"b\"/><c:overlay val=\"0\"/></c:legend>"
        "<c:plotVisOnly val=\"1\"/><c:dispBlanksAs val=\"gap\"/></c:chart></c:chartSpace>";
    return xml;
}

std::string xlsxDrawingXml(const std::vector<XlsxChart>& charts) {
    std::string xml =
        std::string(kXlsxXmlDeclaration) +
        "<xdr:wsDr xmlns:xdr=\"http://schemas.openxmlformats.org/drawingml/2006/spreadsheetDrawing\" "
        "xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\">";
    for (std::size_t i = 0; i < charts.size(); ++i) {
        // An anchor B2:D10 gives from column 1, row 1 and to column 4, row 10: the top left corner
        // of B2 and the bottom right corner of D10.
        const XlsxRange& at = charts[i].anchor;
        xml += "<xdr:twoCellAnchor>";
        // Corners count from 0; the second is the corner after the last cell.
        appendAnchorCorner(xml, "from", at.firstColumn - 1, at.firstRow - 1);
        appendAnchorCorner(xml, "to", at.lastColumn, at.lastRow);
        xml += "<xdr:graphicFrame macro=\"\"><xdr:nvGraphicFramePr><xdr:cNvPr id=\"";
        // Shape ids start at 2 and differ within the drawing, while the visible names start at
        // Chart 1.
        appendUnsigned(xml, i + 2);
        xml += "\" name=\"Chart ";
        appendUnsigned(xml, i + 1);
        xml +=
            "\"/><xdr:cNvGraphicFramePr/></xdr:nvGraphicFramePr>"
            "<xdr:xfrm><a:off x=\"0\" y=\"0\"/><a:ext cx=\"0\" cy=\"0\"/></xdr:xfrm>"
            "<a:graphic><a:graphicData uri=\"http://schemas.openxmlformats.org/drawingml/2006/chart\">"
            "<c:chart xmlns:c=\"http://schemas.openxmlformats.org/drawingml/2006/chart\" "
            "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\" r:id=\"rId";
        // This number must agree with xlsxDrawingRelationships, which gives the k-th chart the
        // same rIdk.
        appendUnsigned(xml, i + 1);
        xml += "\"/></a:graphicData></a:graphic></xdr:graphicFrame><xdr:clientData/></xdr:twoCellAnchor>";
    }
    return xml + "</xdr:wsDr>";
}

// Relationship ids restart at 1 for each drawing, but chart files are numbered from `firstChart`:
// with 2 charts and firstChart 4, rId1 leads to chart4.xml and rId2 to chart5.xml.
std::string xlsxDrawingRelationships(std::size_t charts, std::size_t firstChart) {
    std::string xml =
        std::string(kXlsxXmlDeclaration) +
        "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">";
    for (std::size_t i = 0; i < charts; ++i) {
        xml += "<Relationship Id=\"rId";
        appendUnsigned(xml, i + 1);
        xml +=
            "\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/chart\" "
            "Target=\"../charts/chart";
        appendUnsigned(xml, firstChart + i);
        xml += ".xml\"/>";
    }
    return xml + "</Relationships>";
}

}  // namespace skinprofit
