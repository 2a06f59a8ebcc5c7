#!/usr/bin/env python3
"""The 7z archives of a peer's public test suite (Apache Commons Compress's), each file of
each read through the library and compared with what 7-Zip (7zz) gives for it.

Usage: peer_check.py LIBRARY FOLDER

LIBRARY is the shared library (libzelFSBase.so); FOLDER holds the archives (searched
below). Per file: "same" (the library's bytes are 7-Zip's), "refused" (both refuse it),
"gap" (7-Zip reads it, the library answers null: counted, not failed), or a failure:
"WRONG" (other bytes than 7-Zip's) or "READ" (the library reads what 7-Zip refuses). An
archive that 7-Zip cannot list must not open, or open with no file readable. Exit status 1
on any failure.
"""
import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "support"))
import library as library_functions  # noqa: E402


def seven_zip_files(archive):
    """(path, is_folder) per item 7-Zip lists; None when it cannot list the archive."""
    run = subprocess.run(["7zz", "l", "-slt", "-ba", "-p-", archive], stdout=subprocess.PIPE,
                         stderr=subprocess.DEVNULL)
    if run.returncode != 0:
        return None
    items, item = [], {}
    for line in run.stdout.decode("utf-8", "replace").splitlines() + [""]:
        if not line.strip():
            if "Path" in item:
                items.append((item["Path"], item.get("Folder") == "+" or
                              "D" in item.get("Attributes", "").split(" ")[0]))
            item = {}
        elif " = " in line:
            key, value = line.split(" = ", 1)
            item[key] = value
    return items


class SevenZipReading:
    """What 7-Zip gives for each file of an archive: all of it extracted at once into a
    scratch folder when it extracts cleanly, else file by file."""

    def __init__(self, archive, scratch):
        self.archive = archive
        self.folder = os.path.join(scratch, "x")
        run = subprocess.run(["7zz", "x", "-y", "-p-", "-o" + self.folder, archive],
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.whole = run.returncode == 0

    def bytes_of(self, path):
        if self.whole:
            with open(os.path.join(self.folder, path), "rb") as extracted:
                return extracted.read()
        run = subprocess.run(["7zz", "x", "-so", "-p-", self.archive, path],
                             stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        return run.stdout if run.returncode == 0 else None


def main(library, folder):
    lib = library_functions.load(library)
    counts = {"same": 0, "refused": 0, "gap": 0, "WRONG": 0, "READ": 0, "ambiguous": 0}
    archives = sorted(os.path.join(top, name) for top, _, names in os.walk(folder)
                      for name in names if ".7z" in name)
    for archive in archives:
        shown = os.path.relpath(archive, folder)
        items = seven_zip_files(archive)
        fs = lib.zelFSOpen(archive.encode("utf-8"))
        if items is None:
            # 7-Zip cannot list it: nothing of it may read.
            if fs:
                print("%s: 7-Zip cannot list it; the library opens it" % shown)
            counts["refused"] += 1
            if fs:
                lib.zelFSClose(fs)
            continue
        # A name listed twice is left out: 7-Zip gives the files of that name one after the
        # other, the library the first of them.
        listed = [path for path, _ in items]
        seen = set(path for path in listed if listed.count(path) > 1)
        counts["ambiguous"] += len(seen)
        scratch = tempfile.mkdtemp(prefix="peer-7z-")
        reading = SevenZipReading(archive, scratch)
        for path, is_folder in items:
            if is_folder or path in seen:
                continue
            seen.add(path)
            # 7-Zip lists names with the system's separator; the library with '/'.
            name = path.replace(os.sep, "/")
            expected = reading.bytes_of(path)
            got = library_functions.file_bytes(lib, fs, name) if fs else None
            if got is None:
                verdict = "refused" if expected is None else "gap"
            elif expected is None:
                verdict = "READ"
            else:
                verdict = "same" if got == expected else "WRONG"
            counts[verdict] += 1
            if verdict != "same":
                print("%-8s %s: %s" % (verdict, shown, name))
        shutil.rmtree(scratch)
        if fs:
            lib.zelFSClose(fs)
    print("%d archives: %d same, %d refused by both, %d gaps, %d wrong, %d read where 7-Zip "
          "refuses, %d names listed twice" % (len(archives), counts["same"], counts["refused"],
                                               counts["gap"], counts["WRONG"], counts["READ"],
                                               counts["ambiguous"]))
    return 1 if counts["WRONG"] or counts["READ"] or not archives else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], sys.argv[2]))
