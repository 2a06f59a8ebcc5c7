#!/usr/bin/env python3
"""ISO 9660 images for the library's tests, written by xorriso (Debian's) from one tree, and
copies of them changed byte by byte where xorriso cannot write the case. Each row ROW.iso
comes with ROW.iso.expected ("NAME<TAB>BYTES IN HEX" a line, or "NAME<TAB>!CAUSE" for a
file that must not read), and rows.txt lists "ROW.iso KIND": "good" or "damaged" (refused
at open).

Usage: iso_images.py FOLDER [--seeds]   (--seeds: the images alone, for fuzzing)
"""
import os
import random
import shutil
import struct
import subprocess
import sys

SECTOR = 2048
rng = random.Random(9660)
TREE = {
    "hello.txt": b"Hello from a disc image!\n",
    "empty": b"",
    "sub/data.bin": bytes(rng.randrange(256) for _ in range(5000)),
    "sub/deeper/A Long File Name.txt": b"Rock Ridge and Joliet keep this name\n",
    "textes fran\u00e7ais/cr\u00e8me.txt": "cr\u00e8me br\u00fbl\u00e9e\n".encode(),
    "a/b/c/d/e/f/g/h/i/deep.txt": b"nine folders down\n",
}


def xorriso(*args):
    subprocess.run(["xorriso", "-report_about", "FAILURE", *args], check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def remove_tree(folder):
    # Not shutil.rmtree, which recurses once per folder: a tree may be 1,000 deep.
    subprocess.run(["rm", "-rf", folder], check=True)


def write_tree(folder, files):
    remove_tree(folder)
    for name, data in files.items():
        parts = name.split("/")
        for depth in range(len(parts)):  # one by one: os.makedirs recurses per folder
            path = os.path.join(folder, *parts[:depth])
            if not os.path.isdir(path):
                os.mkdir(path)
        path = os.path.join(folder, *parts)
        with open(path, "wb") as out:
            out.write(data)


def primary_name(name):
    """The primary (ISO 9660 level 1) name xorriso gives a path without Rock Ridge or
    Joliet, as the library lists it."""
    return {"hello.txt": "HELLO.TXT", "empty": "EMPTY", "sub/data.bin": "SUB/DATA.BIN",
            "sub/deeper/A Long File Name.txt": "SUB/DEEPER/A_LONG_F.TXT",
            "textes fran\u00e7ais/cr\u00e8me.txt": "TEXTES_F/CR_ME.TXT",
            "a/b/c/d/e/f/g/h/i/deep.txt": "A/B/C/D/E/F/G/H/I/DEEP.TXT"}[name]


# The image, as bytes, changed in place.
def root_extent(image):
    record = 16 * SECTOR + 156
    return struct.unpack_from("<I", image, record + 2)[0], struct.unpack_from("<I", image,
                                                                               record + 10)[0]


def find_record(image, extent, size, identifier):
    """The offset in image of the record whose identifier starts with identifier, in the
    directory at extent."""
    at, end = extent * SECTOR, extent * SECTOR + size
    while at < end:
        length = image[at]
        if length == 0:
            at = (at // SECTOR + 1) * SECTOR
            continue
        if image[at + 33:at + 33 + image[at + 32]].startswith(identifier):
            return at
        at += length
    raise KeyError(identifier)


def directory_record(identifier, extent, size, flags=0):
    """One directory record, padded to an even length."""
    body = struct.pack("<I", extent) + struct.pack(">I", extent)
    body += struct.pack("<I", size) + struct.pack(">I", size)
    body += bytes(7) + bytes([flags, 0, 0]) + struct.pack("<H", 1) + struct.pack(">H", 1)
    body += bytes([len(identifier)]) + identifier
    record = bytes([0, 0]) + body
    if len(record) % 2:
        record += b"\0"
    return bytes([len(record)]) + record[1:]


def append_directory(image, records):
    """Appends a directory extent holding records (none crossing a sector) to image;
    answers its extent and size."""
    data = bytearray()
    for record in records:
        if len(data) // SECTOR != (len(data) + len(record) - 1) // SECTOR:
            data += bytes(SECTOR - len(data) % SECTOR)
        data += record
    data += bytes(-len(data) % SECTOR)
    extent = len(image) // SECTOR
    image += data
    return extent, len(data)


def set_both32(image, at, value):
    struct.pack_into("<I", image, at, value)
    struct.pack_into(">I", image, at + 4, value)


def main(folder, seeds):
    os.makedirs(folder, exist_ok=True)
    tree = os.path.join(folder, "tree")
    write_tree(tree, TREE)
    rows = []

    def row(name, kind, expected=None):
        rows.append((name, kind))
        if expected is not None and not seeds:
            with open(os.path.join(folder, name + ".expected"), "w") as out:
                for file, data in expected.items():
                    out.write("%s\t%s\n" % (file, data if isinstance(data, str) else data.hex()))

    def make(name, *options):
        path = os.path.join(folder, name)
        if os.path.exists(path):
            os.remove(path)
        # No 300 KiB of padding at the end: small images fuzz faster.
        xorriso("-as", "mkisofs", "-quiet", "-no-pad", *options, "-o", path, tree)
        with open(path, "rb") as image:
            return bytearray(image.read())

    def save(name, image):
        with open(os.path.join(folder, name), "wb") as out:
            out.write(image)

    make("rock-ridge.iso", "-R", "-J")
    row("rock-ridge.iso", "good", TREE)
    make("joliet.iso", "--norock", "-J")
    row("joliet.iso", "good", TREE)
    plain = make("plain.iso", "--norock")
    row("plain.iso", "good", {primary_name(n): d for n, d in TREE.items()})

    # zisofs: a compressible file, compressed by xorriso's filter, answers ENOTSUP.
    ztree = os.path.join(folder, "ztree")
    write_tree(ztree, {"big.txt": b"a line to compress\n" * 4000, "small.txt": b"not it\n"})
    path = os.path.join(folder, "zisofs.iso")
    if os.path.exists(path):
        os.remove(path)
    xorriso("-outdev", path, "-padding", "0", "-map", ztree, "/", "-set_filter_r", "--zisofs", "/", "--",
            "-commit")
    row("zisofs.iso", "good", {"big.txt": "!unsupported", "small.txt": b"not it\n"})

    # Two sessions: the second adds a file and removes one; the image is read as the last.
    path = os.path.join(folder, "multi-session.iso")
    if os.path.exists(path):
        os.remove(path)
    xorriso("-outdev", path, "-padding", "0", "-map", tree, "/", "-commit")
    xorriso("-dev", path, "-padding", "0", "-map", os.path.join(tree, "hello.txt"), "/second.txt", "-rm",
            "/empty", "--", "-commit")
    expected = dict(TREE, **{"second.txt": TREE["hello.txt"], "empty": "!no-entry"})
    row("multi-session.iso", "good", expected)

    # A file of two extents (ISO 9660 level 3), written as a second record after the
    # first, which says more follow.
    image = bytearray(plain)
    extent, size = root_extent(image)
    sub = find_record(image, extent, size, b"SUB")
    sub_extent = struct.unpack_from("<I", image, sub + 2)[0]
    sub_size = struct.unpack_from("<I", image, sub + 10)[0]
    at = find_record(image, sub_extent, sub_size, b"DATA.BIN")
    length = image[at]
    record = bytearray(image[at:at + length])
    first, second = bytearray(record), bytearray(record)
    set_both32(first, 10, 4096)
    first[25] |= 0x80
    set_both32(second, 2, struct.unpack_from("<I", record, 2)[0] + 2)
    set_both32(second, 10, 5000 - 4096)
    sector_end = (at // SECTOR + 1) * SECTOR
    rest = image[at + length:sector_end]
    used = len(rest.rstrip(b"\0"))
    assert used + length <= len(rest), "no room in the directory's sector"
    image[at:sector_end] = (first + second + rest[:used]).ljust(sector_end - at, b"\0")
    save("multi-extent.iso", image)
    row("multi-extent.iso", "good", {"SUB/DATA.BIN": TREE["sub/data.bin"],
                                     "HELLO.TXT": TREE["hello.txt"]})

    # Records marked "more follow", each followed by another name or a folder: a marked
    # record ends with the next record of another name (as 7-Zip lists it), never taking
    # that one's bytes or losing its own name.
    image = bytearray(plain)
    extent, size = root_extent(image)
    image[find_record(image, extent, size, b"EMPTY") + 25] |= 0x80
    image[find_record(image, extent, size, b"HELLO.TXT") + 25] |= 0x80
    save("multi-extent-names.iso", image)
    row("multi-extent-names.iso", "good", {"EMPTY": b"", "HELLO.TXT": TREE["hello.txt"],
                                           "SUB/DATA.BIN": TREE["sub/data.bin"]})

    # A file of many extents, each record naming the same 1 MiB: far larger than the image,
    # read where it lies, never held whole.
    image = bytearray(plain)
    image += bytes(-len(image) % SECTOR)
    piece = bytes(rng.randrange(256) for _ in range(4096)) * (1 if seeds else 256)
    data_extent = len(image) // SECTOR
    image += piece
    count = 50 if seeds else 2000
    records = [directory_record(b"BIG.BIN;1", data_extent, len(piece),
                                0x80 if i + 1 < count else 0) for i in range(count)]
    sub_extent, sub_size = append_directory(image, records)
    sub = find_record(image, extent, size, b"SUB")
    set_both32(image, sub + 2, sub_extent)
    set_both32(image, sub + 10, sub_size)
    save("multi-extent-many.iso", image)
    rows.append(("multi-extent-many.iso", "many-extents"))
    if not seeds:
        with open(os.path.join(folder, "multi-extent-many.iso.piece"), "wb") as out:
            out.write(piece)

    # Rock Ridge over Joliet: a name of 255 bytes (two NM entries, in order) and one of 80
    # characters (Joliet keeps 64); an empty folder after a file; folders nested 1,000 deep
    # (Rock Ridge relocates them; each is kept once, under its parent).
    depth = 100 if seeds else 1000
    long_tree = {"n" * 10 + "".join("%03d" % i for i in range(81)) + "xy": b"255 bytes\n",
                 "eighty " + "c" * 73: b"80 characters\n",
                 "/".join(["d"] * depth) + "/bottom.txt": b"deep down\n"}
    assert len(next(iter(long_tree))) == 255
    write_tree(tree, long_tree)
    os.makedirs(os.path.join(tree, "zz empty"))
    make("rock-ridge-names.iso", "-R", "-J")
    row("rock-ridge-names.iso", "good", long_tree)
    write_tree(tree, TREE)

    if seeds:
        pass
    else:
        # A folder whose extent is the root's: a loop, walked once.
        image = bytearray(plain)
        set_both32(image, find_record(image, extent, size, b"SUB") + 2, extent)
        save("loop.iso", image)
        row("loop.iso", "good", {"HELLO.TXT": TREE["hello.txt"]})
        # A file whose extent lies past the end of the image.
        image = bytearray(plain)
        set_both32(image, find_record(image, extent, size, b"HELLO.TXT") + 2, 1 << 24)
        save("file-past-end.iso", image)
        row("file-past-end.iso", "good", {"HELLO.TXT": "!damaged", "EMPTY": b""})
    # Refused at open: a folder past the end, a folder of 4 GiB, the image cut before its
    # root directory, a continuation area that continues itself.
    image = bytearray(plain)
    set_both32(image, find_record(image, extent, size, b"SUB") + 2, 1 << 24)
    save("folder-past-end.iso", image)
    row("folder-past-end.iso", "damaged")
    image = bytearray(plain)
    set_both32(image, find_record(image, extent, size, b"SUB") + 10, 0xFFFFFFFF)
    save("folder-huge.iso", image)
    row("folder-huge.iso", "damaged")
    save("cut.iso", plain[:extent * SECTOR])
    row("cut.iso", "damaged")
    image = make("ce-loop.iso", "-R")
    extent, size = root_extent(image)
    at = find_record(image, extent, size, b"HELLO.TXT")
    name_size = image[at + 32]
    su = at + 33 + name_size + (1 if name_size % 2 == 0 else 0)
    # The first System Use entry becomes a CE pointing at the area itself; the rest of its
    # bytes a padding entry.
    old_length = image[su + 2]
    assert old_length >= 32, image[su:su + 2]
    ce = b"CE" + bytes([28, 1])
    ce += struct.pack("<I", extent + (su - extent * SECTOR) // SECTOR) + b"\0" * 4
    ce += struct.pack("<I", su % SECTOR) + b"\0" * 4
    ce += struct.pack("<I", old_length) + b"\0" * 4
    image[su:su + old_length] = ce + b"PD" + bytes([old_length - 28, 1]) + \
        b"\0" * (old_length - 32)
    save("ce-loop.iso", image)
    row("ce-loop.iso", "damaged")

    with open(os.path.join(folder, "rows.txt"), "w") as out:
        for name, kind in rows:
            out.write("%s %s\n" % (name, kind))
    remove_tree(tree)
    remove_tree(ztree)


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2:] == ["--seeds"])
