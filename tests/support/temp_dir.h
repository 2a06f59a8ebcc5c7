// A real temporary directory for one test, removed with everything in it afterwards, and
// small helpers to look at what the library left on disk.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <system_error>

namespace zelfs::testing {

namespace fs = std::filesystem;

// A path from UTF-8 text, on every platform.
inline fs::path U8(const std::string& utf8) {
  return fs::u8path(utf8);
}

// The UTF-8 text of a path, on every platform.
inline std::string ToU8(const fs::path& path) {
  const auto text = path.u8string();
  return std::string(text.begin(), text.end());
}

inline std::string ReadDisk(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A file of size bytes, all zeros, sparse where the file system can be (no disk used). True
// when made. (A 32-bit Windows runtime's resize_file stops at 2 GiB; a write at the last
// offset, through the 64-bit seek, makes the same file there.)
inline bool MakeLargeFile(const fs::path& path, std::uint64_t size) {
#ifdef _WIN32
  std::FILE* file = _wfopen(path.c_str(), L"wb");
  if (file == nullptr) {
    return false;
  }
  const bool made =
      size == 0 || (_fseeki64(file, static_cast<long long>(size - 1), SEEK_SET) == 0 &&
                    std::fputc(0, file) == 0);
  return std::fclose(file) == 0 && made;
#else
  std::error_code error;
  { std::ofstream(path, std::ios::binary | std::ios::trunc); }
  fs::resize_file(path, size, error);
  return !error;
#endif
}

inline void WriteDisk(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

class TempDir {
public:
  TempDir() {
    std::random_device seed;
    std::mt19937_64 random(seed());
    do {
      path_ = fs::temp_directory_path() / ("zelfs-test-" + std::to_string(random()));
    } while (!fs::create_directory(path_));
  }
  ~TempDir() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const fs::path& path() const { return path_; }
  // The directory, or a name inside it, as the UTF-8 text the library takes.
  std::string u8() const { return ToU8(path_); }
  std::string u8(const std::string& name) const { return ToU8(path_ / U8(name)); }

private:
  fs::path path_;
};

// A test fixture holding one temporary directory.
class TempDirTest : public ::testing::Test {
protected:
  TempDir dir_;
};

} // namespace zelfs::testing
