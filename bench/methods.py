#!/usr/bin/env python3
"""Measures the compression methods beyond deflate and writes the "Other compression methods"
section of bench/README.md (replacing it, or adding it before the Windows section).

usage: bench/methods.py BENCH_BUILD_DIR [REPETITIONS]

- Decode speed: zelfs_bench's method/METHOD/zelfs (a fresh archive's first open of a 16 MiB
  text entry, read whole through the API) against method/METHOD/library (the method's own
  library decoding the same stream from memory into a buffer made once), medians of CPU
  time over REPETITIONS (default 7) runs in one process, side by side (interleaved at
  random); and method/METHOD/least, the same library doing the least a reader of the entry
  does: the stream read from a file, a fresh buffer of the entry's size, its CRC-32.
- Memory: bench/entry_memory.py --methods, peak RSS of a host reading a 32 MiB entry of each
  method, against its size + its compressed size + 1 MiB above a 5-byte entry's.

The workloads are written by tests/archive/zip/method_archives.py into ZELFS_BENCH_DIR (default
BENCH_BUILD_DIR/workloads), and kept.
"""
import json
import os
import re
import statistics
import subprocess
import sys
from pathlib import Path

HERE = Path(__file__).resolve().parent
BEGIN = "<!-- methods: written by bench/methods.py -->"
END = "<!-- /methods -->"
# (name, label, the library's decoder, the method's own library it is measured against)
METHODS = [("bzip2", "bzip2 (12)", "libbz2 1.0.8", "libbz2"),
           ("lzma", "LZMA (14)", "LZMA SDK 26.02", "liblzma 5.4.1"),
           ("xz", "xz (95)", "LZMA SDK 26.02", "liblzma 5.4.1"),
           ("zstd", "Zstandard (93)", "libzstd 1.5.4", "libzstd"),
           ("deflate64", "Deflate64 (9)", "zlib's infback9", "infback9"),
           ("ppmd", "PPMd (98)", "LZMA SDK 26.02", "the LZMA SDK from memory")]


def speed(build, workdir, repetitions):
    out = Path(build, "methods.json")
    env = dict(os.environ, ZELFS_BENCH_DIR=str(workdir))
    subprocess.run([str(Path(build, "bench", "zelfs_bench")), "--benchmark_filter=^method/",
                    f"--benchmark_repetitions={repetitions}",
                    "--benchmark_enable_random_interleaving=true",
                    f"--benchmark_out={out}", "--benchmark_out_format=json"],
                   env=env, check=True, stdout=subprocess.DEVNULL)
    runs = {}
    for record in json.loads(out.read_text())["benchmarks"]:
        if record.get("run_type") == "iteration":
            runs.setdefault(record["run_name"], []).append(record["cpu_time"])
    return {name: statistics.median(times) for name, times in runs.items()}


def memory(build):
    run = subprocess.run([sys.executable, str(HERE / "entry_memory.py"), str(build), "--methods"],
                         capture_output=True, text=True, check=True)
    found = {}
    for line in run.stdout.splitlines():
        m = re.match(r"(\w+)-32m\s+([\d.]+) M\s+([\d.]+) M .*above baseline ([\d.]+) M, "
                     r"may cost ([\d.]+) M \((\w+)\)", line)
        if m:
            found[m.group(1)] = m.groups()[1:]
    return found


def section(times, peaks, repetitions, workdir):
    size = {}
    for name, *_ in METHODS:
        raw = Path(workdir, f"method-{name}-16M.raw")
        size[name] = raw.stat().st_size / (1 << 20) if raw.exists() else float("nan")
    out = [BEGIN, "## Other compression methods\n",
           "Each method's 16 MiB text entry (pseudo-random words, tests/archive/zip/method_archives.py),",
           "written by the method's own writer: the library's first open of it in a freshly",
           "opened archive, read whole through the API, against the method's own library",
           "(for LZMA and xz, xz's liblzma: the library decodes them with the LZMA SDK)",
           "decoding the same stream from memory into a buffer made once",
           f"(`python3 bench/methods.py build-bench`: medians of CPU time over {repetitions}",
           "runs, side by side in one process, interleaved). Target: at most 1.15×. The last",
           "two columns: the same library doing the least any reader of the entry does (the",
           "stream read from a file into memory, a fresh buffer of the entry's size, the CRC-32",
           "the archive records computed over it), and the library's ratio to that.\n",
           "| method | decoder | compressed MiB | zelfs ms | own library | ms | ratio | ≤ 1.15× "
           "| least work ms | ratio |",
           "|---|---|---|---|---|---|---|---|---|---|"]
    for name, label, decoder, library in METHODS:
        z = times.get(f"method/{name}/zelfs")
        r = times.get(f"method/{name}/library")
        least = times.get(f"method/{name}/least")
        if z is None or r is None or least is None:
            continue
        out.append(f"| {label} | {decoder} | {size[name]:.2f} | {z:.2f} | {library} | {r:.2f} | "
                   f"{z / r:.3f} | "
                   f"{'met' if z / r <= 1.15 else 'not met'} | {least:.2f} | {z / least:.3f} |")
    out += ["", "Peak memory of a host (bench/read_entry) reading a 32 MiB entry of each method",
            "(`python3 bench/entry_memory.py build-bench --methods`), above a 5-byte entry's,",
            "against what it may cost: its size + its compressed size + 1 MiB (for PPMd, and",
            "the model memory its header asks).\n",
            "| method | compressed MiB | above baseline MiB | may cost MiB | |",
            "|---|---|---|---|---|"]
    for name, label, *_ in METHODS:
        if name in peaks:
            archive, _, above, allowed, verdict = peaks[name]
            out.append(f"| {label} | {archive} | {above} | {allowed} | "
                       f"{'within' if verdict == 'within' else '**over**'} |")
    out += ["", END, ""]
    return "\n".join(out)


def main(build, repetitions=7):
    build = Path(build)
    workdir = Path(os.environ.get("ZELFS_BENCH_DIR", build / "workloads"))
    subprocess.run([sys.executable, str(HERE.parent / "tests" / "archive" / "zip" / "method_archives.py"),
                    str(workdir), "--bench", "16"], check=True)
    text = section(speed(build, workdir, repetitions), memory(build), repetitions, workdir)
    readme = HERE / "README.md"
    previous = readme.read_text()
    if BEGIN in previous:
        start = previous.index(BEGIN)
        end = previous.index(END) + len(END) + 1
        updated = previous[:start] + text + previous[end:]
    else:
        windows = previous.find("<!-- windows:")
        at = windows if windows >= 0 else len(previous)
        updated = previous[:at] + text + "\n" + previous[at:]
    readme.write_text(updated)
    print(text)


if __name__ == "__main__":
    main(sys.argv[1], *(int(a) for a in sys.argv[2:3]))
