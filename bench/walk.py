#!/usr/bin/env python3
"""What a host pays to see what is there, and to read through layers: the library against
PhysicsFS and the least work, each run the first thing a fresh process does
(zelfs_bench --fresh=walk/READER, --fresh=layers/READER), in interleaved rounds; medians.

Walks (every folder listed, every name's size and type), of:
  data.pk3        Nexuiz's data (Debian's nexuiz-data), a zip
  freedoom2.wad   Freedoom's IWAD (Debian's freedoom)
  freeciv.iso     Freeciv's data tree (Debian's freeciv-data), made by xorriso (Rock Ridge)
  files.7z        20,000 small text files in 200 folders, made by 7zz (solid LZMA2)
  many.zip        the benchmarks' archive of a million tiny entries (97 folders)
Readers: zelfs (each name's info from the listing), stat (each name asked again of
zelFSStat by its whole name), physfs (PHYSFS_enumerate and PHYSFS_stat), names (the least
work, zip only: the central directory read in one call and one pass over its names), open
(the library's open alone: the memory a walk adds is the peak above it).

Layers: OpenArena's search path as a game mounts it: a mod folder (a few files of its own)
over pak6-patch088.pk3 (openarena-088-data) over mp-pak0.pk3 and pak0.pk3
(openarena-data); every file of pak0.pk3 opened and read whole once, in the directory's
order, through the layers (zelfs: zelFSOpenLayers; physfs: the same search path) and from
pak0.pk3 alone (alone); and the same for only the files no upper layer has (the same bytes
read either way).

Usage: walk.py [--rounds N] [--out FILE] ZELFS_BENCH
Archives are fetched (apt-get download) and made into ZELFS_BENCH_DIR/real and /walk.
"""
import os
import random
import shutil
import statistics
import subprocess
import sys
import zipfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from real_archives import arguments, fetch, say, write_out  # noqa: E402
from real_archives import fresh as run  # noqa: E402


def make_iso(folder, real):
    iso = folder / "freeciv.iso"
    if not iso.exists():
        tree = folder / "freeciv"
        if not tree.exists():
            debs = sorted(real.glob("freeciv-data_*.deb"))
            if not debs:
                subprocess.run(["apt-get", "download", "freeciv-data"], cwd=real, check=True,
                               stdout=subprocess.DEVNULL)
                debs = sorted(real.glob("freeciv-data_*.deb"))
            subprocess.run(["dpkg-deb", "-x", str(debs[-1]), str(tree)], check=True)
        subprocess.run(["xorriso", "-as", "mkisofs", "-quiet", "-R", "-o", str(iso),
                        str(tree / "usr" / "share")], check=True, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)
    return iso


def make_7z(folder):
    archive = folder / "files.7z"
    if not archive.exists():
        tree = folder / "files"
        shutil.rmtree(tree, ignore_errors=True)
        rng = random.Random(41)
        words = ["alpha", "beta", "gamma", "delta", "map", "sound", "texture", "model"]
        for i in range(20000):
            path = tree / ("group%03d" % (i % 200)) / ("part%d" % (i % 7)) / ("file-%05d.txt" % i)
            path.parent.mkdir(parents=True, exist_ok=True)
            path.write_text(" ".join(rng.choice(words) for _ in range(rng.randrange(4, 60))))
        subprocess.run(["7zz", "a", "-bd", "-mx=5", "-ms=on", str(archive), "."], cwd=tree,
                       check=True, stdout=subprocess.DEVNULL)
    return archive


def make_layers(folder, real):
    mod = folder / "mod"
    if not mod.exists():
        for name, text in (("autoexec.cfg", "seta r_mode 4\n"), ("scripts/mod.shader", "// mod\n"),
                           ("README.txt", "a mod of a few files of its own\n")):
            (mod / name).parent.mkdir(parents=True, exist_ok=True)
            (mod / name).write_text(text)
    layers = [mod,
              fetch(real, "openarena-088-data",
                    "usr/share/games/openarena/baseoa/pak6-patch088.pk3", "pak6-patch088.pk3"),
              fetch(real, "openarena-data",
                    "usr/share/games/openarena/missionpack/mp-pak0.pk3", "mp-pak0.pk3"),
              fetch(real, "openarena-data", "usr/share/games/openarena/baseoa/pak0.pk3",
                    "pak0.pk3")]
    upper = set()
    for layer in layers[1:-1]:
        with zipfile.ZipFile(layer) as zf:
            upper.update(i.filename for i in zf.infolist())
    with zipfile.ZipFile(layers[-1]) as zf:
        every = [i.filename for i in zf.infolist() if not i.is_dir()]
    names = {"all": folder / "pak0.names", "unshadowed": folder / "pak0-unshadowed.names"}
    names["all"].write_text("".join(n + "\n" for n in every))
    names["unshadowed"].write_text("".join(n + "\n" for n in every if n not in upper))
    return layers, names


def median(runs, key):
    return statistics.median(r[key] for r in runs)


def main(argv):
    rounds, out, binary, real, folder = arguments(argv, __doc__, "walk")
    archives = [
        ("data.pk3", fetch(real, "nexuiz-data", "usr/share/games/nexuiz/data/data.pk3",
                           "data.pk3"), ["open", "zelfs", "stat", "physfs", "names"]),
        ("freedoom2.wad", fetch(real, "freedoom", "usr/share/games/doom/freedoom2.wad",
                                "freedoom2.wad"), ["open", "zelfs", "stat", "physfs"]),
        ("freeciv.iso", make_iso(folder, real), ["open", "zelfs", "stat", "physfs"]),
        ("files.7z", make_7z(folder), ["open", "zelfs", "stat", "physfs"]),
        ("many.zip", None, ["open", "zelfs", "stat", "names"]),  # PhysicsFS: no end in 18 min
    ]
    layers, names = make_layers(folder, real)
    cases = [("walk", name, path, reader) for name, path, readers in archives
             for reader in readers]
    cases += [("layers", which, None, reader) for which in names
              for reader in ("zelfs", "alone", "physfs")]
    results = {}
    failed = {}
    for _ in range(rounds):
        random.shuffle(cases)
        for kind, name, path, reader in cases:
            env = {"ZELFS_BENCH_ARCHIVE": str(path)} if path else {}
            if kind == "layers":
                env = {"ZELFS_BENCH_LAYERS": "\n".join(str(p) for p in layers),
                       "ZELFS_BENCH_NAMES": str(names[name])}
            try:
                results.setdefault((kind, name, reader), []).append(
                    run(binary, kind + "/" + reader, **env))
            except subprocess.CalledProcessError as error:
                failed[(kind, name, reader)] = (error.stderr or "").strip().splitlines()[-1:]

    say("Walks: CPU / wall ms, medians of %d fresh processes; names listed (files, MiB they "
        "hold)." % rounds)
    say()
    say("| archive | names (files, MiB) | open alone | zelfs walk | zelfs walk + stat | "
        "PhysicsFS walk | least work: one pass over the names | zelfs / PhysicsFS | "
        "zelfs / least work | memory a walk adds, bytes per name |")
    say("|---|---|---|---|---|---|---|---|---|---|")
    for name, _, readers in archives:
        cell = {}
        for reader in readers:
            runs = results.get(("walk", name, reader))
            if (("walk", name, reader)) in failed:
                cell[reader] = "fails: %s" % " ".join(failed[("walk", name, reader)])
            elif runs:
                cell[reader] = "%.1f / %.1f" % (median(runs, "cpu_ms"), median(runs, "wall_ms"))
            else:
                cell[reader] = "-"
        walk = results.get(("walk", name, "zelfs"))
        counted = walk[0] if walk else {"names": 0, "files": 0, "bytes": 0}
        peer = results.get(("walk", name, "physfs"))
        least = results.get(("walk", name, "names"))
        opened = results.get(("walk", name, "open"))
        ratio = lambda other: ("%.2f" % (median(walk, "cpu_ms") / median(other, "cpu_ms"))
                               if walk and other and ("walk", name, "physfs") not in failed
                               else "-")
        added = ("%.0f" % ((median(walk, "peak_kib") - median(opened, "peak_kib")) * 1024 /
                           counted["names"]) if walk and opened and counted["names"] else "-")
        if peer and peer[0]["names"] != counted["names"]:
            cell["physfs"] += " (%d names, %d files, %.0f MiB)" % (
                peer[0]["names"], peer[0]["files"], peer[0]["bytes"] / 2**20)
        say("| %s | %d (%d, %.0f) | %s | %s | %s | %s | %s | %s | %s | %s |" % (
            name, counted["names"], counted["files"], counted["bytes"] / 2**20,
            cell.get("open", "-"), cell.get("zelfs", "-"), cell.get("stat", "-"),
            cell.get("physfs", "-"), cell.get("names", "-"), ratio(peer),
            ratio(least) if least else "-", added))
    say()
    say("Layers: every file of pak0.pk3 read whole once (all: %d files, of which the upper "
        "layers have %d, read from there; unshadowed: the %d no upper layer has, the same bytes "
        "through the layers as alone); CPU / wall ms, peak MiB." % (
            len(names["all"].read_text().splitlines()),
            len(names["all"].read_text().splitlines()) -
            len(names["unshadowed"].read_text().splitlines()),
            len(names["unshadowed"].read_text().splitlines())))
    say()
    say("| files | reader | CPU / wall | peak | / alone | / PhysicsFS |")
    say("|---|---|---|---|---|---|")
    for which in names:
        alone = results.get(("layers", which, "alone"))
        peer = results.get(("layers", which, "physfs"))
        for reader, label in (("zelfs", "zelfs, four layers"), ("alone", "zelfs, pak0.pk3 alone"),
                              ("physfs", "PhysicsFS, the same search path")):
            runs = results.get(("layers", which, reader))
            if not runs:
                say("| %s | %s | fails: %s | | | |" % (which, label, " ".join(
                    failed.get(("layers", which, reader), []))))
                continue
            say("| %s | %s | %.1f / %.1f | %.0f | %s | %s |" % (
                which, label, median(runs, "cpu_ms"), median(runs, "wall_ms"),
                median(runs, "peak_kib") / 1024,
                "%.2f" % (median(runs, "cpu_ms") / median(alone, "cpu_ms")) if alone else "-",
                "%.2f" % (median(runs, "cpu_ms") / median(peer, "cpu_ms")) if peer else "-"))
    if out:
        write_out(out, "walk.py", argv, rounds)


if __name__ == "__main__":
    main(sys.argv[1:])
