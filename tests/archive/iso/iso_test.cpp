// ISO 9660 images (iso_images.py writes them with xorriso, and changes copies byte by byte
// for what xorriso does not write), read through the library as a host reads them: the
// names of Rock Ridge, Joliet and the primary tree, sessions, files of several extents,
// zisofs, and hostile directories.
#include "archive/open_archive.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "support/address_space.h"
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
  EXPECT_EQ(Answer(*image, "hello.txt/"), Null(Cause::kThroughFile));
  EXPECT_EQ(Answer(*image, "sub/data.bin/x"), Null(Cause::kThroughFile));
  // An empty folder listed after a file of its parent is a folder all the same.
  const auto names = OpenRow("rock-ridge-names.iso", why);
  ASSERT_NE(names, nullptr);
  EXPECT_EQ(Answer(*names, "zz empty"), Null(Cause::kFolder));
  EXPECT_EQ(Answer(*names, "d/d/d"), Null(Cause::kFolder));
}

// A file of 2,000 extents, each the same 1 MiB of the image: 2,000 MiB read from where its
// pieces lie, a piece at a time, within a few MiB of memory, across its pieces' bounds.
TEST(IsoTest, LargeFileOfManyExtentsIsReadInPlace) {
  std::ifstream in(kRows / "multi-extent-many.iso.piece", std::ios::binary);
  const std::string piece((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_EQ(piece.size(), 1u << 20);
  EXPECT_TRUE(testing::WithinAddressSpace(std::uint64_t{256} << 20, [&] {
    Failure why;
    const auto image = OpenRow("multi-extent-many.iso", why);
    const auto file = image != nullptr ? image->OpenFile("SUB/BIG.BIN", 0, why) : nullptr;
    if (file == nullptr || file->Seek(0, 2) != 0 ||
        file->GetPosition() != static_cast<std::int32_t>(2000 * piece.size())) {
      return false;
    }
    std::string bytes(3 * piece.size(), '\0');
    const std::uint32_t at = 997 * static_cast<std::uint32_t>(piece.size()) - 5;
    return file->Seek(static_cast<std::int32_t>(at), 0) == 0 &&
           file->Read(bytes.data(), static_cast<std::uint32_t>(bytes.size())) ==
               static_cast<std::int32_t>(bytes.size()) &&
           bytes ==
               piece.substr(piece.size() - 5) + piece + piece + piece.substr(0, piece.size() - 5);
  }));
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
