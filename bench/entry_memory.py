#!/usr/bin/env python3
"""Peak memory of a host that opens one archive entry and reads it whole, for entries whose
headers lie and for real ones, beside what the data itself needs.

Usage: bench/entry_memory.py BUILD_DIR   (runs BUILD_DIR/bench/read_entry under
/usr/bin/time -v and prints each run's maximum resident set size)

  baseline        a 5-byte entry: what the process costs with no entry to speak of
  liar-3g         a 4 KiB deflated entry whose headers declare 3 GiB
  liar-2g         2 MiB of deflate data that inflates to 2,097,152,000 bytes, declared
                  as 2,000,000,000 (fewer than it holds)
  claims-200m     a 1 KiB stored entry whose headers claim 200 MiB of compressed data
  real-64m        64 MiB of random bytes, deflated (they do not shrink)
  real-1g         1 GiB of zeros, deflated to about 1 MiB
  METHOD-32m      32 MiB of pseudo-random words (tests/archive/zip/method_archives.py's text) in
                  each other compression method, by that method's writer

With --methods, only the baseline and the METHOD-32m cases, each judged against what it
may cost: its size + its compressed size + 1 MiB above the baseline (for PPMd, and the model
memory its header asks).
"""
import os
import re
import struct
import subprocess
import sys
import tempfile
import zipfile
import zlib

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "archive", "zip"))
import method_archives  # noqa: E402

MIB = 1 << 20


def write_zip(path, name, data, method=zipfile.ZIP_DEFLATED):
    with zipfile.ZipFile(path, "w", method) as archive:
        archive.writestr(name, data)


def patch_sizes(path, compressed=None, uncompressed=None):
    """Rewrites the sizes in the first local header and central directory record."""
    data = bytearray(open(path, "rb").read())
    local = data.find(b"PK\x03\x04")
    central = data.find(b"PK\x01\x02")
    for header, at in ((local, 18), (central, 20)):
        if compressed is not None:
            struct.pack_into("<I", data, header + at, compressed)
        if uncompressed is not None:
            struct.pack_into("<I", data, header + at + 4, uncompressed)
    open(path, "wb").write(data)


def zeros_archive(path, mebibytes, declared=None):
    """mebibytes MiB of zeros as one deflated entry, built from one flushed piece repeated
    (it never holds the zeros), optionally declaring another size."""
    deflater = zlib.compressobj(9, zlib.DEFLATED, -15)
    piece = deflater.compress(b"\0" * MIB) + deflater.flush(zlib.Z_FULL_FLUSH)
    end = deflater.flush(zlib.Z_FINISH)
    stream = piece * mebibytes + end
    crc = 0
    for _ in range(mebibytes):
        crc = zlib.crc32(b"\0" * MIB, crc)
    size = mebibytes * MIB if declared is None else declared
    name = b"entry"
    zip64 = size >= 0xFFFFFFFF
    extra = struct.pack("<HHQQ", 1, 16, size, len(stream)) if zip64 else b""
    sizes = (0xFFFFFFFF, 0xFFFFFFFF) if zip64 else (len(stream), size)
    local = struct.pack("<IHHHHHIIIHH", 0x04034B50, 45, 0, 8, 0, 0, crc, *sizes, len(name),
                        len(extra)) + name + extra
    central = struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, 45, 45, 0, 8, 0, 0, crc, *sizes,
                          len(name), len(extra), 0, 0, 0, 0, 0) + name + extra
    end_record = struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, 1, 1, len(central),
                             len(local) + len(stream), 0)
    with open(path, "wb") as out:
        out.write(local + stream + central + end_record)


def make_cases(folder, methods_only):
    def at(name):
        return os.path.join(folder, name + ".zip")

    write_zip(at("baseline"), "entry", b"hello")
    if methods_only:
        text = method_archives.text_payload(32 * MIB)
        for method, write in method_archives.WRITERS.items():
            write(at(method + "-32m"), text)
        return ["baseline"] + [method + "-32m" for method in method_archives.WRITERS]
    write_zip(at("liar-3g"), "entry", b"\0" * 4096)
    patch_sizes(at("liar-3g"), uncompressed=3 << 30)
    zeros_archive(at("liar-2g"), 2000, declared=2000000000)
    write_zip(at("claims-200m"), "entry", os.urandom(1024), zipfile.ZIP_STORED)
    patch_sizes(at("claims-200m"), compressed=200 * MIB)
    write_zip(at("real-64m"), "entry", os.urandom(64 * MIB))
    zeros_archive(at("real-1g"), 1024)
    return ["baseline", "liar-3g", "liar-2g", "claims-200m", "real-64m", "real-1g"]


def peak_kib(command):
    run = subprocess.run(["/usr/bin/time", "-v"] + command, capture_output=True, text=True)
    peak = re.search(r"Maximum resident set size \(kbytes\): (\d+)", run.stderr)
    return run.stdout.strip(), int(peak.group(1))


def main(build_dir, methods_only):
    reader = os.path.join(build_dir, "bench", "read_entry")
    with tempfile.TemporaryDirectory() as folder:
        print(f"{'case':14s} {'archive':>10s} {'peak RSS':>10s}  result")
        baseline = 0
        for case in make_cases(folder, methods_only):
            path = os.path.join(folder, case + ".zip")
            name = "entry" if case == "baseline" or not methods_only else "data"
            output, peak = peak_kib([reader, path, name])
            result = output.split(": ")[-1]
            line = f"{case:14s} {os.path.getsize(path) / MIB:8.2f} M {peak / 1024:8.1f} M  {result}"
            if case == "baseline":
                baseline = peak * 1024
            elif methods_only:
                with zipfile.ZipFile(path) as archive:
                    info = archive.infolist()[0]
                above = peak * 1024 - baseline
                allowed = info.file_size + info.compress_size + MIB
                if info.compress_type == 98:  # PPMd: and the model's memory its header asks
                    with open(path, "rb") as raw:
                        raw.seek(info.header_offset + 26)
                        skip = int.from_bytes(raw.read(2), "little") + int.from_bytes(
                            raw.read(2), "little")
                        raw.seek(skip, 1)
                        allowed += ((int.from_bytes(raw.read(2), "little") >> 4 & 0xFF) + 1) * MIB
                line += f"; above baseline {above / MIB:.1f} M, may cost {allowed / MIB:.1f} M"
                line += " (within)" if above <= allowed else " (OVER)"
            print(line, flush=True)


if __name__ == "__main__":
    arguments = [a for a in sys.argv[1:] if a != "--methods"]
    main(arguments[0] if arguments else "build", "--methods" in sys.argv[1:])
