// The one rule that decides whether the bytes read for an archive entry are the entry.
// Decoders decode; this decides, whichever decoder produced the bytes.
#pragma once

#include <cstdint>

#include "platform/failure.h"

namespace zelfs {

// Compression methods the library reads (each but stored only where the build has its
// decoder: see Decodes).
inline constexpr std::uint16_t kStored = 0;
inline constexpr std::uint16_t kShrunk = 1;
inline constexpr std::uint16_t kReduced1 = 2; // to kReduced4: compression factors 1 to 4
inline constexpr std::uint16_t kReduced2 = 3;
inline constexpr std::uint16_t kReduced3 = 4;
inline constexpr std::uint16_t kReduced4 = 5;
inline constexpr std::uint16_t kImploded = 6;
inline constexpr std::uint16_t kDeflated = 8;
inline constexpr std::uint16_t kDeflate64 = 9;
inline constexpr std::uint16_t kBzip2 = 12;
inline constexpr std::uint16_t kLzma = 14;
inline constexpr std::uint16_t kZstd = 93;
inline constexpr std::uint16_t kXz = 95;
inline constexpr std::uint16_t kPpmd = 98;

// What an entry's headers declare, and where its data lies in the archive file.
struct EntryFacts {
  std::uint16_t method = 0;
  std::uint16_t flags = 0;
  std::uint32_t crc = 0;
  std::uint64_t compressed_size = 0;
  std::uint64_t uncompressed_size = 0;
  std::uint64_t data_offset = 0;  // where the compressed data begins in the archive file
  std::uint64_t archive_size = 0; // the archive file's size
};

// The first half of the rule, before a byte of data is read or any memory is spent on it:
// why the entry is not one the library can read at all (kUnsupported, kTooLarge,
// kDamaged), or nothing when it may be.
Failure WhyNotRead(const EntryFacts& facts);
inline bool MayRead(const EntryFacts& facts) {
  return !WhyNotRead(facts);
}

// The CRC-32 of count bytes, as zip records it.
std::uint32_t Crc32(const std::uint8_t* bytes, std::uint64_t count);

// The second half: whether the produced bytes a decoder gave are exactly the entry.
bool Accept(const EntryFacts& facts, const std::uint8_t* bytes, std::uint64_t produced);

} // namespace zelfs
