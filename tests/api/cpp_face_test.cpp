// The C++ face (zelFSBase.hpp) over a folder and an archive of the same files: the same
// bytes, lines and words from both, and every failure a std::system_error (or error_code)
// with the library's reason.
#include "zelFSBase.hpp"

#include <gtest/gtest.h>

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
