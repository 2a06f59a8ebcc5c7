// The five functions beside the ten, through the public header: what a name is, what a
// folder holds, and one file system over several, alike from a folder, an archive and
// layers of them.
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

// These sizes appear in the listings: only-in-base.txt has 4 bytes, level-01.map has 3000.
const std::vector<ZipEntry> kBase = {
    {"config/game.ini", "[game]\nlevel=1\n"},
    {"levels/level-01.map", std::string(3000, 'm')},
    {"levels/deep/level-02.map", "two"},
    {"empty.txt", ""},
    {"only-in-base.txt", "base"},
};

// A folder's names, "NAME KIND SIZE", or "!REASON" when it does not open.
std::vector<std::string> Listing(zelFSFileSystem* fs, const char* folder) {
  // On failure the reason is read at once, before anything else can replace it.
  zelFSFolder* handle = zelFSOpenFolder(fs, folder);
  if (handle == nullptr) {
    return {"!" + std::to_string(LastReason())};
  }
  std::vector<std::string> names;
  zelFSInfo info{};
  // Each call returns the next name and fills info, or returns null at the end. The name is copied
  // into the vector before the next call.
  for (const char* name; (name = zelFSReadFolder(handle, &info)) != nullptr;) {
    names.push_back(std::string(name) + (info.type == ZELFS_TYPE_FOLDER ? " d " : " f ") +
                    std::to_string(info.size));
  }
  // Because the end clears the reason to 0, a caller can tell a finished listing from a failed
  // read, since both return null.
  EXPECT_EQ(LastReason(), 0) << "the end clears the reason";
  EXPECT_EQ(zelFSCloseFolder(handle), 1);
  return names;
}

std::string Read(zelFSFileSystem* fs, const char* name) {
  zelFSFile* file = zelFSCreateFile(fs, name, ZELFS_MODE_READ);
  if (file == nullptr) {
    return "!" + std::to_string(LastReason());
  }
  std::string bytes;
  char buffer[4096];
  // A result of 0 or less stops the loop, so the end of the file and a failed read both return the
  // bytes gathered so far.
  for (std::int32_t got; (got = zelFSReadFile(file, buffer, sizeof buffer)) > 0;) {
    bytes.append(buffer, static_cast<std::size_t>(got));
  }
  zelFSCloseFile(file);
  return bytes;
}

class SeeAndLayerTest : public TempDirTest {
protected:
  void SetUp() override {
    TempDirTest::SetUp();
    for (const ZipEntry& entry : kBase) {
      const fs::path path = dir_.path() / "base" / fs::u8path(entry.name);
      fs::create_directories(path.parent_path());
      WriteDisk(path, entry.bytes);
    }
    WriteZip(dir_.path() / "base.zip", kBase);
    // A patch: one file replaced, one added, in a folder of its own.
    WriteZip(dir_.path() / "patch.zip",
             {{"config/game.ini", "[game]\nlevel=2\n"}, {"levels/level-03.map", "three"}});
    // saves starts empty. It becomes the writable top layer in the layering test.
    fs::create_directories(dir_.path() / "saves");
  }
};

TEST_F(SeeAndLayerTest, AFolderAnArchiveAndLayersListAlike) {
  // The comparison is order-sensitive, so every file system must list names in this order. Folders
  // show size 0.
  const std::vector<std::string> root = {"config d 0", "empty.txt f 0", "levels d 0",
                                         "only-in-base.txt f 4"};
  const std::vector<std::string> levels = {"deep d 0", "level-01.map f 3000"};
  const std::string base_zip = dir_.u8("base.zip");
  const char* layers[] = {base_zip.c_str()};
  for (zelFSFileSystem* fs : {zelFSOpen(dir_.u8("base").c_str()), zelFSOpen(base_zip.c_str()),
                              zelFSOpenLayers(layers, 1)}) {
    ASSERT_NE(fs, nullptr);
    EXPECT_EQ(Listing(fs, ""), root);
    EXPECT_EQ(Listing(fs, "levels"), levels);
    // The leading "./" and trailing "/" name the same folder as "levels".
    EXPECT_EQ(Listing(fs, "./levels/"), levels);
    EXPECT_EQ(Listing(fs, "missing"),
              std::vector<std::string>{"!" + std::to_string(REASON(ENOENT, 2))});
    zelFSInfo info{};
    EXPECT_EQ(zelFSStat(fs, "levels/level-01.map", &info), 1);
    EXPECT_EQ(info.size, 3000u);
    EXPECT_EQ(info.type, ZELFS_TYPE_FILE);
    EXPECT_EQ(info.reserved, 0);
    // An empty name is the root, which reports itself as a folder.
    EXPECT_EQ(zelFSStat(fs, "", &info), 1);
    EXPECT_EQ(info.type, ZELFS_TYPE_FOLDER);
    // A null info is accepted; only the 1 for success is checked.
    EXPECT_EQ(zelFSStat(fs, "config", nullptr), 1);
    EXPECT_EQ(zelFSStat(fs, "missing.txt", nullptr), 0);
    EXPECT_EQ(LastReason(), REASON(ENOENT, ERROR_FILE_NOT_FOUND));
    // A base folder does exist beside the root on disk, yet the name is refused with EACCES,
    // because ".." climbs above the root.
    EXPECT_EQ(zelFSStat(fs, "../base/empty.txt", nullptr), 0);
    EXPECT_EQ(LastReason(), REASON(EACCES, ERROR_ACCESS_DENIED));
    EXPECT_EQ(zelFSClose(fs), 1);
  }
  EXPECT_EQ(zelFSStat(nullptr, "", nullptr), 0);
  EXPECT_EQ(LastReason(), REASON(EINVAL, ERROR_INVALID_PARAMETER));
  EXPECT_EQ(zelFSOpenFolder(nullptr, ""), nullptr);
  EXPECT_EQ(zelFSReadFolder(nullptr, nullptr), nullptr);
  EXPECT_EQ(zelFSCloseFolder(nullptr), 0);
}

// A patch over the base: its files shadow the base's, a folder lists the names of every
// layer once; writes go to the folder layer; without one, nothing can be written.
TEST_F(SeeAndLayerTest, LayersShadowMergeAndWriteOnTop) {
  const std::string saves = dir_.u8("saves");
  const std::string patch = dir_.u8("patch.zip");
  const std::string base = dir_.u8("base.zip");
  // The first path is the top layer: saves over patch.zip over base.zip.
  const char* paths[] = {saves.c_str(), patch.c_str(), base.c_str()};
  zelFSFileSystem* game = zelFSOpenLayers(paths, 3);
  ASSERT_NE(game, nullptr);
  // patch.zip's game.ini (level=2) shadows base.zip's (level=1).
  EXPECT_EQ(Read(game, "config/game.ini"), "[game]\nlevel=2\n");
  EXPECT_EQ(Read(game, "only-in-base.txt"), "base");
  // Each name appears once: deep and level-01.map from base.zip, level-03.map (5 bytes) from
  // patch.zip.
  EXPECT_EQ(Listing(game, "levels"),
            (std::vector<std::string>{"deep d 0", "level-01.map f 3000", "level-03.map f 5"}));
  EXPECT_EQ(Read(game, "levels"), "!" + std::to_string(REASON(EISDIR, 336)));
  EXPECT_EQ(Read(game, "missing.txt"), "!" + std::to_string(REASON(ENOENT, 2)));
  EXPECT_FALSE(fs::exists(dir_.path() / "saves" / "levels")); // a read makes nothing

  // Written into the folder on top, parents made there; it then shadows the archives.
  zelFSFile* save = zelFSCreateFile(game, "levels/level-01.map", ZELFS_MODE_WRITE);
  ASSERT_NE(save, nullptr);
  EXPECT_EQ(zelFSWriteFile(save, "mine", 4), 4);
  EXPECT_EQ(zelFSCloseFile(save), 1);
  EXPECT_TRUE(fs::is_regular_file(dir_.path() / "saves" / "levels" / "level-01.map"));
  // The 4-byte copy in saves now comes before base.zip's 3000 bytes, for both Read and Stat.
  EXPECT_EQ(Read(game, "levels/level-01.map"), "mine");
  zelFSInfo info{};
  EXPECT_EQ(zelFSStat(game, "levels/level-01.map", &info), 1);
  EXPECT_EQ(info.size, 4u);
  // Updating a name only an archive has is refused.
  EXPECT_EQ(zelFSCreateFile(game, "only-in-base.txt", ZELFS_MODE_UPDATE), nullptr);
  // An update needs the existing bytes in the writable layer. Here they exist only in an archive,
  // so the open fails with EROFS.
  EXPECT_EQ(LastReason(), REASON(EROFS, ERROR_WRITE_PROTECT));
  EXPECT_EQ(zelFSClose(game), 1);

  const char* archives[] = {patch.c_str(), base.c_str()};
  // With no folder among the layers, even a name that no layer has cannot be created.
  zelFSFileSystem* read_only = zelFSOpenLayers(archives, 2);
  ASSERT_NE(read_only, nullptr);
  EXPECT_EQ(zelFSCreateFile(read_only, "new.txt", ZELFS_MODE_WRITE), nullptr);
  EXPECT_EQ(LastReason(), REASON(EROFS, ERROR_WRITE_PROTECT));
  EXPECT_EQ(zelFSClose(read_only), 1);

  const std::string missing = dir_.u8("missing.zip");
  const char* broken[] = {patch.c_str(), missing.c_str()};
  // One layer that fails to open fails the whole call, and its reason is the one reported.
  EXPECT_EQ(zelFSOpenLayers(broken, 2), nullptr);
  EXPECT_EQ(LastReason(), REASON(ENOENT, ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(zelFSOpenLayers(paths, 0), nullptr);
  EXPECT_EQ(LastReason(), REASON(EINVAL, ERROR_INVALID_PARAMETER));
}

// A folder handle outlives its file system, as a file does.
TEST_F(SeeAndLayerTest, AFolderOutlivesItsFileSystem) {
  for (const std::string& root : {dir_.u8("base"), dir_.u8("base.zip")}) {
    zelFSFileSystem* fs = zelFSOpen(root.c_str());
    ASSERT_NE(fs, nullptr);
    zelFSFolder* folder = zelFSOpenFolder(fs, "config");
    ASSERT_NE(folder, nullptr);
    // Closing the file system returns 1 even while the folder handle is still open. Reads from the
    // handle go on below.
    EXPECT_EQ(zelFSClose(fs), 1);
    zelFSInfo info{};
    const char* name = zelFSReadFolder(folder, &info);
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(std::string(name), "game.ini");
    // config holds only game.ini, so the second read reaches the end.
    EXPECT_EQ(zelFSReadFolder(folder, &info), nullptr);
    EXPECT_EQ(zelFSCloseFolder(folder), 1);
  }
}

} // namespace
