#!/usr/bin/env python3
"""Packs a folder into a zip archive, the same tree entry for entry: a directory entry
("name/") for each folder and a deflated entry for each file, names in UTF-8, in sorted
order and with a fixed date, so the same tree always gives the same bytes.

Usage: make_archive.py FOLDER ARCHIVE
"""
import os
import sys
import zipfile

FIXED_DATE = (1980, 1, 1, 0, 0, 0)


def main(folder, archive_path):
    partial = archive_path + ".partial"
    with zipfile.ZipFile(partial, "w", zipfile.ZIP_DEFLATED) as archive:
        for here, folders, files in os.walk(folder):
            folders.sort()
            relative = os.path.relpath(here, folder).replace(os.sep, "/")
            prefix = "" if relative == "." else relative + "/"
            if prefix:
                archive.writestr(zipfile.ZipInfo(prefix, FIXED_DATE), b"")
            for name in sorted(files):
                info = zipfile.ZipInfo(prefix + name, FIXED_DATE)
                info.compress_type = zipfile.ZIP_DEFLATED
                info.external_attr = 0o644 << 16
                with open(os.path.join(here, name), "rb") as source:
                    archive.writestr(info, source.read())
    os.replace(partial, archive_path)


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2])
