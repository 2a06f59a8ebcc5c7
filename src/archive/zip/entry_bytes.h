// How the entries of a zip archive are read out of it.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <utility>
#include <vector>

#include "archive/entry_arena.h"
#include "archive/shared_bytes.h"
#include "archive/volumes.h"
#include "archive/zip/archive_io.h"
#include "archive/zip/central_directory.h"
#include "archive/zip/entry_rule.h"
#include "methods/decoder.h"

namespace zelfs {

// A local header's fixed part, before its name and extra fields.
inline constexpr std::size_t kLocalHeaderSize = 30;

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
  // offsets recorded in the directory leave out. parts: a split archive's parts, which io
  // reads one after another, where each entry's offset counts from the start of its disk's
  // part (then prefix is 0).
  EntryReader(ArchiveIo& io, std::uint64_t prefix, const VolumesReader* parts = nullptr)
      : io_(io), prefix_(prefix), parts_(parts) {}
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
  const VolumesReader* parts_;
  IdleSlot idle_[kKeptWorkspaces];
};

} // namespace zelfs
