#!/usr/bin/env python3
"""Reads one file of a folder or a zip archive through zelFSBase, from Python with ctypes.

usage: read_asset.py LIBRARY FS NAME   (e.g. build/libzelFSBase.so assets.zip hello.txt)

Writes the file's bytes to standard output. Every function's result and argument types are
declared, as they must be: ctypes would otherwise pass and return C ints, cutting 64-bit
handles in half. The library's calling convention is cdecl everywhere: ctypes.CDLL (not
WinDLL) on 32-bit Windows too. A failure raises OSError with the library's reason, which
it leaves in errno (the thread's last error on Windows): ctypes keeps a copy of it taken
right after each call.
"""
import ctypes
import os
import sys


class FileSystem(ctypes.Structure):
    """zelFSFileSystem, opaque."""


class File(ctypes.Structure):
    """zelFSFile, opaque."""


MODE_READ = 0
SEEK_SET, SEEK_CUR, SEEK_END = 0, 1, 2


def load(path):
    lib = ctypes.CDLL(path, use_errno=True, use_last_error=True)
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


def failure(what):
    """OSError for the library call that just failed, with the reason it left."""
    if sys.platform == "win32":
        code = ctypes.get_last_error()
        return OSError(None, ctypes.FormatError(code).strip(), what, code)
    code = ctypes.get_errno()
    return OSError(code, os.strerror(code), what)


def read_asset(lib, fs_path, name):
    """The bytes of name in the folder or archive fs_path; OSError when it cannot be read."""
    fs = lib.zelFSOpen(fs_path.encode("utf-8"))
    if not fs:
        raise failure(fs_path)
    try:
        file = lib.zelFSCreateFile(fs, name.encode("utf-8"), MODE_READ)
        if not file:
            raise failure(name)
        try:
            # The size, by seeking to the end; then the bytes in one read.
            if lib.zelFSSeekFile(file, 0, SEEK_END) != 0:
                raise failure(name)
            size = lib.zelFSGetFilePosition(file)
            if size < 0:
                raise failure(name)
            if lib.zelFSSeekFile(file, 0, SEEK_SET) != 0:
                raise failure(name)
            buffer = ctypes.create_string_buffer(size)
            got = lib.zelFSReadFile(file, buffer, size)
            if got != size:
                raise failure(name)
            return buffer.raw
        finally:
            lib.zelFSCloseFile(file)
    finally:
        lib.zelFSClose(fs)


def main(argv):
    if len(argv) != 4:
        sys.stderr.write(__doc__)
        return 2
    try:
        data = read_asset(load(argv[1]), argv[2], argv[3])
    except OSError as error:
        sys.stderr.write("read_asset.py: cannot read %s in %s: %s\n"
                         % (argv[3], argv[2], error.strerror))
        return 1
    sys.stdout.buffer.write(data)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
