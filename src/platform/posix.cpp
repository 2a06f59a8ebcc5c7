// The platform layer on POSIX systems: paths are the host's UTF-8 bytes, passed through.
#include "platform/platform.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iterator>
#include <memory>
#include <utf8.h>

#include <ioapi.h>

namespace zelfs::platform {

PathKind QueryPath(const NativePath& path) {
  struct stat info;
  if (::stat(path.c_str(), &info) != 0) {
    return PathKind::kMissing;
  }
  return S_ISDIR(info.st_mode) ? PathKind::kDirectory : PathKind::kOther;
}

bool CreateOneDirectory(const NativePath& path) {
  // 0777 filtered by the process umask is what "default permissions" means here.
  return ::mkdir(path.c_str(), 0777) == 0;
}

std::FILE* OpenStream(const NativePath& path, const NativeChar* mode) {
  return std::fopen(path.c_str(), mode);
}

std::int64_t TellStream(std::FILE* stream) {
  return static_cast<std::int64_t>(::ftello(stream));
}

void PrepareLargeBuffer(void* bytes, std::size_t count) {
#ifdef MADV_HUGEPAGE
  constexpr std::size_t kWorthIt = 4u << 20; // below this, faults are few anyway
  if (count < kWorthIt) {
    return;
  }
  static const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
  const auto begin = reinterpret_cast<std::uintptr_t>(bytes);
  const std::uintptr_t first = (begin + page - 1) / page * page;
  const std::uintptr_t last = (begin + count) / page * page;
  if (last > first) {
    ::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE); // advice only
  }
#else
  (void)bytes;
  (void)count;
#endif
}

std::u16string Utf8ToUtf16(std::string_view utf8) {
  std::u16string out;
  out.reserve(utf8.size());
  if (utf8::is_valid(utf8.begin(), utf8.end())) {
    utf8::unchecked::utf8to16(utf8.begin(), utf8.end(), std::back_inserter(out));
    return out;
  }
  // One U+FFFD for each ill-formed sequence, then a conversion that cannot fail.
  std::string repaired;
  utf8::replace_invalid(utf8.begin(), utf8.end(), std::back_inserter(repaired), 0xFFFD);
  utf8::unchecked::utf8to16(repaired.begin(), repaired.end(), std::back_inserter(out));
  return out;
}

std::string Utf16ToUtf8(std::u16string_view utf16) {
  constexpr char32_t kReplacement = 0xFFFD;
  std::string out;
  out.reserve(utf16.size() * 3);
  auto sink = std::back_inserter(out);
  for (std::size_t i = 0; i < utf16.size(); ++i) {
    const char32_t unit = utf16[i];
    if (unit < 0xD800 || unit > 0xDFFF) {
      sink = utf8::unchecked::append(unit, sink);
    } else if (unit <= 0xDBFF && i + 1 < utf16.size() && utf16[i + 1] >= 0xDC00 &&
               utf16[i + 1] <= 0xDFFF) {
      const char32_t low = utf16[++i];
      sink = utf8::unchecked::append(0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00), sink);
    } else {
      // A surrogate without its partner encodes nothing.
      sink = utf8::unchecked::append(kReplacement, sink);
    }
  }
  return out;
}

// minizip reads an archive in many small pieces (a header field at a time) and jumps
// between the central directory and the entries. A stdio stream pays a locked call per
// piece and a seek system call per jump; this reader keeps one window of the file and
// reads with pread, so a piece inside the window is a plain copy and a jump costs nothing
// until bytes outside the window are needed. The window is small: opening entries jumps
// about the file, and every byte a refill copies beyond the few needed is wasted.
// Archives are read-only: it only reads.
struct ArchiveIo::Archive {
  static constexpr std::size_t kWindow = 8 * 1024;

  int fd = -1;
  std::uint64_t size = 0; // at open; a file that shrinks later just reads short
  std::uint64_t position = 0;
  std::uint64_t window_start = 0;
  std::size_t window_length = 0;
  bool failed = false;
  std::unique_ptr<unsigned char[]> window{new unsigned char[kWindow]};

  // pread until count bytes or the end of the file; the bytes read.
  std::size_t ReadAt(void* into, std::size_t count, std::uint64_t at) {
    std::size_t done = 0;
    while (done < count) {
      const ssize_t got = ::pread(fd, static_cast<unsigned char*>(into) + done, count - done,
                                  static_cast<off_t>(at + done));
      if (got < 0 && errno == EINTR) {
        continue;
      }
      if (got <= 0) {
        failed = failed || got < 0;
        break;
      }
      done += static_cast<std::size_t>(got);
    }
    return done;
  }

  std::size_t Read(void* into, std::size_t count) {
    std::size_t done = 0;
    if (count >= kWindow / 4) { // large reads go straight to the caller
      done = ReadAt(into, count, position);
    } else {
      if (position < window_start || position + count > window_start + window_length) {
        window_start = position;
        window_length = ReadAt(window.get(), kWindow, position);
      }
      const std::uint64_t offset = position - window_start;
      done = offset < window_length ? std::min<std::size_t>(count, window_length - offset) : 0;
      if (done != 0) {
        std::memcpy(into, window.get() + offset, done);
      }
    }
    position += done;
    return done;
  }
};

// The table's functions reach their ArchiveIo through minizip's opaque pointer.
struct ArchiveIoAccess {
  static ArchiveIo::Archive*& Open(voidpf io) { return static_cast<ArchiveIo*>(io)->archive_; }
};

namespace {

using ArchiveReader = ArchiveIo::Archive;

voidpf ZCALLBACK OpenArchive(voidpf io, const void* path, int mode) {
  if ((mode & ZLIB_FILEFUNC_MODE_READWRITEFILTER) != ZLIB_FILEFUNC_MODE_READ || path == nullptr) {
    return nullptr;
  }
  const int fd = ::open(static_cast<const char*>(path), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    return nullptr;
  }
  struct stat info;
  if (::fstat(fd, &info) != 0) {
    ::close(fd);
    return nullptr;
  }
  auto* reader = new ArchiveReader;
  reader->fd = fd;
  reader->size = static_cast<std::uint64_t>(info.st_size);
  ArchiveIoAccess::Open(io) = reader;
  return reader;
}

uLong ZCALLBACK ReadArchive(voidpf, voidpf stream, void* into, uLong count) {
  return static_cast<uLong>(static_cast<ArchiveReader*>(stream)->Read(into, count));
}

uLong ZCALLBACK WriteArchive(voidpf, voidpf, const void*, uLong) {
  return 0;
}

ZPOS64_T ZCALLBACK TellArchive(voidpf, voidpf stream) {
  return static_cast<ArchiveReader*>(stream)->position;
}

long ZCALLBACK SeekArchive(voidpf, voidpf stream, ZPOS64_T offset, int origin) {
  auto* reader = static_cast<ArchiveReader*>(stream);
  switch (origin) {
  case ZLIB_FILEFUNC_SEEK_SET:
    reader->position = offset;
    return 0;
  case ZLIB_FILEFUNC_SEEK_CUR:
    reader->position += offset;
    return 0;
  case ZLIB_FILEFUNC_SEEK_END:
    reader->position = reader->size + offset;
    return 0;
  default:
    return -1;
  }
}

int ZCALLBACK CloseArchive(voidpf io, voidpf stream) {
  auto* reader = static_cast<ArchiveReader*>(stream);
  if (ArchiveIoAccess::Open(io) == reader) {
    ArchiveIoAccess::Open(io) = nullptr;
  }
  const int status = ::close(reader->fd);
  delete reader;
  return status;
}

int ZCALLBACK ArchiveError(voidpf, voidpf stream) {
  return static_cast<ArchiveReader*>(stream)->failed ? 1 : 0;
}

} // namespace

ArchiveIo::ArchiveIo() : table_(std::make_unique<zlib_filefunc64_def>()) {
  table_->zopen64_file = OpenArchive;
  table_->zread_file = ReadArchive;
  table_->zwrite_file = WriteArchive;
  table_->ztell64_file = TellArchive;
  table_->zseek64_file = SeekArchive;
  table_->zclose_file = CloseArchive;
  table_->zerror_file = ArchiveError;
  table_->opaque = this;
}

ArchiveIo::~ArchiveIo() = default;

std::size_t ArchiveIo::ReadAt(void* into, std::size_t count, std::uint64_t offset) {
  if (archive_ == nullptr) {
    return 0;
  }
  // Through the window: a small entry's data usually arrived with its local header.
  archive_->position = offset;
  return archive_->Read(into, count);
}

NativePath ToNativePath(std::string_view utf8) {
  return NativePath(utf8);
}

} // namespace zelfs::platform
