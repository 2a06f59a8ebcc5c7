// The platform layer on Windows: paths are UTF-16, converted by the system's own converter,
// and reach the wide-character file functions.
#include "platform/platform.h"

#include <cerrno>
#include <cstdlib>

#include <windows.h>
// After windows.h, which it needs.
#include <ntsecapi.h>

#include <algorithm>
#include <string>
#include <string_view>

namespace zelfs::platform {

// GetFullPathNameW joins a relative path to the current folder, turns '/' into '\\',
// resolves "." and ".." and drops the dots and spaces that end a component, as the system
// would have; the "\\?\" form then passes the rest through untouched.
std::wstring SystemPath(const NativePath& path) {
  constexpr std::wstring_view kLocal = L"\\\\?\\";
  constexpr std::wstring_view kDevice = L"\\\\.\\";
  const std::wstring_view given(path);
  if (given.empty() || given.substr(0, 4) == kLocal || given.substr(0, 4) == kDevice) {
    return path;
  }
  std::wstring full(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length =
        GetFullPathNameW(path.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
    if (length == 0) {
      return path; // the system tells what is wrong with it when it is used
    }
    if (length < full.size()) {
      full.resize(length);
      break;
    }
    full.resize(length); // the size it needs, its terminator included
  }
  const std::wstring_view resolved(full);
  if (resolved.substr(0, 4) == kLocal || resolved.substr(0, 4) == kDevice) {
    return full;
  }
  if (resolved.substr(0, 2) == L"\\\\") {
    return L"\\\\?\\UNC\\" + full.substr(2); // \\server\share\...
  }
  return std::wstring(kLocal) + full;
}

PathKind QueryPath(const NativePath& path) {
  const DWORD attributes = GetFileAttributesW(SystemPath(path).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    return PathKind::kMissing;
  }
  return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? PathKind::kDirectory : PathKind::kOther;
}

namespace {

// A FILETIME (100 ns ticks since 1601-01-01 UTC) as seconds since 1970.
std::int64_t UnixSeconds(const FILETIME& time) {
  const std::uint64_t ticks = std::uint64_t{time.dwHighDateTime} << 32 | time.dwLowDateTime;
  constexpr std::uint64_t kTo1970 = 116444736000000000;
  return ticks >= kTo1970 ? static_cast<std::int64_t>((ticks - kTo1970) / 10000000) : -1;
}

PathInfo InfoOf(DWORD attributes, DWORD size_high, DWORD size_low, const FILETIME& written) {
  PathInfo info;
  info.directory = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  info.size = info.directory ? 0 : std::uint64_t{size_high} << 32 | size_low;
  info.modified = UnixSeconds(written);
  return info;
}

} // namespace

bool MeansMissing(const Failure& failure) {
  return failure.cause == Cause::kNoEntry || failure.cause == Cause::kThroughFile ||
         (failure.cause == Cause::kSystem &&
          (failure.system == ERROR_FILE_NOT_FOUND || failure.system == ERROR_PATH_NOT_FOUND ||
           failure.system == ERROR_DIRECTORY));
}

bool StatPath(const NativePath& path, PathInfo& info, Failure& why) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (GetFileAttributesExW(SystemPath(path).c_str(), GetFileExInfoStandard, &data) == 0) {
    why = SystemFailure();
    return false;
  }
  info = InfoOf(data.dwFileAttributes, data.nFileSizeHigh, data.nFileSizeLow, data.ftLastWriteTime);
  return true;
}

bool ReadDirectory(const NativePath& path, std::vector<std::pair<std::string, PathInfo>>& names,
                   Failure& why) {
  std::wstring pattern = SystemPath(path);
  if (!pattern.empty() && pattern.back() != L'\\' && pattern.back() != L'/') {
    pattern += L'\\';
  }
  pattern += L'*';
  WIN32_FIND_DATAW found;
  const HANDLE search =
      FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &found, FindExSearchNameMatch, nullptr, 0);
  if (search == INVALID_HANDLE_VALUE) {
    why = SystemFailure();
    return false;
  }
  do {
    const std::wstring_view name = found.cFileName;
    if (name != L"." && name != L"..") {
      names.emplace_back(
          Utf16ToUtf8(std::u16string(reinterpret_cast<const char16_t*>(name.data()), name.size())),
          InfoOf(found.dwFileAttributes, found.nFileSizeHigh, found.nFileSizeLow,
                 found.ftLastWriteTime));
    }
  } while (FindNextFileW(search, &found) != 0);
  const DWORD failed = GetLastError();
  FindClose(search);
  if (failed != ERROR_NO_MORE_FILES) {
    why = Failure::System(failed);
    return false;
  }
  return true;
}

bool CreateOneDirectory(const NativePath& path, Failure& why) {
  if (CreateDirectoryW(SystemPath(path).c_str(), nullptr) == 0) {
    why = SystemFailure();
    return false;
  }
  return true;
}

std::FILE* OpenStream(const NativePath& path, const NativeChar* mode, Failure& why) {
  ForgetStreamFailure();
  std::FILE* stream = _wfopen(SystemPath(path).c_str(), mode);
  if (stream == nullptr) {
    // The runtime answers a folder as access denied; say what it is.
    why = QueryPath(path) == PathKind::kDirectory ? Failure(Cause::kFolder) : StreamFailure();
  }
  return stream;
}

Failure SystemFailure() {
  return Failure::System(GetLastError());
}

void ForgetStreamFailure() {
  _doserrno = 0;
  errno = 0;
}

Failure StreamFailure() {
  // Set when the system failed: its own code, which errno only approximates.
  if (_doserrno != 0) {
    return Failure::System(_doserrno);
  }
  // The runtime refused by itself.
  switch (errno) {
  case EBADF: // a transfer the stream's mode does not allow
  case EACCES:
    return Failure::System(ERROR_ACCESS_DENIED);
  case ENOENT:
    return Failure::System(ERROR_FILE_NOT_FOUND);
  case ENOSPC:
    return Failure::System(ERROR_DISK_FULL);
  case ENOMEM:
    return Failure::System(ERROR_NOT_ENOUGH_MEMORY);
  case EEXIST:
    return Failure::System(ERROR_ALREADY_EXISTS);
  case EMFILE:
    return Failure::System(ERROR_TOO_MANY_OPEN_FILES);
  case EFBIG:
    return Failure::System(ERROR_FILE_TOO_LARGE);
  case EINVAL:
    return Failure::System(ERROR_INVALID_PARAMETER);
  default:
    return Failure::System(ERROR_GEN_FAILURE);
  }
}

void Report(const Failure& failure) {
  // "An operation is not supported on a directory": newer than some SDK headers.
  constexpr DWORD kDirectoryNotSupported = 336;
  DWORD code = 0;
  switch (failure.cause) {
  case Cause::kNone:
    return;
  case Cause::kSystem:
    code = static_cast<DWORD>(failure.system);
    break;
  case Cause::kNoEntry:
    code = ERROR_FILE_NOT_FOUND;
    break;
  case Cause::kFolder:
    code = kDirectoryNotSupported;
    break;
  case Cause::kNotFileSystem:
    code = ERROR_DIRECTORY; // what the system answers a file given as a folder
    break;
  case Cause::kThroughFile:
    code = ERROR_PATH_NOT_FOUND; // what the system answers a path through a file
    break;
  case Cause::kOutsideRoot:
  case Cause::kWrongMode: // as WriteFile on a handle opened for reading
    code = ERROR_ACCESS_DENIED;
    break;
  case Cause::kBadName:
    code = ERROR_INVALID_NAME;
    break;
  case Cause::kReadOnly:
    code = ERROR_WRITE_PROTECT;
    break;
  case Cause::kUnsupported:
    code = ERROR_NOT_SUPPORTED;
    break;
  case Cause::kDamaged:
    code = ERROR_FILE_CORRUPT;
    break;
  case Cause::kNoMemory:
    code = ERROR_NOT_ENOUGH_MEMORY;
    break;
  case Cause::kTooLarge:
    code = ERROR_FILE_TOO_LARGE;
    break;
  case Cause::kOverflow:
    code = ERROR_ARITHMETIC_OVERFLOW;
    break;
  case Cause::kInvalid:
    code = ERROR_INVALID_PARAMETER;
    break;
  }
  SetLastError(code);
}

// RtlGenRandom (advapi32's SystemFunction036): the system's random source, without loading
// the CNG provider for a few bytes.
bool RandomBytes(void* into, std::size_t count) {
  auto* bytes = static_cast<unsigned char*>(into);
  while (count != 0) {
    const auto chunk = static_cast<ULONG>(std::min<std::size_t>(count, 1u << 30));
    if (!RtlGenRandom(bytes, chunk)) {
      return false;
    }
    bytes += chunk;
    count -= chunk;
  }
  return true;
}

std::int64_t TellStream(std::FILE* stream) {
  return _ftelli64(stream);
}

// Large pages need a privilege on Windows that hosts do not usually hold: plain memory.
void* AllocateBuffer(std::size_t count) {
  return std::malloc(count);
}

// Code page 65001 with no flags: ill-formed input becomes U+FFFD.
std::u16string Utf8ToUtf16(std::string_view utf8) {
  if (utf8.empty()) {
    return {};
  }
  const int size = static_cast<int>(utf8.size());
  const int units = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(std::max(units, 0)), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, wide.data(), units);
  return std::u16string(wide.begin(), wide.end());
}

std::string Utf16ToUtf8(std::u16string_view utf16) {
  if (utf16.empty()) {
    return {};
  }
  const std::wstring wide(utf16.begin(), utf16.end());
  const int size = static_cast<int>(wide.size());
  const int bytes =
      WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, nullptr, 0, nullptr, nullptr);
  std::string utf8(static_cast<std::size_t>(std::max(bytes, 0)), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, utf8.data(), bytes, nullptr, nullptr);
  return utf8;
}

NativePath ToNativePath(std::string_view utf8) {
  const std::u16string wide = Utf8ToUtf16(utf8);
  return NativePath(wide.begin(), wide.end());
}

namespace {

class FileReader final : public PositionalReader {
public:
  ~FileReader() override {
    if (handle_ != INVALID_HANDLE_VALUE) {
      CloseHandle(handle_);
    }
  }

  // Opens path; false (the reader then holds nothing) unless it is a regular file. Other
  // processes may go on reading, writing and deleting it, as with a stdio stream.
  bool Open(const NativePath& path, Failure& why) {
    handle_ = CreateFileW(SystemPath(path).c_str(), GENERIC_READ,
                          FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                          OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle_ == INVALID_HANDLE_VALUE) {
      why = SystemFailure();
      return false;
    }
    BY_HANDLE_FILE_INFORMATION info;
    LARGE_INTEGER size;
    if (GetFileType(handle_) != FILE_TYPE_DISK || !GetFileInformationByHandle(handle_, &info) ||
        (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 || !GetFileSizeEx(handle_, &size)) {
      why = Cause::kNotFileSystem;
      return false;
    }
    size_ = static_cast<std::uint64_t>(size.QuadPart);
    return true;
  }

  std::uint64_t Size() const override { return size_; }

  std::size_t ReadAt(void* into, std::size_t count, std::uint64_t offset) override {
    std::size_t done = 0;
    while (done < count) {
      OVERLAPPED at{};
      const std::uint64_t position = offset + done;
      at.Offset = static_cast<DWORD>(position);
      at.OffsetHigh = static_cast<DWORD>(position >> 32);
      DWORD got = 0;
      const auto chunk = static_cast<DWORD>(std::min<std::size_t>(count - done, 1u << 30));
      if (!ReadFile(handle_, static_cast<char*>(into) + done, chunk, &got, &at) || got == 0) {
        break; // the end of the file, or an error: either way a short read
      }
      done += got;
    }
    return done;
  }

private:
  HANDLE handle_ = INVALID_HANDLE_VALUE;
  std::uint64_t size_ = 0;
};

} // namespace

std::unique_ptr<PositionalReader> OpenRegularFile(const NativePath& path, Failure& why) {
  auto reader = std::make_unique<FileReader>(); // before the handle: nothing to leak
  if (!reader->Open(path, why)) {
    return nullptr;
  }
  return reader;
}

} // namespace zelfs::platform

// The loader's notifications (process and thread attach and detach) need no work.
extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) {
  return TRUE;
}
