#!/usr/bin/env python3
"""7z archives written by 7-Zip (7zz) for the library's 7z tests.

Usage: seven_zip_archives.py FOLDER [--seeds]

With --seeds, the files are a hundredth of their size: fuzzing seeds, read on every
mutation.

Writes FOLDER/tree (the files packed: UTF-8 names, an empty file, an empty folder, nested
folders, text and binary) and one archive per row in FOLDER: each compression method and
branch filter, solid and not, small solid blocks, headers compressed or not, encrypted
data, encrypted headers, and damaged and cut copies. Every entry of every readable row is
extracted again with `7zz x -so` and checked against the tree, so that a row stands for
what 7-Zip itself reads. FOLDER/rows.txt lists the rows written: NAME KIND, KIND one of
"good", "encrypted" (entries answer ENOTSUP), "encrypted-headers" (the archive does not
open: ENOTSUP), "damaged" (entries whose bytes changed answer EBADMSG), "cut" (the archive
does not open: EBADMSG).
"""
import os
import random
import shutil
import subprocess
import sys

SCALE = 100 if sys.argv[2:] == ["--seeds"] else 1

# name -> bytes. Folders holding no file are listed in FOLDERS.
FILES = {
    "hello.txt": b"Hello from a 7z archive!\n",
    "empty.txt": b"",
    "levels/level-1.dat": bytes(random.Random(1).randrange(256) for _ in range(70000 // SCALE)),
    "levels/world-1/map.txt": b"".join(b"row %d: ..#..#..\n" % i for i in range(4000 // SCALE)),
    "textes fran\u00e7ais/cr\u00e8me br\u00fbl\u00e9e.txt":
        "Cr\u00e8me br\u00fbl\u00e9e, \u00e9t\u00e9 \U0001F3AE\n".encode(),
    # Code-like bytes, so that the branch filters find calls and jumps to convert.
    "bin/program.bin": bytes(random.Random(2).choice(b"\xe8\xe9\x0f\x85\x00\x01\x02\x03\xeb")
                             for _ in range(50000 // SCALE)),
}
FOLDERS = ["nothing-here"]

# Row name -> 7zz options.
ROWS = {
    "copy": ["-m0=Copy"],
    "lzma": ["-m0=LZMA"],
    "lzma2": ["-m0=LZMA2"],
    "ppmd": ["-m0=PPMd"],
    "bzip2": ["-m0=BZip2"],
    "deflate": ["-m0=Deflate"],
    "deflate64": ["-m0=Deflate64"],
    "non-solid": ["-ms=off"],
    "solid-blocks-of-2": ["-ms=2f"],
    "headers-plain": ["-mhc=off"],
    "bcj": ["-mf=BCJ"],
    "bcj2": ["-mf=BCJ2"],
    "arm": ["-mf=ARM"],
    "armt": ["-mf=ARMT"],
    "arm64": ["-mf=ARM64"],
    "ppc": ["-mf=PPC"],
    "sparc": ["-mf=SPARC"],
    "ia64": ["-mf=IA64"],
    "delta": ["-mf=Delta:4"],
}


def seven_zip():
    program = shutil.which("7zz") or shutil.which("7z")
    if program is None:
        sys.exit("seven_zip_archives.py: 7-Zip (7zz or 7z) is needed")
    return program


def pack(program, tree, archive, options):
    if os.path.exists(archive):
        os.remove(archive)
    subprocess.run([program, "a", "-bd", "-bso0", "-bsp0", *options, archive, "."], cwd=tree,
                   check=True)


def check_extracts(program, archive, password=None):
    for name, data in FILES.items():
        extra = ["-p" + password] if password else []
        got = subprocess.run([program, "x", "-so", *extra, archive, name],
                             stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, check=True).stdout
        if got != data:
            sys.exit("seven_zip_archives.py: 7-Zip reads %s of %s otherwise" % (name, archive))


def main(folder):
    program = seven_zip()
    tree = os.path.join(folder, "tree")
    if os.path.exists(tree):
        shutil.rmtree(tree)
    for name, data in FILES.items():
        path = os.path.join(tree, *name.split("/"))
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as out:
            out.write(data)
    for name in FOLDERS:
        os.makedirs(os.path.join(tree, name), exist_ok=True)
    rows = []
    for row, options in ROWS.items():
        archive = os.path.join(folder, row + ".7z")
        pack(program, tree, archive, options)
        check_extracts(program, archive)
        rows.append((row, "good"))
    pack(program, tree, os.path.join(folder, "encrypted.7z"), ["-psecret"])
    check_extracts(program, os.path.join(folder, "encrypted.7z"), "secret")
    rows.append(("encrypted", "encrypted"))
    pack(program, tree, os.path.join(folder, "encrypted-headers.7z"), ["-psecret", "-mhe=on"])
    rows.append(("encrypted-headers", "encrypted-headers"))
    # One byte of packed data changed, in a copy of a non-solid, uncompressed-headers row:
    # the entry whose bytes lie there fails its CRC-32 (7-Zip: "CRC Failed").
    with open(os.path.join(folder, "copy.7z"), "rb") as source:
        data = bytearray(source.read())
    data[32 + 10] ^= 0xFF  # the packed streams begin right after the 32-byte start header
    with open(os.path.join(folder, "damaged.7z"), "wb") as out:
        out.write(data)
    rows.append(("damaged", "damaged"))
    # Cut before its end: the headers, which 7-Zip writes last, are gone.
    with open(os.path.join(folder, "lzma2.7z"), "rb") as source:
        data = source.read()
    with open(os.path.join(folder, "cut.7z"), "wb") as out:
        out.write(data[:len(data) * 2 // 3])
    rows.append(("cut", "cut"))
    with open(os.path.join(folder, "rows.txt"), "w") as out:
        for row, kind in rows:
            out.write("%s %s\n" % (row, kind))


if __name__ == "__main__":
    main(sys.argv[1])
