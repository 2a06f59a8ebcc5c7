// One way to read files: a folder and the zip of the same tree answer every name, seek and
// reason alike, as a host that switches from the one to the other for shipping sees them.
#include "zelFSBase.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <string>
#include <vector>

#include "support/archives.h"
#include "support/last_reason.h"
#include "support/temp_dir.h"

namespace {

using zelfs::testing::LastReason;
using zelfs::testing::TempDirTest;
using zelfs::testing::WriteDisk;
using zelfs::testing::WriteZip;
using zelfs::testing::ZipEntry;
namespace fs = zelfs::testing::fs;

#ifdef _WIN32
constexpr bool kWindows = true;
#else
constexpr bool kWindows = false;
#endif
constexpr long kNotFound = REASON(ENOENT, ERROR_FILE_NOT_FOUND);
constexpr long kFolder = REASON(EISDIR, 336);
constexpr long kOutside = REASON(EACCES, ERROR_ACCESS_DENIED);
constexpr long kThroughFile = REASON(ENOTDIR, ERROR_PATH_NOT_FOUND);

const std::vector<ZipEntry> kTree = {
    {"config/game.ini", "[game]\nlevel=1\n"},
    {"levels/level-01.map", std::string(3000, 'm')},
    {"levels/deep/level-02.map", "two"},
    {"empty.txt", ""},
    {"textes fran\xC3\xA7"
     "ais/\xC3\xA9t\xC3\xA9.txt",
     "\xC3\xA9t\xC3\xA9"},
};

class OneWayTest : public TempDirTest {
protected:
  void SetUp() override {
    TempDirTest::SetUp();
    // The folder, the zip of it as zip -r writes it (a directory entry for each folder),
    // and the zip of its files alone.
    std::vector<ZipEntry> with_folders = {{"config/", ""},
                                          {"levels/", ""},
                                          {"levels/deep/", ""},
                                          {"textes fran\xC3\xA7"
                                           "ais/",
                                           ""}};
    for (const ZipEntry& entry : kTree) {
      const fs::path path = dir_.path() / "tree" / fs::u8path(entry.name);
      fs::create_directories(path.parent_path());
      WriteDisk(path, entry.bytes);
      with_folders.push_back(entry);
    }
    WriteZip(dir_.path() / "folders.zip", with_folders);
    WriteZip(dir_.path() / "files.zip", kTree);
  }

  std::vector<std::string> Roots() const {
    return {dir_.u8("tree"), dir_.u8("folders.zip"), dir_.u8("files.zip")};
  }
};

// Bytes read through the size idiom (seek to the end, position, back to the start, read),
// or the reason the open failed, as "!<reason>".
std::string Answer(zelFSFileSystem* fs, const std::string& name) {
  zelFSFile* file = zelFSCreateFile(fs, name.c_str(), ZELFS_MODE_READ);
  if (file == nullptr) {
    return "!" + std::to_string(LastReason());
  }
  std::string answer;
  if (zelFSSeekFile(file, 0, ZELFS_SEEK_END) != 0) {
    answer = "seek to the end failed";
  } else {
    const std::int32_t size = zelFSGetFilePosition(file);
    if (zelFSSeekFile(file, 0, ZELFS_SEEK_SET) != 0) {
      answer = "seek to the start failed";
    } else {
      answer.resize(static_cast<std::size_t>(size));
      if (size != 0 &&
          zelFSReadFile(file, answer.data(), static_cast<std::uint32_t>(size)) != size) {
        answer = "short read";
      }
    }
  }
  zelFSCloseFile(file);
  return answer;
}

TEST_F(OneWayTest, NamesAndReasonsAreTheSameFromAFolderAndAnArchive) {
  const std::string ini = kTree[0].bytes;
  const std::string map = kTree[1].bytes;
  const struct {
    const char* name;
    std::string answer;
  } rows[] = {
      {"config/game.ini", ini},
      {"levels/../config/game.ini", ini},
      {"./config/game.ini", ini},
      {"/config/game.ini", ini},
      {"levels//level-01.map", map},
      {"levels/./deep/../level-01.map", map},
      {"levels/deep/level-02.map", "two"},
      {"empty.txt", ""},
      {"textes fran\xC3\xA7"
       "ais/./\xC3\xA9t\xC3\xA9.txt",
       kTree[4].bytes},
      // Where Windows' names ignore case, so do its archives'.
      {"CONFIG/game.ini", kWindows ? ini : "!" + std::to_string(kNotFound)},
      {"missing.txt", "!" + std::to_string(kNotFound)},
      {"levels/missing.map", "!" + std::to_string(kNotFound)},
      {"levels", "!" + std::to_string(kFolder)},
      {"levels/deep", "!" + std::to_string(kFolder)},
      {"levels/deep/.", "!" + std::to_string(kFolder)},
      {"config/..", "!" + std::to_string(kFolder)},
      {".", "!" + std::to_string(kFolder)},
      {"", "!" + std::to_string(kFolder)},
      {"config/game.ini/x", "!" + std::to_string(kThroughFile)},
      {"config/game.ini/", "!" + std::to_string(kThroughFile)},
      {"config/game.ini/.", "!" + std::to_string(kThroughFile)},
      {"empty.txt/levels/level-01.map", "!" + std::to_string(kThroughFile)},
      {"..", "!" + std::to_string(kOutside)},
      {"../tree/config/game.ini", "!" + std::to_string(kOutside)},
      {"levels/../../config/game.ini", "!" + std::to_string(kOutside)},
  };
  for (const std::string& root : Roots()) {
    SCOPED_TRACE(root);
    zelFSFileSystem* fs = zelFSOpen(root.c_str());
    ASSERT_NE(fs, nullptr);
    for (const auto& row : rows) {
      SCOPED_TRACE(row.name);
      EXPECT_EQ(Answer(fs, row.name), row.answer);
      EXPECT_EQ(Answer(fs, row.name), row.answer); // and again, from an archive's cache
    }
    EXPECT_EQ(zelFSClose(fs), 1);
  }
}

// The end is a position like any other: reached from every origin, on empty files too;
// before the start is refused, the position left where it was.
TEST_F(OneWayTest, SeeksAnswerTheSameFromAFolderAndAnArchive) {
  for (const std::string& root : Roots()) {
    zelFSFileSystem* fs = zelFSOpen(root.c_str());
    ASSERT_NE(fs, nullptr);
    for (const char* name : {"empty.txt", "config/game.ini"}) {
      SCOPED_TRACE(root + " " + name);
      zelFSFile* file = zelFSCreateFile(fs, name, ZELFS_MODE_READ);
      ASSERT_NE(file, nullptr);
      ASSERT_EQ(zelFSSeekFile(file, 0, ZELFS_SEEK_END), 0);
      const std::int32_t size = zelFSGetFilePosition(file);
      EXPECT_EQ(zelFSSeekFile(file, 0, ZELFS_SEEK_SET), 0);
      EXPECT_EQ(zelFSSeekFile(file, size, ZELFS_SEEK_SET), 0);
      EXPECT_EQ(zelFSSeekFile(file, 0, ZELFS_SEEK_CUR), 0);
      EXPECT_EQ(zelFSGetFilePosition(file), size);
      EXPECT_EQ(zelFSSeekFile(file, 0, ZELFS_SEEK_SET), 0);
      EXPECT_EQ(zelFSSeekFile(file, size, ZELFS_SEEK_CUR), 0);
      EXPECT_EQ(zelFSGetFilePosition(file), size);
      EXPECT_EQ(zelFSSeekFile(file, -size, ZELFS_SEEK_END), 0);
      EXPECT_EQ(zelFSGetFilePosition(file), 0);
      EXPECT_NE(zelFSSeekFile(file, -1, ZELFS_SEEK_SET), 0);
      EXPECT_EQ(LastReason(), REASON(EINVAL, ERROR_INVALID_PARAMETER));
      EXPECT_EQ(zelFSGetFilePosition(file), 0);
      EXPECT_EQ(zelFSCloseFile(file), 1);
    }
    EXPECT_EQ(zelFSClose(fs), 1);
  }
}

} // namespace
