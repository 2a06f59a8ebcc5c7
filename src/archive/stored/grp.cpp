// Build's GRP (Duke Nukem 3D, Shadow Warrior, Blood).
#include <cstring>

#include "archive/little_endian.h"
#include "archive/stored/formats.h"

namespace zelfs {
namespace {

// The header is the 12-byte signature followed by the count of files, a 32-bit word at byte 12.
constexpr std::size_t kHeader = 16;
constexpr std::size_t kRecord = 16;

void ListGrp(StoredDirectory& directory) {
  ListConsecutive(directory, kHeader, kRecord, 12);
}

} // namespace

Failure ReadGrpDirectory(platform::PositionalReader& file, StoredDirectory& directory) {
  std::uint8_t header[kHeader];
  if (file.ReadAt(header, sizeof header, 0) != sizeof header ||
      std::memcmp(header, "KenSilverman", 12) != 0) {
    return Cause::kNotFileSystem;
  }
  directory.list = ListGrp;
  // The records start right after the header; ListGrp later places each file after them, in order,
  // and ReadRecords refuses a count the file cannot hold.
  return ReadRecords(file, sizeof header, Get32(header + 12), kRecord, directory.records);
}

} // namespace zelfs
