#!/usr/bin/env python3
"""Reading archives in the host's order, not the archive's, and streaming a big entry: the
library against PhysicsFS and libarchive, each run the first thing a fresh process does
(zelfs_bench --fresh=read/READER, --fresh=stream/READER), in interleaved rounds; medians of
CPU time, wall time and peak memory, and a check that every reader read the same bytes (the
sum of each file's CRC-32, one run of each reader with ZELFS_BENCH_CRC set).

Archives, made by real writers from Debian's packages (apt-get download, into
ZELFS_BENCH_DIR/real and /formats; nothing is committed):
  freeciv.7z      Freeciv's data (freeciv-data) as one solid LZMA2 block (7zz -ms=on)
  binutils.7z     the executables of binutils-x86-64-linux-gnu, solid, BCJ2 (7zz -mf=BCJ2)
  track.zip       96 MiB of Nexuiz's music (nexuiz-data) as one deflated entry (Python's
                  zipfile, zlib level 6)
Workloads on the 7z archives: every file in the archive's order (all) and shuffled; a
random tenth of them in the archive's order (tenth) and shuffled. libarchive streams the
archive once in its own order whatever order is asked. PhysicsFS decodes a solid block
again for each file it opens: it runs on binutils.7z alone (a random tenth of freeciv.7z,
shuffled, took it 230 s of CPU, once). On track.zip: the entry opened,
read in pieces of 64 KiB and closed, and the memory still resident after the close.

Usage: formats.py [--rounds N] [--out FILE] ZELFS_BENCH
"""
import os
import random
import statistics
import subprocess
import sys
import zipfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from real_archives import arguments, fetch, say, write_out  # noqa: E402
from real_archives import fresh as run  # noqa: E402


def unpacked(real, package, folder):
    """The package's files, unpacked once into folder."""
    if not folder.exists():
        debs = sorted(real.glob(package + "_*.deb"))
        if not debs:
            subprocess.run(["apt-get", "download", package], cwd=real, check=True,
                           stdout=subprocess.DEVNULL)
            debs = sorted(real.glob(package + "_*.deb"))
        subprocess.run(["dpkg-deb", "-x", str(debs[-1]), str(folder)], check=True)
    return folder


def seven_zip(archive, tree, options):
    if not archive.exists():
        subprocess.run(["7zz", "a", "-bd", "-ms=on", "-mx=5"] + options + [str(archive), "."],
                       cwd=tree, check=True, stdout=subprocess.DEVNULL)
    return archive


def orders(folder, archive):
    """Name files for each order: the archive's files as 7zz lists them, in its order."""
    listing = subprocess.run(["7zz", "l", "-slt", "-ba", str(archive)], check=True,
                             capture_output=True, text=True).stdout
    files = []
    for item in listing.split("\n\n"):
        fields = dict(line.split(" = ", 1) for line in item.splitlines() if " = " in line)
        if "Path" in fields and not fields.get("Attributes", "").startswith("D"):
            files.append(fields["Path"])
    rng = random.Random(archive.name)
    shuffled = files[:]
    rng.shuffle(shuffled)
    tenth = shuffled[:max(1, len(files) // 10)]
    place = {name: i for i, name in enumerate(files)}
    lists = {"all": files, "shuffled": shuffled, "tenth": sorted(tenth, key=place.get),
             "tenth shuffled": tenth}
    paths = {}
    for order, names in lists.items():
        path = folder / ("%s.%s.names" % (archive.stem, order.replace(" ", "-")))
        path.write_text("".join(n + "\n" for n in names))
        paths[order] = path
    return paths, len(files)


def track(folder, real):
    archive = folder / "track.zip"
    if not archive.exists():
        data = fetch(real, "nexuiz-data", "usr/share/games/nexuiz/data/data.pk3", "data.pk3")
        with zipfile.ZipFile(data) as source:
            oggs = sorted((i for i in source.infolist() if i.filename.endswith(".ogg")),
                          key=lambda i: -i.file_size)
            pieces, size = [], 0
            while size < 96 << 20:
                for info in oggs:
                    pieces.append(source.read(info))
                    size += len(pieces[-1])
                    if size >= 96 << 20:
                        break
        with zipfile.ZipFile(archive, "w", zipfile.ZIP_DEFLATED, compresslevel=6) as out:
            out.writestr("music/track.ogg", b"".join(pieces)[:96 << 20])
    return archive


def main(argv):
    rounds, out, binary, real, folder = arguments(argv, __doc__, "formats")
    archives = [
        ("freeciv.7z", seven_zip(folder / "freeciv.7z",
                                 unpacked(real, "freeciv-data", folder / "freeciv") /
                                 "usr" / "share" / "games", ["-m0=LZMA2"])),
        ("binutils.7z", seven_zip(folder / "binutils.7z",
                                  unpacked(real, "binutils-x86-64-linux-gnu",
                                           folder / "binutils") / "usr" / "bin",
                                  ["-mf=BCJ2"])),
    ]
    cases = []
    counts = {}
    names = {}
    for name, archive in archives:
        names[name], counts[name] = orders(folder, archive)
        for order in names[name]:
            # PhysicsFS decodes a solid block again for each file it opens: on freeciv.7z
            # each order would take it from minutes to the better part of an hour.
            for reader in ("zelfs", "libarchive") + (("physfs",) if name == "binutils.7z"
                                                     else ()):
                cases.append(("read", name, archive, order, reader))
    stream = track(folder, real)
    cases += [("stream", "track.zip", stream, "", reader) for reader in ("zelfs", "physfs")]

    # Every reader's bytes, once, with the CRC-32 of each file summed.
    sums = {}
    for kind, name, archive, order, reader in cases:
        if kind == "read":
            sums[(name, order, reader)] = run(
                binary, "read/" + reader, ZELFS_BENCH_CRC="1", ZELFS_BENCH_ARCHIVE=str(archive),
                ZELFS_BENCH_NAMES=str(names[name][order]))["crc_sum"]
    results = {}
    for _ in range(rounds):
        random.shuffle(cases)
        for kind, name, archive, order, reader in cases:
            env = {"ZELFS_BENCH_ARCHIVE": str(archive)}
            if kind == "read":
                env["ZELFS_BENCH_NAMES"] = str(names[name][order])
            else:
                env["ZELFS_BENCH_ENTRY"] = "music/track.ogg"
            results.setdefault((name, order, reader), []).append(
                run(binary, kind + "/" + reader, **env))

    def median(key, *case):
        return statistics.median(r[key] for r in results[case])

    say("Reading a solid 7z in the archive's order and in another: CPU / wall ms, peak MiB "
        "(medians of %d fresh processes; PhysicsFS on binutils.7z alone)." % rounds)
    say()
    say("| archive | order | files read (MiB) | zelfs | libarchive | PhysicsFS | zelfs / "
        "zelfs in the archive's order | zelfs / libarchive | same bytes |")
    say("|---|---|---|---|---|---|---|---|---|")
    for name, _ in archives:
        for order in names[name]:
            cells = []
            for reader in ("zelfs", "libarchive", "physfs"):
                if (name, order, reader) in results:
                    cells.append("%.0f / %.0f ms, %.0f MiB" % (
                        median("cpu_ms", name, order, reader),
                        median("wall_ms", name, order, reader),
                        median("peak_kib", name, order, reader) / 1024))
                else:
                    cells.append("-")
            base = {"shuffled": "all", "tenth shuffled": "tenth"}.get(order, order)
            same = len({sums[(name, order, r)] for r in ("zelfs", "libarchive", "physfs")
                        if (name, order, r) in sums}) == 1
            read = results[(name, order, "zelfs")][0]
            say("| %s (%d files) | %s | %d (%.1f) | %s | %.2f | %.2f | %s |" % (
                name, counts[name], order, read["names"], read["bytes"] / 2**20,
                " | ".join(cells),
                median("cpu_ms", name, order, "zelfs") / median("cpu_ms", name, base, "zelfs"),
                median("cpu_ms", name, order, "zelfs") /
                median("cpu_ms", name, order, "libarchive"),
                "yes" if same else "**no**"))
    say()
    say("Streaming a 96 MiB deflated entry (opened, read in pieces of 64 KiB, closed): CPU / "
        "wall ms, peak MiB, and the memory still resident after the close above what it was "
        "before the open.")
    say()
    say("| reader | CPU / wall | peak | resident after the close |")
    say("|---|---|---|---|")
    for reader in ("zelfs", "physfs"):
        say("| %s | %.0f / %.0f ms | %.0f MiB | %.1f MiB |" % (
            reader, median("cpu_ms", "track.zip", "", reader),
            median("wall_ms", "track.zip", "", reader),
            median("peak_kib", "track.zip", "", reader) / 1024,
            median("resident_after_kib", "track.zip", "", reader) / 1024))
    if out:
        write_out(out, "formats.py", argv, rounds)


if __name__ == "__main__":
    main(sys.argv[1:])
