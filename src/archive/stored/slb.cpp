// Independence War's SLB ("slab" files).
#include <algorithm>
#include <string>

#include "archive/little_endian.h"
#include "archive/stored/formats.h"

namespace zelfs {

Failure ReadSlbDirectory(platform::PositionalReader& file, StoredDirectory& directory) {
  constexpr std::size_t kRecord = 72;
  constexpr std::size_t kNameSize = 64;
  std::uint8_t header[12];
  if (file.ReadAt(header, sizeof header, 0) != sizeof header || Get32(header) != 0 ||
      Get32(header + 4) == 0 || Get32(header + 8) == 0) {
    return Cause::kNotFileSystem;
  }
  // With no signature, a file is taken for an SLB only when its directory can be read and
  // its names begin with '\'.
  StoredDirectory::Records records;
  if (ReadRecords(file, Get32(header + 8), Get32(header + 4), kRecord, records) ||
      records.data()[0] != '\\') {
    return Cause::kNotFileSystem;
  }
  for (std::size_t at = 0; at < records.size; at += kRecord) {
    const std::uint8_t* record = records.data() + at;
    if (record[0] != '\\') {
      return Cause::kDamaged;
    }
    std::string name = RecordName(record + 1, kNameSize - 1);
    std::replace(name.begin(), name.end(), '\\', '/');
    directory.Add(std::move(name), Get32(record + kNameSize), Get32(record + kNameSize + 4));
  }
  return {};
}

} // namespace zelfs
