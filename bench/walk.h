// Walking a file system's whole tree (every folder listed, every name's size and type),
// and reading through layers: the library against PhysicsFS and against the least work.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace zelfs_bench {

// What a walk saw: names listed (files and folders), files among them, their bytes.
struct WalkCount {
  std::size_t names = 0;
  std::size_t files = 0;
  std::size_t bytes = 0;
  std::size_t separators = 0; // the '/' in the names, where a pass counts them
};

// Opens path with the library and walks it: each folder listed, each name's info taken from
// the listing, or (stat_each) asked again of zelFSStat by its whole name, as a host that
// has only names in hand does. With walk false, only opens it.
WalkCount WalkZelfs(const std::string& path, bool walk, bool stat_each);
// The same walk with PhysicsFS: PHYSFS_enumerate on each folder, PHYSFS_stat on each name.
WalkCount WalkPhysfs(const std::string& path);
// The least work for a zip: the central directory read in one call and one pass over its
// names (each name's bytes looked at once: its folder depth is counted).
WalkCount PassOverNames(const std::string& path);

// Reads each name whole through layers (paths[0] the top): the library's zelFSOpenLayers,
// or PhysicsFS with the same search path; with one path, the library on that path alone.
// The bytes read.
std::size_t ReadLayeredZelfs(const std::vector<std::string>& paths,
                             const std::vector<std::string>& names, std::vector<char>& buffer);
std::size_t ReadLayeredPhysfs(const std::vector<std::string>& paths,
                              const std::vector<std::string>& names, std::vector<char>& buffer);

// Reads each name of archive whole with libarchive, which streams the archive once in its
// own order (the names asked for read, the others passed over). The bytes read.
std::size_t ReadLibarchive(const std::string& archive, const std::vector<std::string>& names,
                           std::vector<char>& buffer);
// With ZELFS_BENCH_CRC set, every reader here adds up the CRC-32 of each file it reads whole:
// the sum, the same for readers that read the same bytes, whatever their order.
std::uint64_t CrcSum();

// Opens archive, then streams its entry name (opened, read in pieces of 64 KiB, closed),
// as a game plays a track: with the library or PhysicsFS. resident_after: the resident
// memory after the close above what it was before the entry's open, in KiB.
std::size_t StreamZelfs(const std::string& archive, const std::string& name, long& resident_after);
std::size_t StreamPhysfs(const std::string& archive, const std::string& name, long& resident_after);

} // namespace zelfs_bench
