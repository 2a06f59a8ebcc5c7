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


def write_tree(folder, files):
    if os.path.exists(folder):
        shutil.rmtree(folder)
    for name, data in files.items():
        path = os.path.join(folder, *name.split("/"))
        os.makedirs(os.path.dirname(path), exist_ok=True)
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
    shutil.rmtree(tree)
    shutil.rmtree(ztree)


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2:] == ["--seeds"])
