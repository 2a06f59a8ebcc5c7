// A zip archive split into parts, as Info-ZIP's zip -s, WinZip and 7-Zip's -v for zip write
// it: NAME.z01, NAME.z02... and last NAME.zip, the part that holds the end record. Each part
// is a disk of the archive: the directory records on which disk an entry's local header
// lies, and its offset there. The parts are read as one file, one after another, so that an
// entry that runs on past the end of its part reads on into the next.
//
// minizip reads one disk only and refuses such an archive; the library reads it by the end
// record's own numbers, with any of its parts missing: an entry whose bytes lie in parts
// that are there reads, one in a part that is not answers that it is not there.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "archive/volumes.h"
#include "archive/zip/archive_io.h"
#include "platform/failure.h"
#include "platform/platform.h"

namespace zelfs {

// The most parts a split archive is read with: each is held open while the archive is.
inline constexpr std::uint32_t kMostParts = 1000;

// The path of a split archive's part number disk (from 0), from the last part's path: the
// last extension's first letter and the disk's number from 1, two digits at least
// (game.zip: game.z01, game.z02...; GAME.ZIP: GAME.Z01).
std::string PartPath(std::string_view last_part, std::uint32_t disk);

// What the end records of a split archive say: how many parts it has, and where its
// directory lies.
struct SplitEnd {
  std::uint32_t parts = 0; // the last part's disk number, plus one
  std::uint32_t directory_disk = 0;
  std::uint64_t directory_offset = 0; // in its disk
  std::uint64_t count = 0;            // the records the end record claims
  // A zip64 end record's place, on its disk, when a locator gives one.
  std::optional<std::uint32_t> zip64_disk;
  std::uint64_t zip64_offset = 0;
};

// What io's last part ends with, when it is the last of a split archive (its end record, or
// its zip64 locator, counts more than one disk); nothing when it is not, or it claims more
// than kMostParts parts.
std::optional<SplitEnd> SplitArchiveEnd(ArchiveIo& io);

// The parts of a split archive, last the one already open (taken from last), as one file:
// those not there hold nothing. With a zip64 end record, end takes the directory's place
// from it. Null, with why, when the directory's own part is not there (kNoEntry), or the
// records do not hold together or lead to no directory record (kNotFileSystem: the file is
// not a split archive after all); then last holds its file again.
std::unique_ptr<VolumesReader> OpenParts(std::string_view last_path,
                                         std::unique_ptr<platform::PositionalReader>& last,
                                         SplitEnd& end, Failure& why);

} // namespace zelfs
