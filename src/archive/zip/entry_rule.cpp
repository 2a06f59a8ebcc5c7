#include "archive/zip/entry_rule.h"

#include "methods/decoder.h"

#include <cstddef>
#include <limits>

#ifdef ZELFS_HAVE_LIBDEFLATE
#include <libdeflate.h>
#else
#include <zlib.h>
#endif

namespace zelfs {
namespace {

// General-purpose flag bit 0.
constexpr std::uint16_t kEncryptedFlag = 1;

} // namespace

std::uint32_t Crc32(const std::uint8_t* bytes, std::uint64_t count) {
#ifdef ZELFS_HAVE_LIBDEFLATE
  return libdeflate_crc32(0, bytes, static_cast<std::size_t>(count));
#else
  return static_cast<std::uint32_t>(crc32_z(0, bytes, static_cast<z_size_t>(count)));
#endif
}

Failure WhyNotRead(const EntryFacts& facts) {
  // Only methods the library decodes itself: any other would come out as its compressed
  // bytes, or through a decoder that nothing here has vouched for.
  if (facts.method != kStored && !Decodes(facts.method)) {
    return Cause::kUnsupported;
  }
  // There is no password support: an encrypted entry can only come out as ciphertext.
  if ((facts.flags & kEncryptedFlag) != 0) {
    return Cause::kUnsupported;
  }
  // Every compressed format holds at least a header or an end marker: an empty stream is
  // damaged, whatever its decoder would make of it (libzstd reads it as no frames at all).
  // Shrink has neither: writers store an empty file as no codes at all.
  if (facts.method != kStored && facts.compressed_size == 0 &&
      !(facts.method == kShrunk && facts.uncompressed_size == 0)) {
    return Cause::kDamaged;
  }
  // A file's length and position are 32-bit: an entry of 4 GiB or more cannot be served.
  if (facts.uncompressed_size > std::numeric_limits<std::uint32_t>::max()) {
    return Cause::kTooLarge;
  }
  // The compressed data must lie inside the archive file. This also bounds what reading
  // the entry may cost by the bytes the file really holds, not by what its headers claim.
  if (facts.data_offset > facts.archive_size ||
      facts.compressed_size > facts.archive_size - facts.data_offset) {
    return Cause::kDamaged;
  }
  return {};
}

bool Accept(const EntryFacts& facts, const std::uint8_t* bytes, std::uint64_t produced) {
  // Exactly the declared size: a stream that ends early, or goes on past it, is damaged
  // (or the header is), and neither can be told from the other.
  if (produced != facts.uncompressed_size) {
    return false;
  }
  // The library's own CRC-32 of what came out, whatever decoder produced it: no decoder's
  // own check is relied on (minizip's is skipped for raw reads, and for short ones).
  return Crc32(bytes, produced) == facts.crc;
}

} // namespace zelfs
