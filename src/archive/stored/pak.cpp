// Quake's PAK.
#include <cstring>

#include "archive/little_endian.h"
#include "archive/stored/formats.h"

namespace zelfs {
namespace {

constexpr std::size_t kRecord = 64;

void ListPak(StoredDirectory& directory) {
  const StoredDirectory::Records& records = directory.records;
  for (std::size_t at = 0; at < records.size; at += kRecord) {
    const std::uint8_t* record = records.data() + at;
    // Name in bytes 0 to 55, up to the first NUL; offset at 56, size at 60. Neither is checked
    // against the file here: OpenInPlace does that.
    directory.Add(RecordName(record, 56), Get32(record + 56), Get32(record + 60));
  }
}

} // namespace

Failure ReadPakDirectory(platform::PositionalReader& file, StoredDirectory& directory) {
  std::uint8_t header[12];
  if (file.ReadAt(header, sizeof header, 0) != sizeof header ||
      std::memcmp(header, "PACK", 4) != 0) {
    return Cause::kNotFileSystem;
  }
  const std::uint32_t size = Get32(header + 8);
  // The directory's size in bytes must be a whole number of records: 128 gives two records, 130 is
  // kDamaged.
  if (size % kRecord != 0) {
    return Cause::kDamaged;
  }
  directory.list = ListPak;
  return ReadRecords(file, Get32(header + 4), size / kRecord, kRecord, directory.records);
}

} // namespace zelfs
