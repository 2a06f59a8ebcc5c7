// The records that end a zip archive: the end of central directory record and, in a zip64
// archive, the zip64 end record and its locator right before it; and the signature of the
// central directory's records, where they lead.
#pragma once

#include <cstddef>
#include <cstdint>

#include "archive/little_endian.h"

namespace zelfs::zip_end {

inline constexpr std::size_t kEndSize = 22;
inline constexpr std::size_t kLocatorSize = 20;
inline constexpr std::size_t kZip64EndSize = 56;
inline constexpr std::uint32_t kEndSignature = 0x06054b50;
inline constexpr std::uint32_t kLocatorSignature = 0x07064b50;
inline constexpr std::uint32_t kZip64EndSignature = 0x06064b50;
inline constexpr std::uint32_t kDirectoryRecordSignature = 0x02014b50;
inline constexpr std::size_t kNone = static_cast<std::size_t>(-1);

// Where the last end record's signature lies in bytes, searched backwards from the end as
// minizip searches, at from or after; kNone when there is none.
inline std::size_t FindLastEnd(const unsigned char* bytes, std::size_t size, std::size_t from = 0) {
  if (bytes == nullptr || size < kEndSize) {
    return kNone;
  }
  for (std::size_t at = size - kEndSize + 1; at-- > from;) {
    if (Get32(bytes + at) == kEndSignature) {
      return at;
    }
  }
  return kNone;
}

} // namespace zelfs::zip_end
