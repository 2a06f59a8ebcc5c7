/*
 * zelFSBase: one way to read and write files, whether they lie in a directory tree on disk
 * or inside a zip archive.
 *
 * Open a file system with zelFSOpen, open files in it by relative names with
 * zelFSCreateFile, use them, then close each file with zelFSCloseFile and the file system
 * with zelFSClose. Files do not depend on their file system: they stay usable after it is
 * closed and may be closed in any order.
 *
 * All text is NUL-terminated UTF-8. A null handle is accepted by every function and
 * answers 0 (or null).
 *
 * Failures: the result says that a call failed (a null handle, 0, -1, a non-zero seek
 * result, a short byte count that is not the end of the file). Why it failed is left where
 * the platform's own file functions leave it: in errno on POSIX systems, and on Windows in
 * the thread's last error (GetLastError: the library's C runtime keeps an errno of its own
 * that a host built with another cannot see). Read it right after the failed call; after a
 * successful one it means nothing. The reasons:
 *
 *   reason                                        POSIX       Windows
 *   no such file, entry or folder on the path      ENOENT      ERROR_FILE_NOT_FOUND,
 *                                                              ERROR_PATH_NOT_FOUND
 *   a folder, where a file was asked for            EISDIR      336, ERROR_DIRECTORY_
 *                                                              NOT_SUPPORTED
 *   zelFSOpen: neither a folder nor an archive it   ENOTDIR     ERROR_DIRECTORY
 *     reads
 *   a name that runs through a file (a.txt/b,       ENOTDIR     ERROR_PATH_NOT_FOUND
 *     a.txt/), from a folder or an archive
 *   no permission; a name that leaves the root      EACCES      ERROR_ACCESS_DENIED
 *   a name Windows reserves (a device such as       -           ERROR_INVALID_NAME
 *     nul.txt, or a ':')
 *   a compression method this build does not        ENOTSUP     ERROR_NOT_SUPPORTED
 *     decode, or an encrypted entry
 *   a damaged entry: its sizes, its compressed      EBADMSG     ERROR_FILE_CORRUPT
 *     stream or its CRC-32 are wrong
 *   not enough memory for the whole entry           ENOMEM      ERROR_NOT_ENOUGH_MEMORY
 *   an entry of 4 GiB or more                       EFBIG       ERROR_FILE_TOO_LARGE
 *   a position past 2 GiB (zelFSGetFilePosition)    EOVERFLOW   ERROR_ARITHMETIC_OVERFLOW
 *   a read or write the open mode does not allow    EBADF       ERROR_ACCESS_DENIED
 *     (any write to an archive's file)
 *   a null handle, name or buffer; a seek target    EINVAL      ERROR_INVALID_PARAMETER
 *     out of range; a folder's file: an origin
 *     other than 0, 1, 2
 *   anything else the system says (a full disk,     its own     its own
 *     an I/O error, too many open files...)
 *
 * Threads: any number of threads may call zelFSCreateFile on the same file system at once,
 * a folder or an archive (an archive decodes different entries in parallel, and an entry
 * asked for by several threads at once only once). zelFSClose of a file system must not
 * overlap other calls on it, as with free(). A file is used by one thread at a time;
 * distinct files are independent of each other and of their file system.
 */
#ifndef ZELFSBASE_H
#define ZELFSBASE_H

#include <stdint.h>

#include "zelFSBase_version.h"

/* How the functions are exported and imported. A host that reads this header with a
 * parser of its own (cffi, LuaJIT's FFI) may define ZELFS_API, and ZELFS_CALL, as nothing
 * first. */
#ifndef ZELFS_API
#if defined(_WIN32) || defined(__CYGWIN__)
#if defined(ZELFS_BUILDING)
#define ZELFS_API __declspec(dllexport)
#elif defined(ZELFS_STATIC)
#define ZELFS_API
#else
#define ZELFS_API __declspec(dllimport)
#endif
#elif defined(__GNUC__) && __GNUC__ >= 4
#define ZELFS_API __attribute__((visibility("default")))
#else
#define ZELFS_API
#endif
#endif

/* The calling convention of the functions: cdecl. It is spelled out for 32-bit
 * Windows, where a host may default to another (MSVC's /Gz; C#'s DllImport, whose default
 * there is StdCall, needs CallingConvention.Cdecl); every other platform has one. */
#ifndef ZELFS_CALL
#if defined(_WIN32) && !defined(_WIN64)
#define ZELFS_CALL __cdecl
#else
#define ZELFS_CALL
#endif
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* An open file system: a directory on disk or a zip archive. */
typedef struct zelFSFileSystem zelFSFileSystem;
/* An open file of a file system. */
typedef struct zelFSFile zelFSFile;

/* Open modes for zelFSCreateFile. Only the low three bits count; archives ignore the mode
 * and always open read-only. */
#define ZELFS_MODE_READ 0        /* "rb": existing file, read only */
#define ZELFS_MODE_WRITE 1       /* "wb": create or truncate, write only */
#define ZELFS_MODE_APPEND 2      /* "ab": create, every write goes to the end */
#define ZELFS_MODE_UPDATE 3      /* "rb+": existing file, read and write */
#define ZELFS_MODE_WRITE_READ 4  /* "wb+": create or truncate, read and write */
#define ZELFS_MODE_APPEND_READ 5 /* "ab+": create, read anywhere, write at the end */

/* Seek origins for zelFSSeekFile, equal to SEEK_SET, SEEK_CUR and SEEK_END. */
#define ZELFS_SEEK_SET 0
#define ZELFS_SEEK_CUR 1
#define ZELFS_SEEK_END 2

/* Opens the directory or archive at path (zip, 7z, an ISO 9660 image, or a classic game
 * archive: Quake PAK, Doom WAD, Build GRP, Descent HOG and MVL, SLB; recognised by content,
 * see the README). Returns a new handle, owned by the caller until zelFSClose, or null when
 * path is neither an existing directory nor a regular file that reads as an archive (or is
 * null); a FIFO or a device is refused without waiting. Reasons: ENOENT for a missing path
 * (or a missing part of a split archive that its directory lies in), ENOTDIR for a file that
 * is not an archive (or a FIFO...), EBADMSG for an archive whose headers are damaged,
 * ENOTSUP for one whose headers are encrypted, ENOMEM for a directory of entries too large
 * for memory, or the system's own (EACCES...). */
ZELFS_API zelFSFileSystem* ZELFS_CALL zelFSOpen(const char* path);

/* Destroys a file system. Files opened from it stay usable. Returns 1, or 0 for null
 * (EINVAL). */
ZELFS_API int32_t ZELFS_CALL zelFSClose(zelFSFileSystem* fs);

/* Opens the file called name (relative to the file system's root; '/' separates folders)
 * with one of the ZELFS_MODE_* values. In a directory, a mode that writes makes the missing
 * parent folders when the first attempt fails, even if the file then still cannot be
 * opened; a read (modes 0, 6, 7) never makes anything; a name's "."
 * and ".." are resolved by its text first. A folder's name, a name whose ".." components
 * climb above the root, and on Windows a device name (CON, nul.txt...) or a name with a ':'
 * are null in every mode (the latter two make nothing). In an
 * archive, null unless the entry decodes to exactly its declared size and CRC-32 (see the
 * README). Returns a new handle, owned by the caller until zelFSCloseFile, or null on
 * failure. Reasons: in a directory the system's (ENOENT, EACCES...), EISDIR for a folder,
 * EACCES for a name above the root; in an archive ENOENT for a name it does not hold,
 * ENOTSUP, EBADMSG, ENOMEM or EFBIG for an entry that cannot be served whole. */
ZELFS_API zelFSFile* ZELFS_CALL zelFSCreateFile(zelFSFileSystem* fs, const char* name,
                                                int32_t mode);

/* Reads up to count bytes into destination. Returns the number of bytes read, which is
 * less than count at the end of the file or on an error (then zelFSIsFileEof answers 0 and
 * the reason is set: the system's, or EBADF for a file opened only for writing); one call
 * moves at most 2147483647 bytes. Returns 0 for a null handle. */
ZELFS_API int32_t ZELFS_CALL zelFSReadFile(zelFSFile* file, void* destination, uint32_t count);

/* Writes up to count bytes from source. Returns the number of bytes written, less than
 * count on an error (the system's reason, or EBADF for a file opened only for reading and
 * for an archive file, which is read-only); one call moves at most 2147483647 bytes.
 * Returns 0 for a null handle. */
ZELFS_API int32_t ZELFS_CALL zelFSWriteFile(zelFSFile* file, const void* source, uint32_t count);

/* Returns the current byte position, or -1 on an error or when the position does not fit
 * in 31 bits (EOVERFLOW). Returns 0 for a null handle. */
ZELFS_API int32_t ZELFS_CALL zelFSGetFilePosition(zelFSFile* file);

/* Moves the position by offset from origin (a ZELFS_SEEK_* value). Returns 0 on success
 * and non-zero on failure (EINVAL for a target before the start; an archive file also
 * refuses one past its end, with -1). An origin other than 0, 1 and 2: a folder's file
 * refuses it (EINVAL), an archive file counts it from the start. A refused seek leaves a
 * folder's file where it was; an archive file's position may move to its start or its end
 * (the C++ face, the SDL adapter and the Python package keep it where it was). Returns 0
 * for a null handle. */
ZELFS_API int32_t ZELFS_CALL zelFSSeekFile(zelFSFile* file, int32_t offset, int32_t origin);

/* Returns 1 when the file is at its end, 0 otherwise. A disk file is at its end only after
 * a read tried to go past it; an archive file as soon as its last byte has been read.
 * Never fails; returns 0 for a null handle. */
ZELFS_API int32_t ZELFS_CALL zelFSIsFileEof(zelFSFile* file);

/* Closes and destroys a file, writing out what is still buffered. Returns 1; 0 for null,
 * and 0 when a disk file's buffered bytes could not be written out (a full disk...): a 0
 * from a file written to means the data may not be on disk (the system's reason: ENOSPC,
 * EIO...). The file is destroyed either way; the handle must not be used again. */
ZELFS_API int32_t ZELFS_CALL zelFSCloseFile(zelFSFile* file);

/* Creates the one directory named by path; its parent must exist. Returns 1 when it was
 * created, 0 otherwise: it already exists (EEXIST), its parent is missing (ENOENT), path is
 * null (EINVAL), or the system's own reason. */
ZELFS_API int32_t ZELFS_CALL zelCreateDirectory(const char* path);

/* ---- Seeing what is there, and layers (since 1.1.0) ----
 * Five functions beside the ten: what a name is (zelFSStat), what a folder holds
 * (zelFSOpenFolder, zelFSReadFolder, zelFSCloseFolder), and one file system over several
 * (zelFSOpenLayers), which every function of this header accepts. A host of the ten alone
 * needs none of them. */

#define ZELFS_TYPE_FILE 1
#define ZELFS_TYPE_FOLDER 2
/* What a name is, as its store records it. */
typedef struct zelFSInfo {
  uint64_t size;    /* a file's length in bytes, as its store records it; 0 for a folder */
  int64_t modified; /* seconds since 1970-01-01 00:00 UTC, or -1 where the store records none */
  int32_t type;     /* ZELFS_TYPE_FILE or ZELFS_TYPE_FOLDER */
  int32_t reserved; /* 0 */
} zelFSInfo;        /* 24 bytes on every target, no padding */
/* An open folder of a file system. */
typedef struct zelFSFolder zelFSFolder;

/* Whether name (resolved as zelFSCreateFile resolves it; "" is the root) is a file or a
 * folder of fs: 1 and *info filled (info may be null: an existence check), else 0 with the
 * reason an open of name would give (ENOENT, EACCES above the root, ENOTDIR through a file,
 * EBADMSG for a name lost to a damaged directory; EINVAL for a null fs or name). Reads no
 * entry's bytes, opens no file and changes nothing on disk; in an archive, a lookup in its
 * directory. modified: a folder's file time; a zip entry's extended timestamp where it has
 * one, else its DOS time read as the host's local time (as unzip reads it); 7z's and ISO's
 * recorded times; -1 for the game archives. A name that is a file and a folder both in an
 * archive ("a" and "a/b") is a folder, as its folder lists it (opening it opens the
 * file). */
ZELFS_API int32_t ZELFS_CALL zelFSStat(zelFSFileSystem* fs, const char* name, zelFSInfo* info);

/* Opens the folder called name ("" is the root) for zelFSReadFolder. Returns a new handle,
 * owned by the caller until zelFSCloseFolder, or null: ENOENT, ENOTDIR for a file, EACCES
 * above the root, EINVAL for a null fs or name. The handle outlives its file system; one
 * thread at a time uses it. */
ZELFS_API zelFSFolder* ZELFS_CALL zelFSOpenFolder(zelFSFileSystem* fs, const char* name);

/* The folder's next name (without '/'), and its info when info is not null; null at the end
 * (the reason cleared to 0) or on an error (the reason set). Names come sorted by their
 * UTF-8 bytes, each once, so a tree lists alike from a folder, from every archive format
 * and on every platform; a folder that exists only because an archive holds names below it
 * is listed as a folder. Each name opens (a file) or lists (a folder) by the folder's name,
 * '/', the name (the name alone at the root). The text stays valid until the next call on
 * the handle. */
ZELFS_API const char* ZELFS_CALL zelFSReadFolder(zelFSFolder* folder, zelFSInfo* info);

/* Destroys a folder handle. Returns 1, or 0 for null (EINVAL). */
ZELFS_API int32_t ZELFS_CALL zelFSCloseFolder(zelFSFolder* folder);

/* One file system over count others, each path opened as zelFSOpen opens it; paths[0] is
 * the top. A name is looked up in each layer from the top, and the first that has it
 * decides (a file there is the file, a folder there the folder; a folder lists the names of
 * that folder in every layer, each once, with the topmost's info); where no layer has it,
 * the top layer's reason stands. Writing (modes 1 to 5) goes to the topmost layer that is a
 * folder, its parents made there; with none, null (EROFS); updating (mode 3) a name found
 * only in an archive is EROFS. Returns a new handle for zelFSClose, which closes the
 * layers; or null with the reason of the first path that fails to open (EINVAL for a
 * count below 1 or a null path). */
ZELFS_API zelFSFileSystem* ZELFS_CALL zelFSOpenLayers(const char* const* paths, int32_t count);

#ifdef __cplusplus
}
#endif

#endif /* ZELFSBASE_H */
