// ISO 9660 images (iso_images.py writes them with xorriso, and changes copies byte by byte
// for what xorriso does not write), read through the library as a host reads them: the
// names of Rock Ridge, Joliet and the primary tree, sessions, files of several extents,
// zisofs, and hostile directories.
#include "archive/open_archive.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/answers.h"
#include "support/rows.h"

namespace zelfs {
namespace {

namespace fs = std::filesystem;
using testing::Answer;
using testing::Null;

const fs::path kRows = fs::u8path(ZELFS_ISO_DIR);

std::unique_ptr<IFileSystem> OpenRow(const std::string& row, Failure& why) {
  return OpenArchiveFS((kRows / row).u8string().c_str(), why);
}

TEST(IsoTest, ReadsEveryImageAsWritten) {
  const auto rows = testing::Rows(kRows, "good");
  ASSERT_GE(rows.size(), 8u);
  for (const std::string& row : rows) {
    SCOPED_TRACE(row);
    Failure why;
    const auto image = OpenRow(row, why);
    ASSERT_NE(image, nullptr) << static_cast<int>(why.cause);
    const auto expected = testing::Expected(kRows, row);
    ASSERT_FALSE(expected.empty());
    for (const auto& [name, answer] : expected) {
      EXPECT_EQ(Answer(*image, name), answer) << name;
    }
    EXPECT_EQ(Answer(*image, "missing.txt"), Null(Cause::kNoEntry));
  }
  // Folders answer as folders; names are exact (no case folding on a case-sensitive host).
  Failure why;
  const auto image = OpenRow("rock-ridge.iso", why);
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(Answer(*image, "sub/deeper"), Null(Cause::kFolder));
  EXPECT_EQ(Answer(*image, "a/b/c/d/e/f/g/h"), Null(Cause::kFolder));
}

// Directories that cannot be read whole (past the end of the image, of absurd size, cut
// off) or whose Rock Ridge continuation areas never end are refused at open.
TEST(IsoTest, HostileImagesAreRefused) {
  const auto rows = testing::Rows(kRows, "damaged");
  ASSERT_GE(rows.size(), 4u);
  for (const std::string& row : rows) {
    SCOPED_TRACE(row);
    Failure why;
    EXPECT_EQ(OpenRow(row, why), nullptr);
    EXPECT_EQ(why.cause, Cause::kDamaged);
  }
}

} // namespace
} // namespace zelfs
