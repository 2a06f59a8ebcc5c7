#!/usr/bin/env python3
"""Split zip archives for the library's tests, written by Info-ZIP's zip -s (parts of 64 KiB,
the least it writes: NAME.z01, NAME.z02... and NAME.zip last) from a tree of files written
here (tree/), entries stored and deflated, some running on from one part into the next.

  split.zip     a few files and folders
  split64.zip   the same with zip64 records (zip -fz)
  many.zip      1,500 files with long names: the central directory runs over several parts

For each archive NAME, NAME.spans lists where each entry's bytes lie, its local header's
first byte and its data's last: "NAME<TAB>PART<TAB>OFFSET<TAB>PART<TAB>OFFSET" (parts counted
from 0, offsets in the part), and a last line "!directory<TAB>..." for the central directory. The spans are read from the
parts here, so that the tests know where Info-ZIP put each byte.

Usage: split_archives.py FOLDER [--seeds]   (--seeds: the last parts alone, for fuzzing)
"""
import os
import random
import shutil
import struct
import subprocess
import sys

rng = random.Random(3402)


def write_tree(tree):
    words = [b"alpha", b"beta", b"gamma", b"delta", b"level", b"sprite", b"sound", b"map"]
    files = {
        "readme.txt": b"Split archives read as one.\n",
        "empty.dat": b"",
        "maps/e1m1.txt": b" ".join(rng.choice(words) for _ in range(30000)),
        "maps/e1m2.bin": rng.randbytes(150000),  # stored: runs over parts
        "sounds/a.raw": rng.randbytes(40000),
        "sounds/b.raw": rng.randbytes(70000),
        "sounds/empty/": None,
        "text/last.txt": b"the last file\n" * 500,
    }
    for name, data in files.items():
        path = os.path.join(tree, name)
        if data is None:
            os.makedirs(path, exist_ok=True)
            continue
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as out:
            out.write(data)
    return sorted(n.rstrip("/") for n in files)


def parts_of(last):
    """The parts of the split archive whose last part is last, in order."""
    stem = last[: -len(".zip")]
    parts, number = [], 1
    while os.path.exists("%s.z%02d" % (stem, number)):
        parts.append("%s.z%02d" % (stem, number))
        number += 1
    return parts + [last]


def spans(last):
    parts = parts_of(last)
    blobs = [open(p, "rb").read() for p in parts]
    starts, whole = [], b""
    for blob in blobs:
        starts.append(len(whole))
        whole += blob

    def place(offset):
        part = max(i for i, s in enumerate(starts) if s <= offset)
        return "%d\t%d" % (part, offset - starts[part])

    end = whole.rfind(b"PK\5\6")
    cd_disk, count, cd_size, cd_offset = struct.unpack("<xxxxxxHxxHII", whole[end : end + 20])
    if whole[end - 20 : end - 16] == b"PK\6\7":
        z64_disk, z64_offset = struct.unpack("<IQ", whole[end - 16 : end - 4])
        record = starts[z64_disk] + z64_offset
        cd_disk, count, cd_size, cd_offset = struct.unpack(
            "<xxxxxxxxxxxxxxxxxxxxIxxxxxxxxQQQ", whole[record : record + 56])
    at = starts[cd_disk] + cd_offset
    lines = []
    for _ in range(count):
        assert whole[at : at + 4] == b"PK\1\2"
        (csize, usize, name_size, extra_size, comment_size, disk, local) = struct.unpack(
            "<IIHHHHxxxxxxI", whole[at + 20 : at + 46])
        name = whole[at + 46 : at + 46 + name_size].decode()
        extra = whole[at + 46 + name_size : at + 46 + name_size + extra_size]
        while extra:
            kind, size = struct.unpack("<HH", extra[:4])
            if kind == 1:
                values = extra[4 : 4 + size]
                for field in ("usize", "csize", "local"):
                    if locals()[field] == 0xFFFFFFFF:
                        value = struct.unpack("<Q", values[:8])[0]
                        values = values[8:]
                        if field == "csize":
                            csize = value
                        elif field == "local":
                            local = value
            extra = extra[4 + size :]
        header = starts[disk] + local
        assert whole[header : header + 4] == b"PK\3\4", name
        local_name, local_extra = struct.unpack("<HH", whole[header + 26 : header + 30])
        last_byte = header + 30 + local_name + local_extra + csize - 1
        lines.append("%s\t%s\t%s" % (name, place(header), place(last_byte)))
        at += 46 + name_size + extra_size + comment_size
    lines.append("!directory\t%s\t%s" % (place(starts[cd_disk] + cd_offset), place(at - 1)))
    return lines


def main():
    folder = sys.argv[1]
    if sys.argv[2:] == ["--seeds"]:
        import tempfile
        with tempfile.TemporaryDirectory() as scratch:
            sys.argv[1:] = [scratch]
            main()
            os.makedirs(folder, exist_ok=True)
            for last in ("split.zip", "split64.zip"):
                shutil.copyfile(os.path.join(scratch, last), os.path.join(folder, "last-" + last))
        return
    shutil.rmtree(folder, ignore_errors=True)
    tree = os.path.join(folder, "tree")
    os.makedirs(tree)
    names = write_tree(tree)
    many = os.path.join(folder, "many-tree")
    os.makedirs(many)
    for i in range(1500):
        with open(os.path.join(many, "a-rather-long-file-name-for-the-directory-%04d.txt" % i),
                  "wb") as out:
            out.write(b"file %d\n" % i)
    rows = [("split.zip", tree, names, []), ("split64.zip", tree, names, ["-fz"]),
            ("many.zip", many, sorted(os.listdir(many)), [])]
    for archive, source, members, options in rows:
        target = os.path.abspath(os.path.join(folder, archive))
        subprocess.run(["zip", "-q", "-r", "-s", "64k", *options, target, *members], cwd=source,
                       check=True)
        assert len(parts_of(target)) > 2, archive
        with open(target[: -len(".zip")] + ".spans", "w") as out:
            out.write("\n".join(spans(target)) + "\n")


if __name__ == "__main__":
    main()
