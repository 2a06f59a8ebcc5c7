// The decompressed bytes of one archive entry, and how they are read out of an archive.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <memory>

#include <unzip.h>

#include "platform/platform.h"

struct libdeflate_decompressor;

namespace zelfs {

struct FreeBytes {
  void operator()(std::uint8_t* bytes) const { std::free(bytes); }
};
// A malloc'd byte buffer, so that it can grow with realloc while an entry is read.
using ByteBuffer = std::unique_ptr<std::uint8_t, FreeBytes>;

// An entry's bytes. Never changed once filled, so the cache and every file opened from it
// share one copy: nothing can write through a file, and no host can tell.
struct EntryBytes {
  ByteBuffer data; // at least one byte allocated, even for an empty entry
  std::uint32_t length = 0;
};
using SharedBytes = std::shared_ptr<const EntryBytes>;

// A copy of count bytes.
SharedBytes CopyBytes(const std::uint8_t* bytes, std::uint32_t count);

// Decompresses the archive's current entry whole. Null unless every declared byte arrived
// and the CRC-32 matched; an encrypted entry, or one of 4 GiB or more, is refused unread.
// Memory follows the data actually read, not the sizes the headers declare.
//
// A deflated entry is inflated in one pass by libdeflate (when inflater and io, the I/O the
// archive was opened with, are given) from its raw stream read in one go; whenever that
// pass cannot vouch for the result, the entry is read again through minizip and zlib,
// whose answer stands, so both ways give the same results.
SharedBytes ReadCurrentEntry(unzFile archive, libdeflate_decompressor* inflater,
                             platform::ArchiveIo* io);

} // namespace zelfs
