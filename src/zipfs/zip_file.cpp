#include "zipfs/zip_file.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>

namespace zelfs {
namespace {

// The first buffer of an entry is at most this big; it doubles while more bytes arrive, up
// to the size the archive declares. So an entry that declares gigabytes but inflates to a
// few kilobytes costs a few kilobytes, and a real large entry still ends in one buffer of
// its exact size (large blocks grow in place through realloc, without copying).
constexpr std::uint32_t kFirstChunk = 256 * 1024;

// unzReadCurrentFile answers an int: keep each call's count well inside it.
constexpr std::uint32_t kMaxReadCall = 1u << 30;

// General-purpose flag bit 0: the entry is encrypted, and there is no password support.
constexpr unsigned long kEncryptedFlag = 1;

// Gives buffer room for count bytes, keeping what it holds. Every buffer holds at least one
// byte: realloc(p, 0) may free p and answer null.
void Resize(ByteBuffer& buffer, std::size_t count) {
  void* bytes = std::realloc(buffer.get(), std::max<std::size_t>(count, 1));
  if (bytes == nullptr) {
    throw std::bad_alloc(); // buffer still owns its old block
  }
  buffer.release();
  buffer.reset(static_cast<std::uint8_t*>(bytes));
}

} // namespace

void ZipFile::Clear() {
  data_.reset();
  length_ = 0;
  position_ = 0;
}

void ZipFile::SetData(const std::uint8_t* bytes, std::uint32_t count) {
  Clear();
  Resize(data_, count);
  if (count != 0) {
    std::memcpy(data_.get(), bytes, count);
  }
  length_ = count;
}

bool ZipFile::LoadCurrentEntry(unzFile archive) {
  Clear();
  unz_file_info64 info{};
  if (unzGetCurrentFileInfo64(archive, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK ||
      (info.flag & kEncryptedFlag) != 0 ||
      info.uncompressed_size > std::numeric_limits<std::uint32_t>::max()) {
    return false;
  }
  if (unzOpenCurrentFile(archive) != UNZ_OK) {
    return false;
  }
  const auto declared = static_cast<std::uint32_t>(info.uncompressed_size);
  std::uint32_t capacity = std::min(declared, kFirstChunk);
  Resize(data_, capacity);
  std::uint32_t got = 0;
  int read = 0;
  do {
    if (got == capacity && capacity < declared) {
      capacity = declared - capacity > capacity ? capacity * 2 : declared;
      Resize(data_, capacity);
    }
    read = unzReadCurrentFile(archive, data_.get() + got, std::min(capacity - got, kMaxReadCall));
    got += read > 0 ? static_cast<std::uint32_t>(read) : 0;
  } while (read > 0 && got < declared);
  // Closing the entry checks its CRC-32, but only once every declared byte was read.
  const int closed = unzCloseCurrentFile(archive);
  if (read < 0 || got < declared || closed != UNZ_OK) {
    Clear();
    return false;
  }
  length_ = declared;
  return true;
}

std::int32_t ZipFile::Read(void* destination, std::uint32_t count) {
  const std::uint32_t n = std::min({length_ - position_, count, kMaxTransfer});
  if (n != 0) {
    std::memcpy(destination, data_.get() + position_, n);
  }
  position_ += n;
  return static_cast<std::int32_t>(n);
}

std::int32_t ZipFile::Write(const void*, std::uint32_t) {
  return 0;
}

std::int32_t ZipFile::GetPosition() {
  return position_ > static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max())
             ? -1
             : static_cast<std::int32_t>(position_);
}

// Every target outside 0..length is refused with -1; where the position is left then
// depends on the origin. A target exactly at the end succeeds only from the end (origin 2):
// from the start or the current position it moves to the end but answers -1. Origins other
// than 1 and 2 count from the start.
std::int32_t ZipFile::Seek(std::int32_t offset, std::int32_t origin) {
  // The magnitude as unsigned, so that the most negative offset counts as 2^31.
  const std::uint32_t magnitude =
      offset < 0 ? 0u - static_cast<std::uint32_t>(offset) : static_cast<std::uint32_t>(offset);
  switch (origin) {
  case 1:
    if (offset >= 0) {
      if (magnitude < length_ - position_) {
        position_ += magnitude;
        return 0;
      }
      position_ = length_;
      return -1;
    }
    if (position_ >= magnitude) {
      position_ -= magnitude;
      return 0;
    }
    position_ = 0;
    return -1;
  case 2:
    if (offset > 0) {
      return -1;
    }
    if (magnitude <= length_) {
      position_ = length_ - magnitude;
      return 0;
    }
    position_ = 0;
    return -1;
  default:
    if (offset < 0) {
      return -1;
    }
    if (magnitude < length_) {
      position_ = magnitude;
      return 0;
    }
    position_ = length_;
    return -1;
  }
}

// Unlike a stdio stream, an entry is at its end as soon as its last byte is read, before
// any read fails; an empty entry is at its end from the start.
std::int32_t ZipFile::IsEof() {
  return position_ >= length_ ? 1 : 0;
}

void ZipFile::Release() {
  delete this;
}

} // namespace zelfs
