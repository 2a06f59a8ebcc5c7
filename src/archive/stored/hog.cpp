// Descent's HOG and Descent II's MVL.
#include <cstring>

#include "archive/little_endian.h"
#include "archive/stored/formats.h"

namespace zelfs {
namespace {

constexpr std::size_t kNameSize = 13;
constexpr std::size_t kRecord = kNameSize + 4;
constexpr std::size_t kMvlHeader = 8;

void ListMvl(StoredDirectory& directory) {
  ListConsecutive(directory, kMvlHeader, kRecord, kNameSize);
}

} // namespace

Failure ReadHogDirectory(platform::PositionalReader& file, StoredDirectory& directory) {
  std::uint8_t signature[3];
  if (file.ReadAt(signature, sizeof signature, 0) != sizeof signature ||
      std::memcmp(signature, "DHF", 3) != 0) {
    return Cause::kNotFileSystem;
  }
  // Each file's record is followed by its bytes, up to the end of the file.
  const std::uint64_t end = file.Size();
  for (std::uint64_t at = sizeof signature; at < end;) {
    std::uint8_t record[kRecord];
    if (file.ReadAt(record, kRecord, at) != kRecord) {
      return Cause::kDamaged; // a record cut short
    }
    const std::uint32_t size = Get32(record + kNameSize);
    directory.Add(RecordName(record, kNameSize), at + kRecord, size);
    at += kRecord + size;
  }
  return {};
}

Failure ReadMvlDirectory(platform::PositionalReader& file, StoredDirectory& directory) {
  std::uint8_t header[kMvlHeader];
  if (file.ReadAt(header, sizeof header, 0) != sizeof header ||
      std::memcmp(header, "DMVL", 4) != 0) {
    return Cause::kNotFileSystem;
  }
  directory.list = ListMvl;
  return ReadRecords(file, sizeof header, Get32(header + 4), kRecord, directory.records);
}

} // namespace zelfs
