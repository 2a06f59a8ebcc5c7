// The library as a host sees it: the public header and the shared library, nothing else.
#include "zelFSBase.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

#ifdef _WIN32
#include <windows.h>
#endif

#ifdef __linux__
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#endif

#include "support/archives.h"
#include "support/temp_dir.h"

namespace {

using zelfs::testing::ReadDisk;
using zelfs::testing::TempDirTest;
using zelfs::testing::U8;
using zelfs::testing::WriteDisk;
namespace fs = zelfs::testing::fs;

using ApiTest = TempDirTest;

TEST(ApiNullTest, NullHandlesAndArgumentsAnswerZero) {
  char buffer[4];
  EXPECT_EQ(zelFSOpen(nullptr), nullptr);
  EXPECT_EQ(zelFSClose(nullptr), 0);
  EXPECT_EQ(zelFSCreateFile(nullptr, "name", 0), nullptr);
  EXPECT_EQ(zelFSReadFile(nullptr, buffer, sizeof buffer), 0);
  EXPECT_EQ(zelFSWriteFile(nullptr, buffer, sizeof buffer), 0);
  EXPECT_EQ(zelFSGetFilePosition(nullptr), 0);
  EXPECT_EQ(zelFSSeekFile(nullptr, 5, ZELFS_SEEK_SET), 0); // a null file "seeks" successfully
  EXPECT_EQ(zelFSIsFileEof(nullptr), 0);
  EXPECT_EQ(zelFSCloseFile(nullptr), 0);
  EXPECT_EQ(zelCreateDirectory(nullptr), 0);
}

TEST_F(ApiTest, NullNameOrBufferIsRefused) {
  WriteDisk(dir_.path() / "f", "data");
  zelFSFileSystem* fs = zelFSOpen(dir_.u8().c_str());
  ASSERT_NE(fs, nullptr);
  EXPECT_EQ(zelFSCreateFile(fs, nullptr, 0), nullptr);
  zelFSFile* file = zelFSCreateFile(fs, "f", ZELFS_MODE_UPDATE);
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(zelFSReadFile(file, nullptr, 4), 0);
  EXPECT_EQ(zelFSWriteFile(file, nullptr, 4), 0);
  EXPECT_EQ(zelFSGetFilePosition(file), 0);
  EXPECT_EQ(zelFSCloseFile(file), 1);
  EXPECT_EQ(zelFSClose(fs), 1);
  EXPECT_EQ(ReadDisk(dir_.path() / "f"), "data");
}

TEST_F(ApiTest, OpenTakesExistingDirectoriesOnly) {
  WriteDisk(dir_.path() / "plain.txt", "not a file system");
  fs::create_directory(dir_.path() / "empty");
  const struct {
    std::string path;
    bool opens;
  } rows[] = {
      {dir_.u8("empty"), true},
      {dir_.u8("empty") + "/", true},
      {dir_.u8("missing"), false},
      {dir_.u8("plain.txt"), false},
      {"", false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.path);
    zelFSFileSystem* fs = zelFSOpen(row.path.c_str());
    EXPECT_EQ(fs != nullptr, row.opens);
    EXPECT_EQ(zelFSClose(fs), row.opens ? 1 : 0);
  }
}

// A host's read loop on a folder's name: the folder does not open, so the loop, which would
// never end on a handle that reads nothing and never reaches its end, is never entered.
TEST_F(ApiTest, AFolderIsNotAFile) {
  fs::create_directories(dir_.path() / "levels");
  zelFSFileSystem* fs = zelFSOpen(dir_.u8().c_str());
  zelFSFile* file = zelFSCreateFile(fs, "levels", ZELFS_MODE_READ);
  EXPECT_EQ(file, nullptr);
  if (file != nullptr) {
    auto ended = std::make_shared<std::atomic<bool>>(false);
    std::thread([file, ended] {
      char buffer[64];
      while (!zelFSIsFileEof(file)) {
        zelFSReadFile(file, buffer, sizeof buffer);
      }
      *ended = true;
    }).detach(); // a watchdog: should the loop never end, the test fails rather than hangs
    std::this_thread::sleep_for(std::chrono::seconds(2));
    EXPECT_TRUE(*ended) << "the host's end-of-file loop never ended";
  }
  EXPECT_EQ(zelFSClose(fs), 1);
}

TEST_F(ApiTest, WriteThenReadBackThroughTheBoundary) {
  zelFSFileSystem* fs = zelFSOpen(dir_.u8().c_str());
  ASSERT_NE(fs, nullptr);
  zelFSFile* out = zelFSCreateFile(fs, "deep/er/file.bin", ZELFS_MODE_WRITE);
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(zelFSWriteFile(out, "hello\0world", 11), 11);
  EXPECT_EQ(zelFSGetFilePosition(out), 11);
  EXPECT_EQ(zelFSCloseFile(out), 1);

  zelFSFile* in = zelFSCreateFile(fs, "deep/er/file.bin", ZELFS_MODE_READ);
  ASSERT_NE(in, nullptr);
  EXPECT_EQ(zelFSSeekFile(in, -5, ZELFS_SEEK_END), 0);
  char buffer[16] = {};
  EXPECT_EQ(zelFSReadFile(in, buffer, sizeof buffer), 5);
  EXPECT_EQ(std::string(buffer), "world");
  EXPECT_EQ(zelFSIsFileEof(in), 1);
  EXPECT_EQ(zelFSWriteFile(in, "x", 1), 0); // read-only stream
  EXPECT_EQ(zelFSCloseFile(in), 1);
  EXPECT_EQ(zelFSClose(fs), 1);
}

TEST_F(ApiTest, FilesOutliveTheirFileSystem) {
  WriteDisk(dir_.path() / "kept.txt", "still here");
  zelFSFileSystem* fs = zelFSOpen(dir_.u8().c_str());
  ASSERT_NE(fs, nullptr);
  zelFSFile* in = zelFSCreateFile(fs, "kept.txt", ZELFS_MODE_READ);
  zelFSFile* out = zelFSCreateFile(fs, "new.txt", ZELFS_MODE_WRITE);
  ASSERT_NE(in, nullptr);
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(zelFSClose(fs), 1);

  char buffer[32] = {};
  EXPECT_EQ(zelFSReadFile(in, buffer, sizeof buffer), 10);
  EXPECT_EQ(std::string(buffer), "still here");
  EXPECT_EQ(zelFSWriteFile(out, "later", 5), 5);
  EXPECT_EQ(zelFSCloseFile(in), 1);
  EXPECT_EQ(zelFSCloseFile(out), 1);
  EXPECT_EQ(ReadDisk(dir_.path() / "new.txt"), "later");
}

// A zip archive opens as a read-only file system; a directory always opens as a directory,
// whatever its name.
TEST_F(ApiTest, ArchivesThroughTheBoundary) {
  const std::string archive = "ass\xC3\xA9ts \xF0\x9F\x93\xA6.zip"; // assêts 📦.zip
  zelfs::testing::WriteZip(dir_.path() / U8(archive), {{"dir/ten.txt", "0123456789"}});
  fs::create_directory(dir_.path() / "folder.zip");
  zelFSFileSystem* folder = zelFSOpen(dir_.u8("folder.zip").c_str());
  ASSERT_NE(folder, nullptr);
  zelFSFile* made = zelFSCreateFile(folder, "made.txt", ZELFS_MODE_WRITE);
  EXPECT_NE(made, nullptr); // writable: a directory
  EXPECT_EQ(zelFSCloseFile(made), 1);
  EXPECT_EQ(zelFSClose(folder), 1);

  zelFSFileSystem* fs = zelFSOpen(dir_.u8(archive).c_str());
  ASSERT_NE(fs, nullptr);
  EXPECT_EQ(zelFSCreateFile(fs, "dir/missing.txt", ZELFS_MODE_READ), nullptr);
  EXPECT_EQ(zelFSCreateFile(fs, "new.txt", ZELFS_MODE_WRITE), nullptr); // nothing is created
  zelFSFile* file = zelFSCreateFile(fs, "dir/ten.txt", ZELFS_MODE_WRITE);
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(zelFSClose(fs), 1);

  char buffer[16] = {};
  EXPECT_EQ(zelFSWriteFile(file, "x", 1), 0);
  EXPECT_EQ(zelFSReadFile(file, buffer, 4), 4);
  EXPECT_EQ(zelFSGetFilePosition(file), 4);
  EXPECT_EQ(zelFSSeekFile(file, 6, ZELFS_SEEK_CUR), 0); // exactly to the end
  EXPECT_EQ(zelFSIsFileEof(file), 1);
  EXPECT_EQ(zelFSSeekFile(file, 1, ZELFS_SEEK_CUR), -1); // past it: refused
  EXPECT_EQ(zelFSSeekFile(file, -2, ZELFS_SEEK_END), 0);
  EXPECT_EQ(zelFSReadFile(file, buffer, sizeof buffer), 2);
  EXPECT_EQ(std::string(buffer, 2), "89");
  EXPECT_EQ(zelFSCloseFile(file), 1);
  EXPECT_FALSE(fs::exists(dir_.path() / "new.txt"));
}

TEST_F(ApiTest, CreateDirectoryMakesExactlyOneNewDirectory) {
  WriteDisk(dir_.path() / "file", "");
  const struct {
    std::string name;
    std::int32_t result;
  } rows[] = {
      {"new", 1},
      {"new", 0},                          // exists now
      {"new/child/", 1},                   // a trailing slash is fine
      {"missing/child", 0},                // the parent is not made
      {"file", 0},                         // a file of that name
      {"file/child", 0},                   // a file cannot be a parent
      {"caf\xC3\xA9 \xF0\x9F\x98\x80", 1}, // café 😀
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(zelCreateDirectory(dir_.u8(row.name).c_str()), row.result);
  }
  EXPECT_TRUE(fs::is_directory(dir_.path() / "new" / "child"));
  EXPECT_FALSE(fs::exists(dir_.path() / "missing"));
  EXPECT_TRUE(fs::is_directory(dir_.path() / U8("caf\xC3\xA9 \xF0\x9F\x98\x80")));
  EXPECT_EQ(zelCreateDirectory(""), 0);
}

TEST_F(ApiTest, Utf8RootAndNames) {
  const std::string root = dir_.u8("\xC3\x9Cnic\xC3\xB8"
                                   "de \xF0\x9F\x98\x80"); // Ünicøde 😀
  ASSERT_EQ(zelCreateDirectory(root.c_str()), 1);
  zelFSFileSystem* fs = zelFSOpen(root.c_str());
  ASSERT_NE(fs, nullptr);
  const char* name = "d\xC3\xA9j\xC3\xA0/\xF0\x9F\x8E\x89.txt"; // déjà/🎉.txt
  zelFSFile* out = zelFSCreateFile(fs, name, ZELFS_MODE_WRITE);
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(zelFSWriteFile(out, "ok", 2), 2);
  EXPECT_EQ(zelFSCloseFile(out), 1);
  EXPECT_EQ(zelFSClose(fs), 1);
  EXPECT_EQ(ReadDisk(U8(root) / U8(name)), "ok");
}

} // namespace

namespace {

// Writes bytes to name in the folder root through the library, then closes the file:
// zelFSCloseFile's answer, or -1 when the write itself came up short.
int WriteAndClose(const std::string& root, const char* name, const std::string& bytes,
                  std::int32_t mode = ZELFS_MODE_WRITE, bool read_between = false) {
  zelFSFileSystem* fs = zelFSOpen(root.c_str());
  zelFSFile* file = zelFSCreateFile(fs, name, mode);
  zelFSClose(fs);
  if (file == nullptr) {
    return -2;
  }
  const auto size = static_cast<std::uint32_t>(bytes.size());
  const bool whole = zelFSWriteFile(file, bytes.data(), size) == static_cast<std::int32_t>(size);
  if (read_between) { // a read makes the stream write out what it holds first
    char byte;
    zelFSReadFile(file, &byte, 1);
  }
  const int closed = zelFSCloseFile(file);
  return whole ? closed : -1;
}

} // namespace

// A write only fills a buffer: the last bytes reach the disk at close, and a full disk
// shows there. Closing then answers 0, so that the host learns its data may be lost.
TEST_F(ApiTest, CloseFileTellsWhetherTheDataReachedTheDisk) {
  EXPECT_EQ(WriteAndClose(dir_.u8(), "fits.txt", "all of it"), 1);
  EXPECT_EQ(ReadDisk(dir_.path() / "fits.txt"), "all of it");
#ifdef __linux__
  // /dev/full takes every write into the stream's buffer and fails every write-out.
  struct Row {
    std::int32_t mode;
    bool read_between;
  };
  for (const Row row : {Row{ZELFS_MODE_WRITE, false}, Row{ZELFS_MODE_APPEND, false},
                        Row{ZELFS_MODE_WRITE_READ, true}}) {
    SCOPED_TRACE(::testing::Message() << "mode " << row.mode);
    EXPECT_EQ(WriteAndClose("/dev", "full", "lost bytes", row.mode, row.read_between), 0);
  }
#else
  GTEST_SKIP() << "no /dev/full here: only a write that fits is checked";
#endif
}

#ifdef __linux__
// The same on a real file system that fills up: a tmpfs of a few pages, mounted in a mount
// namespace of the test's own (which needs root).
TEST_F(ApiTest, CloseFileOnAFullFileSystem) {
  const std::string mount_point = dir_.u8("small");
  fs::create_directory(dir_.path() / "small");
  const pid_t child = ::fork();
  ASSERT_NE(child, -1);
  if (child == 0) {
    if (::unshare(CLONE_NEWNS) != 0 ||
        // (The source and type are ignored when only propagation changes: named all the
        // same, since valgrind checks them as strings.)
        ::mount("none", "/", "none", MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount("zelfs-test", mount_point.c_str(), "tmpfs", 0, "size=64k") != 0) {
      ::_exit(77); // no tmpfs to be had here
    }
    // Fill it, then write a few bytes that the stream keeps until close.
    {
      std::ofstream filler(mount_point + "/filler", std::ios::binary);
      const std::string block(4096, 'f');
      while (filler.write(block.data(), block.size()) && filler.flush()) {
      }
    }
    const int full = WriteAndClose(mount_point, "late.txt", "no room for these");
    const int fits = (::unlink((mount_point + "/filler").c_str()),
                      WriteAndClose(mount_point, "ok.txt", "room now"));
    ::_exit(full == 0 && fits == 1 ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 77) {
    GTEST_SKIP() << "cannot mount a tmpfs here (not root, or no mount namespaces)";
  }
  EXPECT_EQ(WEXITSTATUS(status), 0) << "a full tmpfs did not make zelFSCloseFile answer 0";
}
#endif

namespace {

// Names that are devices, streams or drives on Windows (in any folder, any case, with any
// extension) are refused there in every mode, before anything is made; elsewhere they are
// ordinary names of files.
TEST_F(ApiTest, WindowsDeviceAndStreamNames) {
  zelFSFileSystem* fs = zelFSOpen(dir_.u8().c_str());
  ASSERT_NE(fs, nullptr);
  for (const char* name : {"con", "NUL.txt", "levels/aux.dat", "COM1", "lpt2.log", "conin$",
                           "nul .txt", "prn.", "save.dat:hidden", "C:x", "new/nul/x"}) {
    SCOPED_TRACE(name);
#ifdef _WIN32
    for (std::int32_t mode = 0; mode < 8; ++mode) {
      SetLastError(0);
      EXPECT_EQ(zelFSCreateFile(fs, name, mode), nullptr) << mode;
      EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_NAME)) << mode;
    }
#else
    EXPECT_EQ(WriteAndClose(dir_.u8(), name, name), 1);
    EXPECT_EQ(ReadDisk(dir_.path() / U8(name)), name);
#endif
  }
  EXPECT_EQ(zelFSClose(fs), 1);
#ifdef _WIN32
  EXPECT_TRUE(fs::is_empty(dir_.path())); // no folder made on the way
#else
  EXPECT_TRUE(fs::is_regular_file(dir_.path() / "levels" / "aux.dat"));
#endif
}

// Paths of any length: a root of more than 260 characters, made, opened and written into
// through the library, and an archive read from there. Windows takes such paths only in
// their "\\?\" form, which the library hands it.
TEST_F(ApiTest, LongPaths) {
  const std::string part(100, 'p');
  std::string root = dir_.u8();
  for (int depth = 0; depth < 3; ++depth) {
    root += "/" + part + std::to_string(depth);
    ASSERT_EQ(zelCreateDirectory(root.c_str()), 1) << root.size();
  }
  ASSERT_GT(root.size(), 300u);
  zelFSFileSystem* fs = zelFSOpen(root.c_str());
  ASSERT_NE(fs, nullptr);
  const std::string name = part + "/" + part + "/../" + part + "/data.bin";
  EXPECT_EQ(WriteAndClose(root, name.c_str(), "far down"), 1);
  EXPECT_EQ(WriteAndClose(root, "a.zip",
                          zelfs::testing::CraftZip({zelfs::testing::Stored("entry", "zipped")})),
            1);
  zelFSFile* file = zelFSCreateFile(fs, name.c_str(), ZELFS_MODE_READ);
  ASSERT_NE(file, nullptr);
  char buffer[16];
  EXPECT_EQ(zelFSReadFile(file, buffer, sizeof buffer), 8);
  EXPECT_EQ(std::string(buffer, 8), "far down");
  zelFSCloseFile(file);
  EXPECT_EQ(zelFSClose(fs), 1);
  zelFSFileSystem* archive = zelFSOpen((root + "/a.zip").c_str());
  ASSERT_NE(archive, nullptr);
  file = zelFSCreateFile(archive, "entry", ZELFS_MODE_READ);
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(zelFSReadFile(file, buffer, sizeof buffer), 6);
  zelFSCloseFile(file);
  zelFSClose(archive);
#ifdef _WIN32
  // What the fixture's removal cannot reach.
  std::error_code ignored;
  fs::remove_all(fs::path(L"\\\\?\\" + dir_.path().wstring()) / (part + "0"), ignored);
#endif
}

} // namespace
