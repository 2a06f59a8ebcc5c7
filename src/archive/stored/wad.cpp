// Doom's WAD, and the lumps of its maps.
#include <cstring>
#include <string>
#include <string_view>

#include "archive/little_endian.h"
#include "archive/stored/formats.h"

namespace zelfs {
namespace {

// A map's marker lump: ExMy (Doom, Heretic) or MAPxx (Doom II and after).
bool IsMapMarker(std::string_view name) {
  const auto digit = [](char c) { return c >= '0' && c <= '9'; };
  return (name.size() == 4 && name[0] == 'E' && digit(name[1]) && name[2] == 'M' &&
          digit(name[3])) ||
         (name.size() == 5 && name.substr(0, 3) == "MAP" && digit(name[3]) && digit(name[4]));
}

// A lump that belongs to the map whose marker it follows: the classic ones, Hexen's, the
// GL nodes' and UDMF's.
bool IsMapLump(std::string_view name) {
  static constexpr std::string_view kLumps[] = {
      "THINGS", "LINEDEFS", "SIDEDEFS", "VERTEXES", "SEGS",    "SSECTORS", "NODES", "SECTORS",
      "REJECT", "BLOCKMAP", "BEHAVIOR", "SCRIPTS",  "TEXTMAP", "ZNODES",   "ENDMAP"};
  for (const std::string_view lump : kLumps) {
    if (name == lump) {
      return true;
    }
  }
  return name.substr(0, 3) == "GL_";
}

constexpr std::size_t kRecord = 16;

void ListWad(StoredDirectory& directory) {
  const StoredDirectory::Records& records = directory.records;
  // The engine looks a lump up from the directory's end: a later lump of a name (a patch
  // appended to the WAD) replaces an earlier one.
  directory.index.SetWins(NameIndex::Wins::kLast);
  for (std::size_t at = 0; at < records.size; at += kRecord) {
    const std::uint8_t* record = records.data() + at;
    directory.Add(RecordName(record + 8, 8), Get32(record), Get32(record + 4));
  }
  // Each map's lumps, also under MARKER/NAME, so that a host finds every map's THINGS; a
  // lump of no map ends the map before it.
  std::string marker;
  for (std::size_t at = 0, place = 0; at < records.size; at += kRecord, ++place) {
    const std::string name = RecordName(records.data() + at + 8, 8);
    if (IsMapMarker(name)) {
      marker = name;
    } else if (!marker.empty() && IsMapLump(name)) {
      directory.index.AddAlias(marker + '/' + name, place);
    } else {
      marker.clear();
    }
  }
}

} // namespace

Failure ReadWadDirectory(platform::PositionalReader& file, StoredDirectory& directory) {
  std::uint8_t header[12];
  if (file.ReadAt(header, sizeof header, 0) != sizeof header ||
      (std::memcmp(header, "IWAD", 4) != 0 && std::memcmp(header, "PWAD", 4) != 0)) {
    return Cause::kNotFileSystem;
  }
  directory.list = ListWad;
  return ReadRecords(file, Get32(header + 8), Get32(header + 4), kRecord, directory.records);
}

} // namespace zelfs
