#!/usr/bin/env python3
"""Turns a benchmark run into bench/README.md (tables of medians and ratios) and
bench/per_open.png (the cost of one open against the number of entries).

Usage: report.py RESULTS_JSON PEAK_TXT FRESH_JSON BENCH_DIR
"""
import json
import platform
import re
import subprocess
import sys
from pathlib import Path


def medians(results):
    """run name (without its "/iterations:N" and "/real_time" marks) -> the median
    aggregate's record."""
    return {re.sub(r"/iterations:\d+", "", b["run_name"].replace("/real_time", "")): b
            for b in results["benchmarks"] if b.get("aggregate_name") == "median"}


def line_chart(bench_dir, name, rows, titles, settings):
    """bench_dir/name.png, by gnuplot: one line per title, over rows of (x, values...)."""
    data = Path(bench_dir, name + ".dat")
    data.write_text("".join(" ".join(str(v) for v in row) + "\n" for row in rows))
    plots = ", ".join(f"'{data}' using 1:{i + 2} with linespoints lw 2 title '{t}'"
                      for i, t in enumerate(titles))
    script = (f"set terminal pngcairo size 900,560 font ',11'; "
              f"set output '{Path(bench_dir, name + '.png')}'; set termoption noenhanced; "
              f"set grid; set key outside right; {settings}; plot {plots}")
    subprocess.run(["gnuplot", "-e", script], check=True)
    data.unlink()


def threads_section(m, bench_dir):
    """Threads loading one archive's entries: sharing one file system, or one each."""
    out = ["## Threads on one archive\n",
           "Each thread opens and reads its share of an archive's entries (every T-th name), "
           "all sharing one file system (*shared*: one index, one cache) or each with its own "
           "(*own*); a fresh file system each run, so every entry is decoded once whichever way. "
           "*small*: 20,000 deflated entries of 1–4 KiB; *large*: 8 deflated entries of 8 MiB. "
           "Wall time, medians of interleaved runs (`ThreadsRun` in `bench/benchmarks.cpp`). "
           "These machines have 2 cores: 4 threads show what oversubscription costs. Targets: "
           "2 threads sharing one file system at least 1.7× one thread, and no slower than one "
           "file system per thread (≤ 1.05×).\n",
           "| entries | 1 thread, ms | 2 shared | 2 own | 4 shared | 4 own | 2 shared: speed-up | "
           "2 shared / 2 own |",
           "|---|---|---|---|---|---|---|---|"]
    verdicts = []
    for kind in ("small", "large"):
        t = {key: ms(m[f"threads/{kind}/{key}"])
             for key in ("shared/1", "shared/2", "own/2", "shared/4", "own/4")}
        speedup = t["shared/1"] / t["shared/2"]
        against_own = t["shared/2"] / t["own/2"]
        out.append(f"| {kind} | {t['shared/1']:.1f} | {t['shared/2']:.1f} | {t['own/2']:.1f} | "
                   f"{t['shared/4']:.1f} | {t['own/4']:.1f} | {speedup:.2f}× | {against_own:.3f} |")
        verdicts.append(f"- {kind}: 2 threads sharing one file system {speedup:.2f}× one thread, "
                        f"{verdict(speedup >= 1.7)}; against one file system each "
                        f"{against_own:.3f}, {verdict(against_own <= 1.05)}.")
    out.append("")
    out.extend(verdicts)
    out.append("\n![Throughput against threads](threads.png)\n")
    rows = []
    for threads in (1, 2, 4):
        values = []
        for name in ("small/shared", "small/own", "large/shared", "large/own"):
            record = m.get(f"threads/{name}/{threads}") or (
                m.get(f"threads/{name.split('/')[0]}/shared/1") if threads == 1 else None)
            values.append(f"{record['bytes_per_second'] / 1e6:.1f}" if record else "NaN")
        rows.append([threads] + values)
    line_chart(bench_dir, "threads", rows,
               ["small, shared", "small, one each", "large, shared", "large, one each"],
               "set xlabel 'threads'; set ylabel 'MB/s decoded'; "
               "set title 'Threads loading one archive: one file system, or one each'; "
               "set xtics (1, 2, 4); set yrange [0:*]")
    return out


def flood_section(m):
    """Opening archives whose names were chosen to collide, beside ordinary names."""
    ordinary = ms(m["flood/ordinary"])
    rows = [("ordinary names", "flood/ordinary"),
            ("all alike under the former, unkeyed hash", "flood/unkeyed_collisions"),
            ("in 1/1024 of the table under the keyed hash with one fixed key",
             "flood/fixed_key_collisions")]
    out = ["## Names chosen to collide\n",
           "Opening (and closing) an archive of 200,000 empty entries with names of 16 bytes "
           "(`bench/workloads.cpp`, FloodArchive). Names are hashed with SipHash-1-3 under a key "
           "each archive draws from the system: names that collide under one function or one key "
           "cost what ordinary names cost. Target: at most 2× the ordinary names.\n",
           "| names | median ms | / ordinary |", "|---|---|---|"]
    worst = 0.0
    for label, name in rows:
        t = ms(m[name])
        worst = max(worst, t / ordinary)
        out.append(f"| {label} | {t:.2f} | {t / ordinary:.2f} |")
    out.append("")
    out.append(f"- At most 2× the ordinary names: {worst:.2f}×, {verdict(worst <= 2)}.\n")
    return out


def ms(record):
    return record["real_time"]  # every benchmark reports milliseconds


def machine():
    model = "unknown processor"
    try:
        for line in Path("/proc/cpuinfo").read_text().splitlines():
            if line.startswith("model name"):
                model = line.split(":", 1)[1].strip()
                break
    except OSError:
        pass
    memory = ""
    try:
        kib = int(re.search(r"MemTotal:\s+(\d+)", Path("/proc/meminfo").read_text()).group(1))
        memory = f", {kib / 1048576:.0f} GiB"
    except (OSError, AttributeError):
        pass
    import os
    return f"{model}, {os.cpu_count()} cores{memory}, {platform.system()} {platform.release()}"


def verdict(ok):
    return "met" if ok else "**not met**"


def least_work_section(m, fresh):
    """The library against the least work that gives the same result, in one run."""
    f = fresh["fresh"]
    ins = fresh["instructions"]
    many = fresh["many"]
    out = ["## Against the least work\n"]
    out.append("`bench/least_work.cpp` is the yardstick: a zip reader cut down to what the job "
               "needs and no more. It finds the end record in one read of the tail, reads the "
               "central directory in one read and indexes it in place with one open-addressing "
               "table; per entry, one read of local header and data, the local header's checks, "
               "libdeflate's inflate and crc32 into a buffer of the entry's exact size (2 MiB "
               "aligned, with huge-page advice, when large), kept until the archive closes, as "
               "the library's cache keeps it. It follows no other reader's rules and trusts what "
               "the library may not, so it is a floor, not a reader to use.\n")
    out.append(f"*Steady state*: Google Benchmark's medians above (the same process, again and "
               f"again: wall time). *First pass*: the workload run once as the first thing a "
               f"fresh process does, {fresh['repetitions']} processes per workload, interleaved, "
               f"medians of CPU time, wall time and page faults (`bench/fresh.py`). "
               f"*Instructions*: `valgrind --tool=callgrind`, counted inside the measured "
               f"function only.\n")
    targets = []

    def ratio(a, b):
        return a / b if b else float("nan")

    def first_pass(label, z, l, digits, limit):
        """A first-pass row of CPU time (wall time; page faults), and the CPU ratio."""
        def cell(r):
            return f"{r['cpu_ms']:.{digits}f} ({r['wall_ms']:.{digits}f}; {r['faults']:.0f})"
        r = ratio(z["cpu_ms"], l["cpu_ms"])
        out.append(f"| {label}, first pass, ms of CPU (wall; page faults) | {cell(z)} | "
                   f"{cell(l)} | {r:.2f} | ≤ {limit} |")
        return r <= limit

    out.append("| workload | zelfs | least work | zelfs / least | target |")
    out.append("|---|---|---|---|---|")
    for n in (1000, 50000):
        z = m[f"small/zelfs/{n}"]["per_open"] * 1e6
        l = m[f"small/least/{n}"]["per_open"] * 1e6
        out.append(f"| small entries, N = {n:,}, steady state, µs per open | {z:.2f} | {l:.2f} | "
                   f"{ratio(z, l):.2f} | ≤ 1.10 |")
        targets.append((f"small entries, N = {n:,}, steady state", ratio(z, l) <= 1.10))
        fz = f[f"small/zelfs/{n}"]
        fl = f[f"small/least/{n}"]
        out.append(f"| small entries, N = {n:,}, first pass, µs of CPU per open | "
                   f"{fz['cpu_ms'] * 1e3 / n:.2f} | {fl['cpu_ms'] * 1e3 / n:.2f} | "
                   f"{ratio(fz['cpu_ms'], fl['cpu_ms']):.2f} | ≤ 1.10 |")
        out.append(f"| (the same, wall time; page faults) | {fz['wall_ms'] * 1e3 / n:.2f}; "
                   f"{fz['faults']:.0f} | {fl['wall_ms'] * 1e3 / n:.2f}; {fl['faults']:.0f} | "
                   f"{ratio(fz['wall_ms'], fl['wall_ms']):.2f} | |")
        targets.append((f"small entries, N = {n:,}, first pass",
                        ratio(fz["cpu_ms"], fl["cpu_ms"]) <= 1.10))
    zi = ins["small/zelfs/1000"] / 1000
    li = ins["small/least/1000"] / 1000
    out.append(f"| instructions per small open (N = 1,000, the archive's opening included) | "
               f"{zi / 1000:.1f}k | {li / 1000:.1f}k | {ratio(zi, li):.2f} | |")
    zo = ins[f"open/zelfs/{many}"] / many
    lo = ins[f"open/least/{many}"] / many
    out.append(f"| opening an archive of {many:,} entries, instructions per entry | {zo:.0f} | "
               f"{lo:.0f} | {ratio(zo, lo):.2f} | ≤ 2 |")
    targets.append(("archive open, instructions per entry", ratio(zo, lo) <= 2))
    zt = f[f"open/zelfs/{many}"]
    lt = f[f"open/least/{many}"]
    targets.append((f"archive open at {many:,} entries, time",
                    first_pass(f"opening an archive of {many:,} entries", zt, lt, 0, 1.5)))
    zs = m[f"open/zelfs/{many}"]["real_time"]
    ls = m[f"open/least/{many}"]["real_time"]
    out.append(f"| the same, steady state, ms | {zs:.0f} | {ls:.0f} | {ratio(zs, ls):.2f} | |")
    per_entry = zt["held_kib"] * 1024 / many
    out.append(f"| memory the open archive holds, bytes per entry | {per_entry:.0f} | "
               f"{lt['held_kib'] * 1024 / many:.0f} | | ≤ 80 |")
    targets.append(("index memory per entry", per_entry <= 80))
    zl = [m[f"lookup/zelfs/{n}"]["per_open"] * 1e6 for n in (1000, many)]
    ll = [m[f"lookup/least/{n}"]["per_open"] * 1e6 for n in (1000, many)]
    out.append(f"| opening one tiny entry of 1,000 / {many:,}, steady state, µs | "
               f"{zl[0]:.2f} / {zl[1]:.2f} | {ll[0]:.2f} / {ll[1]:.2f} | "
               f"{ratio(zl[1], ll[1]):.2f} at {many:,} | |")
    small_open = f["open/zelfs/1000"]
    out.append(f"| read calls to open an archive (N = 1,000) | {small_open['reads']:.0f} | "
               f"{f['open/least/1000']['reads']:.0f} | | ≤ 5 |")
    targets.append(("fixed cost of opening an archive", small_open["reads"] <= 5))
    for kind, label in (("large", "64 MiB deflated"), ("stored", "64 MiB stored")):
        targets.append((f"{label}, first open in a fresh process",
                         first_pass(f"{label}, first open", f[f"{kind}/zelfs"],
                                    f[f"{kind}/least"], 1, 1.15)))
        zs = m[f"{kind}/zelfs_first_open"]["real_time"]
        ls = m[f"{kind}/least_first_open"]["real_time"]
        out.append(f"| {label}, first open, steady state, ms | {zs:.1f} | {ls:.1f} | "
                   f"{ratio(zs, ls):.2f} | |")
    if f"open/libzip/{many}" in f:
        lz = f[f"open/libzip/{many}"]
        out.append("")
        out.append(f"libzip, for scale: opening the archive of {many:,} entries takes "
                   f"{lz['cpu_ms']:.0f} ms of CPU in a fresh process "
                   f"({ratio(lz['cpu_ms'], zt['cpu_ms']):.1f}× the library's) and holds "
                   f"{lz['held_kib'] * 1024 / many:.0f} bytes per entry "
                   f"({ratio(lz['held_kib'], zt['held_kib']):.1f}× the library's).")
    out.append("")
    for label, ok in targets:
        out.append(f"- {label}: {verdict(ok)}.")
    out.append("")
    out.append(f"Opening an entry does not walk the directory, whatever its size; what grows "
               f"from 1,000 to {many:,} entries is the memory hierarchy's share (a table and "
               f"records of tens of megabytes, an archive file of over a hundred, read at "
               f"random), and it grows alike for the least-work reader.\n")
    out.append("Page faults decide the large entries' times: on these virtual machines a first "
               "touch of a 4 KiB page costs a few microseconds, and a 2 MiB huge page anywhere "
               "from a fraction of a millisecond to several (when the kernel must compact memory "
               "to find one), so first-pass figures of the large entries swing from run to run "
               "for both readers alike; medians of interleaved runs are what compare.\n")
    return out


def main(results_path, peak_path, fresh_path, bench_dir):
    results = json.loads(Path(results_path).read_text())
    fresh = json.loads(Path(fresh_path).read_text())
    m = medians(results)
    sizes = sorted({int(name.rsplit("/", 1)[1]) for name in m if name.startswith("small/zelfs/")})
    contenders = ["zelfs", "zelfs_cached", "least", "libzip", "physfs", "minizip"]
    out = []
    out.append("# Benchmarks\n")
    out.append("zelFSBase against its peers and the limits, at its main job. Every figure is the "
               "median of 5 repetitions, all measured side by side in one run of `scripts/bench` "
               "(wall-clock time; the workloads are made at run time by `bench/workloads.cpp`).\n")
    out.append(f"- Machine: {machine()}")
    out.append(f"- Date: {results['context']['date']}")
    out.append("- Command: `scripts/bench`\n")

    out.append("## Many small entries\n")
    out.append("An archive of N deflated text entries of 1–4 KiB; the archive is opened and every "
               "entry opened and read whole once, in a shuffled order. Cost of one open "
               "(including its share of opening the archive), in µs. *cached*: the same names "
               "again from the library's cache. *least*: the least-work reader (see below). "
               "minizip alone opens only the first 100 names at "
               "N ≥ 10,000 (all of them would take up to an hour).\n")
    out.append("| N | " + " | ".join(contenders) + " | zelfs / fastest peer |")
    out.append("|---|" + "---|" * (len(contenders) + 1))
    small_ok = True
    for n in sizes:
        row = []
        per = {}
        for c in contenders:
            record = m.get(f"small/{c}/{n}")
            per[c] = record["per_open"] * 1e6 if record else None
            row.append(f"{per[c]:.2f}" if per[c] is not None else "–")
        peer = min(v for k, v in per.items() if k in ("libzip", "physfs") and v)
        ratio = per["zelfs"] / peer
        small_ok = small_ok and ratio <= 1.0
        out.append(f"| {n:,} | " + " | ".join(row) + f" | {ratio:.2f} |")
    scale = (m[f"small/zelfs/{sizes[-1]}"]["per_open"] / m[f"small/zelfs/{sizes[0]}"]["per_open"])
    out.append("")
    out.append(f"- Total time at most the fastest peer's at every N: {verdict(small_ok)}.")
    out.append(f"- Cost per open at N = {sizes[-1]:,} against N = {sizes[0]:,}: {scale:.2f}× "
               f"(target ≤ 1.5×): {verdict(scale <= 1.5)}.\n")
    out.append("![Cost of one open against the number of entries](per_open.png)\n")

    out.append("## One 64 MiB entry\n")
    out.append("One text entry of 64 MiB deflated about 3:1. The first open of a freshly opened "
               "archive (the library inflates the whole entry there), then reading it whole; the "
               "peers open and read it whole; the limits inflate the same raw deflate stream "
               "from memory.\n")
    large = [("zelfs: first open", "large/zelfs_first_open"),
             ("zelfs: first open, then read whole", "large/zelfs_first_open_read"),
             ("least work: first open", "large/least_first_open"),
             ("minizip alone", "large/minizip"),
             ("libzip", "large/libzip"),
             ("PhysicsFS", "large/physfs"),
             ("zlib inflate, from memory", "large/zlib_inflate"),
             ("libdeflate, from memory", "large/libdeflate"),
             ("zelfs: reopen from the cache", "large/zelfs_reopen"),
             ("zelfs: reopen, then read whole", "large/zelfs_reopen_read"),
             ("memcpy of 64 MiB", "large/memcpy")]
    limit = ms(m["large/libdeflate"])
    copy = ms(m["large/memcpy"])
    out.append("| | median | / libdeflate | / memcpy |")
    out.append("|---|---|---|---|")
    for label, name in large:
        t = ms(m[name])
        shown = f"{t:.2f} ms" if t >= 0.1 else f"{t * 1000:.3f} µs"
        out.append(f"| {label} | {shown} | {t / limit:.4g} | {t / copy:.4g} |")
    first = ms(m["large/zelfs_first_open"])
    peers = min(ms(m[n]) for n in ("large/minizip", "large/libzip", "large/physfs"))
    first_read = ms(m["large/zelfs_first_open_read"])
    reopen = ms(m["large/zelfs_reopen"])
    out.append("")
    out.append(f"- First open at most 1.3× libdeflate's inflate: {first / limit:.2f}×, "
               f"{verdict(first / limit <= 1.3)}.")
    out.append(f"- Faster than every peer (first open, then read whole, against the fastest "
               f"peer's open and read): {first_read / peers:.2f}×, {verdict(first_read < peers)}.")
    out.append(f"- A cached reopen at most 1.5× a memcpy of the bytes: {reopen / copy:.2g}×, "
               f"{verdict(reopen / copy <= 1.5)} (the cache and its files share one buffer: "
               "a reopen copies nothing, whatever the size).")

    peak_text = Path(peak_path).read_text()
    peak_kib = int(re.search(r"Maximum resident set size \(kbytes\): (\d+)", peak_text).group(1))
    budget = 64 * 2 * 1.1
    out.append(f"- Peak memory of a host that opens the entry and reads it whole "
               f"(`/usr/bin/time -v build-bench/bench/read_entry`): {peak_kib / 1024:.1f} MiB, "
               f"against a budget of the entry plus a cached copy plus 10% = {budget:.1f} MiB: "
               f"{verdict(peak_kib / 1024 <= budget)}.\n")

    out.extend(least_work_section(m, fresh))

    out.extend(threads_section(m, bench_dir))
    out.extend(flood_section(m))

    out.append("## The same 64 MiB as a file in a folder\n")
    fz = ms(m["file/zelfs"])
    ff = ms(m["file/fread"])
    out.append("| | median ms | / fread |")
    out.append("|---|---|---|")
    out.append(f"| zelfs | {fz:.3f} | {fz / ff:.3f} |")
    out.append(f"| plain fread | {ff:.3f} | 1.000 |")
    out.append("")
    out.append(f"- At most 1.05× plain fread: {verdict(fz / ff <= 1.05)}.\n")
    # The sections written by others (bench/methods.py, scripts/bench-windows) follow
    # this script's, and are kept as they were.
    readme = Path(bench_dir, "README.md")
    previous = readme.read_text() if readme.exists() else ""
    begins = [previous.find(m) for m in ("<!-- methods:", "<!-- windows:")]
    begins = [b for b in begins if b >= 0]
    kept = previous[min(begins):] if begins else ""
    readme.write_text("\n".join(out) + "\n" + kept)

    # The chart: cost of one open against N, log-log, one line per contender.
    rows = []
    for n in sizes:
        values = []
        for c in contenders:
            record = m.get(f"small/{c}/{n}")
            values.append(f"{record['per_open'] * 1e6:.4f}" if record else "NaN")
        rows.append([n] + values)
    line_chart(bench_dir, "per_open", rows, contenders,
               "set logscale xy; set xlabel 'entries in the archive (N)'; "
               "set ylabel 'µs per open'; set title 'Cost of opening and reading one small entry'; "
               f"set xtics ({', '.join(str(n) for n in sizes)})")
    print(Path(bench_dir, "README.md").read_text())


if __name__ == "__main__":
    main(*sys.argv[1:5])
