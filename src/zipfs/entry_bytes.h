// The decoded bytes of one archive entry, and how they are read out of an archive.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <memory>

#include <unzip.h>

#include "zipfs/archive_io.h"
#include "zipfs/entry_rule.h"
#include "zipfs/inflate.h"

namespace zelfs {

struct FreeBytes {
  void operator()(std::uint8_t* bytes) const { std::free(bytes); }
};
// A malloc'd byte buffer: an archive decides how large it is, so failing to get one is an
// answer (the entry cannot be held), not an exception.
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

// A copy of count bytes.
SharedBytes CopyBytes(const std::uint8_t* bytes, std::uint32_t count);

// What the headers of the archive's current entry declare, and where its data lies. False
// when the entry's headers cannot be read, or its local header disagrees with the central
// directory.
bool ReadEntryFacts(unzFile archive, const ArchiveIo& io, EntryFacts& facts);

// The archive's current entry (an unzFile whose entry is located), read whole and decoded,
// or null unless the entry rule accepts it. Memory follows the data: what a refused entry
// costs is bounded by the bytes the archive really holds for it, and an accepted one ends
// in one buffer of its exact size, never held twice.
SharedBytes ReadCurrentEntry(unzFile archive, ArchiveIo& io, Inflater& inflater);

} // namespace zelfs
