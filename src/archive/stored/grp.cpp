// Build's GRP (Duke Nukem 3D, Shadow Warrior, Blood).
#include <cstring>

#include "archive/little_endian.h"
#include "archive/stored/formats.h"

namespace zelfs {

Failure ReadGrpDirectory(platform::PositionalReader& file, StoredDirectory& directory) {
  constexpr std::size_t kRecord = 16;
  std::uint8_t header[16];
  if (file.ReadAt(header, sizeof header, 0) != sizeof header ||
      std::memcmp(header, "KenSilverman", 12) != 0) {
    return Cause::kNotFileSystem;
  }
  std::vector<std::uint8_t> records;
  if (const Failure why = ReadRecords(file, sizeof header, Get32(header + 12), kRecord, records)) {
    return why;
  }
  // The files follow the directory in its order.
  std::uint64_t offset = sizeof header + records.size();
  for (std::size_t at = 0; at < records.size(); at += kRecord) {
    const std::uint8_t* record = records.data() + at;
    const std::uint32_t size = Get32(record + 12);
    directory.Add(RecordName(record, 12), offset, size);
    offset += size;
  }
  return {};
}

} // namespace zelfs
