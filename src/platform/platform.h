// The only door to the operating system. Everything else in the library is portable and
// reaches files, directories and the system's text conversion through these functions.
// posix.cpp implements them for POSIX systems; the build picks one implementation.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/failure.h"

namespace zelfs::platform {

// A path in the form the operating system takes: UTF-16 on Windows, and elsewhere the UTF-8
// bytes the host gave, unchanged.
#ifdef _WIN32
using NativeChar = wchar_t;
#define ZELFS_NATIVE(text) L##text
#else
using NativeChar = char;
#define ZELFS_NATIVE(text) text
#endif
using NativePath = std::basic_string<NativeChar>;

// What a path names, as far as the library cares.
enum class PathKind {
  kMissing,   // does not exist, or cannot be reached (no permission, a broken link...)
  kDirectory, // an existing directory (a link to one counts)
  kOther,     // an existing entry that is not a directory: a regular file, a device...
};

// Asks the system what path names. Never fails: whatever cannot be queried is kMissing.
PathKind QueryPath(const NativePath& path);

// What path names (links followed): a directory or not, a file's size, its last
// modification (seconds since 1970-01-01 UTC).
struct PathInfo {
  bool directory = false;
  std::uint64_t size = 0;
  std::int64_t modified = -1;
};
// Fills info; false with the system's reason when path cannot be queried (missing, no
// permission, a file on the way: ENOTDIR / ERROR_PATH_NOT_FOUND...).
bool StatPath(const NativePath& path, PathInfo& info, Failure& why);
// The names in the directory path (UTF-8; without "." and ".."), each with its info, in
// the system's order; a name whose info cannot be had (a broken link) is left out. False
// with the system's reason when the directory cannot be read.
bool ReadDirectory(const NativePath& path, std::vector<std::pair<std::string, PathInfo>>& names,
                   Failure& why);

// Creates the single directory path with default permissions. True only when this call
// created it: false for an existing directory or file of that name and for a missing
// parent (nothing is made recursively), with the system's reason in why.
bool CreateOneDirectory(const NativePath& path, Failure& why);

// Opens a standard I/O stream on path with a stdio mode string. Null on failure, with the
// reason in why, and for a directory in every mode (kFolder: Windows' C runtime refuses
// to open one; POSIX would hand out a stream that reads nothing and never reaches its end).
std::FILE* OpenStream(const NativePath& path, const NativeChar* mode, Failure& why);

// The reason the system gave for the call that just failed: errno on POSIX, GetLastError
// on Windows.
Failure SystemFailure();

// Before a C runtime stream call (fread, fwrite, fseek, ftell, fflush, fclose) whose
// failure is to be told: forgets what earlier calls left. Windows' C runtime keeps the
// system's own code of a failure in _doserrno, which only failures set.
void ForgetStreamFailure();
// The reason a C runtime stream call just failed: errno on POSIX; on Windows the system's
// code behind it, or errno's equivalent when the runtime itself refused.
Failure StreamFailure();

// Whether a failure says that a name is not there: missing, or on a path through a file
// (ENOENT, ENOTDIR; ERROR_FILE_NOT_FOUND, ERROR_PATH_NOT_FOUND), whoever said it.
bool MeansMissing(const Failure& failure);

// Hands a failure to the host through the platform's channel: errno on POSIX; on Windows
// the thread's last error (SetLastError), which a host sees whatever C runtime it uses.
void Report(const Failure& failure);

// The stream's position as a 64-bit value, or -1 on error.
std::int64_t TellStream(std::FILE* stream);

// A buffer of count bytes (count > 0) that is about to be written whole, to be released
// with std::free; null when the memory cannot be had. A large one is aligned to large pages
// and, where the system can back it with them (Linux's transparent huge pages), asks for
// them: filling tens of megabytes then costs a few page faults instead of thousands.
void* AllocateBuffer(std::size_t count);

// UTF-8 to UTF-16 and back. Ill-formed input never fails: each bad sequence becomes
// U+FFFD. NUL units are converted like any other.
std::u16string Utf8ToUtf16(std::string_view utf8);
std::string Utf16ToUtf8(std::u16string_view utf16);

// Whether minizip's default comparison of entry names ignores (ASCII) case: it does on
// Windows, and not elsewhere.
#ifdef _WIN32
inline constexpr bool kArchiveNamesIgnoreCase = true;
#else
inline constexpr bool kArchiveNamesIgnoreCase = false;
#endif

// Whether the system also takes a backslash as a separator between a path's components.
#ifdef _WIN32
inline constexpr bool kBackslashSeparates = true;
#else
inline constexpr bool kBackslashSeparates = false;
#endif

// Whether the system reserves device names (CON, NUL, COM1...) in every folder, and takes
// a ':' in a path as a stream or drive: Windows does. Elsewhere they are ordinary names.
#ifdef _WIN32
inline constexpr bool kReservedDeviceNames = true;
#else
inline constexpr bool kReservedDeviceNames = false;
#endif

// A date and time of the host's local time (month 1-12, as the host's time zone had it
// then) as seconds since 1970-01-01 UTC; -1 when the system cannot say.
std::int64_t LocalTimeToUnix(int year, int month, int day, int hour, int minute, int second);

// Fills count bytes from the system's random source; false when it cannot be had.
bool RandomBytes(void* into, std::size_t count);

// A file opened read-only, read at offsets: how archives are read. It knows nothing of
// zip; one reader serves one archive. ReadAt may be called from several threads at once:
// each call reads at its own offset and moves nothing a later read depends on (POSIX's
// pread; on Windows, ReadFile at an OVERLAPPED offset on a handle opened for synchronous
// I/O, which the system serializes on the handle; the file pointer it also moves is never
// used).
class PositionalReader {
public:
  virtual ~PositionalReader() = default;
  // The file's size when it was opened. A file that shrinks later just reads short.
  virtual std::uint64_t Size() const = 0;
  // Reads up to count bytes at offset: the count read, short only at the end of the file
  // or on an error (a positional read never moves anything a later read depends on).
  virtual std::size_t ReadAt(void* into, std::size_t count, std::uint64_t offset) = 0;
};

// Opens path read-only when it names a regular file (or a link to one). A directory, a
// FIFO, a device or a socket is refused at once, without waiting on it: null, with
// kNotFileSystem in why (or the system's reason when the path cannot be opened at all).
std::unique_ptr<PositionalReader> OpenRegularFile(const NativePath& path, Failure& why);

#ifdef _WIN32
// The path as the system is handed it: whole, in its "\\?\" form ("\\?\UNC\" for a share),
// which has no length limit (MAX_PATH's 260 characters bind every other form unless the
// host's manifest opts in to long paths). A path already in a "\\?\" or "\\.\" form, or one
// the system cannot make whole, is handed over as it is.
std::wstring SystemPath(const NativePath& path);
#endif

// The host's UTF-8 text as a native path (a copy on POSIX, a conversion on Windows).
NativePath ToNativePath(std::string_view utf8);

} // namespace zelfs::platform
