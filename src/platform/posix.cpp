// The platform layer on POSIX systems: paths are the host's UTF-8 bytes, passed through.
#include "platform/platform.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <limits>
#include <memory>
#include <utf8.h>

namespace zelfs::platform {

PathKind QueryPath(const NativePath& path) {
  struct stat info;
  if (::stat(path.c_str(), &info) != 0) {
    return PathKind::kMissing;
  }
  return S_ISDIR(info.st_mode) ? PathKind::kDirectory : PathKind::kOther;
}

namespace {

PathInfo InfoOf(const struct stat& status) {
  PathInfo info;
  info.directory = S_ISDIR(status.st_mode);
  info.size = info.directory ? 0 : static_cast<std::uint64_t>(status.st_size);
  info.modified = static_cast<std::int64_t>(status.st_mtime);
  return info;
}

} // namespace

bool MeansMissing(const Failure& failure) {
  return failure.cause == Cause::kNoEntry || failure.cause == Cause::kThroughFile ||
         (failure.cause == Cause::kSystem &&
          (failure.system == ENOENT || failure.system == ENOTDIR));
}

bool StatPath(const NativePath& path, PathInfo& info, Failure& why) {
  struct stat status;
  if (::stat(path.c_str(), &status) != 0) {
    why = SystemFailure();
    return false;
  }
  info = InfoOf(status);
  return true;
}

bool ReadDirectory(const NativePath& path, std::vector<std::pair<std::string, PathInfo>>& names,
                   Failure& why) {
  DIR* folder = ::opendir(path.c_str());
  if (folder == nullptr) {
    why = SystemFailure();
    return false;
  }
  const int descriptor = ::dirfd(folder);
  errno = 0;
  while (const dirent* entry = ::readdir(folder)) {
    const std::string_view name = entry->d_name;
    struct stat status;
    if (name != "." && name != ".." && ::fstatat(descriptor, entry->d_name, &status, 0) == 0) {
      names.emplace_back(std::string(name), InfoOf(status));
    }
    errno = 0;
  }
  const int failed = errno;
  ::closedir(folder);
  if (failed != 0) {
    why = Failure::System(static_cast<unsigned long>(failed));
    return false;
  }
  return true;
}

bool CreateOneDirectory(const NativePath& path, Failure& why) {
  // 0777 filtered by the process umask is what "default permissions" means here.
  if (::mkdir(path.c_str(), 0777) != 0) {
    why = SystemFailure();
    return false;
  }
  return true;
}

std::FILE* OpenStream(const NativePath& path, const NativeChar* mode, Failure& why) {
  std::FILE* stream = std::fopen(path.c_str(), mode);
  if (stream == nullptr) {
    why = SystemFailure();
    return nullptr;
  }
  struct stat info;
  if (::fstat(::fileno(stream), &info) == 0 && S_ISDIR(info.st_mode)) {
    std::fclose(stream);
    why = Cause::kFolder;
    return nullptr;
  }
  return stream;
}

Failure SystemFailure() {
  return Failure::System(static_cast<unsigned long>(errno));
}

void ForgetStreamFailure() {}

Failure StreamFailure() {
  return SystemFailure();
}

void Report(const Failure& failure) {
  switch (failure.cause) {
  case Cause::kNone:
    return;
  case Cause::kSystem:
    errno = static_cast<int>(failure.system);
    return;
  case Cause::kNoEntry:
    errno = ENOENT;
    return;
  case Cause::kFolder:
    errno = EISDIR;
    return;
  case Cause::kNotFileSystem:
  case Cause::kThroughFile:
    errno = ENOTDIR;
    return;
  case Cause::kOutsideRoot:
    errno = EACCES;
    return;
  case Cause::kBadName: // never here: POSIX reserves no names
    errno = EINVAL;
    return;
  case Cause::kWrongMode:
    errno = EBADF; // as write(2) on a descriptor opened for reading
    return;
  case Cause::kReadOnly:
    errno = EROFS;
    return;
  case Cause::kUnsupported:
    errno = ENOTSUP;
    return;
  case Cause::kDamaged:
    errno = EBADMSG; // as Linux's file systems answer a block whose checksum is wrong
    return;
  case Cause::kNoMemory:
    errno = ENOMEM;
    return;
  case Cause::kTooLarge:
    errno = EFBIG;
    return;
  case Cause::kOverflow:
    errno = EOVERFLOW;
    return;
  case Cause::kInvalid:
    errno = EINVAL;
    return;
  }
}

bool RandomBytes(void* into, std::size_t count) {
  auto* bytes = static_cast<unsigned char*>(into);
  while (count != 0) {
    const ssize_t got = ::getrandom(bytes, count, 0);
    if (got < 0 && errno == EINTR) {
      continue;
    }
    if (got <= 0) {
      return false;
    }
    bytes += got;
    count -= static_cast<std::size_t>(got);
  }
  return true;
}

std::int64_t TellStream(std::FILE* stream) {
  return static_cast<std::int64_t>(::ftello(stream));
}

void* AllocateBuffer(std::size_t count) {
#ifdef MADV_HUGEPAGE
  constexpr std::size_t kWorthIt = 4u << 20; // below this, faults are few anyway
  constexpr std::size_t kHugePage = 2u << 20;
  if (count >= kWorthIt) {
    // Aligned to huge pages, and advised to use them over its whole huge pages; the last,
    // partial one keeps small pages, so that the buffer never holds more than its size.
    void* bytes = nullptr;
    if (::posix_memalign(&bytes, kHugePage, count) != 0) {
      return nullptr;
    }
    ::madvise(bytes, count / kHugePage * kHugePage, MADV_HUGEPAGE); // advice only
    return bytes;
  }
#endif
  return std::malloc(count);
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

namespace {

class FileReader final : public PositionalReader {
public:
  ~FileReader() override {
    if (fd_ >= 0) {
      ::close(fd_);
    }
  }

  // Opens path; false (the reader then holds nothing) unless it is a regular file.
  bool Open(const NativePath& path, Failure& why) {
    // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a writer. It changes
    // nothing for a regular file, the only kind kept.
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    struct stat info;
    if (fd_ < 0 || ::fstat(fd_, &info) != 0) {
      why = SystemFailure();
      return false;
    }
    if (!S_ISREG(info.st_mode)) {
      why = Cause::kNotFileSystem;
      return false;
    }
    size_ = static_cast<std::uint64_t>(info.st_size);
    return true;
  }

  std::uint64_t Size() const override { return size_; }

  std::size_t ReadAt(void* into, std::size_t count, std::uint64_t offset) override {
    constexpr auto kMaxOffset = static_cast<std::uint64_t>(std::numeric_limits<off_t>::max());
    constexpr std::size_t kMaxCall = 1u << 30; // well inside ssize_t everywhere
    std::size_t done = 0;
    while (done < count && offset + done <= kMaxOffset) {
      const ssize_t got =
          ::pread(fd_, static_cast<unsigned char*>(into) + done, std::min(count - done, kMaxCall),
                  static_cast<off_t>(offset + done));
      if (got < 0 && errno == EINTR) {
        continue;
      }
      if (got <= 0) {
        break; // the end of the file, or an error: either way a short read
      }
      done += static_cast<std::size_t>(got);
    }
    return done;
  }

private:
  int fd_ = -1;
  std::uint64_t size_ = 0;
};

} // namespace

std::unique_ptr<PositionalReader> OpenRegularFile(const NativePath& path, Failure& why) {
  auto reader = std::make_unique<FileReader>(); // before the descriptor: nothing to leak
  if (!reader->Open(path, why)) {
    return nullptr;
  }
  return reader;
}

NativePath ToNativePath(std::string_view utf8) {
  return NativePath(utf8);
}

} // namespace zelfs::platform
