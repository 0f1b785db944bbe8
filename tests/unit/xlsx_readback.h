// Test helpers: read a workbook back through an independent reader (openpyxl or LibreOffice, via
// tests/support/xlsx_cells.py) and compare its cells with the expected ones.
#pragma once

#include <gtest/gtest.h>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "platform/text/number_format.h"

namespace skinprofit::testutil {

// A cell as the tests expect it: a text, a number or blank.
struct ExpectedCell {
    enum Kind { Blank, Text, Number, Any } kind = Blank;
    std::string text;
    double number = 0;

    static ExpectedCell blank() { return {}; }
    static ExpectedCell str(std::string value) { return {Text, std::move(value), 0}; }
    static ExpectedCell num(double value) { return {Number, {}, value}; }
    // Any non-blank cell (for values a reader is known to show differently).
    static ExpectedCell any() { return {Any, {}, 0}; }
};
using ExpectedRow = std::vector<ExpectedCell>;

struct ReadBack {
    bool ok = false;
    std::vector<std::string> sheets;
    nlohmann::json rows;       // of the first sheet
    nlohmann::json sheetRows;  // of every sheet, when the reader gives them

    // The same reading with `rows` those of sheet `index`.
    ReadBack sheet(std::size_t index) const {
        ReadBack one = *this;
        one.ok = ok && sheetRows.is_array() && index < sheetRows.size();
        if (one.ok) one.rows = sheetRows[index];
        return one;
    }
};

inline std::string sourceDir() {
    const char* dir = std::getenv("SKINPROFIT_SOURCE_DIR");
    return dir != nullptr ? dir : SKINPROFIT_SOURCE_DIR;
}

// What tests/support/xlsx_cells.py prints with `reader`; a discarded value when it fails.
inline nlohmann::json runReader(const std::string& reader, const std::string& path) {
    std::string command =
        "/usr/bin/python3 '" + sourceDir() + "/tests/support/xlsx_cells.py' " + reader + " '" + path + "'";
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return nlohmann::json::value_t::discarded;
    std::string output;
    char buffer[65536];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
    if (pclose(pipe) != 0) return nlohmann::json::value_t::discarded;
    return nlohmann::json::parse(output, nullptr, false);
}

// How the first sheet shows (widths, frozen pane, filter, each cell's bold and number format), as
// openpyxl reads it; see xlsx_cells.py. A discarded value when it cannot be read.
inline nlohmann::json readLayout(const std::string& path) { return runReader("layout", path); }

// The container's own links as tests/support/xlsx_cells.py checks them (its "problems" must be
// empty), the sheets' parts and relationships, the defined names and the shared-string counts.
inline nlohmann::json readPackage(const std::string& path) { return runReader("package", path); }

// reader: "openpyxl", "libreoffice" or "libreoffice-sheets" (every sheet, through sheet()).
inline ReadBack readBack(const std::string& reader, const std::string& path) {
    ReadBack result;
    auto json = runReader(reader, path);
    if (json.is_discarded()) return result;
    if (json.contains("sheets")) result.sheets = json["sheets"].get<std::vector<std::string>>();
    if (json.contains("rows")) result.rows = json["rows"];
    if (json.contains("sheetRows")) result.sheetRows = json["sheetRows"];
    result.ok = true;
    return result;
}

// LibreOffice 7.4 keeps about 15 significant digits of a number it reads from a workbook, and
// drops cells that hold the empty text; `libreOfficeView` compares with that in mind.
inline void expectCells(const ReadBack& read, const std::vector<ExpectedRow>& expected,
                        bool libreOfficeView = false) {
    ASSERT_TRUE(read.ok);
    ASSERT_EQ(read.rows.size(), expected.size());
    for (std::size_t r = 0; r < expected.size(); ++r) {
        const auto& row = read.rows[r];
        ASSERT_EQ(row.size(), expected[r].size()) << "row " << r + 1;
        for (std::size_t c = 0; c < expected[r].size(); ++c) {
            const ExpectedCell& want = expected[r][c];
            const auto& got = row[c];
            std::string where = "row " + std::to_string(r + 1) + " column " + std::to_string(c + 1);
            bool wantBlank = want.kind == ExpectedCell::Blank ||
                             (libreOfficeView && want.kind == ExpectedCell::Text && want.text.empty());
            if (want.kind == ExpectedCell::Any) {
                EXPECT_FALSE(got.is_null()) << where;
            } else if (wantBlank) {
                EXPECT_TRUE(got.is_null()) << where << ": " << got.dump();
            } else if (want.kind == ExpectedCell::Text) {
                ASSERT_TRUE(got.is_array()) << where;
                EXPECT_EQ(got[0], "s") << where;
                EXPECT_EQ(got[1].get<std::string>(), want.text) << where;
            } else {
                ASSERT_TRUE(got.is_array()) << where;
                ASSERT_EQ(got[0], "n") << where;
                double value = std::strtod(got[1].get<std::string>().c_str(), nullptr);
                if (libreOfficeView) {
                    char a[40], b[40];
                    std::snprintf(a, sizeof a, "%.15g", value);
                    std::snprintf(b, sizeof b, "%.15g", want.number);
                    EXPECT_STREQ(a, b) << where;
                } else {
                    // Exact: the stored decimal must read back to the very same double (a reader
                    // may turn -0 into 0).
                    if (want.number == 0) {
                        EXPECT_EQ(value, 0) << where;
                    } else {
                        EXPECT_EQ(shortestDecimal(value), shortestDecimal(want.number)) << where;
                    }
                }
            }
        }
    }
}

}  // namespace skinprofit::testutil
