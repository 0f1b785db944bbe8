/* The charts of the workbook writer's comparison test, written by libxlsxwriter from the same cells:
 * a sheet "汇总" with months in A2:A4, two columns of numbers in B and C, and a column chart (both
 * series), a bar chart (B) and a line chart (both), each with its title and axis names. Test-only. */
#include <stdio.h>
#include <xlsxwriter.h>

static lxw_chart* chart(lxw_workbook* book, uint8_t type, const char* title, const char* categoryAxis,
                        const char* valueAxis, int bothSeries) {
    lxw_chart* c = workbook_add_chart(book, type);
    lxw_chart_series* profit = chart_add_series(c, "='汇总'!$A$2:$A$4", "='汇总'!$B$2:$B$4");
    chart_series_set_name(profit, "纯利润");
    if (bothSeries) {
        lxw_chart_series* cost = chart_add_series(c, "='汇总'!$A$2:$A$4", "='汇总'!$C$2:$C$4");
        chart_series_set_name(cost, "成本");
    }
    chart_title_set_name(c, title);
    /* In a bar chart libxlsxwriter's x axis is the horizontal one, the values'. */
    const int bar = type == LXW_CHART_BAR;
    chart_axis_set_name(c->x_axis, bar ? valueAxis : categoryAxis);
    chart_axis_set_name(c->y_axis, bar ? categoryAxis : valueAxis);
    return c;
}

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: xlsxwriter_charts OUT.xlsx\n");
        return 2;
    }
    lxw_workbook* book = workbook_new(argv[1]);
    lxw_worksheet* sheet = workbook_add_worksheet(book, "汇总");
    const char* months[] = {"2023-05", "2023-06", "2023-07"};
    const double profit[] = {12.5, -96.52, 0.1 + 0.2};
    const double cost[] = {100, 80, 90};
    worksheet_write_string(sheet, 0, 0, "月份", NULL);
    worksheet_write_string(sheet, 0, 1, "纯利润", NULL);
    worksheet_write_string(sheet, 0, 2, "成本", NULL);
    for (int i = 0; i < 3; ++i) {
        worksheet_write_string(sheet, i + 1, 0, months[i], NULL);
        worksheet_write_number(sheet, i + 1, 1, profit[i], NULL);
        worksheet_write_number(sheet, i + 1, 2, cost[i], NULL);
    }
    worksheet_insert_chart(sheet, 0, 4, chart(book, LXW_CHART_COLUMN, "每月纯利润", "月份", "元", 1));
    worksheet_insert_chart(sheet, 16, 4, chart(book, LXW_CHART_BAR, "纯利润", "月份", "元", 0));
    worksheet_insert_chart(sheet, 32, 4, chart(book, LXW_CHART_LINE, "走势", "月份", "元", 1));
    return workbook_close(book) == LXW_NO_ERROR ? 0 : 1;
}
