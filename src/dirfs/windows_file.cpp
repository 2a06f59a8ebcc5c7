#include "dirfs/windows_file.h"

#include <limits>

namespace zelfs {

bool WindowsFile::Open(const platform::NativePath& path, std::int32_t mode) {
  stream_.reset(platform::OpenStream(path, kOpenModes[mode & 7]));
  last_ = Direction::kNone;
  lost_ = false;
  return stream_ != nullptr;
}

// An update stream ("rb+", "wb+", "ab+") must not go straight from writing to reading, nor
// from reading to writing before the end of the file, without a flush or a positioning
// call between them; some C runtimes then misplace or drop the bytes. Hosts cannot flush,
// so the switch is made here.
void WindowsFile::Turn(Direction next) {
  if (last_ == Direction::kWrite && next == Direction::kRead) {
    lost_ = std::fflush(stream_.get()) != 0 || lost_;
  } else if (last_ == Direction::kRead && next == Direction::kWrite && !std::feof(stream_.get())) {
    std::fseek(stream_.get(), 0, SEEK_CUR);
  }
  last_ = next;
}

std::int32_t WindowsFile::Read(void* destination, std::uint32_t count) {
  Turn(Direction::kRead);
  return static_cast<std::int32_t>(std::fread(destination, 1, ClampTransfer(count), stream_.get()));
}

std::int32_t WindowsFile::Write(const void* source, std::uint32_t count) {
  Turn(Direction::kWrite);
  return static_cast<std::int32_t>(std::fwrite(source, 1, ClampTransfer(count), stream_.get()));
}

std::int32_t WindowsFile::GetPosition() {
  const std::int64_t position = platform::TellStream(stream_.get());
  if (position < 0 || position > std::numeric_limits<std::int32_t>::max()) {
    return -1; // an error, or a position past 2 GiB that the result cannot show
  }
  return static_cast<std::int32_t>(position);
}

std::int32_t WindowsFile::Seek(std::int32_t offset, std::int32_t origin) {
  last_ = Direction::kNone;
  return std::fseek(stream_.get(), offset, origin);
}

std::int32_t WindowsFile::IsEof() {
  return std::feof(stream_.get()) ? 1 : 0;
}

// A write only fills the stream's buffer; the last of it reaches the disk when the stream
// is closed, and a full disk shows only there.
bool WindowsFile::Close() {
  std::FILE* stream = stream_.release();
  if (stream != nullptr) {
    // Only what fails now counts: an earlier refused transfer (a write to a read-only
    // stream) was answered by its own short count, and Microsoft's fclose would report it
    // again.
    std::clearerr(stream);
  }
  const bool closed = stream == nullptr || std::fclose(stream) == 0;
  return closed && !lost_;
}

} // namespace zelfs
