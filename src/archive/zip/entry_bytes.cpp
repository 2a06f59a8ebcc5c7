#include "archive/zip/entry_bytes.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <limits>
#include <new>
#include <thread>

#include "archive/little_endian.h"

namespace zelfs {
namespace {

// Real data seldom compresses better than this. Up to it, a declared size is trusted and
// the entry decodes in one pass into a buffer of its exact size; past it, the buffer
// starts this large and doubles while the stream goes on (each pass starts again, so no
// two buffers are ever held), so a header's claim alone never buys memory.
constexpr std::uint64_t kTrustedRatio = 64;
constexpr std::uint64_t kTrustedSlack = 64 * 1024;

constexpr std::uint32_t kLocalSignature = 0x04034b50;
// Read with the local header on the chance that its extra fields are no longer than this,
// so that the data usually arrives in the same read.
constexpr std::size_t kLikelyLocalExtra = 128;
// Data up to this size arrives with its header. A larger stored entry is read straight
// into its own buffer, and larger data of a decoder that takes its input piece by piece is
// read a piece of this size at a time; only a decoder that needs the whole stream at once
// gets it whole, in one read with the header.
constexpr std::uint64_t kReadWithHeader = 64 * 1024;
constexpr std::size_t kPieceSize = 128 * 1024;
// Reads up to this size reuse one buffer; larger ones get their own, freed after.
constexpr std::size_t kKeptScratch = 1 << 20;
// The sizes a local header repeats only when bit 3 of its flags does not defer them.
constexpr std::uint16_t kSizesDeferred = 8;
// A local header's size field that says "see the zip64 field".
constexpr std::uint32_t kSizeInZip64Field = 0xffffffff;

// Whether a declared size can differ from the size in the directory: it is deferred, or
// moved to a zip64 field, or it is the same.
bool Agrees(std::uint32_t local, std::uint64_t central, std::uint16_t local_flags) {
  return local == kSizeInZip64Field || (local_flags & kSizesDeferred) != 0 || local == central;
}

// The local header at header, checked against its directory record as minizip checks it
// when it opens an entry; sets the size of its extra fields. False when they disagree.
bool CheckLocalHeader(const std::uint8_t* header, const DirectoryEntry& entry,
                      std::size_t& extra_size) {
  const std::uint16_t local_flags = Get16(header + 6);
  const std::uint16_t method = Get16(header + 8);
  if (Get32(header) != kLocalSignature || method != entry.method) {
    return false;
  }
  const bool crc_agrees = (local_flags & kSizesDeferred) != 0 || Get32(header + 14) == entry.crc;
  if (!crc_agrees || !Agrees(Get32(header + 18), entry.compressed_size, local_flags) ||
      !Agrees(Get32(header + 22), entry.uncompressed_size, local_flags) ||
      Get16(header + 26) != entry.name_size) {
    return false;
  }
  extra_size = Get16(header + 28);
  return true;
}

EntryFacts FactsOf(const DirectoryEntry& entry, std::uint64_t data_offset,
                   std::uint64_t archive_size) {
  EntryFacts facts;
  facts.method = entry.method;
  facts.flags = entry.flags;
  facts.crc = entry.crc;
  facts.compressed_size = entry.compressed_size;
  facts.uncompressed_size = entry.uncompressed_size;
  facts.data_offset = data_offset;
  facts.archive_size = archive_size;
  return facts;
}

// Decodes the input into a buffer of the declared size: in one pass when the declared size
// is believable, else into a buffer that doubles while the stream goes on. Null with the
// reason when it cannot.
template <typename Allocate>
Failure DecodeEntry(const EntryFacts& facts, Decoder& decoder, CompressedInput& input,
                    Allocate&& allocate, ByteBuffer& out, std::uint64_t& produced) {
  const std::uint64_t declared = facts.uncompressed_size;
  std::uint64_t capacity =
      std::min(declared, facts.compressed_size * kTrustedRatio + kTrustedSlack);
  for (;;) {
    out = allocate(capacity);
    if (!out) {
      return Cause::kNoMemory;
    }
    std::size_t count = 0;
    switch (decoder.Decode(input, declared, out.get(), static_cast<std::size_t>(capacity), count)) {
    case Decoded::kEnded:
      produced = count;
      return {};
    case Decoded::kFull:
      if (capacity == declared) {
        return Cause::kDamaged; // the stream goes on past its declared size
      }
      out.reset(); // before the next buffer: never two at once
      capacity = std::min(declared, capacity * 2);
      input.Rewind();
      break;
    case Decoded::kBad:
      return Cause::kDamaged;
    case Decoded::kNoMemory:
      return Cause::kNoMemory;
    case Decoded::kUnsupported:
      return Cause::kUnsupported;
    }
  }
}

} // namespace

Decoder* EntryReader::Workspace::DecoderFor(std::uint16_t method) {
  for (auto& [kept_method, decoder] : decoders) {
    if (kept_method == method) {
      return decoder.get();
    }
  }
  auto decoder = MakeDecoder(method);
  if (!decoder) {
    return nullptr;
  }
  decoders.emplace_back(method, std::move(decoder));
  return decoders.back().second.get();
}

ByteBuffer EntryReader::Workspace::KeptBuffer(std::uint64_t count) {
  if (count > ArenaBlock::kMostPacked) {
    return AllocateBytes(count);
  }
  const auto size = static_cast<std::size_t>(count);
  std::uint8_t* bytes = block != nullptr ? block->Take(size) : nullptr;
  if (bytes == nullptr) {
    // Full (or none yet): a fresh block, twice the last; the old one goes once its entries
    // do.
    std::size_t next = ArenaBlock::kFirstSize;
    if (block != nullptr) {
      next = std::min(block->size() * 2, ArenaBlock::kMostSize);
      block->Release();
    }
    constexpr std::size_t kRoom = ArenaBlock::kFirstSize; // the header, rounded
    next = std::max(next, (size + 2 * kRoom - 1) / kRoom * kRoom);
    block = ArenaBlock::Make(next);
    bytes = block != nullptr ? block->Take(size) : nullptr;
    if (bytes == nullptr) {
      return AllocateBytes(count);
    }
  }
  return ByteBuffer(bytes, FreeBytes{block, size});
}

EntryReader::Workspace::~Workspace() {
  if (block != nullptr) {
    block->Release();
  }
}

std::uint8_t* EntryReader::Workspace::ReadBuffer(std::size_t count, ByteBuffer& transient) {
  if (count > kKeptScratch) {
    transient = AllocateBytes(count);
    return transient.get();
  }
  if (count > scratch_capacity) {
    scratch.reset(); // before the next one: never two at once
    scratch_capacity = 0;
    const std::size_t capacity = std::max<std::size_t>(count, 16 * 1024);
    scratch = AllocateBytes(capacity);
    if (!scratch) {
      return nullptr;
    }
    scratch_capacity = capacity;
  }
  return scratch.get();
}

EntryReader::~EntryReader() {
  for (auto& slot : idle_) {
    delete slot.workspace.load(std::memory_order_acquire);
  }
}

std::size_t EntryReader::HomeSlot() {
  return std::hash<std::thread::id>{}(std::this_thread::get_id()) % kKeptWorkspaces;
}

std::unique_ptr<EntryReader::Workspace> EntryReader::TakeWorkspace() {
  const std::size_t home = HomeSlot();
  for (std::size_t i = 0; i < kKeptWorkspaces; ++i) {
    auto& slot = idle_[(home + i) % kKeptWorkspaces].workspace;
    if (slot.load(std::memory_order_relaxed) != nullptr) {
      if (Workspace* workspace = slot.exchange(nullptr, std::memory_order_acquire)) {
        return std::unique_ptr<Workspace>(workspace);
      }
    }
  }
  return std::make_unique<Workspace>();
}

void EntryReader::GiveBack(std::unique_ptr<Workspace> workspace) noexcept {
  const std::size_t home = HomeSlot();
  for (std::size_t i = 0; i < kKeptWorkspaces; ++i) {
    Workspace* empty = nullptr;
    if (idle_[(home + i) % kKeptWorkspaces].workspace.compare_exchange_strong(
            empty, workspace.get(), std::memory_order_release, std::memory_order_relaxed)) {
      workspace.release();
      return;
    }
  }
  // Every slot holds one already: this one goes.
}

SharedBytes EntryReader::Read(const DirectoryEntry& entry, Failure& why) {
  // A workspace of this read's own, back to the pool when the read is done, however it ends.
  struct Lease {
    EntryReader& reader;
    std::unique_ptr<Workspace> workspace;
    ~Lease() {
      if (workspace) {
        reader.GiveBack(std::move(workspace));
      }
    }
  } lease{*this, TakeWorkspace()};
  Workspace& work = *lease.workspace;

  // The local header lies where the directory says, past any prefix, or in its part.
  const std::uint64_t header_at =
      entry.local_header + (parts_ != nullptr ? parts_->StartOf(entry.disk) : prefix_);
  const std::uint64_t archive_size = io_.size();
  const std::uint64_t fixed = kLocalHeaderSize + entry.name_size;
  // Refused before a byte is read: the data cannot begin before the header's end, so an
  // entry the rule refuses even there is refused wherever its data begins.
  why = WhyNotRead(FactsOf(entry, header_at + fixed, archive_size));
  if (why) {
    return nullptr;
  }
  Decoder* decoder = nullptr;
  if (entry.method != kStored) {
    decoder = work.DecoderFor(entry.method);
    if (decoder == nullptr) {
      why = Cause::kUnsupported;
      return nullptr;
    }
    if (entry.uncompressed_size > decoder->MaxDecodedSize(entry.compressed_size)) {
      why = Cause::kDamaged; // more than any stream of that size can hold
      return nullptr;
    }
  }
  // One read for header and data when the data is small, or needed whole in memory.
  const bool whole = decoder != nullptr && decoder->TakesWholeInput();
  const bool data_too = whole || entry.compressed_size <= kReadWithHeader;
  const std::uint64_t available = header_at < archive_size ? archive_size - header_at : 0;
  const std::uint64_t wanted =
      std::min(available, fixed + kLikelyLocalExtra + (data_too ? entry.compressed_size : 0));
  if (wanted < kLocalHeaderSize) {
    why = Cause::kDamaged;
    return nullptr;
  }
  ByteBuffer transient;
  std::uint8_t* buffer = work.ReadBuffer(static_cast<std::size_t>(wanted), transient);
  if (buffer == nullptr) {
    why = Cause::kNoMemory;
    return nullptr;
  }
  const std::size_t got = io_.ReadAt(buffer, static_cast<std::size_t>(wanted), header_at);
  std::size_t extra_size = 0;
  if (got < kLocalHeaderSize || !CheckLocalHeader(buffer, entry, extra_size)) {
    why = Cause::kDamaged;
    return nullptr;
  }
  const std::uint64_t header_size = fixed + extra_size;
  const EntryFacts facts = FactsOf(entry, header_at + header_size, archive_size);
  why = WhyNotRead(facts);
  if (why) {
    return nullptr;
  }
  // Where the data lies: in the buffer already, or still in the file.
  const std::uint8_t* data = nullptr;
  std::uint8_t* piece = nullptr;
  if (header_size <= got && facts.compressed_size <= got - header_size) {
    data = buffer + header_size;
  } else if (decoder != nullptr && !whole) {
    transient.reset(); // the header's buffer, if it was its own
    piece = work.ReadBuffer(kPieceSize, transient);
    if (piece == nullptr) {
      why = Cause::kNoMemory;
      return nullptr;
    }
  } else if (decoder != nullptr) {
    const auto raw_size = static_cast<std::size_t>(facts.compressed_size);
    transient.reset(); // the header's buffer, if it was its own
    std::uint8_t* raw = work.ReadBuffer(raw_size, transient);
    if (raw == nullptr) {
      why = Cause::kNoMemory;
      return nullptr;
    }
    if (io_.ReadAt(raw, raw_size, facts.data_offset) != raw_size) {
      why = Cause::kDamaged; // the file shrank, or could not be read
      return nullptr;
    }
    data = raw;
  }

  ByteBuffer bytes;
  std::uint64_t produced = 0;
  if (entry.method == kStored) {
    // The stored bytes are the entry.
    bytes = work.KeptBuffer(facts.compressed_size);
    if (!bytes) {
      why = Cause::kNoMemory;
      return nullptr;
    }
    const auto size = static_cast<std::size_t>(facts.compressed_size);
    if (data != nullptr) {
      if (size != 0) {
        std::memcpy(bytes.get(), data, size);
      }
      produced = size;
    } else {
      produced = io_.ReadAt(bytes.get(), size, facts.data_offset);
    }
  } else {
    const auto size = static_cast<std::size_t>(facts.compressed_size);
    CompressedInput input = data != nullptr
                                ? CompressedInput(data, size)
                                : CompressedInput(io_, facts.data_offset, size, piece, kPieceSize);
    input.set_flags(entry.flags);
    why = DecodeEntry(
        facts, *decoder, input, [&](std::uint64_t count) { return work.KeptBuffer(count); }, bytes,
        produced);
    if (why) {
      return nullptr;
    }
  }
  if (!Accept(facts, bytes.get(), produced)) {
    why = Cause::kDamaged;
    return nullptr;
  }
  auto shared = std::make_shared<EntryBytes>();
  shared->data = std::move(bytes);
  shared->length = static_cast<std::uint32_t>(produced);
  return shared;
}

} // namespace zelfs
