#include "zipfs/entry_bytes.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>

namespace zelfs {
namespace {

// No deflate stream inflates to more than 1032 times its size (a 258-byte match in two
// bits), plus a little for block headers: a larger declared size cannot be true.
constexpr std::uint64_t kMaxInflateRatio = 1032;
constexpr std::uint64_t kMaxInflateSlack = 1024;
// Real data seldom deflates better than this. Up to it, a declared size is trusted and
// the entry inflates in one pass into a buffer of its exact size; past it, the buffer
// starts this large and doubles while the stream goes on (each pass starts again, so no
// two buffers are ever held), so a header's claim alone never buys memory.
constexpr std::uint64_t kTrustedRatio = 64;
constexpr std::uint64_t kTrustedSlack = 64 * 1024;

// The stored bytes: they are the entry, read straight into its buffer.
bool ReadStored(const EntryFacts& facts, ArchiveIo& io, ByteBuffer& out, std::uint64_t& produced) {
  out = AllocateBytes(facts.compressed_size);
  if (!out) {
    return false;
  }
  produced =
      io.ReadAt(out.get(), static_cast<std::size_t>(facts.compressed_size), facts.data_offset);
  return true;
}

bool ReadDeflated(const EntryFacts& facts, ArchiveIo& io, Inflater& inflater, ByteBuffer& out,
                  std::uint64_t& produced) {
  const std::uint64_t declared = facts.uncompressed_size;
  if (declared > facts.compressed_size * kMaxInflateRatio + kMaxInflateSlack) {
    return false;
  }
  ByteBuffer raw = AllocateBytes(facts.compressed_size);
  if (!raw) {
    return false;
  }
  const auto raw_size = static_cast<std::size_t>(facts.compressed_size);
  if (io.ReadAt(raw.get(), raw_size, facts.data_offset) != raw_size) {
    return false; // the file shrank, or could not be read
  }
  std::uint64_t capacity =
      std::min(declared, facts.compressed_size * kTrustedRatio + kTrustedSlack);
  for (;;) {
    out = AllocateBytes(capacity);
    if (!out) {
      return false;
    }
    std::size_t count = 0;
    switch (inflater.Inflate(raw.get(), raw_size, out.get(), static_cast<std::size_t>(capacity),
                             count)) {
    case Decoded::kEnded:
      produced = count;
      return true;
    case Decoded::kFull:
      if (capacity == declared) {
        return false; // the stream goes on past its declared size
      }
      out.reset(); // before the next buffer: never two at once
      capacity = std::min(declared, capacity * 2);
      break;
    case Decoded::kBad:
      return false;
    }
  }
}

} // namespace

ByteBuffer AllocateBytes(std::uint64_t count) {
  if (count >= std::numeric_limits<std::size_t>::max()) {
    return nullptr;
  }
  // malloc(0) may answer null: every buffer holds at least one byte.
  const auto size = static_cast<std::size_t>(std::max<std::uint64_t>(count, 1));
  ByteBuffer bytes(static_cast<std::uint8_t*>(std::malloc(size)));
  if (bytes) {
    platform::PrepareLargeBuffer(bytes.get(), size);
  }
  return bytes;
}

SharedBytes CopyBytes(const std::uint8_t* bytes, std::uint32_t count) {
  auto copy = std::make_shared<EntryBytes>();
  copy->data = AllocateBytes(count);
  if (!copy->data) {
    throw std::bad_alloc(); // the host's own bytes: an ordinary allocation
  }
  if (count != 0) {
    std::memcpy(copy->data.get(), bytes, count);
  }
  copy->length = count;
  return copy;
}

bool ReadEntryFacts(unzFile archive, const ArchiveIo& io, EntryFacts& facts) {
  unz_file_info64 info{};
  if (unzGetCurrentFileInfo64(archive, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK) {
    return false;
  }
  // Opening the entry checks its local header against the central directory and finds
  // where its data begins; raw, so that minizip prepares no decoder of its own.
  if (unzOpenCurrentFile2(archive, nullptr, nullptr, 1) != UNZ_OK) {
    return false;
  }
  facts.data_offset = unzGetCurrentFileZStreamPos64(archive);
  unzCloseCurrentFile(archive);
  facts.method = static_cast<std::uint16_t>(info.compression_method);
  facts.flags = static_cast<std::uint16_t>(info.flag);
  facts.crc = static_cast<std::uint32_t>(info.crc);
  facts.compressed_size = info.compressed_size;
  facts.uncompressed_size = info.uncompressed_size;
  facts.archive_size = io.size();
  return true;
}

SharedBytes ReadCurrentEntry(unzFile archive, ArchiveIo& io, Inflater& inflater) {
  EntryFacts facts;
  if (!ReadEntryFacts(archive, io, facts) || !MayRead(facts)) {
    return nullptr;
  }
  ByteBuffer data;
  std::uint64_t produced = 0;
  const bool decoded = facts.method == kStored ? ReadStored(facts, io, data, produced)
                                               : ReadDeflated(facts, io, inflater, data, produced);
  if (!decoded || !Accept(facts, data.get(), produced)) {
    return nullptr;
  }
  auto bytes = std::make_shared<EntryBytes>();
  bytes->data = std::move(data);
  bytes->length = static_cast<std::uint32_t>(produced);
  return bytes;
}

} // namespace zelfs
