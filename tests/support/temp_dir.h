// A real temporary directory for one test, removed with everything in it afterwards, and
// small helpers to look at what the library left on disk.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>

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
