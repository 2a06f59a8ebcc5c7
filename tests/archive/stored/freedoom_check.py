#!/usr/bin/env python3
"""Freedoom's two IWADs (Debian's freedoom: real Doom data, as a source port loads it) read
through the library: every lump name found gives the last lump of that name, byte for
byte as the WAD's directory places it, and every map's lumps are found under the map's
name (MAP01/THINGS, E1M1/LINEDEFS), each the lump that follows its own marker.

Usage: freedoom_check.py LIBRARY FOLDER   (FOLDER: scripts/deps/fetch-freedoom's)
Exit status 1 on any lump not found or read with other bytes.
"""
import os
import re
import struct
import sys

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "support"))
import library as library_functions  # noqa: E402

MAP_LUMPS = {"THINGS", "LINEDEFS", "SIDEDEFS", "VERTEXES", "SEGS", "SSECTORS", "NODES",
             "SECTORS", "REJECT", "BLOCKMAP", "BEHAVIOR", "SCRIPTS", "TEXTMAP", "ZNODES",
             "ENDMAP"}


def lumps(path):
    """(name, bytes) per lump, in the directory's order."""
    with open(path, "rb") as wad:
        data = wad.read()
    assert data[:4] in (b"IWAD", b"PWAD"), path
    count, offset = struct.unpack_from("<II", data, 4)
    listed = []
    for i in range(count):
        position, size, raw = struct.unpack_from("<II8s", data, offset + 16 * i)
        listed.append((raw.split(b"\0")[0].decode("latin-1"), data[position:position + size]))
    return listed


def expected_names(listed):
    """name -> bytes: the last lump of each name (the engine looks names up from the
    directory's end), and each map's lumps under its name."""
    names = {}
    marker = None
    for name, data in listed:
        names[name] = data
        if re.fullmatch(r"E\dM\d|MAP\d\d", name):
            marker = name
        elif marker and (name in MAP_LUMPS or name.startswith("GL_")):
            names.setdefault(marker + "/" + name, data)
        else:
            marker = None
    return names


def main(library, folder):
    lib = library_functions.load(library)
    failures = 0
    for wad in ("freedoom1.wad", "freedoom2.wad"):
        path = os.path.join(folder, wad)
        listed = lumps(path)
        names = expected_names(listed)
        fs = lib.zelFSOpen(path.encode("utf-8"))
        if not fs:
            print("%s: does not open" % wad)
            failures += 1
            continue
        same = maps = 0
        for name, data in names.items():
            got = library_functions.file_bytes(lib, fs, name)
            if got == data:
                same += 1
                maps += "/" in name
            else:
                failures += 1
                print("%s %s: %s" % ("MISSING" if got is None else "WRONG", wad, name))
        lib.zelFSClose(fs)
        print("%s: %d lumps, %d names (%d of them maps' lumps) read the same" %
              (wad, len(listed), same, maps))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], sys.argv[2]))
