#!/usr/bin/env python3
"""The classic game archives for the library's tests, written from the formats' public
descriptions: Quake's PAK, Doom's WAD, Build's GRP, Descent's HOG and MVL, Independence
War's SLB. Each row ROW.EXT comes with ROW.EXT.expected, the files a reader must find in
it (a WAD's map lumps also under MARKER/NAME), and rows.txt lists "ROW.EXT KIND": "good", or
"damaged" (the directory claims more than the file holds: refused at open), or "past-end"
(the archive opens; the entry "past" lies past the end of the file).

Usage: stored_archives.py FOLDER [--seeds]   (--seeds: the archives alone, for fuzzing)
"""
import os
import random
import struct
import sys

rng = random.Random(34)
DATA = [bytes(rng.randrange(256) for _ in range(n)) for n in (0, 1, 100, 5000)]


def name_field(name, size):
    raw = name.encode()
    assert len(raw) <= size, name
    return raw + b"\0" * (size - len(raw))


def pak(files):
    body, records = b"", b""
    for name, data in files:
        records += name_field(name, 56) + struct.pack("<II", 12 + len(body), len(data))
        body += data
    return b"PACK" + struct.pack("<II", 12 + len(body), len(records)) + body + records


def wad(files, kind=b"PWAD"):
    body, records = b"", b""
    for name, data in files:
        records += struct.pack("<II", 12 + len(body), len(data)) + name_field(name, 8)
        body += data
    return kind + struct.pack("<II", len(files), 12 + len(body)) + body + records


def grp(files):
    records = b"".join(name_field(n, 12) + struct.pack("<I", len(d)) for n, d in files)
    return (b"KenSilverman" + struct.pack("<I", len(files)) + records +
            b"".join(d for _, d in files))


def hog(files):
    return b"DHF" + b"".join(name_field(n, 13) + struct.pack("<I", len(d)) + d for n, d in files)


def mvl(files):
    records = b"".join(name_field(n, 13) + struct.pack("<I", len(d)) for n, d in files)
    return b"DMVL" + struct.pack("<I", len(files)) + records + b"".join(d for _, d in files)


def slb(files):
    body, records = b"", b""
    for name, data in files:
        records += (name_field("\\" + name.replace("/", "\\"), 64) +
                    struct.pack("<II", 12 + len(body), len(data)))
        body += data
    return struct.pack("<III", 0, len(files), 12 + len(body)) + body + records


# Row -> (writer, extension, files). Names as each format allows; the second file of a
# name is never found (the first wins), except in a WAD, where the engine finds the last.
FLAT = [("README.TXT", DATA[2]), ("EMPTY.DAT", DATA[0]), ("ONE.BIN", DATA[1]),
        ("BIG.DAT", DATA[3]), ("README.TXT", b"the second of a name")]
DEEP = [("maps/e1m1.bsp", DATA[3]), ("sound/misc/menu1.wav", DATA[2]), ("empty.cfg", DATA[0]),
        ("gfx.wad", DATA[1]), ("maps/e1m1.bsp", b"the second of a name")]
DOOM = [("PLAYPAL", DATA[2]), ("E1M1", b""), ("THINGS", DATA[1]), ("LINEDEFS", DATA[3]),
        ("SECTORS", DATA[2]), ("MAP01", b""), ("THINGS", b"map01 things"),
        ("TEXTMAP", b"namespace = \"zdoom\";"), ("ENDMAP", b""), ("GL_VERT", b"gl"),
        ("DEMO1", DATA[2]), ("PLAYPAL", b"a patch's palette: the last of a name"),
        ("NODES", b"not a map's: after DEMO1")]
ROWS = {
    "pak": (pak, "pak", DEEP),
    "wad": (wad, "wad", DOOM),
    "grp": (grp, "grp", FLAT),
    "hog": (hog, "hog", FLAT),
    "mvl": (mvl, "mvl", FLAT),
    "slb": (slb, "slb", DEEP),
}


def tree_of(row, files):
    tree = {}
    for name, data in files:
        if row == "wad":
            tree[name] = data
        else:
            tree.setdefault(name, data)
    if row == "wad":
        tree["MAP01/NODES"] = "!no-entry"  # DEMO1 ended the map
        marker = None
        for name, data in files:
            if name in ("E1M1", "MAP01"):
                marker = name
            elif marker and name in ("THINGS", "LINEDEFS", "SECTORS", "TEXTMAP", "ENDMAP",
                                     "GL_VERT", "NODES"):
                tree.setdefault(marker + "/" + name, data)
            else:
                marker = None
    return tree


def main(folder, seeds):
    os.makedirs(folder, exist_ok=True)
    rows = []
    for row, (writer, ext, files) in ROWS.items():
        archive = "%s.%s" % (row, ext)
        with open(os.path.join(folder, archive), "wb") as out:
            out.write(writer(files))
        rows.append((archive, "good"))
        if seeds:
            continue
        # What a reader must find: "NAME<TAB>BYTES IN HEX" a line.
        with open(os.path.join(folder, archive + ".expected"), "w") as out:
            for name, data in tree_of(row, files).items():
                out.write("%s\t%s\n" % (name, data if isinstance(data, str) else data.hex()))
        # An entry whose bytes go past the end of the file: the last one, its size raised.
        data = bytearray(writer(files[:-1] + [("PAST" if row in ("wad",) else "PAST.DAT"
                                              if ext in ("grp", "hog", "mvl") else "past",
                                              DATA[3])]))
        archive = "%s-past-end.%s" % (row, ext)
        with open(os.path.join(folder, archive), "wb") as out:
            out.write(bytes(data[:-10]) if ext in ("grp", "hog", "mvl") else
                      bytes(raise_last_size(row, data)))
        rows.append((archive, "past-end"))
    if not seeds:
        # Directories that claim more than the file holds.
        for archive, data in (
                ("pak-huge.pak", b"PACK" + struct.pack("<II", 12, 64 * 1000000)),
                ("wad-huge.wad", b"IWAD" + struct.pack("<II", 1000000000, 12)),
                ("grp-huge.grp", b"KenSilverman" + struct.pack("<I", 0xFFFFFFFF)),
                ("mvl-huge.mvl", b"DMVL" + struct.pack("<I", 0x7FFFFFFF)),
                ("pak-odd.pak", b"PACK" + struct.pack("<II", 12, 65)),
                ("hog-cut.hog", b"DHF" + name_field("A.TXT", 13))):
            with open(os.path.join(folder, archive), "wb") as out:
                out.write(data)
            rows.append((archive, "damaged"))
    with open(os.path.join(folder, "rows.txt"), "w") as out:
        for archive, kind in rows:
            out.write("%s %s\n" % (archive, kind))


def raise_last_size(row, data):
    """The archive with its last directory record's size 1 MiB larger (PAK, WAD, SLB keep
    their directory at the end, so the record is the last bytes)."""
    size_at = {"pak": len(data) - 4, "slb": len(data) - 4, "wad": len(data) - 12}[row]
    size = struct.unpack_from("<I", data, size_at)[0] + (1 << 20)
    struct.pack_into("<I", data, size_at, size)
    return data


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2:] == ["--seeds"])
