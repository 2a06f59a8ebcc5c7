#include "archive/zip_file.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <utility>

namespace zelfs {

void ZipFile::Clear() {
  bytes_.reset();
  file_.reset();
  position_ = 0;
}

void ZipFile::SetData(const std::uint8_t* bytes, std::uint32_t count) {
  Share(CopyBytes(bytes, count));
}

void ZipFile::Share(SharedBytes bytes) {
  bytes_ = std::move(bytes);
  file_.reset();
  position_ = 0;
}

void ZipFile::ShareInPlace(std::shared_ptr<platform::PositionalReader> file, std::uint64_t offset,
                           std::uint32_t count) {
  ShareInPlace(std::move(file), {{offset, 0}}, count);
}

void ZipFile::ShareInPlace(std::shared_ptr<platform::PositionalReader> file,
                           std::vector<Piece> pieces, std::uint32_t count) {
  bytes_.reset();
  file_ = std::move(file);
  pieces_ = std::move(pieces);
  in_place_length_ = count;
  position_ = 0;
}

std::uint32_t ZipFile::ReadInPlace(std::uint8_t* destination, std::uint32_t count) {
  std::uint32_t done = 0;
  // The piece the position lies in: the last that begins at or before it.
  auto piece = std::upper_bound(pieces_.begin(), pieces_.end(), position_,
                                [](std::uint32_t at, const Piece& p) { return at < p.start; }) -
               1;
  while (done < count) {
    const std::uint32_t at = position_ + done;
    while (piece + 1 != pieces_.end() && (piece + 1)->start <= at) {
      ++piece;
    }
    const std::uint32_t end = piece + 1 != pieces_.end() ? (piece + 1)->start : in_place_length_;
    const std::uint32_t want = std::min(count - done, end - at);
    const std::size_t got =
        file_->ReadAt(destination + done, want, piece->offset + (at - piece->start));
    done += static_cast<std::uint32_t>(got);
    if (got != want) {
      failure_ = Cause::kDamaged; // the archive is no longer as it was opened
      break;
    }
  }
  return done;
}

std::int32_t ZipFile::Read(void* destination, std::uint32_t count) {
  failure_ = Failure();
  std::uint32_t n = std::min({length() - position_, count, kMaxTransfer});
  if (file_ != nullptr) {
    n = n != 0 ? ReadInPlace(static_cast<std::uint8_t*>(destination), n) : 0;
  } else if (n != 0) {
    std::memcpy(destination, bytes_->data.get() + position_, n);
  }
  position_ += n;
  return static_cast<std::int32_t>(n);
}

std::int32_t ZipFile::Write(const void*, std::uint32_t count) {
  failure_ = count != 0 ? Failure(Cause::kWrongMode) : Failure();
  return 0;
}

std::int32_t ZipFile::GetPosition() {
  if (position_ > static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max())) {
    failure_ = Cause::kOverflow;
    return -1;
  }
  failure_ = Failure();
  return static_cast<std::int32_t>(position_);
}

std::int32_t ZipFile::Seek(std::int32_t offset, std::int32_t origin) {
  const std::int32_t result = Move(offset, origin);
  failure_ = result != 0 ? Failure(Cause::kInvalid) : Failure();
  return result;
}

// Every target in 0..length succeeds, the end included from every origin (as a folder's
// file answers); a target outside is refused with -1, and where the position is left then
// depends on the origin. Origins other than 1 and 2 count from the start.
std::int32_t ZipFile::Move(std::int32_t offset, std::int32_t origin) {
  const std::uint32_t end = length();
  // The magnitude as unsigned, so that the most negative offset counts as 2^31.
  const std::uint32_t magnitude =
      offset < 0 ? 0u - static_cast<std::uint32_t>(offset) : static_cast<std::uint32_t>(offset);
  switch (origin) {
  case 1:
    if (offset >= 0) {
      if (magnitude <= end - position_) {
        position_ += magnitude;
        return 0;
      }
      position_ = end;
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
    if (magnitude <= end) {
      position_ = end - magnitude;
      return 0;
    }
    position_ = 0;
    return -1;
  default:
    if (offset < 0) {
      return -1;
    }
    if (magnitude <= end) {
      position_ = magnitude;
      return 0;
    }
    position_ = end;
    return -1;
  }
}

// Unlike a stdio stream, an entry is at its end as soon as its last byte is read, before
// any read fails; an empty entry is at its end from the start.
std::int32_t ZipFile::IsEof() {
  return position_ >= length() ? 1 : 0;
}

bool ZipFile::Close() {
  return true;
}

void ZipFile::Release() {
  delete this;
}

} // namespace zelfs
