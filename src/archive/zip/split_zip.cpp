/*
 * Locates a split zip archive's parts and reads its end records. SplitArchiveEnd reads the last
 * end record, and a zip64 locator right before it, from the last part's tail; its result then goes
 * to OpenParts. OpenParts opens each earlier part at the path PartPath derives from the last
 * part's, joins all into one VolumesReader, and takes the directory's place from the zip64 end
 * record when there is one. Any failure hands the last part's reader back to the caller.
 */
#include "archive/zip/split_zip.h"

#include <cstdio>
#include <utility>
#include <vector>

#include "archive/little_endian.h"
#include "archive/zip/end_records.h"

namespace zelfs {

using namespace zip_end;

// The extension's first letter is kept and numbered by disk: "dir/a.zip" with disk 0 gives
// "dir/a.z01"; a name with no dot after its last separator, such as "a", keeps whole and gets
// "a.z01".
std::string PartPath(std::string_view last_part, std::uint32_t disk) {
  const std::size_t folder_end =
      last_part.find_last_of(platform::kBackslashSeparates ? "/\\" : "/");
  const std::size_t dot = last_part.rfind('.');
  std::string path(last_part);
  char letter = 'z';
  if (dot != std::string_view::npos && (folder_end == std::string_view::npos || dot > folder_end)) {
    if (dot + 1 < last_part.size()) {
      letter = last_part[dot + 1];
    }
    path.resize(dot);
  }
  char number[16];
  std::snprintf(number, sizeof number, ".%c%02u", letter, static_cast<unsigned>(disk + 1));
  return path + number;
}

std::optional<SplitEnd> SplitArchiveEnd(ArchiveIo& io) {
  // The last end record, as minizip finds it.
  const unsigned char* tail = io.tail();
  const std::size_t end = FindLastEnd(tail, io.tail_length());
  if (end == kNone) {
    return std::nullopt;
  }
  const unsigned char* record = tail + end;
  SplitEnd split;
  // The last part's own disk number, zero-based, plus one is the count of parts.
  std::uint64_t parts = Get16(record + 4) + std::uint64_t{1};
  split.directory_disk = Get16(record + 6);
  split.count = Get16(record + 10);
  split.directory_offset = Get32(record + 16);
  // A locator's total-disks field replaces that count, and it gives where the zip64 end record
  // lies.
  if (end >= kLocatorSize && Get32(record - kLocatorSize) == kLocatorSignature) {
    const unsigned char* locator = record - kLocatorSize;
    split.zip64_disk = Get32(locator + 4);
    split.zip64_offset = Get64(locator + 8);
    parts = Get32(locator + 16);
  }
  // Fewer than two parts is no split archive.
  if (parts < 2 || parts > kMostParts) {
    return std::nullopt;
  }
  split.parts = static_cast<std::uint32_t>(parts);
  return split;
}

std::unique_ptr<VolumesReader> OpenParts(std::string_view last_path,
                                         std::unique_ptr<platform::PositionalReader>& last,
                                         SplitEnd& end, Failure& why) {
  std::vector<std::unique_ptr<platform::PositionalReader>> parts;
  parts.reserve(end.parts);
  // A part that fails to open is no error yet: Has later tells only for the disks the directory
  // needs.
  for (std::uint32_t disk = 0; disk + 1 < end.parts; ++disk) {
    Failure absent;
    parts.push_back(platform::OpenRegularFile(
        platform::ToNativePath(PartPath(last_path, disk).c_str()), absent));
  }
  // The last part goes last, so each disk number indexes its part.
  parts.push_back(std::move(last));
  auto whole = std::make_unique<VolumesReader>(std::move(parts));
  // Failing, last holds its file again.
  const auto fail = [&](Cause cause) {
    why = cause;
    last = whole->TakeLast();
    return nullptr;
  };
  const auto not_split = [&] { return fail(Cause::kNotFileSystem); };
  const auto bytes_at = [&](std::uint32_t disk, std::uint64_t offset, unsigned char* into,
                            std::size_t count) {
    // A read may run on into later parts, since it goes at the offset of the disk's start.
    return offset <= whole->SizeOf(disk) &&
           whole->ReadAt(into, count, whole->StartOf(disk) + offset) == count;
  };
  if (end.zip64_disk) {
    // The zip64 end record says where the directory is; the plain one's fields are most
    // often all ones.
    const std::uint32_t disk = *end.zip64_disk;
    unsigned char record[kZip64EndSize];
    if (disk >= end.parts) {
      return not_split();
    }
    if (!whole->Has(disk)) {
      return fail(Cause::kNoEntry);
    }
    if (!bytes_at(disk, end.zip64_offset, record, sizeof record) ||
        Get32(record) != kZip64EndSignature) {
      return not_split();
    }
    end.directory_disk = Get32(record + 20);
    end.count = Get64(record + 32);
    end.directory_offset = Get64(record + 48);
  }
  if (end.directory_disk >= end.parts) {
    return not_split();
  }
  if (!whole->Has(end.directory_disk)) {
    return fail(Cause::kNoEntry); // the directory lies in a part that is not there
  }
  // A directory record where the end record says the directory begins: else these were
  // not a split archive's end records but bytes that look like them.
  unsigned char first[4];
  // An empty directory holds no record to check.
  if (end.count != 0 && (!bytes_at(end.directory_disk, end.directory_offset, first, 4) ||
                         Get32(first) != kDirectoryRecordSignature)) {
    return not_split();
  }
  return whole;
}

} // namespace zelfs
