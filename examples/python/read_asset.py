#!/usr/bin/env python3
"""Reads one file of a folder or a zip archive through zelFSBase, from Python with ctypes.

usage: read_asset.py LIBRARY FS NAME   (e.g. build/libzelFSBase.so assets.zip hello.txt)

Writes the file's bytes to standard output. Every function's result and argument types are
declared, as they must be: ctypes would otherwise pass and return C ints, cutting 64-bit
handles in half. The library's calling convention is cdecl everywhere: ctypes.CDLL (not
WinDLL) on 32-bit Windows too.
"""
import ctypes
import sys


class FileSystem(ctypes.Structure):
    """zelFSFileSystem, opaque."""


class File(ctypes.Structure):
    """zelFSFile, opaque."""


MODE_READ = 0
SEEK_SET, SEEK_CUR, SEEK_END = 0, 1, 2


def load(path):
    lib = ctypes.CDLL(path)
    fs_p, file_p = ctypes.POINTER(FileSystem), ctypes.POINTER(File)
    i32, u32 = ctypes.c_int32, ctypes.c_uint32
    signatures = {
        "zelFSOpen": (fs_p, [ctypes.c_char_p]),
        "zelFSClose": (i32, [fs_p]),
        "zelFSCreateFile": (file_p, [fs_p, ctypes.c_char_p, i32]),
        "zelFSReadFile": (i32, [file_p, ctypes.c_void_p, u32]),
        "zelFSWriteFile": (i32, [file_p, ctypes.c_void_p, u32]),
        "zelFSGetFilePosition": (i32, [file_p]),
        "zelFSSeekFile": (i32, [file_p, i32, i32]),
        "zelFSIsFileEof": (i32, [file_p]),
        "zelFSCloseFile": (i32, [file_p]),
        "zelCreateDirectory": (i32, [ctypes.c_char_p]),
    }
    for name, (restype, argtypes) in signatures.items():
        function = getattr(lib, name)
        function.restype = restype
        function.argtypes = argtypes
    return lib


def read_asset(lib, fs_path, name):
    """The bytes of name in the folder or archive fs_path, or None when it cannot be read."""
    fs = lib.zelFSOpen(fs_path.encode("utf-8"))
    if not fs:
        return None
    try:
        file = lib.zelFSCreateFile(fs, name.encode("utf-8"), MODE_READ)
        if not file:
            return None
        try:
            # The size, by seeking to the end; then the bytes in one read.
            if lib.zelFSSeekFile(file, 0, SEEK_END) != 0:
                return None
            size = lib.zelFSGetFilePosition(file)
            if size < 0 or lib.zelFSSeekFile(file, 0, SEEK_SET) != 0:
                return None
            buffer = ctypes.create_string_buffer(size)
            got = lib.zelFSReadFile(file, buffer, size)
            return buffer.raw[:got] if got == size else None
        finally:
            lib.zelFSCloseFile(file)
    finally:
        lib.zelFSClose(fs)


def main(argv):
    if len(argv) != 4:
        sys.stderr.write(__doc__)
        return 2
    data = read_asset(load(argv[1]), argv[2], argv[3])
    if data is None:
        sys.stderr.write("read_asset.py: cannot read %s in %s\n" % (argv[3], argv[2]))
        return 1
    sys.stdout.buffer.write(data)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
