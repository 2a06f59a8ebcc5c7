#include "dirfs/windows_file.h"

#include <cerrno>
#include <limits>

namespace zelfs {

bool WindowsFile::Open(const platform::NativePath& path, std::int32_t mode, Failure& why) {
  stream_.reset(platform::OpenStream(path, kOpenModes[mode & 7], why));
  // "rb" and the update modes read; "wb" and "ab" only write, "rb" only reads.
  readable_ = (mode & 7) != 1 && (mode & 7) != 2;
  writable_ = (mode & 7) >= 1 && (mode & 7) <= 5;
  last_ = Direction::kNone;
  lost_ = false;
  return stream_ != nullptr;
}

void WindowsFile::Begin() {
  failure_ = Failure();
  platform::ForgetStreamFailure();
}

// An update stream ("rb+", "wb+", "ab+") must not go straight from writing to reading, nor
// from reading to writing before the end of the file, without a flush or a positioning
// call between them; some C runtimes then misplace or drop the bytes. Hosts cannot flush,
// so the switch is made here.
void WindowsFile::Turn(Direction next) {
  if (last_ == Direction::kWrite && next == Direction::kRead) {
    if (std::fflush(stream_.get()) != 0 && !lost_) {
      lost_ = true;
      lost_why_ = platform::StreamFailure();
    }
    platform::ForgetStreamFailure();
  } else if (last_ == Direction::kRead && next == Direction::kWrite && !std::feof(stream_.get())) {
    std::fseek(stream_.get(), 0, SEEK_CUR);
    platform::ForgetStreamFailure();
  }
  last_ = next;
}

std::int32_t WindowsFile::Read(void* destination, std::uint32_t count) {
  Begin();
  // Refused here, alike everywhere: C runtimes differ (glibc's fails with EBADF,
  // Microsoft's may just answer 0 as at the end).
  if (!readable_ && count != 0) {
    failure_ = Cause::kWrongMode;
    return 0;
  }
  Turn(Direction::kRead);
  const std::size_t wanted = ClampTransfer(count);
  const std::size_t got = std::fread(destination, 1, wanted, stream_.get());
  if (got < wanted && std::ferror(stream_.get())) {
    failure_ = platform::StreamFailure();
  }
  return static_cast<std::int32_t>(got);
}

std::int32_t WindowsFile::Write(const void* source, std::uint32_t count) {
  Begin();
  if (!writable_ && count != 0) {
    failure_ = Cause::kWrongMode;
    return 0;
  }
  Turn(Direction::kWrite);
  const std::size_t wanted = ClampTransfer(count);
  const std::size_t put = std::fwrite(source, 1, wanted, stream_.get());
  if (put < wanted) {
    failure_ = platform::StreamFailure();
  }
  return static_cast<std::int32_t>(put);
}

std::int32_t WindowsFile::GetPosition() {
  Begin();
  const std::int64_t position = platform::TellStream(stream_.get());
  if (position < 0) {
    failure_ = platform::StreamFailure();
    return -1;
  }
  if (position > std::numeric_limits<std::int32_t>::max()) {
    failure_ = Cause::kOverflow; // a position past 2 GiB that the result cannot show
    return -1;
  }
  return static_cast<std::int32_t>(position);
}

std::int32_t WindowsFile::Seek(std::int32_t offset, std::int32_t origin) {
  Begin();
  last_ = Direction::kNone;
  if (origin != SEEK_SET && origin != SEEK_CUR && origin != SEEK_END) {
    failure_ = Cause::kInvalid;
    return -1;
  }
  errno = 0;
  const int result = std::fseek(stream_.get(), offset, origin);
  if (result != 0) {
    // A target before the start answers as in an archive's file, on every system (Windows'
    // own code would be ERROR_NEGATIVE_SEEK).
    failure_ = errno == EINVAL ? Failure(Cause::kInvalid) : platform::StreamFailure();
  }
  return result;
}

std::int32_t WindowsFile::IsEof() {
  return std::feof(stream_.get()) ? 1 : 0;
}

// A write only fills the stream's buffer; the last of it reaches the disk when the stream
// is closed, and a full disk shows only there.
bool WindowsFile::Close() {
  Begin();
  std::FILE* stream = stream_.release();
  if (stream != nullptr) {
    // Only what fails now counts: an earlier refused transfer (a write to a read-only
    // stream) was answered by its own short count, and Microsoft's fclose would report it
    // again.
    std::clearerr(stream);
    if (std::fclose(stream) != 0) {
      failure_ = platform::StreamFailure();
      return false;
    }
  }
  if (lost_) {
    failure_ = lost_why_;
    return false;
  }
  return true;
}

} // namespace zelfs
