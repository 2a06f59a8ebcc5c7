// The platform layer on Windows: paths are UTF-16, converted by the system's own converter,
// and reach the wide-character file functions.
#include "platform/platform.h"

#include <windows.h>

#include <ioapi.h>
#include <iowin32.h>

#include <algorithm>

namespace zelfs::platform {

PathKind QueryPath(const NativePath& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    return PathKind::kMissing;
  }
  return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? PathKind::kDirectory : PathKind::kOther;
}

bool CreateOneDirectory(const NativePath& path) {
  return CreateDirectoryW(path.c_str(), nullptr) != 0;
}

std::FILE* OpenStream(const NativePath& path, const NativeChar* mode) {
  return _wfopen(path.c_str(), mode);
}

std::int64_t TellStream(std::FILE* stream) {
  return _ftelli64(stream);
}

void PrepareLargeBuffer(void*, std::size_t) {
  // Large pages need a privilege on Windows that hosts do not usually hold.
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

// minizip's Win32 table, which opens wide paths; the archive's path is kept so that bulk
// reads can go through a handle of their own.
struct ArchiveIo::Archive {
  std::wstring path;
  HANDLE handle = INVALID_HANDLE_VALUE;

  ~Archive() {
    if (handle != INVALID_HANDLE_VALUE) {
      CloseHandle(handle);
    }
  }
};

struct ArchiveIoAccess {
  static ArchiveIo::Archive*& Open(ArchiveIo& io) { return io.archive_; }
};

namespace {

zlib_filefunc64_def Win32Table() {
  zlib_filefunc64_def table;
  fill_win32_filefunc64W(&table);
  return table;
}

voidpf ZCALLBACK OpenArchive(voidpf opaque, const void* path, int mode) {
  static const zlib_filefunc64_def inner = Win32Table();
  voidpf stream = inner.zopen64_file(inner.opaque, path, mode);
  if (stream != nullptr) {
    auto& io = *static_cast<ArchiveIo*>(opaque);
    delete ArchiveIoAccess::Open(io);
    ArchiveIoAccess::Open(io) = new ArchiveIo::Archive{static_cast<const wchar_t*>(path)};
  }
  return stream;
}

} // namespace

ArchiveIo::ArchiveIo() : table_(std::make_unique<zlib_filefunc64_def>()) {
  fill_win32_filefunc64W(table_.get());
  table_->zopen64_file = OpenArchive;
  table_->opaque = this; // minizip's Win32 functions ignore it
}

ArchiveIo::~ArchiveIo() {
  delete archive_;
}

std::size_t ArchiveIo::ReadAt(void* into, std::size_t count, std::uint64_t offset) {
  if (archive_ == nullptr) {
    return 0;
  }
  if (archive_->handle == INVALID_HANDLE_VALUE) {
    archive_->handle = CreateFileW(archive_->path.c_str(), GENERIC_READ,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                   OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (archive_->handle == INVALID_HANDLE_VALUE) {
      return 0;
    }
  }
  std::size_t done = 0;
  while (done < count) {
    OVERLAPPED at{};
    const std::uint64_t position = offset + done;
    at.Offset = static_cast<DWORD>(position);
    at.OffsetHigh = static_cast<DWORD>(position >> 32);
    DWORD got = 0;
    const auto chunk = static_cast<DWORD>(std::min<std::size_t>(count - done, 1u << 30));
    if (!ReadFile(archive_->handle, static_cast<char*>(into) + done, chunk, &got, &at) ||
        got == 0) {
      break;
    }
    done += got;
  }
  return done;
}

} // namespace zelfs::platform

// The loader's notifications (process and thread attach and detach) need no work.
extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) {
  return TRUE;
}
