"""The library's ten functions through ctypes, for the checks that read real archives
through it as a host does."""
import ctypes


def load(path):
    """The shared library at path, its functions typed."""
    lib = ctypes.CDLL(path)
    lib.zelFSOpen.restype = ctypes.c_void_p
    lib.zelFSOpen.argtypes = [ctypes.c_char_p]
    lib.zelFSClose.argtypes = [ctypes.c_void_p]
    lib.zelFSCreateFile.restype = ctypes.c_void_p
    lib.zelFSCreateFile.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int32]
    lib.zelFSReadFile.restype = ctypes.c_int32
    lib.zelFSReadFile.argtypes = [ctypes.c_void_p, ctypes.c_void_p, ctypes.c_uint32]
    lib.zelFSCloseFile.argtypes = [ctypes.c_void_p]
    return lib


def file_bytes(lib, fs, name):
    """The bytes of the file called name (UTF-8) in fs, read whole; None when it does not
    open."""
    file = lib.zelFSCreateFile(fs, name.encode("utf-8"), 0)
    if not file:
        return None
    data = bytearray()
    buffer = ctypes.create_string_buffer(1 << 16)
    while True:
        got = lib.zelFSReadFile(file, buffer, len(buffer))
        if got <= 0:
            break
        data += buffer.raw[:got]
    lib.zelFSCloseFile(file)
    return bytes(data)
