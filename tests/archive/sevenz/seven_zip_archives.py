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
does not open: EBADMSG), "hostile" (crafted byte by byte, claiming what the file cannot
hold: nothing of it reads, quickly).
"""
import os
import random
import shutil
import subprocess
import sys
import zlib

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
    # Larger than a block stream's pieces (64 KiB), so that a filter's position is carried
    # from one piece to the next.
    "bin/program.bin": bytes(random.Random(2).choice(b"\xe8\xe9\x0f\x85\x00\x01\x02\x03\xeb")
                             for _ in range(200000 // SCALE)),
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


def number(n):
    """A 7z NUMBER: the first byte's leading 1 bits count the bytes that follow."""
    for extra in range(9):
        if extra == 8 or n < 1 << (7 * (extra + 1)):
            break
    if extra == 0:
        return bytes([n])
    high = (0xFF << (8 - extra)) & 0xFF
    top = n >> (8 * extra) if extra < 8 else 0
    return bytes([high | top]) + (n & ((1 << (8 * extra)) - 1)).to_bytes(extra, "little")


def crafted(packed, folders, files, pack_sizes=None, file_count=None, solid=None):
    """A 7z archive with a plain header, byte by byte: packed is the packed streams' bytes;
    folders a list of (coders, unpack_sizes), coders a list of (method id bytes, in
    streams, out streams[, properties]); files a list of (name, size) with sizes as the
    one substream of each folder, or, with solid (how many files each folder holds), as
    the folders' files one after another. pack_sizes and file_count, when given, are what
    the header claims."""
    header = b"\x01\x04"  # Header, MainStreamsInfo
    sizes = pack_sizes if pack_sizes is not None else [len(packed)]
    header += b"\x06" + number(0) + number(len(sizes)) + b"\x09"
    header += b"".join(number(size) for size in sizes) + b"\x00"
    header += b"\x07\x0b" + number(len(folders)) + b"\x00"
    for coders, _ in folders:
        header += number(len(coders))
        for method, ins, outs, *props in coders:
            flags = len(method) | (0x10 if (ins, outs) != (1, 1) else 0) | (0x20 if props else 0)
            header += bytes([flags]) + method
            if flags & 0x10:
                header += number(ins) + number(outs)
            if props:
                header += number(len(props[0])) + props[0]
    header += b"\x0c" + b"".join(number(size) for _, unpack in folders for size in unpack)
    header += b"\x00"  # end of UnpackInfo
    if solid is not None:
        header += b"\x08\x0d" + b"".join(number(count) for count in solid) + b"\x09"
        at = 0
        for count in solid:
            header += b"".join(number(size) for _, size in files[at:at + count - 1])
            at += count
        header += b"\x00"  # end of SubStreamsInfo
    header += b"\x00"  # end of MainStreamsInfo
    header += b"\x05" + number(len(files) if file_count is None else file_count)
    names = b"".join(name.encode("utf-16-le") + b"\0\0" for name, _ in files)
    header += b"\x11" + number(len(names) + 1) + b"\x00" + names
    header += b"\x00\x00"  # end of FilesInfo, end of Header
    start = len(packed).to_bytes(8, "little") + len(header).to_bytes(8, "little")
    start += zlib.crc32(header).to_bytes(4, "little")
    return (b"7z\xbc\xaf\x27\x1c\x00\x04" + zlib.crc32(start).to_bytes(4, "little") + start +
            packed + header)


COPY = (b"\x00", 1, 1)
DEFLATE = (b"\x04\x01\x08", 1, 1)


def lzma(dictionary):
    """LZMA's coder with its properties (lc 3, lp 0, pb 2) and a dictionary of that size."""
    return (b"\x03\x01\x01", 1, 1, bytes([93]) + dictionary.to_bytes(4, "little"))


def lzma_raw(data):
    import lzma as xz
    return xz.compress(data, format=xz.FORMAT_RAW,
                       filters=[{"id": xz.FILTER_LZMA1, "dict_size": 1 << 16}])
BCJ2 = (b"\x03\x03\x01\x1b", 4, 1)

# Archives no writer makes: headers that claim what the file cannot hold. "Lying" rows
# claim a file of 4 GiB - 1 whose LZMA stream ends after a few bytes (with a dictionary of
# 64 KiB, and of 4 GiB - 1): they open, and the file is EBADMSG, with little memory.
LYING = {
    "lying-size": crafted(lzma_raw(b"data"), [([lzma(1 << 16)], [2**32 - 1])],
                          [("a", 2**32 - 1)]),
    "lying-size-dictionary": crafted(lzma_raw(b"data"), [([lzma(2**32 - 1)], [2**32 - 1])],
                                     [("a", 2**32 - 1)]),
}
# Solid blocks (two files each) whose coders end wrong: an LZMA stream with packed bytes
# left after its end, and a Deflate stream that ends short of the block's size. The file
# that reaches the block's end is damaged (7-Zip: "There are some data after the end of
# the payload data"; "Unexpected end of data").
ENDING = {
    "packed-left-over": crafted(lzma_raw(b"data" * 2) + b"left over", [([lzma(1 << 16)], [8])],
                                [("a", 4), ("b", 4)], solid=[2]),
    "deflate-short": crafted(zlib.compress(b"data" * 2, 9)[2:-4], [([DEFLATE], [100])],
                             [("a", 4), ("b", 96)], solid=[2]),
}
# And deep: one file named 8,000 folders down (a/a/.../a/x), each folder once in memory.
DEEP = {"deep-name": crafted(b"data", [([COPY], [4])], [("a/" * 8000 + "x", 4)])}


HOSTILE = {
    # A billion files in a few hundred bytes.
    "hostile-many-files": crafted(b"data", [([COPY], [4])], [("a", 4)], file_count=10**9),
    # A block of 2^40 bytes from 4.
    "hostile-huge-block": crafted(b"data", [([COPY], [1 << 40])], [("a", 1 << 40)]),
    # A packed stream that goes past the end of the file.
    "hostile-pack-past-end": crafted(b"data", [([COPY], [4])], [("a", 4)], pack_sizes=[1 << 30]),
    # BCJ2 takes four streams; the archive has one.
    "hostile-bcj2-one-stream": crafted(b"data", [([BCJ2], [4])], [("a", 4)]),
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
    # And in a compressed solid block (LZMA2, headers not compressed: the block is the one
    # packed stream before them), three quarters into it.
    with open(os.path.join(folder, "headers-plain.7z"), "rb") as source:
        data = bytearray(source.read())
    packed = int.from_bytes(data[12:20], "little")  # where the headers begin, after the start
    data[32 + packed * 3 // 4] ^= 0xFF
    with open(os.path.join(folder, "damaged-solid.7z"), "wb") as out:
        out.write(data)
    rows.append(("damaged-solid", "damaged"))
    # Cut before its end: the headers, which 7-Zip writes last, are gone.
    with open(os.path.join(folder, "lzma2.7z"), "rb") as source:
        data = source.read()
    with open(os.path.join(folder, "cut.7z"), "wb") as out:
        out.write(data[:len(data) * 2 // 3])
    rows.append(("cut", "cut"))
    for kind, archives in (("hostile", HOSTILE), ("lying", LYING), ("ending", ENDING),
                           ("deep", DEEP)):
        for row, data in archives.items():
            with open(os.path.join(folder, row + ".7z"), "wb") as out:
                out.write(data)
            rows.append((row, kind))
    with open(os.path.join(folder, "rows.txt"), "w") as out:
        for row, kind in rows:
            out.write("%s %s\n" % (row, kind))


if __name__ == "__main__":
    main(sys.argv[1])
