// Fuzz target: any bytes as a zip archive, opened and read through the public API.
//
// The input is written to a file and opened with zelFSOpen. Then a fixed set of names, and
// the names the input itself holds (read from its central directory and local headers),
// are opened, read whole, sought and read again. Where the rules say results must agree,
// they are checked: the bytes read equal the entry's length, a second open returns the same
// bytes, and a seek followed by a read returns the same bytes as the first read did there.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "zelFSBase.h"

namespace {

[[noreturn]] void Broken(const char* rule, const std::string& name) {
  std::fprintf(stderr, "rule broken: %s (entry '%s')\n", rule, name.c_str());
  std::abort();
}

void Check(bool holds, const char* rule, const std::string& name) {
  if (!holds) {
    Broken(rule, name);
  }
}

// Names found in the input: central directory records (PK\1\2, name at 46, its length at
// 28) and local headers (PK\3\4, name at 30, its length at 26).
std::set<std::string> NamesIn(const std::uint8_t* data, std::size_t size) {
  std::set<std::string> names;
  auto u16 = [&](std::size_t at) { return static_cast<std::size_t>(data[at] | data[at + 1] << 8); };
  for (std::size_t i = 0; i + 4 <= size && names.size() < 16; ++i) {
    if (data[i] != 'P' || data[i + 1] != 'K') {
      continue;
    }
    std::size_t length_at = 0;
    std::size_t name_at = 0;
    if (data[i + 2] == 1 && data[i + 3] == 2) {
      length_at = i + 28;
      name_at = i + 46;
    } else if (data[i + 2] == 3 && data[i + 3] == 4) {
      length_at = i + 26;
      name_at = i + 30;
    } else {
      continue;
    }
    if (length_at + 2 <= size) {
      const std::size_t length = u16(length_at);
      if (name_at + length <= size) {
        names.emplace(reinterpret_cast<const char*>(data + name_at), length);
      }
    }
  }
  return names;
}

std::vector<std::uint8_t> ReadWhole(zelFSFile* file) {
  std::vector<std::uint8_t> bytes;
  std::uint8_t buffer[4096];
  for (std::int32_t got; (got = zelFSReadFile(file, buffer, sizeof buffer)) > 0;) {
    bytes.insert(bytes.end(), buffer, buffer + got);
  }
  return bytes;
}

void Exercise(zelFSFileSystem* fs, const std::string& name) {
  zelFSFile* file = zelFSCreateFile(fs, name.c_str(), 0);
  if (file == nullptr) {
    return;
  }
  const std::vector<std::uint8_t> bytes = ReadWhole(file);
  Check(zelFSIsFileEof(file) == 1, "a whole read ends at the end", name);
  Check(zelFSSeekFile(file, 0, ZELFS_SEEK_END) == 0, "seeking to the end succeeds", name);
  Check(zelFSGetFilePosition(file) == static_cast<std::int32_t>(bytes.size()),
        "the bytes read equal the entry's length", name);
  Check(zelFSWriteFile(file, "x", 1) == 0, "an archive file takes no writes", name);

  // Seek into the middle and read again: the same bytes as the first read there.
  const std::size_t middle = bytes.size() / 2;
  if (!bytes.empty()) {
    Check(zelFSSeekFile(file, static_cast<std::int32_t>(middle), ZELFS_SEEK_SET) == 0,
          "seeking inside the entry succeeds", name);
    Check(zelFSGetFilePosition(file) == static_cast<std::int32_t>(middle),
          "the position is where the seek went", name);
    const std::vector<std::uint8_t> tail = ReadWhole(file);
    Check(tail.size() == bytes.size() - middle &&
              std::memcmp(tail.data(), bytes.data() + middle, tail.size()) == 0,
          "a seek and re-read returns the same bytes", name);
  }
  zelFSCloseFile(file);

  zelFSFile* again = zelFSCreateFile(fs, name.c_str(), 1);
  Check(again != nullptr, "a name that opened once opens again", name);
  Check(ReadWhole(again) == bytes, "a second open returns the same bytes", name);
  zelFSCloseFile(again);
}

// Names of the test fixtures and seeds, and a few that no archive should hold.
const char* const kFixedNames[] = {
    "a",       "entry",      "hello.txt",    "dir/",    "dir/file.txt", "empty.txt",
    "e/00000", "stored.txt", "deflated.bin", "../evil", "/absolute",    "",
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // One file per process, so that parallel fuzzing jobs do not share it.
  static const std::string path =
      (std::filesystem::temp_directory_path() /
       ("zelfs-fuzz-" + std::to_string(std::random_device{}()) + ".zip"))
          .string();
  std::FILE* out = std::fopen(path.c_str(), "wb");
  if (out == nullptr) {
    std::abort();
  }
  std::fwrite(data, 1, size, out);
  std::fclose(out);

  zelFSFileSystem* fs = zelFSOpen(path.c_str());
  if (fs != nullptr) {
    std::set<std::string> names = NamesIn(data, size);
    names.insert(std::begin(kFixedNames), std::end(kFixedNames));
    for (const std::string& name : names) {
      Exercise(fs, name);
    }
    Check(zelFSClose(fs) == 1, "closing a file system answers 1", "");
  }
  std::remove(path.c_str());
  return 0;
}
