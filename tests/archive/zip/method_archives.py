#!/usr/bin/env python3
"""Writes one archive per compression method and payload, each with one entry "data", by
a real writer of that method where one is here, into a folder (method_archives.py FOLDER):

  bzip2, LZMA (14)      Python's zipfile
  Deflate64 (9), xz (95), 7-Zip (7zz, or p7zip's 7z)
  PPMd (98)
  Zstandard (93)        crafted: libzstd's own compressor (through ctypes) in a zip written here

  METHOD-text.zip   text.bin: 600 kB of pseudo-random words, which compress about 2:1, so
                    the compressed data is larger than what is read with the entry's header
  METHOD-run.zip    run.bin: 4 MiB of one byte, which compresses far past 64:1
  METHOD-crc.zip    text.bin's stream with a CRC-32 that does not match it
  METHOD-cut.zip    the first half of text.bin's stream, its sizes saying so
  METHOD-long.zip   text.bin's whole stream, its headers declaring only its first 1,000
                    bytes (their size and CRC-32): the stream goes on past the entry
  xz-blocks.zip     text.bin as an xz stream of many blocks (xz's own program, crafted in)
  xz-FILTER.zip     filtered.bin (4 MiB, far past 64:1, with branch instructions of every
                    kind in it) through xz's FILTER branch filter, in blocks of an odd size
  xz-streams.zip    text.bin as two xz streams, one after the other
  xz-padded.zip     the same with stream padding between and after them
  xz-garbage.zip    the first stream, then bytes that are not xz, declaring the first half
  xz-cut-second.zip the first stream, then half of the second, declaring the first half
  xz-odd-padding.zip the first stream, then 3 bytes of padding, declaring the first half
  ppmd-o2.zip       text.bin by 7-Zip's PPMd of order 2 in 1 MiB (its model fills and
                    restarts), ppmd-o16.zip of order 16 in 16 MiB
  ppmd-greedy.zip   ppmd-o16.zip's stream, its header asking the most memory (256 MiB)
  ppmd-restore-N.zip  the same, its header asking restoration method N (2 freeze, 3 none)

PKZIP's legacy methods, which nothing in Debian writes, by legacy_writers.py (Info-ZIP's
unzip -p must read back each shrunk and imploded stream; it reads no reduced one), over
legacy-text.bin (100 kB of the words) and legacy-run.bin (256 KiB of one byte):

  shrink-text.zip, shrink-run.zip          the text with partial clears, and the run
  shrink-eager.zip                         legacy-ab.bin (20 kB of a and b), cleared right
                                           after any code, often
  shrink-empty.zip                         an empty file, its stream of no bytes
  shrink-escape-1.zip, -2.zip              3 kB of the text, an escape after its last code
  implode-F-text.zip, implode-6-run.zip    for each F of the flags 0, 2 (8 KiB dictionary),
                                           4 (a literal tree) and 6
  reduce-N-text.zip, reduce-2-run.zip      for each compression factor N, 1 to 4
  shrink-, implode-, reduce-crc/cut/long.zip   damaged as above (implode 6, reduce 2)

The payloads are written beside them for the tests to compare with. With --seeds, only
METHOD.zip, xz-FILTER.zip and the legacy rows but the damaged ones, each a 3 kB entry:
seeds for the fuzz target. With --bench N, only
method-METHOD-NM.zip, each N MiB of the text, with method-METHOD-NM.raw beside it, the
entry's compressed stream: the benchmarks' workloads, kept where they are once written.
"""
import ctypes
import hashlib
import ctypes.util
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import zipfile
import zlib
from pathlib import Path

import legacy_writers


def text_payload(size=600_000):
    words = [b"archive", b"entry", b"zip", b"method", b"stream", b"window", b"bytes",
             b"header", b"the", b"of", b"and", b"a", b"decoder", b"table", b"block"]
    state = 12345
    out = bytearray()
    while len(out) < size:
        state = (state * 1103515245 + 12345) % (1 << 31)
        out += words[state % len(words)]
        out += b" " if state % 7 else b"\n"
        if state % 5 == 0:
            out += str(state % 100_000).encode()
    return bytes(out[:size])


def python_writer(method):
    def write(path, data):
        with zipfile.ZipFile(path, "w", method) as archive:
            archive.writestr("data", data)
    return write


def seven_zip(method):
    def write(path, data):
        program = shutil.which("7zz") or shutil.which("7z")
        if program is None:
            sys.exit("method_archives.py: 7-Zip (7zz or 7z) is needed to write %s" % method)
        with tempfile.TemporaryDirectory() as folder:
            Path(folder, "data").write_bytes(data)
            subprocess.run([program, "a", "-tzip", "-mm=" + method, str(Path(path).resolve()), "data"],
                           cwd=folder, check=True, stdout=subprocess.DEVNULL)
    return write


def zstd_compress(data):
    name = ctypes.util.find_library("zstd")
    if name is None:
        sys.exit("method_archives.py: libzstd is needed to write a Zstandard entry")
    lib = ctypes.CDLL(name)
    lib.ZSTD_compressBound.restype = ctypes.c_size_t
    lib.ZSTD_compressBound.argtypes = [ctypes.c_size_t]
    lib.ZSTD_compress.restype = ctypes.c_size_t
    lib.ZSTD_compress.argtypes = [ctypes.c_void_p, ctypes.c_size_t, ctypes.c_char_p,
                                  ctypes.c_size_t, ctypes.c_int]
    lib.ZSTD_isError.restype = ctypes.c_uint
    lib.ZSTD_isError.argtypes = [ctypes.c_size_t]
    out = ctypes.create_string_buffer(lib.ZSTD_compressBound(len(data)))
    size = lib.ZSTD_compress(out, len(out), data, len(data), 3)
    if lib.ZSTD_isError(size):
        sys.exit("method_archives.py: ZSTD_compress failed")
    return out.raw[:size]


def xz_blocks_writer(path, data):
    xz_entry(path, data, xz(data, "--block-size=64KiB"))


# xz's branch filters, each with the option of xz's program that names it.
XZ_FILTERS = ["x86", "arm", "armthumb", "arm64", "powerpc", "ia64", "sparc", "delta"]


def filtered_payload(size=4 << 20):
    """Mostly one byte, so that it compresses far past 64:1, with an instruction every
    filter converts (x86 call, ARM, Thumb and ARM64 branches, PowerPC, SPARC calls) now and
    then."""
    out = bytearray(b"a" * size)
    branches = (b"\xe8\x10\x20\x00\x00" + b"\x10\x20\x00\xeb" + b"\x10\xf0\x20\xf8" +
                b"\x10\x20\x00\x94" + b"\x48\x00\x10\x21" + b"\x40\x00\x10\x20")
    for at in range(1001, size - len(branches), 49999):
        out[at:at + len(branches)] = branches
    return bytes(out)


def xz(data, *options):
    """data as an .xz stream by xz's own program (liblzma), which must read it back."""
    program = shutil.which("xz")
    if program is None:
        sys.exit("method_archives.py: xz (xz-utils) is needed to write xz streams")
    stream = subprocess.run([program, "--format=xz", "--threads=1", "-c", *options],
                            input=data, stdout=subprocess.PIPE, check=True).stdout
    back = subprocess.run([program, "-dc"], input=stream, stdout=subprocess.PIPE, check=True)
    assert back.stdout == data
    return stream


def xz_entry(path, data, stream, size=None):
    size = len(data) if size is None else size
    write_entry(path, 95, 0, zlib.crc32(data[:size]), size, stream)


def write_xz_rows(folder, text):
    filtered = filtered_payload()
    (folder / "filtered.bin").write_bytes(filtered)
    for name in XZ_FILTERS:
        xz_entry(folder / ("xz-%s.zip" % name), filtered,
                 xz(filtered, "--block-size=70001", "--" + name, "--lzma2"))
    half = len(text) // 2
    first, second = xz(text[:half]), xz(text[half:])
    xz_entry(folder / "xz-streams.zip", text, first + second)
    xz_entry(folder / "xz-padded.zip", text, first + bytes(4) + second + bytes(8))
    xz_entry(folder / "xz-garbage.zip", text, first + b"garbage!", half)
    # The first stream whole and declared alone, then a second cut short, or padding that
    # is not a multiple of 4 bytes: damaged, as `xz -dc` says.
    xz_entry(folder / "xz-cut-second.zip", text, first + second[:len(second) // 2], half)
    xz_entry(folder / "xz-odd-padding.zip", text, first + bytes(3), half)


def write_entry(path, method, flags, crc, size, stream, version=63):
    """A one-entry archive "data" holding stream as it is, with these header values."""
    name = b"data"
    local = struct.pack("<IHHHHHIIIHH", 0x04034B50, version, flags, method, 0, 0x21, crc,
                        len(stream), size, len(name), 0) + name
    central = struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, version, version, flags, method, 0,
                          0x21, crc, len(stream), size, len(name), 0, 0, 0, 0, 0, 0) + name
    end = struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, 1, 1, len(central),
                      len(local) + len(stream), 0)
    Path(path).write_bytes(local + stream + central + end)


def zstd_writer(path, data):
    write_entry(path, 93, 0, zlib.crc32(data), len(data), zstd_compress(data))


def the_entry(path):
    """(method, flags, crc, size, stream) of the archive's one entry."""
    with zipfile.ZipFile(path) as archive:
        info = archive.infolist()[0]
    raw = Path(path).read_bytes()
    at = info.header_offset
    name_size, extra_size = struct.unpack("<HH", raw[at + 26:at + 30])
    start = at + 30 + name_size + extra_size
    return (info.compress_type, info.flag_bits & ~8, info.CRC, info.file_size,
            raw[start:start + info.compress_size])


WRITERS = {
    "bzip2": python_writer(zipfile.ZIP_BZIP2),
    "lzma": python_writer(zipfile.ZIP_LZMA),
    "deflate64": seven_zip("Deflate64"),
    "xz": seven_zip("XZ"),
    "zstd": zstd_writer,
    "ppmd": seven_zip("PPMd"),
}


def write_ppmd_rows(folder, text):
    seven_zip("PPMd:o=2:mem=1m")(folder / "ppmd-o2.zip", text)
    seven_zip("PPMd:o=16:mem=16m")(folder / "ppmd-o16.zip", text)
    kind, flags, crc, size, stream = the_entry(folder / "ppmd-o16.zip")
    header = int.from_bytes(stream[:2], "little")
    assert header & 0xf == 15  # order 16 (7-Zip gives the text the memory it needs)
    greedy = (header & ~0xff0 | 0xff0).to_bytes(2, "little") + stream[2:]
    write_entry(folder / "ppmd-greedy.zip", kind, flags, crc, size, greedy)
    # Restoration method 2 (freeze), which 7-Zip does not read either, and 3 (none).
    for restore in (2, 3):
        asked = (header & 0x0fff | restore << 12).to_bytes(2, "little") + stream[2:]
        write_entry(folder / ("ppmd-restore-%d.zip" % restore), kind, flags, crc, size, asked)


def write_bench(folder, mebibytes):
    text = None
    for method, write in WRITERS.items():
        path = folder / ("method-%s-%dM.zip" % (method, mebibytes))
        if path.exists() and path.with_suffix(".raw").exists():
            continue
        text = text or text_payload(mebibytes << 20)
        write(path, text)
        path.with_suffix(".raw").write_bytes(the_entry(path)[4])


def two_letters(size):
    """size bytes, each 'a' or 'b' by the bits of a hash chain: the same on every machine."""
    out = bytearray()
    block = b"ab"
    while len(out) < size:
        block = hashlib.sha256(block).digest()
        out += bytes(b"ab"[byte >> shift & 1] for byte in block for shift in range(8))
    return bytes(out[:size])


def checked_by_unzip(path, data):
    program = shutil.which("unzip")
    if program is None:
        sys.exit("method_archives.py: Info-ZIP's unzip is needed to check legacy streams")
    read = subprocess.run([program, "-p", str(path)], stdout=subprocess.PIPE).stdout
    assert read == data, "unzip -p does not read %s as written" % path


def legacy_entry(path, method, flags, data, stream, size=None):
    """A one-entry archive of a legacy method, as PKZIP 1 marks it (version 1.0)."""
    size = len(data) if size is None else size
    write_entry(path, method, flags, zlib.crc32(data[:size]), size, stream, version=10)


def write_legacy_rows(folder, small=False):
    text = text_payload(3000 if small else 100_000)
    run = b"a" * (3000 if small else 256 << 10)
    if not small:
        (folder / "legacy-text.bin").write_bytes(text)
        (folder / "legacy-run.bin").write_bytes(run)
    rows = {}  # name: (method, flags, data, stream)
    for name, data in (("text", text), ("run", run)):
        rows["shrink-" + name] = (1, 0, data, legacy_writers.shrink(data))
        assert small or name == "run" or legacy_writers.shrink.clears > 0
    # A writer that clears right after any code, often, over two letters: codes freed and
    # given again at once, strings that continue a free code (unzip reads such a code as
    # the string before and its first byte).
    coin = two_letters(3000 if small else 20_000)
    if not small:
        (folder / "legacy-ab.bin").write_bytes(coin)
    rows["shrink-eager"] = (1, 0, coin, legacy_writers.shrink(coin, 300, eager=True))
    assert legacy_writers.shrink.clears > 0
    rows["shrink-empty"] = (1, 0, b"", legacy_writers.shrink(b""))
    for escape in (1, 2):
        # Short: an escape that widens codes past 13 bits is damage, to unzip too.
        rows["shrink-escape-%d" % escape] = (1, 0, text[:3000],
                                             legacy_writers.shrink(text[:3000], escape=escape))
    for flags in (0, 2, 4, 6):
        stream, flags = legacy_writers.implode(text, flags & 2 != 0, flags & 4 != 0)
        rows["implode-%d-text" % flags] = (6, flags, text, stream)
    rows["implode-6-run"] = (6, 6, run, legacy_writers.implode(run)[0])
    for factor in (1, 2, 3, 4):
        rows["reduce-%d-text" % factor] = (1 + factor, 0, text, legacy_writers.reduce(text, factor))
    rows["reduce-2-run"] = (3, 0, run, legacy_writers.reduce(run, 2))
    for name, (method, flags, data, stream) in rows.items():
        path = folder / (name + ".zip")
        legacy_entry(path, method, flags, data, stream)
        if method in (1, 6):
            checked_by_unzip(path, data)
    if small:
        return
    for family, row in (("shrink", "shrink-text"), ("implode", "implode-6-text"),
                        ("reduce", "reduce-2-text")):
        method, flags, data, stream = rows[row]
        crc = zlib.crc32(data)
        write_entry(folder / (family + "-crc.zip"), method, flags, crc ^ 1, len(data), stream,
                    version=10)
        legacy_entry(folder / (family + "-cut.zip"), method, flags, data,
                     stream[:len(stream) // 2])
        legacy_entry(folder / (family + "-long.zip"), method, flags, data, stream, 1000)


def main(folder, seeds, bench=None):
    folder = Path(folder)
    folder.mkdir(parents=True, exist_ok=True)
    if bench is not None:
        write_bench(folder, bench)
        return
    if seeds:
        for method, write in WRITERS.items():
            write(folder / (method + ".zip"), text_payload()[:3000])
        seed = filtered_payload(3000)
        for name in XZ_FILTERS:
            xz_entry(folder / ("xz-%s.zip" % name), seed,
                     xz(seed, "--block-size=1001", "--" + name, "--lzma2"))
        write_legacy_rows(folder, small=True)
        return
    payloads = {"text": text_payload(), "run": b"a" * (4 << 20)}
    for name, data in payloads.items():
        (folder / (name + ".bin")).write_bytes(data)
    for method, write in WRITERS.items():
        for name, data in payloads.items():
            write(folder / ("%s-%s.zip" % (method, name)), data)
        kind, flags, crc, size, stream = the_entry(folder / (method + "-text.zip"))
        write_entry(folder / (method + "-crc.zip"), kind, flags, crc ^ 1, size, stream)
        write_entry(folder / (method + "-cut.zip"), kind, flags, crc, size,
                    stream[:len(stream) // 2])
        write_entry(folder / (method + "-long.zip"), kind, flags,
                    zlib.crc32(payloads["text"][:1000]), 1000, stream)
    xz_blocks_writer(folder / "xz-blocks.zip", payloads["text"])
    write_xz_rows(folder, payloads["text"])
    write_ppmd_rows(folder, payloads["text"])
    write_legacy_rows(folder)


if __name__ == "__main__":
    options = sys.argv[2:]
    main(sys.argv[1], options == ["--seeds"],
         int(options[1]) if options[:1] == ["--bench"] else None)
