"""zelFSBase from Python: a folder or an archive (zip, 7z, ISO 9660, PAK, WAD...) opened by
its path, and its files as standard file objects.

    import zelfsbase

    with zelfsbase.open_fs("assets.zip") as fs:
        with fs.open("levels/level-1.json", "r") as level:
            data = json.load(level)
        image = PIL.Image.open(fs.open("textures/wall.png"))

fs.open(name, mode="rb") takes the modes of the built-in open(): "rb" gives an
io.BufferedReader over an io.RawIOBase (seekable), "r" a text file (UTF-8 unless told
otherwise), "wb", "ab", "r+b"... write in a folder (an archive's files are read-only). A
failure raises OSError (FileNotFoundError, IsADirectoryError...) with the library's reason.

The shared library is found through the environment variable ZELFS_LIBRARY (its path), then
beside this package (a copy put there), then by the system's own search (an installed
libzelFSBase.so.1, or zelFSBase.dll on the PATH).
"""
import ctypes
import ctypes.util
import errno
import io
import os
import stat as _stat
import sys
import threading

__all__ = ["open_fs", "open_layers", "FileSystem", "RawFile", "DirEntry", "StatResult",
           "create_directory", "load_library"]
__version__ = "1.1.0"

_SEEK_SET, _SEEK_CUR, _SEEK_END = 0, 1, 2
# One call moves at most this many bytes.
_MOST_PER_CALL = 0x7FFFFFFF
# The built-in open()'s modes, as the library's ZELFS_MODE_* values.
_MODES = {"r": 0, "w": 1, "a": 2, "r+": 3, "w+": 4, "a+": 5}


class _FileSystemHandle(ctypes.Structure):
    """zelFSFileSystem, opaque."""


class _FileHandle(ctypes.Structure):
    """zelFSFile, opaque."""


class _FolderHandle(ctypes.Structure):
    """zelFSFolder, opaque."""


class _Info(ctypes.Structure):
    """zelFSInfo."""
    _fields_ = [("size", ctypes.c_uint64), ("modified", ctypes.c_int64),
                ("type", ctypes.c_int32), ("reserved", ctypes.c_int32)]


_TYPE_FOLDER = 2


_library = None
_library_lock = threading.Lock()


def _names():
    if sys.platform == "win32":
        return ["zelFSBase.dll"]
    if sys.platform == "darwin":
        return ["libzelFSBase.1.dylib", "libzelFSBase.dylib"]
    return ["libzelFSBase.so.1", "libzelFSBase.so"]


def _candidates():
    configured = os.environ.get("ZELFS_LIBRARY")
    if configured:
        # Named by the user: that one, or an error saying so.
        return [configured]
    here = os.path.dirname(os.path.abspath(__file__))
    candidates = [os.path.join(here, name) for name in _names()]
    candidates = [path for path in candidates if os.path.exists(path)]
    candidates += _names()
    found = ctypes.util.find_library("zelFSBase")
    if found:
        candidates.append(found)
    return candidates


def _declare(lib):
    fs_p, file_p = ctypes.POINTER(_FileSystemHandle), ctypes.POINTER(_FileHandle)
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
        # Since 1.1.0: a library before it lacks them, and only they fail.
        "zelFSStat": (i32, [fs_p, ctypes.c_char_p, ctypes.POINTER(_Info)]),
        "zelFSOpenFolder": (ctypes.POINTER(_FolderHandle), [fs_p, ctypes.c_char_p]),
        "zelFSReadFolder": (ctypes.c_char_p,
                            [ctypes.POINTER(_FolderHandle), ctypes.POINTER(_Info)]),
        "zelFSCloseFolder": (i32, [ctypes.POINTER(_FolderHandle)]),
        "zelFSOpenLayers": (fs_p, [ctypes.POINTER(ctypes.c_char_p), i32]),
    }
    for name, (restype, argtypes) in signatures.items():
        function = getattr(lib, name, None)
        if function is None:
            continue
        function.restype = restype
        function.argtypes = argtypes
    return lib


def load_library():
    """The library (loaded once): see the module's help for where it is looked for. The
    calling convention is cdecl everywhere, 32-bit Windows too (CDLL, not WinDLL)."""
    global _library
    with _library_lock:
        if _library is None:
            errors = []
            for candidate in _candidates():
                try:
                    _library = _declare(
                        ctypes.CDLL(candidate, use_errno=True, use_last_error=True))
                    break
                except OSError as error:
                    errors.append("%s: %s" % (candidate, error))
            else:
                raise OSError("zelFSBase's shared library was not found (set ZELFS_LIBRARY "
                              "to its path): " + "; ".join(errors))
        return _library


def _encode(text):
    text = os.fspath(text)
    return text if isinstance(text, bytes) else text.encode("utf-8")


def _failure(what):
    """OSError (of the subclass its reason picks) for the library call that just failed."""
    if sys.platform == "win32":
        code = ctypes.get_last_error()
        return OSError(None, ctypes.FormatError(code).strip(), what, code)
    code = ctypes.get_errno()
    return OSError(code, os.strerror(code), what)


class RawFile(io.RawIOBase):
    """One open file of a file system, unbuffered: what fs.open() buffers."""

    def __init__(self, lib, handle, name, readable, writable):
        super().__init__()
        self._lib, self._handle, self.name = lib, handle, name
        self._readable, self._writable = readable, writable

    def readable(self):
        return self._readable

    def writable(self):
        return self._writable

    def seekable(self):
        return True

    def _check(self):
        if self.closed:
            raise ValueError("I/O operation on closed file")

    def readinto(self, buffer):
        self._check()
        if not self._readable:
            raise io.UnsupportedOperation("not readable")
        view = memoryview(buffer).cast("B")
        count = min(len(view), _MOST_PER_CALL)
        if count == 0:
            return 0
        target = (ctypes.c_char * count).from_buffer(view)
        got = self._lib.zelFSReadFile(self._handle, target, count)
        if got < count and not self._lib.zelFSIsFileEof(self._handle):
            raise _failure(self.name)
        return got

    def write(self, data):
        self._check()
        if not self._writable:
            raise io.UnsupportedOperation("not writable")
        data = bytes(memoryview(data).cast("B")[:_MOST_PER_CALL])
        put = self._lib.zelFSWriteFile(self._handle, data, len(data))
        if put < len(data):
            raise _failure(self.name)
        return put

    def seek(self, offset, whence=io.SEEK_SET):
        self._check()
        if not -0x80000000 <= offset <= 0x7FFFFFFF:
            raise OSError(errno.EOVERFLOW, os.strerror(errno.EOVERFLOW), self.name)
        was = self._lib.zelFSGetFilePosition(self._handle)
        if self._lib.zelFSSeekFile(self._handle, offset, whence) != 0:
            error = _failure(self.name)
            # Refused, the position stays where it was, whatever the store (an archive's
            # file alone would move to its start or its end).
            if was >= 0 and self._lib.zelFSGetFilePosition(self._handle) != was:
                self._lib.zelFSSeekFile(self._handle, was, io.SEEK_SET)
            raise error
        return self.tell()

    def tell(self):
        self._check()
        position = self._lib.zelFSGetFilePosition(self._handle)
        if position < 0:
            raise _failure(self.name)
        return position

    def close(self):
        if not self.closed:
            handle, self._handle = self._handle, None
            try:
                # A file written to says here whether what it buffered reached the disk.
                if not self._lib.zelFSCloseFile(handle):
                    raise _failure(self.name)
            finally:
                super().close()


class StatResult:
    """What a name is, as os.stat_result tells it: st_size, st_mtime (None where the store
    records no time), st_mode (a folder's or a regular file's type bits)."""

    def __init__(self, info):
        folder = info.type == _TYPE_FOLDER
        self.st_size = 0 if folder else info.size
        self.st_mtime = None if info.modified == -1 else info.modified
        self.st_mode = (_stat.S_IFDIR | 0o755) if folder else (_stat.S_IFREG | 0o644)

    def __repr__(self):
        return "StatResult(st_mode=%o, st_size=%d, st_mtime=%r)" % (self.st_mode, self.st_size,
                                                                     self.st_mtime)


class DirEntry:
    """One name of a folder, as os.scandir gives it: name, path (the folder's name, '/',
    the name), is_dir(), is_file(), stat() (no call to the library)."""

    def __init__(self, name, path, info):
        self.name = name
        self.path = path
        self._stat = StatResult(info)

    def is_dir(self):
        return _stat.S_ISDIR(self._stat.st_mode)

    def is_file(self):
        return not self.is_dir()

    def stat(self):
        return self._stat

    def __repr__(self):
        return "<DirEntry %r>" % self.name


class FileSystem:
    """A folder or an archive, open until close() (or the end of a with block). Files
    opened from it stay usable after it is closed. Names are relative to its root, '/'
    between folders; "" is the root."""

    def __init__(self, path, _handle=None):
        self._lib = load_library()
        self.path = path
        self._handle = _handle if _handle is not None else self._lib.zelFSOpen(_encode(path))
        if not self._handle:
            raise _failure(os.fspath(path) if not isinstance(path, list) else path[0])

    def _open_handle(self):
        if self._handle is None:
            raise ValueError("the file system is closed")
        return self._handle

    def stat(self, name):
        """What name is (os.stat's answer); reads nothing. OSError when it is not there."""
        info = _Info()
        if self._lib.zelFSStat(self._open_handle(), _encode(name), ctypes.byref(info)) != 1:
            raise _failure(name)
        return StatResult(info)

    def exists(self, name):
        return self._lib.zelFSStat(self._open_handle(), _encode(name), None) == 1

    def isdir(self, name):
        info = _Info()
        return (self._lib.zelFSStat(self._open_handle(), _encode(name), ctypes.byref(info)) == 1
                and info.type == _TYPE_FOLDER)

    def isfile(self, name):
        info = _Info()
        return (self._lib.zelFSStat(self._open_handle(), _encode(name), ctypes.byref(info)) == 1
                and info.type != _TYPE_FOLDER)

    def scandir(self, name=""):
        """The folder's names as DirEntry objects, sorted by their UTF-8 bytes."""
        folder = self._lib.zelFSOpenFolder(self._open_handle(), _encode(name))
        if not folder:
            raise _failure(name)
        entries = []
        try:
            info = _Info()
            prefix = os.fspath(name).strip("/")
            while True:
                child = self._lib.zelFSReadFolder(folder, ctypes.byref(info))
                if child is None:
                    break
                child = child.decode("utf-8", "surrogateescape")
                entries.append(DirEntry(child, prefix + "/" + child if prefix else child, info))
        finally:
            self._lib.zelFSCloseFolder(folder)
        return entries

    def listdir(self, name=""):
        """The folder's names, sorted by their UTF-8 bytes."""
        return [entry.name for entry in self.scandir(name)]

    def walk(self, top=""):
        """As os.walk, top down: (folder, its folders' names, its files' names) for top and
        every folder below it."""
        pending = [os.fspath(top).strip("/")]
        while pending:
            folder = pending.pop()
            entries = self.scandir(folder)
            folders = [entry.name for entry in entries if entry.is_dir()]
            yield folder, folders, [entry.name for entry in entries if not entry.is_dir()]
            pending.extend(reversed([folder + "/" + name if folder else name
                                     for name in folders]))

    def open(self, name, mode="rb", buffering=-1, encoding=None, errors=None, newline=None):
        """The file called name (relative to the root, '/' between folders), as the
        built-in open() gives one: binary modes a buffered binary file (buffering=0: the
        raw one), text modes a text file, UTF-8 unless encoding says otherwise."""
        if self._handle is None:
            raise ValueError("the file system is closed")
        kind = mode.replace("b", "").replace("t", "")
        if kind not in _MODES or ("b" in mode and "t" in mode):
            raise ValueError("invalid mode: %r" % mode)
        text = "b" not in mode
        if text and buffering == 0:
            raise ValueError("can't have unbuffered text I/O")
        handle = self._lib.zelFSCreateFile(self._handle, _encode(name), _MODES[kind])
        if not handle:
            raise _failure(name)
        readable = kind.startswith("r") or "+" in kind
        writable = kind != "r"
        raw = RawFile(self._lib, handle, name, readable, writable)
        if buffering == 0:
            return raw
        size = buffering if buffering > 1 else io.DEFAULT_BUFFER_SIZE
        if readable and writable:
            buffered = io.BufferedRandom(raw, size)
        elif readable:
            buffered = io.BufferedReader(raw, size)
        else:
            buffered = io.BufferedWriter(raw, size)
        if not text:
            return buffered
        wrapper = io.TextIOWrapper(buffered, encoding or "utf-8", errors, newline,
                                   line_buffering=buffering == 1)
        wrapper.mode = mode
        return wrapper

    @property
    def closed(self):
        return self._handle is None

    def close(self):
        handle, self._handle = getattr(self, "_handle", None), None
        if handle:
            self._lib.zelFSClose(handle)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def __del__(self):
        self.close()


def open_fs(path):
    """The folder or archive at path (a str, bytes or path object), as a FileSystem: a
    context manager that closes it."""
    return FileSystem(path)


def open_layers(paths):
    """One FileSystem over several (folders or archives, each opened as open_fs opens it),
    the first on top: a name is found in the topmost that has it, a folder lists them all,
    writes go into the topmost folder."""
    lib = load_library()
    encoded = [_encode(path) for path in paths]
    array = (ctypes.c_char_p * max(len(encoded), 1))(*encoded)
    handle = lib.zelFSOpenLayers(array, len(encoded))
    if not handle:
        raise _failure(os.fspath(paths[0]) if paths else "")
    return FileSystem(list(paths), _handle=handle)


def create_directory(path):
    """Creates the one directory path names; its parent must exist."""
    lib = load_library()
    if lib.zelCreateDirectory(_encode(path)) != 1:
        raise _failure(os.fspath(path))
