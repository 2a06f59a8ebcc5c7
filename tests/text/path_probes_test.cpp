#include "text/path_probes.h"

#include <gtest/gtest.h>

#include "platform/platform.h"
#include "support/temp_dir.h"

#include <string>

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

#ifdef _WIN32
// Every path reaches the system whole and in its "\\?\" form, which has no length limit
// (Wine, unlike Windows, takes long paths in any form: the form itself is checked here).
TEST(PathProbesTest, WindowsGetsTheLongPathForm) {
  const struct {
    const wchar_t* given;
    const wchar_t* handed;
  } rows[] = {
      {L"C:/games/data/../save.dat", L"\\\\?\\C:\\games\\save.dat"},
      {L"C:\\games\\levels/", L"\\\\?\\C:\\games\\levels\\"},
      {L"\\\\server\\share/x.pk3", L"\\\\?\\UNC\\server\\share\\x.pk3"},
      {L"\\\\?\\C:\\as\\given/..", L"\\\\?\\C:\\as\\given/.."},
      {L"\\\\.\\pipe\\x", L"\\\\.\\pipe\\x"},
      {L"", L""},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(platform::SystemPath(row.given), row.handed);
  }
  const std::wstring deep = L"C:/" + std::wstring(300, L'd') + L"/f";
  EXPECT_EQ(platform::SystemPath(deep), L"\\\\?\\C:\\" + std::wstring(300, L'd') + L"\\f");
  // A relative path is made whole against the current folder.
  const std::wstring relative = platform::SystemPath(L"rel/x");
  EXPECT_EQ(relative.substr(0, 4), L"\\\\?\\");
  EXPECT_EQ(relative.substr(relative.size() - 6), L"\\rel\\x");
}
#endif

} // namespace
} // namespace zelfs
