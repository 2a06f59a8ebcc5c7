// Many threads opening files of one file system at once, as a host's asset loaders do.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "boundary/file_system.h"
#include "support/archives.h"

namespace zelfs::testing {

// What threads threads read: each opens its share of small (every threads-th file) and all
// of large, and checks the bytes of each against the CRC-32 of what it should hold. wrong
// counts the opens that failed or read other bytes; the files opened of large are kept,
// by thread, in the order of large.
inline std::vector<std::vector<std::unique_ptr<IFile>>>
OpenConcurrently(IFileSystem& fs, const std::vector<ZipEntry>& small,
                 const std::vector<ZipEntry>& large, int threads, int& wrong) {
  std::vector<std::vector<std::unique_ptr<IFile>>> kept(static_cast<std::size_t>(threads));
  std::atomic<int> failures{0};
  const auto read_all = [](IFile& file) {
    std::string bytes;
    char buffer[4096];
    for (std::int32_t got; (got = file.Read(buffer, sizeof buffer)) > 0;) {
      bytes.append(buffer, static_cast<std::size_t>(got));
    }
    return bytes;
  };
  const auto check = [&](const std::unique_ptr<IFile>& file, const ZipEntry& entry) {
    if (file == nullptr || Crc32(read_all(*file)) != Crc32(entry.bytes)) {
      ++failures;
    }
  };
  std::vector<std::thread> running;
  for (int t = 0; t < threads; ++t) {
    running.emplace_back([&, t] {
      for (std::size_t i = static_cast<std::size_t>(t); i < small.size();
           i += static_cast<std::size_t>(threads)) {
        check(fs.OpenFile(small[i].name.c_str(), 0), small[i]);
      }
      for (const ZipEntry& entry : large) {
        auto file = fs.OpenFile(entry.name.c_str(), 0);
        check(file, entry);
        kept[static_cast<std::size_t>(t)].push_back(std::move(file));
      }
    });
  }
  for (auto& thread : running) {
    thread.join();
  }
  wrong = failures;
  return kept;
}

// Files for OpenConcurrently: count small ones of a few hundred bytes, and large_count of
// about a MiB of text each, named small/N and large/N.
inline void ConcurrentWorkload(int count, int large_count, std::vector<ZipEntry>& small,
                               std::vector<ZipEntry>& large) {
  for (int i = 0; i < count; ++i) {
    small.push_back({"small/" + std::to_string(i), std::string(100 + i, static_cast<char>(i))});
  }
  for (int i = 0; i < large_count; ++i) {
    std::string text;
    for (int line = 0; text.size() < (1u << 20); ++line) {
      text += "entry " + std::to_string(i) + " line " + std::to_string(line) + "\n";
    }
    large.push_back({"large/" + std::to_string(i), text});
  }
}

} // namespace zelfs::testing
