// Split zip archives (NAME.z01, NAME.z02... NAME.zip), as Info-ZIP's zip -s writes them,
// opened by the last part's path: every entry reads wherever its bytes lie; with a part
// missing, the entries with bytes in it are not there and every other one still reads; with
// a part cut short, the entries with bytes in the lost end are damaged.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "archive/open_archive.h"
#include "archive/zip/split_zip.h"
#include "support/answers.h"
#include "support/rows.h"
#include "support/temp_dir.h"

namespace zelfs {
namespace {

namespace fs = std::filesystem;
using testing::Answer;
using testing::Null;

const fs::path kFolder = fs::u8path(ZELFS_SPLIT_DIR);

// Where an entry's bytes lie: its local header's first byte and its data's last, each as a
// part (from 0) and an offset in it.
struct Span {
  std::string name;
  int first_part;
  std::uint64_t first_offset;
  int last_part;
  std::uint64_t last_offset;

  bool Touches(int part) const { return first_part <= part && part <= last_part; }
  // Whether any of its bytes lie in part at cut or after.
  bool ReachesPast(int part, std::uint64_t cut) const {
    return Touches(part) && (last_part > part || last_offset >= cut);
  }
};

std::vector<Span> SpansOf(const std::string& stem) {
  std::ifstream in(kFolder / (stem + ".spans"));
  std::vector<Span> spans;
  for (Span span; std::getline(in, span.name, '\t') && in >> span.first_part >> span.first_offset >>
                                                           span.last_part >> span.last_offset >>
                                                           std::ws;) {
    spans.push_back(span);
  }
  return spans;
}

// What the tree's file (or folder entry) holds.
std::string TreeBytes(const std::string& stem, const std::string& name) {
  if (!name.empty() && name.back() == '/') {
    return ""; // a directory entry opens as an empty file by its exact name
  }
  return testing::ReadDisk(kFolder / (stem == "many" ? "many-tree" : "tree") / fs::u8path(name));
}

class SplitZipTest : public testing::TempDirTest {
protected:
  // The parts of stem copied into a folder of their own, all but part missing (-1: none),
  // part cut (-1: none) cut to half its size; the last part's path, and where the cut fell.
  fs::path CopyParts(const std::string& stem, int parts, int missing, int cut,
                     std::uint64_t* cut_at = nullptr) {
    const fs::path folder = dir_.path() / (stem + std::to_string(missing) + std::to_string(cut));
    fs::create_directories(folder);
    for (int part = 0; part < parts; ++part) {
      const std::string name =
          part + 1 == parts ? stem + ".zip" : fs::u8path(PartPath(stem + ".zip", part)).u8string();
      if (part == missing) {
        continue;
      }
      fs::copy_file(kFolder / name, folder / name);
      if (part == cut) {
        const std::uint64_t size = fs::file_size(folder / name) / 2;
        fs::resize_file(folder / name, size);
        *cut_at = size;
      }
    }
    return folder / (stem + ".zip");
  }
};

int PartsOf(const std::vector<Span>& spans) {
  return spans.back().last_part + 1;
}

TEST_F(SplitZipTest, EveryEntryReadsWhicheverPartsItLiesIn) {
  for (const std::string stem : {"split", "split64", "many"}) {
    SCOPED_TRACE(stem);
    const std::vector<Span> spans = SpansOf(stem);
    ASSERT_GT(spans.size(), 2u);
    Failure why;
    const auto fs = OpenArchiveFS((kFolder / (stem + ".zip")).u8string().c_str(), why);
    ASSERT_NE(fs, nullptr) << static_cast<int>(why.cause);
    for (std::size_t i = 0; i + 1 < spans.size(); ++i) {
      EXPECT_EQ(Answer(*fs, spans[i].name), TreeBytes(stem, spans[i].name)) << spans[i].name;
    }
  }
}

TEST_F(SplitZipTest, AMissingPartTakesOnlyItsOwnEntries) {
  for (const std::string stem : {"split", "split64"}) {
    const std::vector<Span> spans = SpansOf(stem);
    const int parts = PartsOf(spans);
    for (int missing = 0; missing + 1 < parts; ++missing) {
      SCOPED_TRACE(stem + " without part " + std::to_string(missing));
      Failure why;
      const auto fs = OpenArchiveFS(CopyParts(stem, parts, missing, -1).u8string().c_str(), why);
      ASSERT_NE(fs, nullptr) << static_cast<int>(why.cause);
      for (std::size_t i = 0; i + 1 < spans.size(); ++i) {
        const Span& span = spans[i];
        const std::string bytes = TreeBytes(stem, span.name);
        // An empty file has no bytes to miss.
        const bool gone = span.Touches(missing) && (bytes.size() > 0 || span.name.back() == '/');
        EXPECT_EQ(Answer(*fs, span.name), gone ? Null(Cause::kNoEntry) : bytes) << span.name;
      }
    }
  }
}

TEST_F(SplitZipTest, APartCutShortDamagesOnlyTheEntriesInItsLostEnd) {
  const std::vector<Span> spans = SpansOf("split");
  const int parts = PartsOf(spans);
  for (int cut = 0; cut + 1 < parts; ++cut) {
    SCOPED_TRACE("part " + std::to_string(cut) + " cut");
    std::uint64_t cut_at = 0;
    Failure why;
    const auto fs =
        OpenArchiveFS(CopyParts("split", parts, -1, cut, &cut_at).u8string().c_str(), why);
    ASSERT_NE(fs, nullptr) << static_cast<int>(why.cause);
    for (std::size_t i = 0; i + 1 < spans.size(); ++i) {
      const Span& span = spans[i];
      EXPECT_EQ(Answer(*fs, span.name), span.ReachesPast(cut, cut_at)
                                            ? Null(Cause::kDamaged)
                                            : TreeBytes("split", span.name))
          << span.name;
    }
  }
}

// many.zip's central directory runs over several parts: without its first part the archive
// does not open (ENOENT); without a later one, the records in the other parts still find
// their entries, and a name whose record was lost answers EBADMSG, as in any archive whose
// directory is damaged.
TEST_F(SplitZipTest, ADirectoryInAMissingPart) {
  const std::vector<Span> spans = SpansOf("many");
  const Span& directory = spans.back();
  ASSERT_EQ(directory.name, "!directory");
  ASSERT_LT(directory.first_part + 1, directory.last_part);
  const int parts = PartsOf(spans);
  Failure why;
  EXPECT_EQ(
      OpenArchiveFS(CopyParts("many", parts, directory.first_part, -1).u8string().c_str(), why),
      nullptr);
  EXPECT_EQ(why.cause, Cause::kNoEntry);

  const int missing = directory.first_part + 1;
  const auto fs = OpenArchiveFS(CopyParts("many", parts, missing, -1).u8string().c_str(), why);
  ASSERT_NE(fs, nullptr) << static_cast<int>(why.cause);
  std::size_t read = 0;
  std::size_t lost = 0;
  for (std::size_t i = 0; i + 1 < spans.size(); ++i) {
    ASSERT_FALSE(spans[i].Touches(missing)); // the files all lie before the directory
    const std::string answer = Answer(*fs, spans[i].name);
    if (answer == Null(Cause::kDamaged)) {
      ++lost;
    } else {
      EXPECT_EQ(answer, TreeBytes("many", spans[i].name)) << spans[i].name;
      ++read;
    }
  }
  EXPECT_GT(read, 0u);
  EXPECT_GT(lost, 0u);
}

// Bytes at a file's end that read like a split archive's end record (disk 1 of 2, the
// directory on a disk that is missing, or on this one where no directory record lies) do
// not hide the format the file really is.
TEST_F(SplitZipTest, EndRecordsOfAnotherFormatsBytesHideNothing) {
  const fs::path original = fs::u8path(ZELFS_STORED_DIR) / "wad.wad";
  Failure why;
  const auto whole = OpenArchiveFS(original.u8string().c_str(), why);
  ASSERT_NE(whole, nullptr);
  for (const int directory_disk : {0, 1}) {
    SCOPED_TRACE("directory on disk " + std::to_string(directory_disk));
    std::string end("PK\x05\x06", 4);
    for (const int field : {1, directory_disk, 1, 1}) { // this disk, its disk, two counts
      end += {static_cast<char>(field), '\0'};
    }
    end += std::string(10, '\0'); // the directory's size and offset, the comment's length
    const fs::path path = dir_.path() / ("game" + std::to_string(directory_disk) + ".zip");
    testing::WriteDisk(path, testing::ReadDisk(original) + end);
    const auto fs = OpenArchiveFS(path.u8string().c_str(), why);
    ASSERT_NE(fs, nullptr) << static_cast<int>(why.cause);
    EXPECT_EQ(Answer(*fs, "PLAYPAL"), Answer(*whole, "PLAYPAL"));
  }
}

TEST(PartPathTest, NamesThePartsAsZipDoes) {
  EXPECT_EQ(PartPath("game.zip", 0), "game.z01");
  EXPECT_EQ(PartPath("dir/GAME.ZIP", 11), "dir/GAME.Z12");
  EXPECT_EQ(PartPath("big.zip", 99), "big.z100");
  EXPECT_EQ(PartPath("a.b/noext", 0), "a.b/noext.z01");
}

} // namespace
} // namespace zelfs
