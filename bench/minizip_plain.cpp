// The plain way with minizip alone, as a peer: unzLocateFile, then read. (Kept apart from
// the other peers: minizip's zip.h and libzip's zip.h cannot share a search path.)
#include <unzip.h>

#include <algorithm>
#include <string>
#include <unordered_map>
#include <vector>

#include "workloads.h"

namespace zelfs_bench {

// The plain way with minizip alone: unzLocateFile walks the directory for every name. At
// 10,000 entries and more, only the first 100 names of the order are opened (all of them
// would take minutes to an hour); the cost per open is what compares.
void SmallMinizip(benchmark::State& state) {
  const SmallArchive& archive = Small(static_cast<int>(state.range(0)));
  const std::size_t opens = archive.names.size() >= 10000 ? 100 : archive.names.size();
  std::vector<char> buffer(8192);
  std::size_t bytes = 0;
  for (auto _ : state) {
    bytes = 0;
    unzFile zip = unzOpen64(archive.path.c_str());
    for (std::size_t i = 0; i < opens; ++i) {
      unzLocateFile(zip, archive.names[i].c_str(), 0);
      unzOpenCurrentFile(zip);
      for (int got; (got = unzReadCurrentFile(zip, buffer.data(),
                                              static_cast<unsigned>(buffer.size()))) > 0;) {
        bytes += static_cast<std::size_t>(got);
      }
      unzCloseCurrentFile(zip);
    }
    unzClose(zip);
  }
  Count(state, opens, bytes);
}

// minizip as a host uses it on a large archive: one walk of the directory into a name index
// of the host's own (unzGetFilePos64), then each name found there and read.
std::size_t ReadEachWithMinizipIndex(const std::string& path, const std::vector<std::string>& names,
                                     std::vector<char>& buffer) {
  unzFile zip = unzOpen64(path.c_str());
  if (zip == nullptr) {
    return 0;
  }
  std::unordered_map<std::string, unz64_file_pos> index;
  char name[65536];
  for (int at = unzGoToFirstFile(zip); at == UNZ_OK; at = unzGoToNextFile(zip)) {
    unz_file_info64 info;
    unz64_file_pos place;
    if (unzGetCurrentFileInfo64(zip, &info, name, sizeof name, nullptr, 0, nullptr, 0) == UNZ_OK &&
        unzGetFilePos64(zip, &place) == UNZ_OK) {
      index.emplace(name, place);
    }
  }
  std::size_t bytes = 0;
  for (const std::string& wanted : names) {
    const auto found = index.find(wanted);
    if (found == index.end() || unzGoToFilePos64(zip, &found->second) != UNZ_OK ||
        unzOpenCurrentFile(zip) != UNZ_OK) {
      continue;
    }
    for (int got; (got = unzReadCurrentFile(zip, buffer.data(),
                                            static_cast<unsigned>(buffer.size()))) > 0;) {
      bytes += static_cast<std::size_t>(got);
    }
    unzCloseCurrentFile(zip);
  }
  unzClose(zip);
  return bytes;
}

void LargeMinizip(benchmark::State& state) {
  const LargeEntry& entry = Large();
  std::vector<char> buffer(entry.size);
  for (auto _ : state) {
    unzFile zip = unzOpen64(entry.archive.c_str());
    unzLocateFile(zip, kLargeName, 0);
    unzOpenCurrentFile(zip);
    benchmark::DoNotOptimize(
        unzReadCurrentFile(zip, buffer.data(), static_cast<unsigned>(buffer.size())));
    unzCloseCurrentFile(zip);
    unzClose(zip);
  }
  Count(state, 1, entry.size);
}

} // namespace zelfs_bench
