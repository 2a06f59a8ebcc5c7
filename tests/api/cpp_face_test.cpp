// The C++ face (zelFSBase.hpp) over a folder and an archive of the same files: the same
// bytes, lines and words from both, and every failure a std::system_error (or error_code)
// with the library's reason.
#include "zelFSBase.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <sstream>
#include <stdexcept>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "support/archives.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

const std::vector<std::pair<std::string, std::string>> kFiles = {
    {"hello.txt", "Hello from zelFSBase!\nThis file lies in a folder and in an archive.\n"},
    {"levels/map.txt", "#####\n#@.$#\n#####\n"},
    {"levels/empty.dat", ""},
    {"textes fran\xC3\xA7"
     "ais/cr\xC3\xA8me.txt",
     std::string(70000, 'c') + "\n"},
};

// The files, in a folder and in an archive of their own.
class CppFaceTest : public ::testing::Test {
protected:
  CppFaceTest() {
    std::vector<zelfs::testing::ZipEntry> entries;
    for (const auto& [name, bytes] : kFiles) {
      const fs::path path = dir_.path() / "folder" / fs::u8path(name);
      fs::create_directories(path.parent_path());
      zelfs::testing::WriteDisk(path, bytes);
      entries.push_back({name, bytes});
    }
    zelfs::testing::WriteZip(dir_.path() / "files.zip", entries);
  }
  std::vector<std::string> Roots() const { return {dir_.u8("folder"), dir_.u8("files.zip")}; }
  static const std::string& Bytes(const std::string& name) {
    for (const auto& [file, bytes] : kFiles) {
      if (file == name) {
        return bytes;
      }
    }
    throw std::logic_error(name);
  }

  zelfs::testing::TempDir dir_;
};

std::string Text(const std::vector<std::byte>& bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

bool IsNotFound(const std::error_code& error) {
#ifdef _WIN32
  return error.value() == 2 || error.value() == 3; // ERROR_FILE_NOT_FOUND, _PATH_NOT_FOUND
#else
  return error == std::errc::no_such_file_or_directory;
#endif
}

TEST_F(CppFaceTest, ReadsTheSameFromAFolderAndAnArchive) {
  for (const std::string& root : Roots()) {
    SCOPED_TRACE(root);
    const zelfs::FileSystem files(root);
    for (const auto& [name, bytes] : kFiles) {
      EXPECT_EQ(Text(files.open(name).read_all()), bytes) << name;
    }

    // Lines, as std::getline reads them from any stream.
    zelfs::istream map(files.open("levels/map.txt"));
    std::istringstream expected(Bytes("levels/map.txt"));
    for (std::string line, want; std::getline(expected, want);) {
      ASSERT_TRUE(std::getline(map, line));
      EXPECT_EQ(line, want);
    }
    std::string past;
    EXPECT_FALSE(std::getline(map, past));

    // Words, and a seek back: the stream's position is the file's.
    zelfs::istream hello(files.open("hello.txt"));
    std::string word;
    hello >> word;
    EXPECT_EQ(word, "Hello");
    EXPECT_EQ(hello.tellg(), 5);
    hello.seekg(6);
    hello >> word;
    EXPECT_EQ(word, "from");
    hello.seekg(-2, std::ios_base::end);
    EXPECT_EQ(hello.get(), '.');
    EXPECT_EQ(hello.tellg(), static_cast<std::streamoff>(Bytes("hello.txt").size()) - 1);
  }
}

TEST_F(CppFaceTest, FailuresCarryTheLibrarysReason) {
  try {
    zelfs::FileSystem missing(dir_.u8("no such folder"));
    ADD_FAILURE() << "opened a missing path";
  } catch (const std::system_error& failure) {
    EXPECT_TRUE(IsNotFound(failure.code())) << failure.code().message();
  }
  for (const std::string& root : Roots()) {
    SCOPED_TRACE(root);
    const zelfs::FileSystem files(root);
    std::error_code error;
    EXPECT_FALSE(files.open("levels/missing.dat", ZELFS_MODE_READ, error));
    EXPECT_TRUE(IsNotFound(error)) << error.message();
    EXPECT_THROW(files.open("levels/missing.dat"), std::system_error);
  }
  // An archive's file is read-only; a moved-from file is empty.
  const zelfs::FileSystem archive(dir_.u8("files.zip"));
  zelfs::File file = archive.open("hello.txt");
  std::error_code error;
  file.write("x", 1, error);
  EXPECT_TRUE(error);
  EXPECT_THROW(file.write("x", 1), std::system_error);
  zelfs::File moved = std::move(file);
  EXPECT_FALSE(file);
  EXPECT_TRUE(moved);
  char byte = 0;
  EXPECT_EQ(file.read(&byte, 1, error), 0u);
  EXPECT_TRUE(error); // a null handle
  EXPECT_EQ(moved.read(&byte, 1), 1u);
  EXPECT_EQ(byte, 'H');
}

// A refused seek leaves the position where it was, from every store, through the file and
// through a stream (whose buffered bytes stay its own).
TEST_F(CppFaceTest, ARefusedSeekKeepsThePosition) {
  for (const std::string& root : Roots()) {
    SCOPED_TRACE(root);
    const zelfs::FileSystem files(root);
    zelfs::File file = files.open("hello.txt");
    char five[5];
    ASSERT_EQ(file.read(five, sizeof five), 5u);
    std::error_code error;
    file.seek(-100, ZELFS_SEEK_CUR, error);
    EXPECT_TRUE(error);
    EXPECT_EQ(file.tell(), 5);
    file.seek(-1, ZELFS_SEEK_SET, error);
    EXPECT_TRUE(error);
    EXPECT_EQ(file.tell(), 5);

    zelfs::istream hello(files.open("hello.txt"));
    std::string word;
    hello >> word;
    hello.seekg(-100, std::ios_base::cur);
    EXPECT_TRUE(hello.fail());
    hello.clear();
    EXPECT_EQ(hello.tellg(), 5);
    hello >> word;
    EXPECT_EQ(word, "from");
  }
}

// A read that fails is not the end of the file: the stream goes bad, and throws the
// library's reason where it is asked to. (An archive's stored entry, read where it lies,
// whose archive was cut short after it was opened.)
TEST_F(CppFaceTest, AReadErrorIsNoEndOfFile) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows cuts no file that a reader holds open";
#endif
  const std::string bytes(20000, 'p');
  std::string pak = "PACK";
  const auto put32 = [&pak](std::uint32_t value) {
    for (int i = 0; i < 4; ++i) {
      pak.push_back(static_cast<char>(value >> (8 * i)));
    }
  };
  put32(12 + static_cast<std::uint32_t>(bytes.size()));
  put32(64);
  pak += bytes;
  std::string name = "stored.dat";
  name.resize(56, '\0');
  pak += name;
  put32(12);
  put32(static_cast<std::uint32_t>(bytes.size()));
  const fs::path path = dir_.path() / "cut.pak";
  zelfs::testing::WriteDisk(path, pak);
  const zelfs::FileSystem archive(path.u8string());
  for (const bool throws : {false, true}) {
    SCOPED_TRACE(throws);
    zelfs::istream in(archive.open("stored.dat"));
    fs::resize_file(path, 12 + 6000); // the archive shrinks under the open file
    if (throws) {
      in.exceptions(std::ios_base::badbit);
    }
    std::string read;
    try {
      read.resize(bytes.size());
      in.read(read.data(), static_cast<std::streamsize>(read.size()));
      EXPECT_FALSE(throws) << "no exception";
    } catch (const std::system_error& failure) {
      EXPECT_TRUE(throws);
      EXPECT_EQ(failure.code(), std::errc::bad_message);
    }
    EXPECT_TRUE(in.bad());
    zelfs::testing::WriteDisk(path, pak);
  }
  // Through the C interface: a short count, and the reason.
  zelfs::File file = archive.open("stored.dat");
  fs::resize_file(path, 12 + 6000);
  std::string buffer(bytes.size(), '\0');
  std::error_code error;
  EXPECT_EQ(file.read(buffer.data(), buffer.size(), error), 6000u);
  EXPECT_EQ(error, std::errc::bad_message);
}

// A folder's names in a range-for, stat and exists, alike from a folder and an archive;
// layers of them, the archive under a folder that replaces one file.
TEST_F(CppFaceTest, ListsStatsAndLayers) {
  for (const std::string& root : Roots()) {
    SCOPED_TRACE(root);
    const zelfs::FileSystem files(root);
    std::vector<std::string> names;
    for (const zelfs::Entry& entry : files.list()) {
      names.push_back(entry.name + (entry.is_folder() ? "/" : ""));
    }
    EXPECT_EQ(names, (std::vector<std::string>{"hello.txt", "levels/",
                                               "textes fran\xC3\xA7"
                                               "ais/"}));
    names.clear();
    for (const zelfs::Entry& entry : files.list("levels")) {
      names.push_back(entry.name + " " + std::to_string(entry.info.size));
    }
    EXPECT_EQ(names, (std::vector<std::string>{"empty.dat 0", "map.txt 18"}));
    EXPECT_EQ(files.stat("hello.txt").size, Bytes("hello.txt").size());
    EXPECT_EQ(files.stat("levels").type, ZELFS_TYPE_FOLDER);
    EXPECT_TRUE(files.exists("levels/map.txt"));
    EXPECT_FALSE(files.exists("levels/missing.map"));
    std::error_code error;
    files.stat("levels/missing.map", error);
    EXPECT_TRUE(IsNotFound(error)) << error.message();
    EXPECT_THROW(files.list("hello.txt"), std::system_error);
  }
  fs::create_directories(dir_.path() / "patch");
  zelfs::testing::WriteDisk(dir_.path() / "patch" / "hello.txt", "patched\n");
  const auto game = zelfs::FileSystem::layers({dir_.u8("patch"), dir_.u8("files.zip")});
  EXPECT_EQ(Text(game.open("hello.txt").read_all()), "patched\n");
  EXPECT_EQ(Text(game.open("levels/map.txt").read_all()), Bytes("levels/map.txt"));
  std::size_t listed = 0;
  for (const zelfs::Entry& entry : game.list()) {
    listed += entry.name == "hello.txt" && entry.info.size == 8;
  }
  EXPECT_EQ(listed, 1u);
  EXPECT_THROW(zelfs::FileSystem::layers({}), std::system_error);
}

TEST_F(CppFaceTest, WritesAndReadsBackInAFolder) {
  const zelfs::FileSystem files(dir_.u8("folder"));
  zelfs::File out = files.open("made/notes.txt", ZELFS_MODE_WRITE);
  out.write("one two\n", 8);
  out.close();
  EXPECT_FALSE(out);
  zelfs::istream in(files.open("made/notes.txt"));
  std::string first, second;
  in >> first >> second;
  EXPECT_EQ(first + "," + second, "one,two");
  zelfs::create_directory(dir_.u8("new"));
  EXPECT_THROW(zelfs::create_directory(dir_.u8("new")), std::system_error);
}

} // namespace
