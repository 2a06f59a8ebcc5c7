#include "text/path_probes.h"

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace zelfs {
namespace {

using testing::TempDir;
using testing::WriteDisk;
using testing::fs::path;

TEST(PathProbesTest, TruthTable) {
  TempDir dir;
  testing::fs::create_directory(dir.path() / "dir");
  WriteDisk(dir.path() / "file.txt", "x");
  WriteDisk(dir.path() / "empty", "");
#ifndef _WIN32
  testing::fs::create_symlink(dir.path() / "dir", dir.path() / "link-to-dir");
  testing::fs::create_symlink(dir.path() / "nowhere", dir.path() / "dangling");
#endif

  struct Row {
    std::string name; // inside the temporary directory; empty for the directory itself
    bool is_directory;
    bool is_file;
  };
  const Row rows[] = {
      {"", true, false},
      {"dir", true, false},
      {"dir/", true, false},
      {"file.txt", false, true},
      {"empty", false, true},
      {"missing", false, false},
      {"missing/child", false, false},
      {"file.txt/", false, false}, // a file cannot be a parent
#ifndef _WIN32
      {"link-to-dir", true, false},
      {"dangling", false, false}, // a link to nothing cannot be reached
#endif
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string utf8 = row.name.empty() ? dir.u8() : dir.u8() + "/" + row.name;
    const platform::NativePath native = platform::ToNativePath(utf8);
    EXPECT_EQ(IsDirectoryPath(utf8.c_str()), row.is_directory);
    EXPECT_EQ(IsDirectoryPath(native), row.is_directory);
    EXPECT_EQ(IsFilePath(utf8.c_str()), row.is_file);
    EXPECT_EQ(IsFilePath(native), row.is_file);
  }
}

} // namespace
} // namespace zelfs
