// Archives cut into numbered volumes (NAME.001, NAME.002...), opened by the first volume's
// path: every file reads as from the whole archive, whatever the format, wherever the cuts
// fall.
#include "archive/open_archive.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/answers.h"
#include "support/rows.h"
#include "support/temp_dir.h"

namespace zelfs {
namespace {

namespace fs = std::filesystem;
using testing::Answer;

// bytes cut into count volumes NAME.001... in folder; the first one's path.
fs::path CutIntoVolumes(const std::string& bytes, const fs::path& folder, const std::string& name,
                        std::size_t count) {
  const std::size_t piece = (bytes.size() + count - 1) / count;
  for (std::size_t i = 0; i < count; ++i) {
    const std::string number = std::to_string(i + 1);
    std::ofstream out(folder / (name + "." + std::string(3 - number.size(), '0') + number),
                      std::ios::binary);
    out << bytes.substr(std::min(bytes.size(), i * piece), piece);
  }
  return folder / (name + ".001");
}

class VolumesTest : public testing::TempDirTest {};

TEST_F(VolumesTest, ReadAsTheWholeArchive) {
  struct Case {
    fs::path archive;
    std::vector<std::string> names;
  };
  const fs::path iso = fs::u8path(ZELFS_ISO_DIR) / "rock-ridge.iso";
  std::vector<std::string> iso_names;
  for (const auto& [name, answer] : testing::Expected(iso.parent_path(), "rock-ridge.iso")) {
    iso_names.push_back(name);
  }
  std::vector<Case> cases{{iso, iso_names},
                          {fs::u8path(ZELFS_STORED_DIR) / "wad.wad", {"PLAYPAL", "MAP01/THINGS"}}};
#ifdef ZELFS_HAVE_7Z
  cases.push_back({fs::u8path(ZELFS_SEVEN_ZIP_DIR) / "lzma2.7z",
                   {"hello.txt", "levels/level-1.dat", "bin/program.bin"}});
#endif
  for (const Case& c : cases) {
    const std::string bytes = testing::ReadDisk(c.archive);
    for (const std::size_t count : {1u, 3u, 7u}) {
      SCOPED_TRACE(c.archive.filename().u8string() + " in " + std::to_string(count));
      const fs::path first =
          CutIntoVolumes(bytes, dir_.path(),
                         "cut" + std::to_string(count) + c.archive.extension().string(), count);
      Failure why;
      const auto whole = OpenArchiveFS(c.archive.u8string().c_str(), why);
      const auto volumes = OpenArchiveFS(first.u8string().c_str(), why);
      ASSERT_NE(whole, nullptr);
      ASSERT_NE(volumes, nullptr) << static_cast<int>(why.cause);
      for (const std::string& name : c.names) {
        EXPECT_EQ(Answer(*volumes, name), Answer(*whole, name)) << name;
      }
    }
  }
}

// A volume missing between others is not the archive's end: the archive does not open
// (ENOENT), whatever it holds.
TEST_F(VolumesTest, AVolumeMissingBetweenOthers) {
  const fs::path wad = fs::u8path(ZELFS_STORED_DIR) / "wad.wad";
  const fs::path first = CutIntoVolumes(testing::ReadDisk(wad), dir_.path(), "gap.wad", 4);
  fs::remove(dir_.path() / "gap.wad.002");
  Failure why;
  EXPECT_EQ(OpenArchiveFS(first.u8string().c_str(), why), nullptr);
  EXPECT_EQ(why.cause, Cause::kNoEntry);
}

} // namespace
} // namespace zelfs
