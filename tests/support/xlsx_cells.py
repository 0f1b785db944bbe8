#!/usr/bin/python3
"""Dumps the cells of the first worksheet of an .xlsx file as JSON, read by an independent reader.

Usage: xlsx_cells.py openpyxl|libreoffice|layout FILE

Output: {"sheets": [names] (openpyxl only), "rows": [[cell, ...], ...]} where a cell is null (blank),
["s", text], ["e", error text] or ["n", number as a hexadecimal float, exact].

The layout reader (openpyxl, and the workbook part for the filter's defined name) gives how the first
worksheet shows instead: {"widths": {column letter: width}, "frozen": top-left cell of the scrolling
pane or null, "filter": the filter's range or null, "filterName": the text of the defined name
_xlnm._FilterDatabase or null, "styles": [[[bold, number format] per cell] per row]}.

The libreoffice reader converts the workbook to CSV with LibreOffice itself (text cells quoted,
numbers unformatted) and reads that back.
"""
import json
import os
import subprocess
import sys
import tempfile


def read_openpyxl(path):
    import openpyxl

    workbook = openpyxl.load_workbook(path)
    rows = []
    for row in workbook.worksheets[0].iter_rows():
        cells = []
        for cell in row:
            value = cell.value
            if value is None:
                cells.append(None)
            elif cell.data_type == "s":
                cells.append(["s", value])
            elif cell.data_type == "e":
                cells.append(["e", value])
            elif cell.data_type == "n" and not isinstance(value, bool):
                cells.append(["n", float(value).hex()])
            else:
                cells.append([cell.data_type, str(value)])
        rows.append(cells)
    return {"sheets": workbook.sheetnames, "rows": rows}


def read_layout(path):
    import zipfile
    import xml.etree.ElementTree as ET

    import openpyxl

    sheet = openpyxl.load_workbook(path).worksheets[0]
    widths = {letter: dimension.width for letter, dimension in sheet.column_dimensions.items()
              if dimension.customWidth}
    styles = [[[bool(cell.font.b), cell.number_format] for cell in row] for row in sheet.iter_rows()]
    main = "{http://schemas.openxmlformats.org/spreadsheetml/2006/main}"
    with zipfile.ZipFile(path) as package:
        workbook = ET.fromstring(package.read("xl/workbook.xml"))
    names = [n.text for n in workbook.iter(main + "definedName") if n.get("name") == "_xlnm._FilterDatabase"]
    return {"widths": widths, "frozen": sheet.freeze_panes, "filter": sheet.auto_filter.ref,
            "filterName": names[0] if names else None, "styles": styles}


def parse_csv(text):
    """CSV with the quoting kept: quoted fields are texts, unquoted ones numbers or blank."""
    rows, row, i, n = [], [], 0, len(text)
    while i < n:
        if text[i] == '"':
            i += 1
            value = []
            while True:
                j = text.index('"', i)
                value.append(text[i:j])
                if j + 1 < n and text[j + 1] == '"':
                    value.append('"')
                    i = j + 2
                else:
                    i = j + 1
                    break
            row.append(["s", "".join(value)])
        else:
            j = i
            while j < n and text[j] not in ",\n":
                j += 1
            field = text[i:j]
            row.append(["n", float(field).hex()] if field else None)
            i = j
        if i < n and text[i] == ",":
            i += 1
            if i == n or text[i] == "\n":
                row.append(None)
        if i < n and text[i] == "\n":
            rows.append(row)
            row = []
            i += 1
    if row:
        rows.append(row)
    return rows


def read_libreoffice(path):
    with tempfile.TemporaryDirectory() as work:
        # 44,34,76: comma, double quote, UTF-8; token 7 quotes every text cell; token 9 false
        # writes numbers unformatted rather than as shown.
        options = "44,34,76,1,,0,true,true,false,false,false"
        subprocess.run(
            ["timeout", "300", "soffice", "--headless", "--norestore",
             "-env:UserInstallation=file://" + os.path.join(work, "profile"),
             "--convert-to", "csv:Text - txt - csv (StarCalc):" + options,
             "--outdir", work, os.path.abspath(path)],
            check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        name = os.path.splitext(os.path.basename(path))[0] + ".csv"
        with open(os.path.join(work, name), encoding="utf-8", newline="") as f:
            return {"rows": parse_csv(f.read())}


def main():
    reader, path = sys.argv[1], sys.argv[2]
    readers = {"openpyxl": read_openpyxl, "libreoffice": read_libreoffice, "layout": read_layout}
    result = readers[reader](path)
    json.dump(result, sys.stdout, ensure_ascii=False)


if __name__ == "__main__":
    main()
