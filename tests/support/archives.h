// Zip archives made at test time: with minizip's own writer, or byte by byte for archives
// that no well-behaved writer would make.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace zelfs::testing {

// An entry for minizip's writer. A name ending in '/' with no bytes is a directory entry.
struct ZipEntry {
  std::string name;
  std::string bytes;
  bool deflate = true;
};

// Writes an archive of entries at path with minizip's zip writer; fails the test on error.
void WriteZip(const std::filesystem::path& path, const std::vector<ZipEntry>& entries);

// One entry of a crafted archive. Every field is what the headers declare; Stored() and
// Deflated() make a consistent entry, which a test then spoils one field at a time.
struct CraftedEntry {
  std::string name;
  std::string payload;      // the bytes as they lie in the archive
  std::uint16_t method = 0; // 0 stored, 8 deflated
  std::uint16_t flags = 0;
  std::uint32_t crc = 0;
  std::uint64_t compressed_size = 0;
  std::uint64_t uncompressed_size = 0;
  // The central directory stores both sizes as 0xFFFFFFFF, with the values above in a zip64
  // extra field (as the local header does when either size needs 64 bits).
  bool zip64_sizes = false;
  // The local header's name, when it should disagree with the central directory's.
  std::string local_name;
  // What the local header's name length and uncompressed size fields say, when they should
  // disagree with the central directory (-1: the truth). The name's bytes stay as they are.
  int local_name_size = -1;
  std::int64_t local_uncompressed_size = -1;
  // No data of its own: the central directory points at the previous entry's local header.
  bool shares_previous_data = false;
  // The central directory's extra fields, when they should differ from the local header's.
  std::string central_extra;
};

// What the end record says, when it should not tell the truth.
struct CraftOptions {
  std::string comment;
  int claimed_entries = -1;         // -1: the real count
  std::int64_t central_offset = -1; // -1: the real offset
};

CraftedEntry Stored(const std::string& name, const std::string& bytes);
CraftedEntry Deflated(const std::string& name, const std::string& bytes);
// count zero bytes, deflated without ever holding them all: a zip bomb's one entry.
CraftedEntry DeflatedZeros(const std::string& name, std::uint64_t count);

// bytes as a raw deflate stream of one dynamic block that declares hlit literal/length codes
// (286 or 288) and hdist distance codes (30 or 32). RFC 1951 allows at most 286 and 30;
// the larger counts are well formed otherwise, and zlib refuses them.
std::string DynamicBlock(const std::string& bytes, int hlit, int hdist);

// The archive's bytes: local headers and data, a central directory, an end record.
std::string CraftZip(const std::vector<CraftedEntry>& entries, const CraftOptions& options = {});

// A small set of archives, valid and damaged: seeds for fuzzing.
std::vector<std::pair<std::string, std::string>> SeedArchives();

std::uint32_t Crc32(const std::string& bytes);

} // namespace zelfs::testing
