#!/usr/bin/env python3
"""What a host pays to load the archives real hosts ship, on the archives themselves: the
game data of OpenArena, Nexuiz and Warzone 2100 and Firefox's omni.ja, fetched as Debian's
packages (apt-get download: nothing is committed) into ZELFS_BENCH_DIR/real.

Workloads, each the first thing a fresh process does (zelfs_bench --fresh=real/READER):
  all        every file entry of the archive once, whole, in the directory's order
  shuffled   the same, in a shuffled order
  level      a random tenth of them, in a shuffled order
Readers: zelfs (the library: it keeps every entry until the close), bare (the least-work
reader, keeping nothing), least (the same, keeping each entry in a buffer of its own, as a
cache would), libzip, physfs, minizip (with a name index of the host's own: one walk of
the directory, then unzGoToFilePos64 for each name). Runs are interleaved in rounds, so that the machine's noise
falls on every reader alike; medians of CPU time, wall time, page faults and peak memory.

Usage: real_archives.py [--rounds N] [--only NAME,...] [--readers R,...] [--threads 1,2,4]
                        [--out FILE] LABEL=ZELFS_BENCH...
Each LABEL=binary runs the library's reader (zelfs) as LABEL: two builds side by side; the
peers run from the first. With --threads, instead: "all" (shuffled) by the library with that
many host threads sharing one file system (each every n-th name), wall time. With --out,
the tables are also appended to FILE (markdown), after a line that says how they were made.
"""

LINES = []


def say(line=""):
    print(line)
    LINES.append(line)
import datetime
import json
import os
import platform
import random
import statistics
import subprocess
import sys
import zipfile
from pathlib import Path

# (name, Debian package, path of the archive in it)
ARCHIVES = [
    ("pak0.pk3", "openarena-data", "usr/share/games/openarena/baseoa/pak0.pk3"),
    ("pak6-patch088.pk3", "openarena-088-data",
     "usr/share/games/openarena/baseoa/pak6-patch088.pk3"),
    ("data.pk3", "nexuiz-data", "usr/share/games/nexuiz/data/data.pk3"),
    ("base.wz", "warzone2100-data", "usr/share/games/warzone2100/base.wz"),
    ("omni.ja", "firefox-esr", "usr/lib/firefox-esr/omni.ja"),
    ("browser-omni.ja", "firefox-esr", "usr/lib/firefox-esr/browser/omni.ja"),
]
PEERS = ["bare", "least", "libzip", "physfs", "minizip"]


def fetch(folder, package, inner, name):
    """The archive, taken out of its package (downloaded once)."""
    target = folder / name
    if target.exists():
        return target
    debs = sorted(folder.glob(package + "_*.deb"))
    if not debs:
        subprocess.run(["apt-get", "download", package], cwd=folder, check=True,
                       stdout=subprocess.DEVNULL)
        debs = sorted(folder.glob(package + "_*.deb"))
    data = subprocess.run(["dpkg-deb", "--fsys-tarfile", str(debs[-1])], check=True,
                          stdout=subprocess.PIPE).stdout
    subprocess.run(["tar", "-xO", "./" + inner], input=data, check=True,
                   stdout=target.open("wb"))
    return target


def names_of(archive):
    """The file entries' names as stored (bytes), each once, in the directory's order."""
    seen = set()
    names = []
    with zipfile.ZipFile(archive) as zf:
        for info in zf.infolist():
            raw = info.filename.encode("utf-8" if info.flag_bits & 0x800 else "cp437")
            if info.is_dir() or b"\n" in raw or raw in seen:
                continue
            seen.add(raw)
            names.append(raw)
    return names


def write_orders(folder, name, names):
    rng = random.Random(name)
    shuffled = names[:]
    rng.shuffle(shuffled)
    orders = {"all": names, "shuffled": shuffled,
              "level": shuffled[:max(1, len(names) // 10)]}
    paths = {}
    for order, listed in orders.items():
        path = folder / ("%s.%s.names" % (name, order))
        path.write_bytes(b"".join(n + b"\n" for n in listed))
        paths[order] = path
    return paths


def fresh(binary, workload, **env):
    """What zelfs_bench --fresh=WORKLOAD answers, run with env added to the environment."""
    out = subprocess.run([binary, "--fresh=" + workload], env=dict(os.environ, **env),
                         check=True, capture_output=True, text=True).stdout
    return json.loads(out.strip().splitlines()[-1])


def run(binary, reader, archive, names, threads=1):
    return fresh(binary, "real/" + reader, ZELFS_BENCH_ARCHIVE=str(archive),
                 ZELFS_BENCH_NAMES=str(names), ZELFS_BENCH_THREADS=str(threads))


def arguments(argv, doc, own):
    """--rounds N, --out FILE and the benchmark binary of a script's command line; and the
    folders it works in under ZELFS_BENCH_DIR: real (Debian's packages) and own."""
    rounds, out, binary = 5, None, None
    args = iter(argv)
    for arg in args:
        if arg == "--rounds":
            rounds = int(next(args))
        elif arg == "--out":
            out = next(args)
        else:
            binary = arg
    if binary is None:
        sys.exit(doc)
    root = Path(os.environ.get("ZELFS_BENCH_DIR", "/tmp/zelfs-bench"))
    for folder in (root / "real", root / own):
        folder.mkdir(parents=True, exist_ok=True)
    return rounds, out, binary, root / "real", root / own


def write_out(out, script, argv, rounds):
    """Appends the tables said so far to out, after a line that says how they were made."""
    with open(out, "a") as file:
        file.write("%s, %s: `bench/%s %s` (medians of %d rounds)\n\n" % (
            datetime.date.today().isoformat(), platform.processor() or platform.machine(),
            script, " ".join(argv), rounds))
        file.write("\n".join(LINES) + "\n\n")


def prepared(only):
    """(name, archive, {order: names file}) for each archive asked for."""
    folder = Path(os.environ.get("ZELFS_BENCH_DIR", "/tmp/zelfs-bench")) / "real"
    folder.mkdir(parents=True, exist_ok=True)
    for name, package, inner in ARCHIVES:
        if only and name not in only:
            continue
        archive = fetch(folder, package, inner, name)
        yield name, archive, write_orders(folder, name, names_of(archive))


def thread_table(builds, rounds, only, counts):
    cases = [(name, archive, orders["shuffled"], label, binary, t)
             for name, archive, orders in prepared(only) for label, binary in builds
             for t in counts]
    walls = {}
    for _ in range(rounds):
        random.shuffle(cases)
        for name, archive, names, label, binary, t in cases:
            walls.setdefault((name, label, t), []).append(
                run(binary, "zelfs", archive, names, t)["wall_ms"])
    say("| archive | build | " + " | ".join("%d threads" % t for t in counts) +
          " | 1 / 2 | 2 / 4 |")
    say("|---|---|" + "---|" * (len(counts) + 2))
    for name, _, _ in ARCHIVES:
        for label, _ in builds:
            if (name, label, counts[0]) not in walls:
                continue
            median = {t: statistics.median(walls[(name, label, t)]) for t in counts}
            ratio = lambda a, b: "%.2f" % (median[a] / median[b]) if a in median and b in median else "-"
            say("| %s | %s | %s | %s | %s |" % (
                name, label, " | ".join("%.0f ms" % median[t] for t in counts),
                ratio(1, 2), ratio(2, 4)))


def main(argv):
    rounds = 5
    only = None
    threads = None
    out = None
    peers = PEERS
    builds = []
    args = iter(argv)
    for arg in args:
        if arg == "--rounds":
            rounds = int(next(args))
        elif arg == "--only":
            only = next(args).split(",")
        elif arg == "--out":
            out = next(args)
        elif arg == "--threads":
            threads = [int(t) for t in next(args).split(",")]
        elif arg == "--readers":
            peers = [r for r in next(args).split(",") if r]
        else:
            label, _, binary = arg.partition("=")
            builds.append((label, binary))
    if not builds:
        sys.exit(__doc__)
    if threads:
        thread_table(builds, rounds, only, threads)
    else:
        reader_table(builds, rounds, only, peers)
    if out:
        write_out(out, "real_archives.py", argv, rounds)


def reader_table(builds, rounds, only, peers):
    cases = []
    sizes = {}
    for name, archive, orders in prepared(only):
        with zipfile.ZipFile(archive) as zf:
            files = [i for i in zf.infolist() if not i.is_dir()]
            sizes[name] = (len(files), sum(i.file_size for i in files))
        for order, path in orders.items():
            for label, binary in builds:
                cases.append((name, order, label, binary, "zelfs", archive, path))
            for peer in peers:
                cases.append((name, order, peer, builds[0][1], peer, archive, path))
    results = {}
    for _ in range(rounds):
        random.shuffle(cases)
        for name, order, label, binary, reader, archive, path in cases:
            results.setdefault((name, order, label), []).append(run(binary, reader, archive, path))
    contenders = [label for label, _ in builds] + peers
    say("| archive | order | " + " | ".join(contenders) + " |")
    say("|---|---|" + "---|" * len(contenders))
    table = {}
    for name, _, _ in ARCHIVES:
        for order in ("all", "shuffled", "level"):
            row = []
            for label in contenders:
                runs = results.get((name, order, label))
                if not runs:
                    continue
                median = {k: statistics.median(r[k] for r in runs)
                          for k in ("cpu_ms", "wall_ms", "faults", "peak_kib")}
                table[(name, order, label)] = median
                row.append("%.0f / %.0f ms, %d faults, %.0f MiB" % (
                    median["cpu_ms"], median["wall_ms"], median["faults"],
                    median["peak_kib"] / 1024))
            if row:
                say("| %s (%d files, %.0f MiB) | %s | %s |" % (
                    name, sizes[name][0], sizes[name][1] / 2**20, order, " | ".join(row)))
    say()
    say("Each build of the library: CPU time against the least-work reader that keeps nothing "
        "(target at most 1.25) and the fastest peer (target at most 1); peak memory against "
        "the bytes read + 10 % + 32 MiB.")
    say()
    say("| archive | order | build | CPU | / bare | / fastest peer | peak | budget |")
    say("|---|---|---|---|---|---|---|---|")
    for name, _, _ in ARCHIVES:
        for order in ("all", "shuffled", "level"):
            for label, _ in builds:
                median = table.get((name, order, label))
                if median is None:
                    continue
                bare = table.get((name, order, "bare"))
                fastest = min((table[(name, order, p)]["cpu_ms"]
                               for p in ("libzip", "physfs", "minizip")
                               if (name, order, p) in table), default=None)
                read = results[(name, order, label)][0]["bytes"]
                say("| %s | %s | %s | %.1f ms | %s | %s | %.0f MiB | %.0f MiB |" % (
                    name, order, label, median["cpu_ms"],
                    "%.2f" % (median["cpu_ms"] / bare["cpu_ms"]) if bare else "-",
                    "%.2f" % (median["cpu_ms"] / fastest) if fastest else "-",
                    median["peak_kib"] / 1024, read * 1.1 / 2**20 + 32))


if __name__ == "__main__":
    main(sys.argv[1:])
