#!/usr/bin/python3
"""Helpers of scripts/demo.

    demo_support.py run PROGRAM [ARGS...]   run PROGRAM on a pseudo-terminal (it needs a terminal on
                                            standard input), copy what it shows to our standard
                                            output, and press Enter at its exit prompt; exits with
                                            the program's exit code
    demo_support.py show WORKBOOK           print the rows of the report readably
"""

import errno
import os
import selectors
import subprocess
import sys
import unicodedata

PROMPT = "请按任意键退出(此操作会同时关闭程序)".encode("utf-8")


def run(argv):
    master, slave = os.openpty()
    try:
        proc = subprocess.Popen(argv, stdin=slave, stdout=slave, stderr=slave, start_new_session=True)
    finally:
        os.close(slave)
    out = sys.stdout.buffer
    seen = bytearray()
    answered = False
    with selectors.DefaultSelector() as selector:
        selector.register(master, selectors.EVENT_READ)
        while True:
            if not selector.select(1.0):
                if proc.poll() is not None:
                    break
                continue
            try:
                chunk = os.read(master, 65536)
            except OSError as error:  # the terminal reports EIO once the program has closed it
                if error.errno != errno.EIO:
                    raise
                chunk = b""
            if not chunk:
                break
            # The terminal writes line ends as CR LF; a pipe or a file reads better with LF alone.
            out.write(chunk.replace(b"\r\n", b"\n"))
            out.flush()
            if not answered:
                seen += chunk
                if PROMPT in seen:
                    answered = True
                    os.write(master, b"\r")  # the Enter key
                else:
                    del seen[:-len(PROMPT)]
    os.close(master)
    return proc.wait()


def width(text):
    return sum(2 if unicodedata.east_asian_width(c) in "WF" else 1 for c in text)


def pad(text, size, right=False):
    fill = " " * max(size - width(text), 0)
    return fill + text if right else text + fill


def show(path):
    import openpyxl

    rows = [[cell.value for cell in row] for row in openpyxl.load_workbook(path).worksheets[0].iter_rows()]
    if not rows:
        print("(the workbook holds no rows)")
        return
    header, records = rows[0], rows[1:]
    column = {name: index for index, name in enumerate(header)}

    def money(value):
        return f"{value:.2f}" if isinstance(value, (int, float)) else ""

    # Columns A-N of the report, cut down to what fits a terminal: the money in yuan, the rate in
    # per cent; the purchase price in dollars, the card price and the links stay in the workbook.
    view = [("资产ID", "资产ID", str, False), ("名称", "名称", str, False), ("磨损度", "磨损度", str, False),
            ("购入(元)", "steam购入价格(人民币)", money, True), ("BUFF(元)", "buff当前价格(未扣除手续费)", money, True),
            ("纯利润(元)", "纯利润(已扣除手续费)", money, True), ("利润率(%)", "纯利润率(已扣除手续费)", money, True),
            ("备注", "备注", str, False)]
    table = [[title for title, _, _, _ in view]]
    for record in records:
        table.append([shape(record[column[name]]) if record[column[name]] is not None else ""
                      for _, name, shape, _ in view])
    sizes = [max(width(row[i]) for row in table) for i in range(len(view))]
    for row in table:
        print("  ".join(pad(text, sizes[i], view[i][3]) for i, text in enumerate(row)).rstrip())
    print(f"({len(records)} 行 / rows)")


def main():
    if len(sys.argv) >= 3 and sys.argv[1] == "run":
        sys.exit(run(sys.argv[2:]))
    if len(sys.argv) == 3 and sys.argv[1] == "show":
        show(sys.argv[2])
        return
    sys.exit(__doc__)


if __name__ == "__main__":
    main()
