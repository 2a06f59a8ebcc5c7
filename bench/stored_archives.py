#!/usr/bin/env python3
"""Archives of stored entries against pread: writes them into $ZELFS_BENCH_DIR/stored
(default /tmp/zelfs-bench/stored) and runs zelfs_bench_stored on each.

Usage: bench/stored_archives.py BENCH_PROGRAM [RUNS]

  reading every file of a 100 MiB ISO 9660 image (xorriso, Rock Ridge; 400 files of
      256 KiB), against one pread of each file's bytes into a buffer of its size;
  opening a WAD and a PAK of 10,000 lumps, against one pread of the directory.
"""
import os
import random
import re
import struct
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "tests", "archive", "stored"))
import stored_archives  # noqa: E402


def main(program, runs):
    root = os.path.join(os.environ.get("ZELFS_BENCH_DIR", "/tmp/zelfs-bench"), "stored")
    os.makedirs(root, exist_ok=True)
    rng = random.Random(34)
    iso = os.path.join(root, "files-100m.iso")
    manifest = iso + ".manifest"
    if not os.path.exists(manifest):
        tree = os.path.join(root, "tree")
        for i in range(400):
            path = os.path.join(tree, "d%02d" % (i % 20), "f%03d.bin" % i)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "wb") as out:
                out.write(rng.randbytes(256 << 10))
        if os.path.exists(iso):
            os.remove(iso)
        subprocess.run(["xorriso", "-as", "mkisofs", "-quiet", "-R", "-o", iso, tree],
                       check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        report = subprocess.run(["xorriso", "-indev", iso, "-find", "/", "-type", "f", "-exec",
                                 "report_lba"], check=True, stdout=subprocess.PIPE,
                                stderr=subprocess.DEVNULL).stdout.decode()
        with open(manifest, "w") as out:
            for line in report.splitlines():
                found = re.match(r"File data lba:\s*0\s*,\s*(\d+)\s*,\s*\d+\s*,\s*(\d+)\s*,\s*'/(.*)'",
                                 line)
                if found:
                    out.write("%d %s %s\n" % (int(found.group(1)) * 2048, found.group(2),
                                              found.group(3)))
    subprocess.run([program, "read-all", iso, manifest, str(runs)], check=True)
    lumps = [("L%05d" % i, rng.randbytes(rng.randrange(16, 512))) for i in range(10000)]
    for name, writer, directory in (
            ("lumps-10000.wad", stored_archives.wad, lambda d: (struct.unpack_from("<I", d, 8)[0],
                                                               16 * 10000)),
            ("lumps-10000.pak", stored_archives.pak, lambda d: struct.unpack_from("<II", d, 4))):
        path = os.path.join(root, name)
        data = writer(lumps)
        with open(path, "wb") as out:
            out.write(data)
        offset, size = directory(data)
        subprocess.run([program, "open", path, str(offset), str(size), str(runs * 5)],
                       check=True)


if __name__ == "__main__":
    main(sys.argv[1], int(sys.argv[2]) if len(sys.argv) > 2 else 9)
