#!/usr/bin/env python3
"""Cold-start figures of the workbook and the asset cache, each against a contender measured in
the same run: fresh processes, alternated, medians.

    bench/compare.py [--build build] [--runs 9] [--rows 100000] [--records 100000] [--baseline DIR]

- workbook: `cold_driver export` (the whole report step, in-process time and peak memory above
  the table) against zlib level 1 on the same XML (`cold_driver zlib1`, the parts of our own
  workbook concatenated) and, when it was built, libxlsxwriter in constant-memory mode on the same
  cells (`xlsxwriter_driver`).
- asset cache: `cold_driver load-cache` against `cat` of the same file (both as whole processes;
  the in-process load time is shown too).
- `--baseline DIR`: a build directory of another commit with its own cold_driver, measured in the
  same rounds (for before/after figures).
"""
import argparse
import os
import resource
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
import zipfile


def children_cpu():
    usage = resource.getrusage(resource.RUSAGE_CHILDREN)
    return usage.ru_utime + usage.ru_stime


def run(argv, cwd, capture=True):
    """Runs a process; returns (wall seconds, its name=value words). The process's own CPU time
    (user + system, every thread) is added to the words as process_cpu."""
    out = subprocess.PIPE if capture else subprocess.DEVNULL
    cpu = children_cpu()
    start = time.perf_counter()
    done = subprocess.run(argv, cwd=cwd, stdout=out, stderr=subprocess.PIPE)
    wall = time.perf_counter() - start
    cpu = children_cpu() - cpu
    if done.returncode != 0:
        sys.exit(f"{' '.join(argv)} failed: {done.stderr.decode(errors='replace').strip()}")
    text = done.stdout.decode() if capture else ""
    words = {k: float(v) for k, v in (w.split("=", 1) for w in text.split() if "=" in w)}
    words["process_cpu"] = cpu
    return wall, words


def fresh(path):
    shutil.rmtree(path, ignore_errors=True)
    os.makedirs(path)
    return path


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", default=os.path.join(os.path.dirname(__file__), "..", "build"))
    parser.add_argument("--runs", type=int, default=9)
    parser.add_argument("--rows", type=int, default=100000)
    parser.add_argument("--records", type=int, default=100000)
    parser.add_argument("--baseline", help="build directory of another commit, measured alongside")
    args = parser.parse_args()
    driver = os.path.abspath(os.path.join(args.build, "cold_driver"))
    lxw = os.path.abspath(os.path.join(args.build, "xlsxwriter_driver"))
    base = os.path.abspath(os.path.join(args.baseline, "cold_driver")) if args.baseline else None
    if not os.path.exists(lxw):
        print("libxlsxwriter driver not built (libxlsxwriter-dev missing): skipped")
        lxw = None

    work = tempfile.mkdtemp(prefix="skinprofit-compare-")
    try:
        cells = os.path.join(work, "cells.tsv")
        run([driver, "cells", str(args.rows), cells], work)
        sample = fresh(os.path.join(work, "sample"))
        run([driver, "export", str(args.rows)], sample)
        [name] = os.listdir(sample)
        with zipfile.ZipFile(os.path.join(sample, name)) as z:
            xml = b"".join(z.read(n) for n in z.namelist())
        xml_path = os.path.join(work, "workbook.xml")
        with open(xml_path, "wb") as f:
            f.write(xml)
        cache = fresh(os.path.join(work, "cache"))
        run([driver, "save-cache", str(args.records)], cache)
        cache_file = os.path.join(cache, "cache_asset.db")

        samples = {}

        def note(key, value):
            samples.setdefault(key, []).append(value)

        contenders = [
            ("ours", lambda d: run([driver, "export", str(args.rows)], fresh(d))),
            ("zlib1", lambda d: run([driver, "zlib1", xml_path, os.path.join(fresh(d), "out.deflate")], d)),
        ]
        if lxw:
            contenders.append(("libxlsxwriter", lambda d: run([lxw, cells, os.path.join(fresh(d), "out.xlsx")], d)))
        if base:
            contenders.append(("baseline", lambda d: run([base, "export", str(args.rows)], fresh(d))))
        loads = [
            ("load", lambda: run([driver, "load-cache"], cache)),
            ("cat", lambda: run(["cat", cache_file], cache, capture=False)),
        ]
        if base:
            loads.append(("baseline load", lambda: run([base, "load-cache"], cache)))

        for round_ in range(args.runs):
            # Alternate the order so that no program always runs right after the same other one.
            order = contenders if round_ % 2 == 0 else list(reversed(contenders))
            for key, go in order:
                wall, words = go(os.path.join(work, "out-" + key))
                note(key + " seconds", words.get("seconds", wall))
                if "cpu_seconds" in words:
                    note(key + " cpu", words["cpu_seconds"])
                if "peak_above_table" in words:
                    note(key + " peak", words["peak_above_table"])
            order = loads if round_ % 2 == 0 else list(reversed(loads))
            for key, go in order:
                wall, words = go()
                note(key + " wall", wall)
                note(key + " process cpu", words["process_cpu"])
                if "seconds" in words:
                    note(key + " seconds", words["seconds"])

        med = {k: statistics.median(v) for k, v in samples.items()}

        def paired(a, b):
            """The median of the ratios a/b taken round by round (robust to the machine drifting)."""
            return statistics.median(x / y for x, y in zip(samples[a], samples[b]))

        mib = 1024 * 1024
        print(f"medians of {args.runs} alternated fresh-process runs; {args.rows} rows, {args.records} records")
        print(f"workbook ({len(xml) / 1e6:.1f} MB of XML), in-process time:")
        print(f"  {'zlib-1':14} {med['zlib1 seconds'] * 1000:8.1f} ms")
        for key in ["ours", "baseline", "libxlsxwriter"]:
            if key + " seconds" not in med:
                continue
            line = f"  {key:14} {med[key + ' seconds'] * 1000:8.1f} ms  {paired(key + ' seconds', 'zlib1 seconds'):5.2f}x zlib-1"
            if key != "ours":
                line += f"  (ours / it: {paired('ours seconds', key + ' seconds'):4.2f})"
            if key + " peak" in med:
                line += f"  peak above the table {med[key + ' peak'] / mib:6.1f} MiB"
            if key + " cpu" in med and "zlib1 cpu" in med:
                line += f"  CPU {paired(key + ' cpu', 'zlib1 cpu'):4.2f}x zlib-1's"
            print(line)
        print(f"asset cache ({os.path.getsize(cache_file) / 1e6:.1f} MB):")
        print(f"  {'cat':14} {med['cat wall'] * 1000:8.1f} ms whole process ({med['cat process cpu'] * 1000:.1f} ms CPU)")
        for key in ["load", "baseline load"]:
            if key + " wall" not in med:
                continue
            print(
                f"  {key:14} {med[key + ' wall'] * 1000:8.1f} ms whole process  {paired(key + ' wall', 'cat wall'):5.1f}x cat"
                f"  ({med[key + ' seconds'] * 1000:.1f} ms of it the load itself;"
                f" CPU {med[key + ' process cpu'] * 1000:.1f} ms = {paired(key + ' process cpu', 'cat process cpu'):4.1f}x cat's)"
            )
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
