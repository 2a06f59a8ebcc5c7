// The classic game archives (stored_archives.py writes a row per format from the formats'
// descriptions), read through the library as a host reads them: every file's bytes, a
// WAD's maps by name, the reasons of what does not open or read.
#include "archive/open_archive.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "support/answers.h"
#include "support/rows.h"

namespace zelfs {
namespace {

namespace fs = std::filesystem;
using testing::Answer;
using testing::Null;

const fs::path kRows = fs::u8path(ZELFS_STORED_DIR);

std::vector<std::string> Rows(const std::string& kind) {
  return testing::Rows(kRows, kind);
}

std::vector<std::pair<std::string, std::string>> Expected(const std::string& row) {
  return testing::Expected(kRows, row);
}

std::unique_ptr<IFileSystem> OpenRow(const std::string& row, Failure& why) {
  return OpenArchiveFS((kRows / row).u8string().c_str(), why);
}

TEST(StoredFSTest, ReadsEveryFormatAsWritten) {
  const auto rows = Rows("good");
  ASSERT_EQ(rows.size(), 6u);
  for (const std::string& row : rows) {
    SCOPED_TRACE(row);
    Failure why;
    const auto archive = OpenRow(row, why);
    ASSERT_NE(archive, nullptr) << static_cast<int>(why.cause);
    const auto expected = Expected(row);
    ASSERT_FALSE(expected.empty());
    for (const auto& [name, bytes] : expected) {
      EXPECT_EQ(Answer(*archive, name), bytes) << name;
    }
    EXPECT_EQ(Answer(*archive, "missing.txt"), Null(Cause::kNoEntry));
    EXPECT_EQ(Answer(*archive, "../" + expected[0].first), Null(Cause::kOutsideRoot));
  }
  // Folders, where the format has them; a WAD's maps are folders of their lumps.
  Failure why;
  for (const auto& [row, folder] :
       {std::pair{"pak.pak", "sound/misc"}, {"slb.slb", "maps"}, {"wad.wad", "MAP01"}}) {
    const auto archive = OpenRow(row, why);
    ASSERT_NE(archive, nullptr);
    EXPECT_EQ(Answer(*archive, std::string(folder) + "/"), Null(Cause::kFolder)) << row;
  }
}

// A file whose bytes go past the end of the archive is damaged; the others still read. A
// directory claiming more than the file holds, or cut short, is refused at open.
TEST(StoredFSTest, WhatCannotBeReadSaysWhy) {
  const auto past_end = Rows("past-end");
  ASSERT_EQ(past_end.size(), 6u);
  for (const std::string& row : past_end) {
    SCOPED_TRACE(row);
    Failure why;
    const auto archive = OpenRow(row, why);
    ASSERT_NE(archive, nullptr) << static_cast<int>(why.cause);
    const bool upper = row.rfind("wad", 0) == 0 || row.rfind("grp", 0) == 0 ||
                       row.rfind("hog", 0) == 0 || row.rfind("mvl", 0) == 0;
    const std::string past = row.rfind("wad", 0) == 0 ? "PAST" : upper ? "PAST.DAT" : "past";
    EXPECT_EQ(Answer(*archive, past), Null(Cause::kDamaged));
    const std::string good = row.substr(0, 3) + "." + row.substr(0, 3);
    const auto first = Expected(good)[0];
    EXPECT_EQ(Answer(*archive, first.first), first.second);
  }
  const auto damaged = Rows("damaged");
  ASSERT_GE(damaged.size(), 5u);
  for (const std::string& row : damaged) {
    SCOPED_TRACE(row);
    Failure why;
    EXPECT_EQ(OpenRow(row, why), nullptr);
    EXPECT_EQ(why.cause, Cause::kDamaged);
  }
}

} // namespace
} // namespace zelfs
