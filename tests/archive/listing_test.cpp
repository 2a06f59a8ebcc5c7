// What a host sees of a tree before it opens anything: the same names, in the same order
// (by their bytes), with the same kinds and sizes, from a folder and from every archive
// format that holds the tree; stat answers as an open would, and reads nothing.
#include "archive/open_archive.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "archive/name_index.h"
#include "dirfs/win_fs.h"
#include "support/archives.h"
#include "support/temp_dir.h"

namespace zelfs {
namespace {

namespace fs = std::filesystem;
using testing::TempDirTest;
using testing::WriteDisk;
using testing::ZipEntry;

const std::vector<ZipEntry> kTree = {
    {"hello.txt", "Hello!\n"},
    {"levels/level-01.map", std::string(3000, 'm')},
    {"levels/deep/level-02.map", "two"},
    {"levels/A.txt", "capital first"},
    {"empty.txt", ""},
    {"b.txt", "b"},
    {"textes fran\xC3\xA7"
     "ais/\xC3\xA9t\xC3\xA9.txt",
     "\xC3\xA9t\xC3\xA9"},
};

// Quake's PAK of the tree: names with '/', no folders of their own.
std::string Pak(const std::vector<ZipEntry>& files) {
  std::string data;
  std::string directory;
  const auto put32 = [](std::string& into, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) {
      into.push_back(static_cast<char>(value >> (8 * i)));
    }
  };
  for (const ZipEntry& file : files) {
    std::string name = file.name;
    name.resize(56, '\0');
    directory += name;
    put32(directory, 12 + static_cast<std::uint32_t>(data.size()));
    put32(directory, static_cast<std::uint32_t>(file.bytes.size()));
    data += file.bytes;
  }
  std::string pak = "PACK";
  put32(pak, 12 + static_cast<std::uint32_t>(data.size()));
  put32(pak, static_cast<std::uint32_t>(directory.size()));
  return pak + data + directory;
}

std::unique_ptr<IFileSystem> Open(const fs::path& path) {
  if (auto folder = OpenDirectoryFS(path.u8string().c_str())) {
    return folder;
  }
  Failure why;
  return OpenArchiveFS(path.u8string().c_str(), why);
}

// Every folder listed and every name stat'ed, from the root down: "NAME KIND SIZE" a
// line, KIND d or f; a stat that disagrees with the listing says so.
std::vector<std::string> Walk(IFileSystem& store) {
  std::vector<std::string> lines;
  std::vector<std::string> folders{""};
  while (!folders.empty()) {
    const std::string folder = folders.back();
    folders.pop_back();
    Failure why;
    const std::unique_ptr<IFolder> listing = store.OpenFolder(folder.c_str(), why);
    if (listing == nullptr) {
      lines.push_back(folder + ": no listing, cause " +
                      std::to_string(static_cast<int>(why.cause)));
      continue;
    }
    std::vector<std::string> below;
    EntryInfo info;
    for (const char* name; (name = listing->Next(info)) != nullptr;) {
      const std::string path = folder.empty() ? name : folder + "/" + name;
      lines.push_back(path + (info.folder ? " d " : " f ") + std::to_string(info.size));
      EntryInfo stat;
      if (!store.Stat(path.c_str(), stat, why) || stat.folder != info.folder ||
          stat.size != info.size) {
        lines.push_back(path + ": stat disagrees");
      }
      if (info.folder) {
        below.push_back(path);
      }
    }
    // Depth first, in the listing's order.
    folders.insert(folders.end(), below.rbegin(), below.rend());
  }
  return lines;
}

using ListingTest = TempDirTest;

TEST_F(ListingTest, EveryStoreListsTheTreeAlike) {
  std::vector<ZipEntry> with_folders = {{"levels/", ""},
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
  testing::WriteZip(dir_.path() / "folders.zip", with_folders);
  testing::WriteZip(dir_.path() / "files.zip", kTree);
  WriteDisk(dir_.path() / "tree.pak", Pak(kTree));

  const auto folder = Open(dir_.path() / "tree");
  ASSERT_NE(folder, nullptr);
  const std::vector<std::string> expected = Walk(*folder);
  // A folder's names by their bytes ('A' before 'l'), then the folders below, in order.
  const std::vector<std::string> start = {"b.txt f 1",
                                          "empty.txt f 0",
                                          "hello.txt f 7",
                                          "levels d 0",
                                          "textes fran\xC3\xA7"
                                          "ais d 0",
                                          "levels/A.txt f 13"};
  ASSERT_GE(expected.size(), start.size());
  EXPECT_EQ(std::vector<std::string>(expected.begin(), expected.begin() + 6), start);
  EXPECT_EQ(expected.size(), kTree.size() + 3);
  for (const char* archive : {"folders.zip", "files.zip", "tree.pak"}) {
    SCOPED_TRACE(archive);
    const auto store = Open(dir_.path() / archive);
    ASSERT_NE(store, nullptr);
    EXPECT_EQ(Walk(*store), expected);
  }
}

// 7-Zip's archives of a tree (an empty folder among it) list as the tree does, and their
// files carry the tree's times.
TEST(ListingOfRowsTest, SevenZipListsItsTreeAlike) {
  const fs::path rows = fs::u8path(ZELFS_SEVEN_ZIP_DIR);
  if (!fs::exists(rows / "rows.txt")) {
    GTEST_SKIP() << "this build reads no 7z archive";
  }
  const auto tree = Open(rows / "tree");
  ASSERT_NE(tree, nullptr);
  const std::vector<std::string> expected = Walk(*tree);
  EXPECT_GE(expected.size(), 8u);
  for (const char* row : {"lzma2.7z", "non-solid.7z", "copy.7z"}) {
    SCOPED_TRACE(row);
    const auto archive = Open(rows / row);
    ASSERT_NE(archive, nullptr);
    EXPECT_EQ(Walk(*archive), expected);
    EntryInfo in_tree;
    EntryInfo in_archive;
    Failure why;
    ASSERT_TRUE(tree->Stat("levels/level-1.dat", in_tree, why));
    ASSERT_TRUE(archive->Stat("levels/level-1.dat", in_archive, why));
    EXPECT_EQ(in_archive.modified, in_tree.modified);
  }
}

// Info-ZIP's archive of a tree (split in parts) lists as the tree does, and its files carry
// the tree's times (its extended timestamps; without them, its DOS times in local time).
TEST(ListingOfRowsTest, InfoZipListsItsTreeAlike) {
  const fs::path rows = fs::u8path(ZELFS_SPLIT_DIR);
  const auto tree = Open(rows / "tree");
  const auto archive = Open(rows / "split.zip");
  ASSERT_NE(tree, nullptr);
  ASSERT_NE(archive, nullptr);
  const std::vector<std::string> expected = Walk(*tree);
  EXPECT_GE(expected.size(), 4u);
  EXPECT_EQ(Walk(*archive), expected);
  for (const auto& item : fs::recursive_directory_iterator(rows / "tree")) {
    if (!item.is_regular_file()) {
      continue;
    }
    const std::string name = item.path().lexically_relative(rows / "tree").generic_u8string();
    EntryInfo in_tree;
    EntryInfo in_archive;
    Failure why;
    ASSERT_TRUE(tree->Stat(name.c_str(), in_tree, why)) << name;
    ASSERT_TRUE(archive->Stat(name.c_str(), in_archive, why)) << name;
    EXPECT_EQ(in_archive.modified, in_tree.modified) << name;
  }
}

// A listing gives only names a host can ask for: none with a NUL (a C string ends there),
// none that resolves elsewhere ("", ".", ".."); a name that is a file and a folder both,
// once, as the folder.
TEST(NameIndexListingTest, ListsOnlyNamesAHostCanAskFor) {
  NameIndex index;
  for (const std::string_view name :
       {std::string_view("a\0b", 3), std::string_view("ok"), std::string_view("both"),
        std::string_view("both/inside"), std::string_view("./dot"), std::string_view("x//y"),
        std::string_view("../up")}) {
    index.Add(name, false);
  }
  std::vector<NameIndex::Child> children;
  ASSERT_TRUE(index.List("", children));
  std::vector<std::string> listed;
  for (const NameIndex::Child& child : children) {
    listed.push_back(std::string(child.name) + (child.folder ? "/" : ""));
  }
  EXPECT_EQ(listed, (std::vector<std::string>{"both/", "ok", "x/"}));
  ASSERT_TRUE(index.List("x", children));
  EXPECT_TRUE(children.empty()); // "x//y" lies under an empty component
  EXPECT_FALSE(index.List("ok", children));
}

// Whether or not it indexes files, the index lists a folder's names by their bytes, a name
// listed twice once (as its first entry), names that share a long beginning or differ only
// past their first eight bytes in order.
TEST(NameIndexListingTest, ListsEachNameOnceInOrder) {
  for (const bool list_only : {false, true}) {
    NameIndex index;
    if (list_only) {
      index.ListOnly();
    }
    const std::vector<std::string> names = {
        "d/entry-10",        "d/entry-9",         "d/entry-100",   "d/entry-1",   "d/entry-10",
        "d/entry-12345678b", "d/entry-12345678a", "d/entry-1\x01", "d/entry-1/x", "d/e"};
    index.Reserve(names.size(), 100);
    for (const std::string& name : names) {
      index.Add(name, false);
    }
    std::vector<NameIndex::Child> children;
    ASSERT_TRUE(index.List("d", children));
    std::vector<std::string> listed;
    for (const NameIndex::Child& child : children) {
      listed.push_back(std::string(child.name) + (child.folder ? "/" : ""));
      if (child.name == "entry-10") {
        EXPECT_EQ(child.place, 0u) << "the first entry of a name listed twice";
      }
    }
    EXPECT_EQ(listed,
              (std::vector<std::string>{"e", "entry-1/", "entry-1\x01", "entry-10", "entry-100",
                                        "entry-12345678a", "entry-12345678b", "entry-9"}))
        << (list_only ? "listing only" : "indexing files");
  }
}

// Stat and a folder's listing fail as an open of the same name does, and read nothing.
TEST_F(ListingTest, StatAndListingFailAsAnOpenDoes) {
  for (const ZipEntry& entry : kTree) {
    const fs::path path = dir_.path() / "tree" / fs::u8path(entry.name);
    fs::create_directories(path.parent_path());
    WriteDisk(path, entry.bytes);
  }
  testing::WriteZip(dir_.path() / "files.zip", kTree);
  WriteDisk(dir_.path() / "tree.pak", Pak(kTree));
  for (const char* root : {"tree", "files.zip", "tree.pak"}) {
    SCOPED_TRACE(root);
    const auto store = Open(dir_.path() / root);
    ASSERT_NE(store, nullptr);
    EntryInfo info;
    Failure why;
    EXPECT_TRUE(store->Stat("", info, why));
    EXPECT_TRUE(info.folder);
    EXPECT_TRUE(store->Stat("levels/../hello.txt", info, why));
    EXPECT_EQ(info.size, 7u);
    EXPECT_FALSE(info.folder);
    EXPECT_FALSE(store->Stat("missing.txt", info, why));
    EXPECT_TRUE(why.cause == Cause::kNoEntry ||
                (why.cause == Cause::kSystem && why.system == ENOENT))
        << static_cast<int>(why.cause);
    EXPECT_FALSE(store->Stat("../hello.txt", info, why));
    EXPECT_EQ(why.cause, Cause::kOutsideRoot);
    EXPECT_FALSE(store->Stat("hello.txt/x", info, why));
#ifndef _WIN32
    EXPECT_TRUE(why.cause == Cause::kThroughFile ||
                (why.cause == Cause::kSystem && why.system == ENOTDIR))
        << static_cast<int>(why.cause);
    EXPECT_EQ(store->OpenFolder("hello.txt", why), nullptr);
    EXPECT_TRUE(why.cause == Cause::kThroughFile ||
                (why.cause == Cause::kSystem && why.system == ENOTDIR))
        << static_cast<int>(why.cause);
    EXPECT_EQ(store->OpenFolder("missing", why), nullptr);
    EXPECT_TRUE(why.cause == Cause::kNoEntry ||
                (why.cause == Cause::kSystem && why.system == ENOENT))
        << static_cast<int>(why.cause);
#endif
    EXPECT_FALSE(fs::exists(dir_.path() / "tree" / "missing"));
  }
}

} // namespace
} // namespace zelfs
