// The decoded bytes of one archive entry, and how they are read out of an archive.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <utility>
#include <vector>

#include "zipfs/archive_io.h"
#include "zipfs/central_directory.h"
#include "zipfs/entry_arena.h"
#include "zipfs/entry_rule.h"
#include "zipfs/methods/decoder.h"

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

// A copy of count bytes.
SharedBytes CopyBytes(const std::uint8_t* bytes, std::uint32_t count);

// Reads the entries of one archive: each one's local header and data in one read where it
// can, checked as minizip checks a local header against the central directory, then decoded
// whole and judged by the entry rule. Any number of threads may read at once: each read
// takes a workspace of its own (the reused buffer of small reads, the decoders made so far)
// and gives it back after, and reads the file at offsets. Idle workspaces wait in a few
// slots, without a lock; a thread looks first in the slot its identity picks, so that
// threads that keep reading keep to their own workspace and share no cache line.
class EntryReader {
public:
  // prefix: the bytes in front of the archive proper (a self-extractor's stub), which the
  // offsets recorded in the directory leave out.
  EntryReader(ArchiveIo& io, std::uint64_t prefix) : io_(io), prefix_(prefix) {}
  EntryReader(const EntryReader&) = delete;
  EntryReader& operator=(const EntryReader&) = delete;
  ~EntryReader();

  // The entry, read whole and decoded, or null unless the entry rule accepts it. Memory
  // follows the data: what a refused entry costs is bounded by the bytes the archive really
  // holds for it, and an accepted one ends in one buffer of its exact size, never held
  // twice.
  // why tells a refusal's cause: kUnsupported, kTooLarge, kDamaged (sizes, stream, CRC-32,
  // or bytes the file no longer holds) or kNoMemory.
  SharedBytes Read(const DirectoryEntry& entry, Failure& why);
  SharedBytes Read(const DirectoryEntry& entry) {
    Failure ignored;
    return Read(entry, ignored);
  }

private:
  // What one read works with, kept for the next: small reads reuse one buffer, so a small
  // entry costs its own bytes and little else.
  struct Workspace {
    // A buffer of at least count bytes for one read: the reused one when count is small
    // enough to keep, else a fresh one in transient. Null when the memory cannot be had.
    std::uint8_t* ReadBuffer(std::size_t count, ByteBuffer& transient);
    // The decoder of the method, made when first needed and kept; null when the build has
    // none.
    Decoder* DecoderFor(std::uint16_t method);
    // A buffer of count bytes for an entry that is to be kept: packed into the block this
    // workspace fills when it is small, else one of its own. Null when the memory cannot
    // be had.
    ByteBuffer KeptBuffer(std::uint64_t count);
    ~Workspace();

    std::vector<std::pair<std::uint16_t, std::unique_ptr<Decoder>>> decoders;
    ByteBuffer scratch;
    std::size_t scratch_capacity = 0;
    ArenaBlock* block = nullptr; // the block this workspace fills, held
  };

  // An idle workspace (the one this thread gave back last, most often), or a new one.
  std::unique_ptr<Workspace> TakeWorkspace();
  // Keeps workspace for a later read, unless every slot is taken.
  void GiveBack(std::unique_ptr<Workspace> workspace) noexcept;
  static std::size_t HomeSlot();

  // At most this many idle workspaces are kept, one to a cache line.
  static constexpr std::size_t kKeptWorkspaces = 8;
  struct alignas(64) IdleSlot {
    std::atomic<Workspace*> workspace{nullptr};
  };

  ArchiveIo& io_;
  std::uint64_t prefix_;
  IdleSlot idle_[kKeptWorkspaces];
};

} // namespace zelfs
