// The decoded bytes of one archive entry, whatever its format, as the cache and every file
// opened from it share them.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <memory>

#include "archive/entry_arena.h"

namespace zelfs {

// How a buffer goes: back to its arena block when it was packed into one, else to free.
struct FreeBytes {
  ArenaBlock* block = nullptr;
  std::size_t count = 0;
  void operator()(std::uint8_t* bytes) const {
    if (block != nullptr) {
      block->GiveBack(bytes, count);
    } else {
      std::free(bytes);
    }
  }
};
// A byte buffer, malloc'd or packed into an arena block: an archive decides how large it
// is, so failing to get one is an answer (the entry cannot be held), not an exception.
using ByteBuffer = std::unique_ptr<std::uint8_t, FreeBytes>;

// A buffer of count bytes (at least one is allocated, even for none), or null when the
// memory cannot be had.
ByteBuffer AllocateBytes(std::uint64_t count);

// An entry's bytes. Never changed once filled, so the cache and every file opened from it
// share one copy: nothing can write through a file, and no host can tell.
struct EntryBytes {
  ByteBuffer data; // at least one byte allocated, even for an empty entry
  std::uint32_t length = 0;
};
using SharedBytes = std::shared_ptr<const EntryBytes>;

// Room for an entry of count bytes (their values unset), or null when the memory cannot be
// had.
std::shared_ptr<EntryBytes> NewEntryBytes(std::uint32_t count);

// A copy of count bytes.
SharedBytes CopyBytes(const std::uint8_t* bytes, std::uint32_t count);

} // namespace zelfs
