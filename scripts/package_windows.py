"""Writes the Windows release zip and its SHA-256 (called by scripts/package-windows).

The zip holds one folder, skinprofit-<version>-windows-x64/, so that "extract here" makes one folder.
Its names are ASCII: Explorer on Chinese Windows reads zip names in the local code page. The text
files get Windows line ends; README.txt (the quick start), GUIDE.txt (the user's guide of README.md
as plain text, made here so that it never differs from the README) and THIRD-PARTY-NOTICES.txt also a
UTF-8 byte-order mark, which every Notepad honours. config.txt has none, as the example has none (the
program takes both).
"""

from __future__ import annotations

import argparse
import hashlib
import os
import re
import subprocess
import sys
import time
import unicodedata
import zipfile
from dataclasses import dataclass
from pathlib import Path

BOM = "\ufeff"


@dataclass
class Component:
    """A library linked into skinprofit.exe and where its licence text comes from."""
    name: str
    licence: Path
    origin: str  # what the build used, as the notices name it
    version: str
    ends_at: str | None = None  # the licence text is the file's beginning up to this text
    preamble: str = ""  # the copyright notice, where the licence file does not carry it


def fail(message: str) -> None:
    print(f"package-windows: {message}", file=sys.stderr)
    sys.exit(1)


def read_version(root: Path) -> str:
    version = (root / "VERSION").read_text("utf-8").strip()
    if not re.fullmatch(r"\d+\.\d+\.\d+", version):
        fail(f"VERSION holds {version!r}, not a version such as 1.0.0")
    return version


def source_tree(deps: Path, package: str) -> tuple[Path, str]:
    """The unpacked Debian source of `package` in the library cache and its version."""
    folder = deps / "src" / package
    trees = sorted(p for p in folder.iterdir() if p.is_dir()) if folder.is_dir() else []
    version_file = folder / ".version"
    if not trees or not version_file.is_file():
        fail(f"no unpacked source of {package} in {folder} (run scripts/build-windows with the same "
             "SKINPROFIT_WINDOWS_DEPS)")
    return trees[0], version_file.read_text().strip()


def debian_version(package: str) -> str:
    result = subprocess.run(["dpkg-query", "-W", "-f=${Version}", package], capture_output=True, text=True)
    if result.returncode != 0 or not result.stdout:
        fail(f"the Debian package {package} is not installed")
    return result.stdout


def from_source(deps: Path, name: str, package: str, licence: str) -> Component:
    tree, version = source_tree(deps, package)
    return Component(name, tree / licence, f"Debian source package {package}, {licence}", version)


def from_debian_package(name: str, package: str, ends_at: str | None = None) -> Component:
    return Component(name, Path("/usr/share/doc") / package / "copyright",
                     f"Debian package {package}, /usr/share/doc/{package}/copyright", debian_version(package),
                     ends_at)


def gumbo(root: Path, deps: Path) -> Component:
    """gumbo comes from third_party/ where the project carries its sources, else from the cache. The
    Debian tarball of 0.13.0 has no COPYING: its sources' notice and Debian's copy of the licence
    they name (Apache 2.0) stand in for it."""
    vendored = root / "third_party" / "gumbo-parser"
    if vendored.is_dir():
        if not (vendored / "COPYING").is_file():
            fail(f"no COPYING in {vendored}")
        return Component("gumbo", vendored / "COPYING", "third_party/gumbo-parser/COPYING", "(in the sources)")
    tree, version = source_tree(deps, "gumbo-parser")
    if (tree / "COPYING").is_file():
        return Component("gumbo", tree / "COPYING", "Debian source package gumbo-parser, COPYING", version)
    header = []
    for line in (tree / "src" / "parser.c").read_text("utf-8").splitlines():
        if not line.startswith("//"):
            break
        header.append(line[2:].strip())
    if not any("Apache License, Version 2.0" in line for line in header):
        fail(f"{tree / 'src' / 'parser.c'} names no licence")
    return Component("gumbo", Path("/usr/share/common-licenses/Apache-2.0"),
                     "source package gumbo-parser, src/parser.c's notice; /usr/share/common-licenses/Apache-2.0",
                     version, preamble="\n".join(header).strip() + "\n\n")


def components(root: Path, deps: Path) -> list[Component]:
    return [
        from_source(deps, "curl", "curl", "COPYING"),
        from_source(deps, "RE2", "re2", "LICENSE"),
        from_source(deps, "yaml-cpp", "yaml-cpp", "LICENSE"),
        from_source(deps, "pugixml", "pugixml", "LICENSE.md"),
        gumbo(root, deps),
        from_source(deps, "nlohmann-json", "nlohmann-json3", "LICENSE.MIT"),
        from_debian_package("zlib", "libz-mingw-w64-dev"),
        # The C runtime start-up code, its import libraries and winpthreads (std::thread's threads).
        from_debian_package("mingw-w64 runtime and winpthreads", "mingw-w64-x86-64-dev"),
        # libgcc and libstdc++ are linked statically under the GCC Runtime Library Exception: the
        # copyright file's part on them, up to the end of the exception's text.
        from_debian_package("GCC runtime libraries (libgcc, libstdc++)", "gcc-mingw-w64-base",
                            ends_at="requirements of the license of GCC."),
    ]


def licence_text(component: Component) -> str:
    if not component.licence.is_file():
        fail(f"the licence of {component.name} is missing: {component.licence}")
    text = component.licence.read_text("utf-8", "replace")
    if component.ends_at is not None:
        end = text.find(component.ends_at)
        if end < 0 or "GCC RUNTIME LIBRARY EXCEPTION" not in text[:end]:
            fail(f"the GCC Runtime Library Exception is not in {component.licence}")
        text = text[:end + len(component.ends_at)]
    if not text.strip():
        fail(f"the licence of {component.name} is empty: {component.licence}")
    return component.preamble + text.strip("\n") + "\n"


def notices(version: str, parts: list[Component]) -> str:
    rule = "=" * 78
    lines = [
        f"skinprofit {version}: 第三方组件的许可证 / third-party licences",
        "",
        "skinprofit.exe 静态链接了下列库，以下是它们各自的许可证全文。",
        "skinprofit.exe is statically linked with the libraries below; their licences follow in full.",
        "",
    ]
    lines += [f"  - {c.name} {c.version}" for c in parts]
    text = "\n".join(lines) + "\n"
    for c in parts:
        text += f"\n\n{rule}\n{c.name} {c.version}\nfrom: {c.origin}\n{rule}\n\n{licence_text(c)}"
    return text


def display_width(text: str) -> int:
    return sum(2 if unicodedata.east_asian_width(c) in "WF" else 1 for c in text)


def plain_inline(line: str) -> str:
    """A Markdown line's inline marks taken off: links as their text (and the address, when it is
    another page), no emphasis stars, no code backticks."""
    def link(match: re.Match) -> str:
        text, target = match.group(1), match.group(2)
        return text if target.startswith("#") or target == text else f"{text} ({target})"

    line = re.sub(r"\[([^\]]*)\]\(([^)\s]*)\)", link, line)
    return line.replace("**", "").replace("`", "")


GUIDE_WIDTH = 100  # the widest line of a plain-text table, in columns
LEAVE_OUT = "<!-- GUIDE.txt: leave out -->"  # from here to the next END_LEAVE_OUT: not for the zip
END_LEAVE_OUT = "<!-- GUIDE.txt: end -->"


def wrap_cell(text: str, width: int) -> list[str]:
    """A table cell's text in lines of at most `width` columns: broken between words, or between
    any two characters of a run wider than a line (Chinese text has no blanks between words)."""
    lines, line = [], ""
    for token in re.findall(r"[!-~]+|\s+|.", text):
        if token.isspace():
            if line:
                line += " "
            continue
        while display_width(line + token) > width:
            if line.strip():
                lines.append(line.rstrip())
                line = ""
                continue
            # A token wider than the whole line: as many characters as fit.
            cut = 1
            while cut < len(token) and display_width(token[:cut + 1]) <= width:
                cut += 1
            lines.append(token[:cut])
            token = token[cut:]
        line += token
    if line.strip() or not lines:
        lines.append(line.rstrip())
    return lines


def column_widths(natural: list[int], available: int) -> list[int]:
    """Each column as wide as its widest cell where that fits its share of the line; the narrower
    columns are served first and what they leave goes to the wider ones."""
    widths = [0] * len(natural)
    left = available
    order = sorted(range(len(natural)), key=lambda i: natural[i])
    for served, i in enumerate(order):
        widths[i] = max(6, min(natural[i], left // (len(order) - served)))
        left -= widths[i]
    return widths


def plain_table(rows: list[list[str]]) -> list[str]:
    """A Markdown table (header first) as a plain-text one: columns aligned by display width (a
    Chinese character takes two), long cells wrapped within their column, a rule under the header and,
    when a cell wraps, between the rows."""
    columns = max(len(row) for row in rows)
    rows = [row + [""] * (columns - len(row)) for row in rows]
    natural = [max(display_width(row[i]) for row in rows) for i in range(columns)]
    widths = column_widths(natural, GUIDE_WIDTH - 3 * (columns - 1))
    wrapped = [[wrap_cell(cell, widths[i]) for i, cell in enumerate(row)] for row in rows]
    rule = "-+-".join("-" * w for w in widths)
    between = any(len(cell) > 1 for row in wrapped[1:] for cell in row)
    out = []
    for number, row in enumerate(wrapped):
        if number > 1 and between:
            out.append(rule)
        for k in range(max(len(cell) for cell in row)):
            parts = [cell[k] if k < len(cell) else "" for cell in row]
            padded = [part + " " * (widths[i] - display_width(part)) for i, part in enumerate(parts)]
            out.append(" | ".join(padded).rstrip())
        if number == 0:
            out.append(rule)
    return out


def table_cells(line: str) -> list[str]:
    return [plain_inline(cell.strip()) for cell in line.strip().strip("|").split("|")]


def guide_text(markdown: str, version: str) -> str:
    """The user's guide of README.md as a plain text for Notepad: what lies between the LEAVE_OUT
    marks (building from source, the developers' pointers) left out, headings underlined, anchors and
    inline marks taken off, tables as plain-text tables, code blocks (fenced or indented) as they are."""
    out = [f"skinprofit {version} 使用说明 / user guide", "",
           "这是项目 README 中的使用说明：中文在前，英文在后。",
           "This is the user's guide of the project's README: Chinese first, then English.",
           ""]
    fenced = False
    indented = False  # inside a code block of indented lines
    left_out = False
    table: list[list[str]] = []
    previous = ""
    for line in markdown.splitlines() + [""]:
        if line.strip() == LEAVE_OUT:
            left_out = True
            continue
        if line.strip() == END_LEAVE_OUT:
            left_out = False
            continue
        if left_out:
            continue
        if not fenced and line.startswith("|"):
            if not re.fullmatch(r"\|?[\s:|-]+\|?", line.strip()):  # not the rule under the header
                table.append(table_cells(line))
            continue
        if table:
            out += plain_table(table)
            table = []
        # An indented line opens a code block only after a blank line; otherwise it continues a
        # list item's text, whose links and marks are taken off like any other line's.
        indented = line.startswith("    ") and (indented or not previous.strip())
        previous = line
        if line.startswith("```"):
            fenced = not fenced
            continue
        if fenced or indented:
            out.append(line)
            continue
        if re.fullmatch(r'<a id="[^"]*"></a>', line.strip()):
            continue
        heading = re.match(r"(#{1,6}) (.*)", line)
        if heading:
            title = plain_inline(heading.group(2))
            if out and out[-1]:
                out.append("")
            out += [title, ("=" if len(heading.group(1)) == 1 else "-") * display_width(title)]
            continue
        out.append(plain_inline(line))
    text = "\n".join(out)
    return re.sub(r"\n{3,}", "\n\n", text).strip("\n") + "\n"


def windows_text(text: str, bom: bool) -> bytes:
    text = text.replace("\r\n", "\n").replace("\n", "\r\n")
    return ((BOM if bom else "") + text).encode("utf-8")


def write_zip(path: Path, folder: str, files: list[tuple[str, bytes]], epoch: int) -> None:
    stamp = time.gmtime(max(epoch, 315532800))[:6]  # zip times start in 1980

    def entry(name: str, mode: int) -> zipfile.ZipInfo:
        if not name.isascii():
            fail(f"{name!r} is not an ASCII name")
        info = zipfile.ZipInfo(name, date_time=stamp)
        info.create_system = 3  # Unix: the mode bits below are read from the upper half
        info.external_attr = mode << 16
        return info

    partial = path.with_name(path.name + ".partial")
    with zipfile.ZipFile(partial, "w") as archive:
        directory = entry(folder + "/", 0o40755)
        directory.external_attr |= 0x10  # the MS-DOS directory flag
        archive.writestr(directory, b"")
        for name, data in files:
            info = entry(f"{folder}/{name}", 0o100755 if name.endswith(".exe") else 0o100644)
            info.compress_type = zipfile.ZIP_DEFLATED
            archive.writestr(info, data, compresslevel=9)
    os.replace(partial, path)


def release_files(root: Path, version: str, exe: bytes, notices_text: str) -> list[tuple[str, bytes]]:
    """The zip's files in their order: names in the folder and their bytes."""
    packaging = root / "packaging" / "windows"
    readme = (packaging / "README.txt").read_text("utf-8").replace("@VERSION@", version)
    return [
        ("skinprofit.exe", exe),
        ("config.txt", windows_text((packaging / "config.txt").read_text("utf-8"), bom=False)),
        ("README.txt", windows_text(readme, bom=True)),
        ("GUIDE.txt", windows_text(guide_text((root / "README.md").read_text("utf-8"), version), bom=True)),
        ("THIRD-PARTY-NOTICES.txt", windows_text(notices_text, bom=True)),
    ]


def main() -> None:
    parser = argparse.ArgumentParser()
    parser.add_argument("--root", type=Path, required=True)
    parser.add_argument("--exe", type=Path, required=True)
    parser.add_argument("--deps", type=Path, required=True)
    parser.add_argument("--out", type=Path, required=True)
    args = parser.parse_args()

    version = read_version(args.root)
    if not args.exe.is_file():
        fail(f"no executable at {args.exe}")
    files = release_files(args.root, version, args.exe.read_bytes(),
                          notices(version, components(args.root, args.deps)))

    name = f"skinprofit-{version}-windows-x64"
    args.out.mkdir(parents=True, exist_ok=True)
    archive = args.out / f"{name}.zip"
    write_zip(archive, name, files, int(os.environ.get("SOURCE_DATE_EPOCH", "0")))
    digest = hashlib.sha256(archive.read_bytes()).hexdigest()
    (args.out / f"{archive.name}.sha256").write_text(f"{digest}  {archive.name}\n")
    print(f"wrote {archive} ({archive.stat().st_size} bytes)")
    print(f"sha256 {digest}")


if __name__ == "__main__":
    main()
