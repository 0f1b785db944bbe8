#!/usr/bin/python3
"""Dumps the cells of the first worksheet of an .xlsx file as JSON, read by an independent reader.

Usage: xlsx_cells.py openpyxl|libreoffice FILE

Output: {"sheets": [names] (openpyxl only), "rows": [[cell, ...], ...]} where a cell is null (blank),
["s", text], ["e", error text] or ["n", number as a hexadecimal float, exact].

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
    result = read_openpyxl(path) if reader == "openpyxl" else read_libreoffice(path)
    json.dump(result, sys.stdout, ensure_ascii=False)


if __name__ == "__main__":
    main()
