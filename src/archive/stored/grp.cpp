// Build's GRP (Duke Nukem 3D, Shadow Warrior, Blood).
#include <cstring>

#include "archive/little_endian.h"
#include "archive/stored/formats.h"

namespace zelfs {
namespace {

constexpr std::size_t kHeader = 16;
constexpr std::size_t kRecord = 16;

void ListGrp(StoredDirectory& directory) {
  const StoredDirectory::Records& records = directory.records;
  // The files follow the directory in its order.
  std::uint64_t offset = kHeader + records.size;
  for (std::size_t at = 0; at < records.size; at += kRecord) {
    const std::uint8_t* record = records.data() + at;
    const std::uint32_t size = Get32(record + 12);
    directory.Add(RecordName(record, 12), offset, size);
    offset += size;
  }
}

} // namespace

Failure ReadGrpDirectory(platform::PositionalReader& file, StoredDirectory& directory) {
  std::uint8_t header[kHeader];
  if (file.ReadAt(header, sizeof header, 0) != sizeof header ||
      std::memcmp(header, "KenSilverman", 12) != 0) {
    return Cause::kNotFileSystem;
  }
  directory.list = ListGrp;
  return ReadRecords(file, sizeof header, Get32(header + 12), kRecord, directory.records);
}

} // namespace zelfs
