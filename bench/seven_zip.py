#!/usr/bin/env python3
"""7z archives against the LZMA SDK's least work: writes the archives with 7-Zip (7zz) into
$ZELFS_BENCH_DIR/7z (default /tmp/zelfs-bench/7z) and runs zelfs_bench_seven_zip on each.

Usage: bench/seven_zip.py BENCH_PROGRAM [RUNS]

  first open of a 64 MiB entry of a non-solid LZMA2 archive, against SzArEx_Open and the
      decoding of its block from the archive in memory;
  reading every file of a solid archive of 20,000 small files, against one decoding of
      its blocks;
  opening that archive, against SzArEx_Open;
  peak memory while the last file of a solid block of 64 MiB (64 files of 1 MiB, a 16 MiB
      dictionary) is read once, in a process of its own, against decoding the block whole.
"""
import os
import random
import subprocess
import sys


def write_tree(folder, files):
    for name, data in files.items():
        path = os.path.join(folder, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as out:
            out.write(data)


def pack(folder, archive, options):
    if not os.path.exists(archive):
        subprocess.run(["7zz", "a", "-bd", "-bso0", "-bsp0", *options, archive, "."],
                       cwd=folder, check=True)


def main(program, runs):
    root = os.path.join(os.environ.get("ZELFS_BENCH_DIR", "/tmp/zelfs-bench"), "7z")
    os.makedirs(root, exist_ok=True)
    words = [bytes(random.Random(i).choices(range(97, 123), k=1 + i % 9)) for i in range(5000)]
    rng = random.Random(7)
    large = os.path.join(root, "large")
    if not os.path.exists(large):
        text = b" ".join(rng.choice(words) for _ in range(12 << 20))[:64 << 20]
        write_tree(large, {"large.bin": text})
    small = os.path.join(root, "small")
    if not os.path.exists(small):
        write_tree(small, {"d%02d/f%05d.txt" % (i % 50, i):
                           b" ".join(rng.choice(words) for _ in range(rng.randrange(20, 400)))
                           for i in range(20000)})
    mebibytes = os.path.join(root, "mebibytes")
    if not os.path.exists(mebibytes):
        write_tree(mebibytes, {"m/f%02d.txt" % i:
                               b" ".join(rng.choice(words) for _ in range(1 << 18))[:1 << 20]
                               for i in range(64)})
    pack(large, os.path.join(root, "large-lzma2.7z"), ["-m0=LZMA2", "-ms=off", "-mmt=1"])
    pack(mebibytes, os.path.join(root, "solid-64m.7z"),
         ["-m0=LZMA2", "-md=16m", "-ms=on", "-mmt=1"])
    pack(small, os.path.join(root, "small-solid.7z"), ["-m0=LZMA2", "-ms=on", "-mmt=1"])
    for args in (["first-open", os.path.join(root, "large-lzma2.7z"), "large.bin"],
                 ["read-all", os.path.join(root, "small-solid.7z")],
                 ["open", os.path.join(root, "small-solid.7z")]):
        subprocess.run([program, *args, str(runs)], check=True)
    # Each measurement in a process of its own: peak memory only grows.
    for mode in ("peak-memory", "peak-memory-sdk"):
        subprocess.run([program, mode, os.path.join(root, "solid-64m.7z"), "m/f63.txt"],
                       check=True)


if __name__ == "__main__":
    main(sys.argv[1], int(sys.argv[2]) if len(sys.argv) > 2 else 9)
