#!/usr/bin/env python3
"""Prints a text file of a folder or an archive with its line numbers, through the zelfsbase
package (python/): read_lines.py FS NAME

The package finds the library through ZELFS_LIBRARY (its path) when it is not installed. For
the least a host needs, with ctypes alone and no package, see read_asset.py.
"""
import sys

import zelfsbase


def main(argv):
    if len(argv) != 3:
        sys.stderr.write(__doc__)
        return 2
    try:
        with zelfsbase.open_fs(argv[1]) as fs:
            with fs.open(argv[2], "r") as text:
                for number, line in enumerate(text, 1):
                    print("%4d  %s" % (number, line.rstrip("\n")))
    except OSError as error:
        sys.stderr.write("read_lines.py: %s\n" % error)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
