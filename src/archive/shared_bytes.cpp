/*
 * Allocates the buffers that entries' bytes live in: AllocateBytes is the one allocator,
 * NewEntryBytes wraps a fresh buffer of a given length in shared EntryBytes, and CopyBytes fills
 * one with the host's bytes.
 */
#include "archive/shared_bytes.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>

#include "platform/platform.h"

namespace zelfs {

ByteBuffer AllocateBytes(std::uint64_t count) {
  // A count of SIZE_MAX or more is refused so the cast below never truncates; on a 32-bit host, 5
  // GiB answers null.
  if (count >= std::numeric_limits<std::size_t>::max()) {
    return nullptr;
  }
  // malloc(0) may answer null: every buffer holds at least one byte.
  const auto size = static_cast<std::size_t>(std::max<std::uint64_t>(count, 1));
  return ByteBuffer(static_cast<std::uint8_t*>(platform::AllocateBuffer(size)));
}

std::shared_ptr<EntryBytes> NewEntryBytes(std::uint32_t count) {
  auto bytes = std::make_shared<EntryBytes>();
  bytes->data = AllocateBytes(count);
  // A failed allocation yields null rather than an entry without bytes.
  if (!bytes->data) {
    return nullptr;
  }
  bytes->length = count;
  return bytes;
}

SharedBytes CopyBytes(const std::uint8_t* bytes, std::uint32_t count) {
  auto copy = std::make_shared<EntryBytes>();
  copy->data = AllocateBytes(count);
  if (!copy->data) {
    throw std::bad_alloc(); // the host's own bytes: an ordinary allocation
  }
  // With count zero, memcpy is skipped, so a null bytes is never handed to it.
  if (count != 0) {
    std::memcpy(copy->data.get(), bytes, count);
  }
  copy->length = count;
  return copy;
}

} // namespace zelfs
