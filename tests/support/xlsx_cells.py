#!/usr/bin/python3
"""Dumps the cells of the first worksheet of an .xlsx file as JSON, read by an independent reader.

Usage: xlsx_cells.py openpyxl|libreoffice|libreoffice-sheets|layout|package|charts|libreoffice-charts FILE

Output: {"sheets": [names] (openpyxl only), "rows": [[cell, ...], ...]} where a cell is null (blank),
["s", text], ["e", error text] or ["n", number as a hexadecimal float, exact]. openpyxl also gives
"sheetRows": the rows of every sheet, in the workbook's order; libreoffice-sheets gives "sheets" and
"sheetRows" as LibreOffice reads them.

The layout reader (openpyxl, and the workbook part for the filter's defined name) gives how the first
worksheet shows instead: {"widths": {column letter: width}, "frozen": top-left cell of the scrolling
pane or null, "filter": the filter's range or null, "filterName": the text of the defined name
_xlnm._FilterDatabase or null, "styles": [[[bold, number format] per cell] per row], "print": {"orientation",
"fitToWidth", "fitToHeight", "fitToPage", "titleRows" (such as "1:1") or null}, "links": {cell: {"target",
"text", "underline", "color", "style" (the named cell style)}}}.

The package reader checks the container's own links with the standard library alone: every part has a
content type, every internal relationship's target is a part, every sheet of the workbook is a
worksheet part. It gives {"problems": [texts], "parts": [names in order], "sheets": [{"name", "part",
"selected", "rels": {id: [type's last word, target, target mode or null]}}], "definedNames": [[name,
localSheetId, text]], "sharedStrings": {"count", "uniqueCount", "items"}}.

The charts reader gives each sheet's charts from their parts: {"problems" (the package's), "charts": {sheet
name: [{"part", "anchor": [[col, row] from, [col, row] to], "kind" (barChart/col, barChart/bar,
lineChart), "grouping", "title", "axes": {"catAx"/"valAx": {"title", "crosses", "position"}}, "series":
[{"name", "categories", "values" (the formulas), "categoryCache", "valueCache" ([[index, text]]),
"pointCount": [categories, values]}]}]}}. The libreoffice-charts reader saves the workbook as .ods with
LibreOffice and gives the chart objects it kept: {"charts": [{"class", "series": [{"values", "class"}],
"titles"}]}.

The libreoffice reader converts the workbook to CSV with LibreOffice itself (text cells quoted,
numbers unformatted) and reads that back.
"""
import json
import os
import subprocess
import sys
import tempfile


def sheet_rows(sheet):
    rows = []
    for row in sheet.iter_rows():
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
    return rows


def read_openpyxl(path):
    import openpyxl

    workbook = openpyxl.load_workbook(path)
    every = [sheet_rows(sheet) for sheet in workbook.worksheets]
    return {"sheets": workbook.sheetnames, "rows": every[0], "sheetRows": every}


MAIN = "{http://schemas.openxmlformats.org/spreadsheetml/2006/main}"
RELS = "{http://schemas.openxmlformats.org/package/2006/relationships}"
TYPES = "{http://schemas.openxmlformats.org/package/2006/content-types}"
R_ID = "{http://schemas.openxmlformats.org/officeDocument/2006/relationships}id"


def read_package(path):
    import posixpath
    import zipfile
    import xml.etree.ElementTree as ET

    problems = []
    with zipfile.ZipFile(path) as package:
        parts = package.namelist()
        data = {name: package.read(name) for name in parts}
    if len(set(parts)) != len(parts):
        problems.append("a part name repeats")
    types = ET.fromstring(data["[Content_Types].xml"])
    defaults = {d.get("Extension"): d.get("ContentType") for d in types.iter(TYPES + "Default")}
    overrides = {o.get("PartName"): o.get("ContentType") for o in types.iter(TYPES + "Override")}
    for name in overrides:
        if name.lstrip("/") not in parts:
            problems.append("content type for a missing part " + name)

    def resolve(folder, target):
        return target.lstrip("/") if target.startswith("/") else posixpath.normpath(posixpath.join(folder, target))

    def content_type(name):
        return overrides.get("/" + name, defaults.get(name.rsplit(".", 1)[-1]))

    for name in parts:
        if name != "[Content_Types].xml" and content_type(name) is None:
            problems.append("no content type for " + name)
        else:
            ET.fromstring(data[name])  # every part is well-formed XML

    def rels_of(name):
        folder, base = posixpath.split(name)
        rels_name = posixpath.join(folder, "_rels", base + ".rels")
        if rels_name not in data:
            return {}
        found = {}
        for rel in ET.fromstring(data[rels_name]).iter(RELS + "Relationship"):
            mode, target = rel.get("TargetMode"), rel.get("Target")
            if rel.get("Id") in found:
                problems.append("relationship id repeats in " + rels_name)
            found[rel.get("Id")] = [rel.get("Type").rsplit("/", 1)[-1], target, mode]
            if mode != "External" and resolve(folder, target) not in parts:
                problems.append(rels_name + " points at a missing part " + target)
        return found

    for name in parts:  # every relationships part, whoever refers to it
        if "/_rels/" in "/" + name and name.endswith(".rels"):
            folder = posixpath.dirname(posixpath.dirname(name))
            rels_of(posixpath.join(folder, posixpath.basename(name)[:-len(".rels")]))
    workbook_rels = rels_of("xl/workbook.xml")
    workbook = ET.fromstring(data["xl/workbook.xml"])
    sheets = []
    for sheet in workbook.iter(MAIN + "sheet"):
        kind, target, _ = workbook_rels.get(sheet.get(R_ID), [None, None, None])
        part = resolve("xl", target or "")
        if kind != "worksheet" or content_type(part) != \
                "application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml":
            problems.append("sheet " + sheet.get("name") + " is not a worksheet part")
            continue
        xml = ET.fromstring(data[part])
        views = list(xml.iter(MAIN + "sheetView"))
        rels = rels_of(part)
        for element in xml.iter():
            if element.get(R_ID) is not None and element.get(R_ID) not in rels:
                problems.append(part + " refers to a missing relationship " + element.get(R_ID))
        sheets.append({"name": sheet.get("name"), "part": part,
                       "selected": bool(views) and views[0].get("tabSelected") == "1", "rels": rels})
    names = [[n.get("name"), n.get("localSheetId"), n.text] for n in workbook.iter(MAIN + "definedName")]
    table = ET.fromstring(data["xl/sharedStrings.xml"])
    strings = {"count": int(table.get("count")), "uniqueCount": int(table.get("uniqueCount")),
               "items": len(list(table.iter(MAIN + "si")))}
    return {"problems": problems, "parts": parts, "sheets": sheets, "definedNames": names,
            "sharedStrings": strings}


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
    setup = sheet.page_setup
    fit = sheet.sheet_properties.pageSetUpPr
    printing = {"orientation": setup.orientation, "fitToWidth": setup.fitToWidth, "fitToHeight": setup.fitToHeight,
                "fitToPage": bool(fit is not None and fit.fitToPage), "titleRows": sheet.print_title_rows}
    links = {}
    for row in sheet.iter_rows():
        for cell in row:
            if cell.hyperlink is not None:
                color = cell.font.color.rgb if cell.font.color is not None else None
                links[cell.coordinate] = {"target": cell.hyperlink.target, "text": cell.value,
                                          "underline": cell.font.u, "color": color, "style": cell.style}
    return {"widths": widths, "frozen": sheet.freeze_panes, "filter": sheet.auto_filter.ref,
            "filterName": names[0] if names else None, "styles": styles, "print": printing, "links": links}


def read_charts(path):
    """The charts of every sheet as the parts state them."""
    import posixpath
    import zipfile
    import xml.etree.ElementTree as ET

    C = "{http://schemas.openxmlformats.org/drawingml/2006/chart}"
    A = "{http://schemas.openxmlformats.org/drawingml/2006/main}"
    XDR = "{http://schemas.openxmlformats.org/drawingml/2006/spreadsheetDrawing}"
    package = read_package(path)
    with zipfile.ZipFile(path) as archive:
        def xml(name):
            return ET.fromstring(archive.read(name))

        def title(element):
            if element is None:
                return None
            return "".join(t.text or "" for t in element.iter(A + "t"))

        def points(cache):
            return [[int(pt.get("idx")), pt.find(C + "v").text] for pt in cache.iter(C + "pt")]

        sheets = {}
        for sheet in package["sheets"]:
            drawings = [r for r in sheet["rels"].values() if r[0] == "drawing"]
            charts = []
            for _, target, _ in drawings:
                drawing = posixpath.normpath(posixpath.join(posixpath.dirname(sheet["part"]), target))
                rels_name = posixpath.join(posixpath.dirname(drawing), "_rels", posixpath.basename(drawing) + ".rels")
                targets = {r.get("Id"): posixpath.normpath(posixpath.join(posixpath.dirname(drawing), r.get("Target")))
                           for r in xml(rels_name).iter(RELS + "Relationship")}
                for anchor in xml(drawing).iter(XDR + "twoCellAnchor"):
                    corners = [[int(anchor.find(XDR + corner).find(XDR + part).text) for part in ("col", "row")]
                               for corner in ("from", "to")]
                    ref = next(anchor.iter(C + "chart")).get(R_ID)
                    space = xml(targets[ref])
                    plot = next(space.iter(C + "plotArea"))
                    kind = next(e for e in plot if e.tag in (C + "barChart", C + "lineChart"))
                    bar_dir = kind.find(C + "barDir")
                    series = []
                    for ser in kind.iter(C + "ser"):
                        cat, val = ser.find(C + "cat"), ser.find(C + "val")
                        series.append({"name": ser.find(C + "tx").find(C + "v").text,
                                       "categories": cat.find(C + "strRef").find(C + "f").text,
                                       "values": val.find(C + "numRef").find(C + "f").text,
                                       "categoryCache": points(cat),
                                       "valueCache": points(val),
                                       "pointCount": [int(c.find(C + "ptCount").get("val"))
                                                      for c in (cat.find(C + "strRef").find(C + "strCache"),
                                                                val.find(C + "numRef").find(C + "numCache"))]})
                    axes = {}
                    for axis in ("catAx", "valAx"):
                        element = plot.find(C + axis)
                        axes[axis] = {"title": title(element.find(C + "title")),
                                      "crosses": element.find(C + "crosses").get("val"),
                                      "position": element.find(C + "axPos").get("val")}
                    charts.append({"part": targets[ref], "anchor": corners,
                                   "kind": kind.tag[len(C):] + ("/" + bar_dir.get("val") if bar_dir is not None else ""),
                                   "grouping": kind.find(C + "grouping").get("val"),
                                   "title": title(space.find(C + "chart").find(C + "title")),
                                   "axes": axes, "series": series})
            sheets[sheet["name"]] = charts
    return {"problems": package["problems"], "charts": sheets}


def read_libreoffice_charts(path):
    """The charts LibreOffice keeps when it saves the workbook as .ods: per chart object, its class
    and its series' value ranges and names' ranges (LibreOffice's own notation)."""
    import zipfile
    import xml.etree.ElementTree as ET

    CHART = "{urn:oasis:names:tc:opendocument:xmlns:chart:1.0}"
    with tempfile.TemporaryDirectory() as work:
        subprocess.run(
            ["timeout", "300", "soffice", "--headless", "--norestore",
             "-env:UserInstallation=file://" + os.path.join(work, "profile"),
             "--convert-to", "ods", "--outdir", work, os.path.abspath(path)],
            check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        ods = os.path.join(work, os.path.splitext(os.path.basename(path))[0] + ".ods")
        charts = []
        with zipfile.ZipFile(ods) as archive:
            for name in sorted(archive.namelist()):
                if not (name.startswith("Object ") and name.endswith("/content.xml")):
                    continue
                content = ET.fromstring(archive.read(name))
                for chart in content.iter(CHART + "chart"):
                    series = [{"values": s.get(CHART + "values-cell-range-address"),
                               "class": s.get(CHART + "class")} for s in chart.iter(CHART + "series")]
                    titles = ["".join(t.itertext()) for t in chart.iter(CHART + "title")]
                    charts.append({"class": chart.get(CHART + "class"), "series": series, "titles": titles})
        return {"charts": charts}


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


def read_libreoffice(path, every_sheet=False):
    with tempfile.TemporaryDirectory() as work:
        # 44,34,76: comma, double quote, UTF-8; token 7 quotes every text cell; token 9 false
        # writes numbers unformatted rather than as shown; token 12 -1: each sheet to a file of its
        # own, "<name>-<sheet>.csv", saying so on the standard output in the sheets' order.
        options = "44,34,76,1,,0,true,true,false,false,false" + (",-1" if every_sheet else "")
        done = subprocess.run(
            ["timeout", "300", "soffice", "--headless", "--norestore",
             "-env:UserInstallation=file://" + os.path.join(work, "profile"),
             "--convert-to", "csv:Text - txt - csv (StarCalc):" + options,
             "--outdir", work, os.path.abspath(path)],
            check=True, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        if not every_sheet:
            name = os.path.splitext(os.path.basename(path))[0] + ".csv"
            with open(os.path.join(work, name), encoding="utf-8", newline="") as f:
                return {"rows": parse_csv(f.read())}
        sheets, every = [], []
        for line in done.stdout.decode("utf-8").splitlines():
            if line.startswith("Writing sheet ") and " -> " in line:
                sheet, written = line[len("Writing sheet "):].rsplit(" -> ", 1)
                sheets.append(sheet)
                with open(written, encoding="utf-8", newline="") as f:
                    every.append(parse_csv(f.read()))
        return {"sheets": sheets, "sheetRows": every}


def main():
    reader, path = sys.argv[1], sys.argv[2]
    readers = {"openpyxl": read_openpyxl, "libreoffice": read_libreoffice,
               "libreoffice-sheets": lambda p: read_libreoffice(p, every_sheet=True), "layout": read_layout,
               "package": read_package, "charts": read_charts, "libreoffice-charts": read_libreoffice_charts}
    result = readers[reader](path)
    json.dump(result, sys.stdout, ensure_ascii=False)


if __name__ == "__main__":
    main()
