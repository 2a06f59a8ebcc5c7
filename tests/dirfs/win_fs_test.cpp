#include "dirfs/win_fs.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "support/concurrent_opens.h"
#include "support/temp_dir.h"

namespace zelfs {
namespace {

using testing::ReadDisk;
using testing::TempDirTest;
using testing::U8;
using testing::WriteDisk;
namespace fs = testing::fs;

class WinFSTest : public TempDirTest {
protected:
  std::unique_ptr<IFileSystem> Open() { return OpenDirectoryFS(dir_.u8().c_str()); }
};

TEST_F(WinFSTest, OpensOnlyExistingDirectories) {
  WriteDisk(dir_.path() / "file.zip", "not a directory");
  EXPECT_NE(Open(), nullptr);
  EXPECT_EQ(OpenDirectoryFS(dir_.u8("file.zip").c_str()), nullptr);
  EXPECT_EQ(OpenDirectoryFS(dir_.u8("missing").c_str()), nullptr);
  EXPECT_EQ(OpenDirectoryFS(""), nullptr);
  EXPECT_EQ(OpenDirectoryFS(nullptr), nullptr);
}

TEST_F(WinFSTest, RootAlwaysEndsInOneForwardSlash) {
  auto bare = OpenDirectoryFS(dir_.u8().c_str());
  auto slashed = OpenDirectoryFS((dir_.u8() + "/").c_str());
  ASSERT_NE(bare, nullptr);
  ASSERT_NE(slashed, nullptr);
  const auto& root = static_cast<WinFS&>(*bare).root();
  EXPECT_EQ(root, static_cast<WinFS&>(*slashed).root());
  EXPECT_EQ(root, platform::ToNativePath(dir_.u8() + "/"));

  // Only '/' counts as the end of a root: after a backslash a '/' is still added.
  WinFS backslashed;
  backslashed.SetRoot("base\\");
  EXPECT_EQ(backslashed.root(), platform::ToNativePath("base\\/"));
}

TEST_F(WinFSTest, WritingDeepIntoAnEmptyRootMakesTheParents) {
  auto fs = Open();
  auto file = fs->OpenFile("a/b/c.bin", 1);
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(file->Write("abc", 3), 3);
  file.reset();
  EXPECT_TRUE(fs::is_directory(dir_.path() / "a" / "b"));
  EXPECT_EQ(ReadDisk(dir_.path() / "a" / "b" / "c.bin"), "abc");
}

// A read never changes the disk: its missing parents stay missing, in every read mode.
TEST_F(WinFSTest, ReadingAMissingFileMakesNothing) {
  auto fs = Open();
  for (const std::int32_t mode : {0, 6, 7}) {
    Failure why;
    EXPECT_EQ(fs->OpenFile("missing/deeper/file.bin", mode, why), nullptr) << mode;
    EXPECT_EQ(why.cause, Cause::kSystem) << mode;
    EXPECT_FALSE(fs::exists(dir_.path() / "missing")) << mode;
  }
}

TEST_F(WinFSTest, OnlyForwardSlashesMakeDirectories) {
  auto fs = Open();
#ifdef _WIN32
  // Windows separates at a backslash too, but the directory step does not: a\b.bin in a
  // root without a stays unopened, and nothing is made.
  EXPECT_EQ(fs->OpenFile("a\\b.bin", 1), nullptr);
  EXPECT_FALSE(fs::exists(dir_.path() / "a"));
#else
  // Here a backslash is an ordinary letter of a file name.
  auto file = fs->OpenFile("a\\b.bin", 1);
  ASSERT_NE(file, nullptr);
  file.reset();
  EXPECT_TRUE(fs::is_regular_file(dir_.path() / "a\\b.bin"));
  EXPECT_FALSE(fs::exists(dir_.path() / "a"));
  // The parent named before the '/' is made as one directory, backslash and all.
  ASSERT_NE(fs->OpenFile("x\\y/z.bin", 1), nullptr);
  EXPECT_TRUE(fs::is_regular_file(dir_.path() / "x\\y" / "z.bin"));
#endif
}

// A name whose ".." components climb above the root is null in every mode and makes
// nothing anywhere; one that goes up and comes back opens as any other name.
TEST_F(WinFSTest, NamesStayInsideTheRoot) {
  const fs::path root = dir_.path() / "root";
  fs::create_directory(root);
  auto fs = OpenDirectoryFS(dir_.u8("root").c_str());
  ASSERT_NE(fs, nullptr);
  const bool backslash_separates = platform::kBackslashSeparates;
  const struct {
    const char* name;
    bool inside;
  } rows[] = {
      {"../outside.txt", false},
      {"..", false},
      {"./../outside.txt", false},
      {"a/../../outside.txt", false},
      {"x/y/../../../up/outside.txt", false}, // would make x, x/y and ../up on the way
      {"a/../b.txt", true},
      {"a/./../b.txt", true},
      {"/c.txt", true}, // a leading '/' is appended to the root
      {"..\\outside.txt", !backslash_separates},
      {"a\\..\\..\\outside.txt", !backslash_separates},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    for (std::int32_t mode = 0; mode < 8; ++mode) {
      if (!row.inside) {
        EXPECT_EQ(fs->OpenFile(row.name, mode), nullptr) << mode;
      }
    }
    EXPECT_EQ(fs->OpenFile(row.name, 1) != nullptr, row.inside);
  }
  // Nothing was made beside the root.
  std::vector<fs::path> beside;
  for (const auto& item : fs::directory_iterator(dir_.path())) {
    beside.push_back(item.path().filename());
  }
  EXPECT_EQ(beside, std::vector<fs::path>{"root"});
  EXPECT_TRUE(fs::is_regular_file(root / "b.txt"));
  EXPECT_EQ(fs->OpenFile(nullptr, 0), nullptr);
}

#ifndef _WIN32
// A link inside the root is followed, but a ".." after it is the name's own: "self/.."
// is the root whatever self points to, and nothing beside the root is read or made.
TEST_F(WinFSTest, DotDotAfterALinkStaysInsideTheRoot) {
  const fs::path root = dir_.path() / "root";
  fs::create_directory(root);
  fs::create_directory_symlink(".", root / "self");
  fs::create_directory(root / "real");
  fs::create_directory_symlink("real", root / "link");
  WriteDisk(dir_.path() / "secret.txt", "beside the root");
  WriteDisk(root / "secret.txt", "inside the root");
  WriteDisk(root / "real" / "x.txt", "through the link");
  auto fs = OpenDirectoryFS(dir_.u8("root").c_str());
  ASSERT_NE(fs, nullptr);
  auto read = [&](const char* name) {
    auto file = fs->OpenFile(name, 0);
    if (file == nullptr) {
      return std::string("<null>");
    }
    char buffer[64];
    return std::string(buffer, static_cast<std::size_t>(file->Read(buffer, sizeof buffer)));
  };
  EXPECT_EQ(read("self/../secret.txt"), "inside the root");
  EXPECT_EQ(read("self/self/../../secret.txt"), "inside the root");
  EXPECT_EQ(read("link/x.txt"), "through the link");
  EXPECT_EQ(read("link/../secret.txt"), "inside the root");
  ASSERT_NE(fs->OpenFile("self/../made.txt", 1), nullptr);
  EXPECT_TRUE(fs::is_regular_file(root / "made.txt"));
  EXPECT_FALSE(fs::exists(dir_.path() / "made.txt"));
}
#endif

// Eight threads open files in the same missing folders at once: each makes what it misses,
// finds what another made, and opens its file, as a single thread would.
TEST_F(WinFSTest, ConcurrentOpensMakeTheSameFolders) {
  auto fs = Open();
  constexpr int kThreads = 8;
  std::vector<std::thread> threads;
  std::atomic<int> opened{0};
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      const std::string name = "a/b/c/file-" + std::to_string(t) + ".bin";
      auto file = fs->OpenFile(name.c_str(), 1);
      if (file != nullptr && file->Write(name.data(), static_cast<std::uint32_t>(name.size())) ==
                                 static_cast<std::int32_t>(name.size())) {
        ++opened;
      }
    });
  }
  for (auto& thread : threads) {
    thread.join();
  }
  EXPECT_EQ(opened, kThreads);
  for (int t = 0; t < kThreads; ++t) {
    const std::string name = "a/b/c/file-" + std::to_string(t) + ".bin";
    EXPECT_EQ(ReadDisk(dir_.path() / "a" / "b" / "c" / ("file-" + std::to_string(t) + ".bin")),
              name);
  }
}

// The archive's stress test over a folder: eight threads opening its files at once.
TEST_F(WinFSTest, ConcurrentOpensOnOneFolder) {
  std::vector<testing::ZipEntry> small;
  std::vector<testing::ZipEntry> large;
  testing::ConcurrentWorkload(400, 3, small, large);
  for (const auto* files : {&small, &large}) {
    for (const auto& file : *files) {
      fs::create_directories((dir_.path() / file.name).parent_path());
      WriteDisk(dir_.path() / file.name, file.bytes);
    }
  }
  auto fs = Open();
  int wrong = 0;
  testing::OpenConcurrently(*fs, small, large, 8, wrong);
  EXPECT_EQ(wrong, 0);
}

// A folder is never handed out as a file, in any mode; the directory step still runs.
TEST_F(WinFSTest, FoldersDoNotOpenAsFiles) {
  fs::create_directories(dir_.path() / "levels" / "world-1");
  auto fs = Open();
  for (const char* name : {"levels", "levels/", "levels/world-1", ".", ""}) {
    for (std::int32_t mode = 0; mode < 8; ++mode) {
      EXPECT_EQ(fs->OpenFile(name, mode), nullptr) << "'" << name << "' mode " << mode;
    }
  }
  EXPECT_TRUE(fs::is_directory(dir_.path() / "levels" / "world-1"));
}

// Each open mode on an existing file holding "abc": read 16 bytes, write "Z", then look at
// the file on disk. Modes repeat every eight values, and 6 and 7 are read-only.
TEST_F(WinFSTest, OpenModes) {
  struct Row {
    std::int32_t mode;
    std::int32_t read;
    std::int32_t written;
    const char* on_disk;
  };
  const Row rows[] = {
      {0, 3, 0, "abc"},           // rb
      {1, 0, 1, "Z"},             // wb truncates
      {2, 0, 1, "abcZ"},          // ab
      {3, 3, 1, "abcZ"},          // rb+
      {4, 0, 1, "Z"},             // wb+ truncates
      {5, 3, 1, "abcZ"},          // ab+ reads from the start, writes at the end
      {6, 3, 0, "abc"},           // rb
      {7, 3, 0, "abc"},           // rb
      {8, 3, 0, "abc"},           // 8 & 7 == 0: rb
      {9, 0, 1, "Z"},             // 9 & 7 == 1: wb
      {-1, 3, 0, "abc"},          // -1 & 7 == 7: rb
      {0x7FFFFFFB, 3, 1, "abcZ"}, // & 7 == 3: rb+
  };
  auto fs = Open();
  for (const Row& row : rows) {
    SCOPED_TRACE(row.mode);
    WriteDisk(dir_.path() / "x", "abc");
    auto file = fs->OpenFile("x", row.mode);
    ASSERT_NE(file, nullptr);
    char buffer[16];
    EXPECT_EQ(file->Read(buffer, sizeof buffer), row.read);
    EXPECT_EQ(file->Write("Z", 1), row.written);
    file.reset();
    EXPECT_EQ(ReadDisk(dir_.path() / "x"), row.on_disk);
  }
}

TEST_F(WinFSTest, ReadOnlyModesDoNotCreateFiles) {
  auto fs = Open();
  for (std::int32_t mode : {0, 3, 6, 7}) {
    EXPECT_EQ(fs->OpenFile("absent", mode), nullptr) << mode;
  }
  EXPECT_FALSE(fs::exists(dir_.path() / "absent"));
}

TEST_F(WinFSTest, Utf8RootsAndNames) {
  const std::string root = "R\xC3\xA9pertoire \xF0\x9F\x98\x80"; // Répertoire 😀
  const std::string name = "na\xC3\xAFve/\xC3\xA9t\xC3\xA9 \xF0\x9F\x8C\x8D.txt"; // naïve/été 🌍.txt
  fs::create_directory(dir_.path() / U8(root));
  auto fs = OpenDirectoryFS(dir_.u8(root).c_str());
  ASSERT_NE(fs, nullptr);
  auto file = fs->OpenFile(name.c_str(), 1);
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(file->Write("\xC3\xA9", 2), 2);
  file.reset();
  EXPECT_EQ(ReadDisk(dir_.path() / U8(root) / U8(name)), "\xC3\xA9");
}

} // namespace
} // namespace zelfs
