#!/usr/bin/env python3
"""Writes the Windows section of bench/README.md from one run of scripts/bench-windows:
the library against the limits on Linux and under Wine, as ratios side by side.

Usage: compare_platforms.py LINUX_JSON WINDOWS_JSON README
"""
import json
import platform
import sys
from datetime import datetime, timezone

BEGIN = "<!-- windows: written by scripts/bench-windows -->"
END = "<!-- /windows -->"


def medians(path):
    """name -> per_open in seconds, medians where the run repeated."""
    runs = json.load(open(path))["benchmarks"]
    chosen = {}
    for run in runs:
        name = run["run_name"].replace("/real_time", "")
        if run.get("aggregate_name", "median") == "median":
            chosen[name] = run["per_open"]
    return chosen


def main(linux_path, windows_path, readme_path):
    linux, windows = medians(linux_path), medians(windows_path)

    def row(label, name, unit, scale):
        a, b = linux[name] * scale, windows[name] * scale
        return f"| {label} | {a:.2f} {unit} | {b:.2f} {unit} | {b / a:.2f} |"

    def ratio(label, name, limit):
        a, b = linux[name] / linux[limit], windows[name] / windows[limit]
        within = "yes" if abs(b / a - 1) <= 0.15 else "no"
        return f"| {label} | {a:.3f} | {b:.3f} | {b / a:.2f} | {within} |"

    lines = [
        BEGIN,
        "## Windows (x86_64, under Wine) beside Linux",
        "",
        "The benchmarks that need no peer library, built for both platforms from the same "
        "sources (Google Benchmark compiled from Debian's source package) and run one after "
        "the other by `scripts/bench-windows`; medians of 5 repetitions, wall-clock time. "
        f"Machine: {platform.machine()}, {platform.system()} {platform.release()}; "
        f"{datetime.now(timezone.utc).isoformat(timespec='seconds')}.",
        "",
        "| per open | Linux | Windows | Windows / Linux |",
        "|---|---|---|---|",
        row("small entry (N = 1,000)", "small/zelfs/1000", "µs", 1e6),
        row("small entry, from the cache", "small/zelfs_cached/1000", "µs", 1e6),
        row("64 MiB entry, first open", "large/zelfs_first_open", "ms", 1e3),
        row("libdeflate, from memory", "large/libdeflate", "ms", 1e3),
        row("zlib, from memory", "large/zlib_inflate", "ms", 1e3),
        row("memcpy of 64 MiB", "large/memcpy", "ms", 1e3),
        "",
        "| ratio | Linux | Windows | Windows / Linux | within 15 % |",
        "|---|---|---|---|---|",
        ratio("64 MiB first open / libdeflate", "large/zelfs_first_open", "large/libdeflate"),
        ratio("64 MiB first open, read whole / libdeflate", "large/zelfs_first_open_read",
              "large/libdeflate"),
        ratio("64 MiB first open / memcpy", "large/zelfs_first_open", "large/memcpy"),
        END,
    ]
    text = open(readme_path, encoding="utf-8").read()
    section = "\n".join(lines)
    if BEGIN in text:
        head, rest = text.split(BEGIN, 1)
        text = head + section + rest.split(END, 1)[1]
    else:
        text = text.rstrip("\n") + "\n\n" + section + "\n"
    open(readme_path, "w", encoding="utf-8").write(text)
    print(section)


if __name__ == "__main__":
    main(*sys.argv[1:4])
