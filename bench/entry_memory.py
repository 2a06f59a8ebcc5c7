#!/usr/bin/env python3
"""Peak memory of opening an archive entry, in two cases: an entry whose header declares
3 GiB but whose data inflates to 4 KiB, and a real 1 GiB entry (deflated zeros).

Usage: bench/entry_memory.py BUILD_DIR   (runs BUILD_DIR/bench/read_entry under
/usr/bin/time -v and prints the maximum resident set size of each run)
"""
import os
import re
import struct
import subprocess
import sys
import tempfile
import zipfile


def lying_archive(path):
    """A 4 KiB deflated entry whose local and central headers declare 3 GiB."""
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as archive:
        archive.writestr("liar.bin", b"\0" * 4096)
    data = bytearray(open(path, "rb").read())
    local = data.find(b"PK\x03\x04")
    central = data.find(b"PK\x01\x02")
    struct.pack_into("<I", data, local + 22, 3 << 30)
    struct.pack_into("<I", data, central + 24, 3 << 30)
    open(path, "wb").write(data)


def large_archive(path):
    """A real entry of 1 GiB of zeros, deflated to about 1 MiB."""
    chunk = b"\0" * (1 << 20)
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as archive:
        with archive.open("large.bin", "w", force_zip64=True) as entry:
            for _ in range(1024):
                entry.write(chunk)


def peak_kib(command):
    run = subprocess.run(["/usr/bin/time", "-v"] + command, capture_output=True, text=True)
    peak = re.search(r"Maximum resident set size \(kbytes\): (\d+)", run.stderr)
    return run.stdout.strip(), int(peak.group(1))


def main(build_dir):
    reader = os.path.join(build_dir, "bench", "read_entry")
    with tempfile.TemporaryDirectory() as folder:
        cases = [("liar.zip", "liar.bin", lying_archive),
                 ("large.zip", "large.bin", large_archive)]
        for archive, name, make in cases:
            path = os.path.join(folder, archive)
            make(path)
            output, peak = peak_kib([reader, path, name])
            print(f"{output:60s} peak RSS {peak / 1024:8.1f} MiB")


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "build")
