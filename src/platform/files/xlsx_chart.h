// Native charts of a worksheet: the sheet's drawing (xl/drawings/drawingN.xml) anchors each chart
// (xl/charts/chartN.xml) over a block of cells. Each series names cells of the chart's own sheet
// and carries their values as a cache, so that a reader that does not recalculate still draws.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files/xlsx_sheet.h"
#include "platform/result.h"

namespace skinprofit {

enum class XlsxChartKind {
    Column,  // clustered columns, upwards (negative values go below the zero line)
    Bar,     // clustered bars, sideways
    Line,
};

struct XlsxChartSeries {
    std::string name;
    // One row or one column each, of the same number of cells, inside the sheet's used range.
    XlsxRange categories;
    XlsxRange values;
};

struct XlsxChart {
    XlsxChartKind kind = XlsxChartKind::Column;
    std::string title;
    std::string categoryAxisTitle;
    std::string valueAxisTitle;
    std::vector<XlsxChartSeries> series;
    // The cells the chart covers: from the top left corner of the first to the bottom right corner
    // of the last.
    XlsxRange anchor;
};

// Whether `chart` can be drawn from a sheet whose used range is `used`: at least one series, each
// range one row or one column inside `used`, a series' categories as many cells as its values, the
// anchor inside the sheet.
Status checkXlsxChart(const XlsxChart& chart, const XlsxRange& used);

// The cached values of one chart's series, as the sheet's cells gave them: each category as its
// text (a number as its shortest decimal), each value as its number (a text cell is no value).
struct XlsxChartCache {
    struct Series {
        std::vector<std::optional<std::string>> categories;
        std::vector<std::optional<double>> values;
    };
    std::vector<Series> series;

    explicit XlsxChartCache(const XlsxChart& chart);
    // Takes a written cell that lies in a series' ranges.
    void text(const XlsxChart& chart, std::uint32_t row, std::uint32_t column, std::string_view text);
    void number(const XlsxChart& chart, std::uint32_t row, std::uint32_t column, double value);
};

// The chart part; `sheetName` is the sheet its ranges are on.
std::string xlsxChartXml(const XlsxChart& chart, std::string_view sheetName, const XlsxChartCache& cache);
// The drawing part of a sheet with `charts`: chart k is the drawing's relationship rIdk.
std::string xlsxDrawingXml(const std::vector<XlsxChart>& charts);
// The drawing's relationships: rIdk is xl/charts/chart(firstChart + k - 1).xml.
std::string xlsxDrawingRelationships(std::size_t charts, std::size_t firstChart);

}  // namespace skinprofit
