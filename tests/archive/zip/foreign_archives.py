#!/usr/bin/env python3
"""Writes zip archives with Python's zipfile, a writer other than minizip, into a folder:
all of them, or those named after the folder (foreign_archives.py FOLDER [NAME.zip...]).

The bytes of every entry are fixed here and repeated in zip_fs_test.cpp, which reads them.
  foreign.zip   stored and deflated entries, a UTF-8 name, an archive comment
  streamed.zip  written to a stream that cannot seek, so every entry has a data descriptor
  many.zip      70,000 stored entries "e/00000".."e/69999", each b"entry <i>\\n": zip64
"""
import io
import sys
import zipfile
from pathlib import Path


class Unseekable(io.RawIOBase):
    """A write-only stream without seek or tell, as a pipe would be."""

    def __init__(self, sink):
        self.sink = sink

    def writable(self):
        return True

    def write(self, data):
        return self.sink.write(data)


def write_foreign(path):
    with zipfile.ZipFile(path, "w") as archive:
        archive.writestr("stored.txt", b"stored bytes\n", zipfile.ZIP_STORED)
        archive.writestr("deflated.bin", bytes(i % 251 for i in range(100000)),
                         zipfile.ZIP_DEFLATED)
        archive.writestr("r\u00e9pertoire/na\u00efve \U0001F600.txt", b"UTF-8 name\n",
                         zipfile.ZIP_DEFLATED)
        archive.comment = b"an archive comment"



def write_streamed(path):
    with open(path, "wb") as sink:
        with zipfile.ZipFile(Unseekable(sink), "w") as archive:
            with archive.open(zipfile.ZipInfo("a.txt"), "w") as entry:
                entry.write(b"first\n" * 1000)
            info = zipfile.ZipInfo("b.bin")
            info.compress_type = zipfile.ZIP_DEFLATED
            with archive.open(info, "w") as entry:
                entry.write(bytes(range(256)))



def write_many(path):
    with zipfile.ZipFile(path, "w", zipfile.ZIP_STORED) as archive:
        for i in range(70000):
            archive.writestr(f"e/{i:05d}", f"entry {i}\n".encode())


def write_cp437(path):
    """Code page 437's bytes 1 to 255, each as Python's own cp437 codec reads it, in UTF-8: a
    reference for the library's table of its own."""
    Path(path).write_bytes(bytes(range(1, 256)).decode("cp437").encode("utf-8"))


WRITERS = {"cp437.txt": write_cp437, "foreign.zip": write_foreign, "streamed.zip": write_streamed,
           "many.zip": write_many}


def main(folder, names):
    for name in names or WRITERS:
        WRITERS[name](Path(folder) / name)


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2:])
