// Archives and arguments a host did not make itself, each answered through the public API
// with an ordinary result: null, 0, or (for a valid but unusual archive) the right bytes.
#include "zelFSBase.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#ifdef _WIN32
#include <windows.h>
#endif

#include "support/archives.h"
#include "support/temp_dir.h"

namespace {

using zelfs::testing::CraftedEntry;
using zelfs::testing::CraftOptions;
using zelfs::testing::CraftZip;
using zelfs::testing::DeflatedZeros;
using zelfs::testing::ReadDisk;
using zelfs::testing::Stored;
using zelfs::testing::TempDirTest;
using zelfs::testing::U8;
using zelfs::testing::WriteDisk;
namespace fs = zelfs::testing::fs;

const std::string kText = "bytes of the only real entry\n";
const std::string kNull = "<null>";

// The whole content of name in fs, or "<null>" when it does not open.
std::string Read(zelFSFileSystem* fs, const std::string& name) {
  zelFSFile* file = zelFSCreateFile(fs, name.c_str(), ZELFS_MODE_READ);
  if (file == nullptr) {
    return kNull;
  }
  std::string bytes;
  char buffer[4096];
  for (std::int32_t got; (got = zelFSReadFile(file, buffer, sizeof buffer)) > 0;) {
    bytes.append(buffer, static_cast<std::size_t>(got));
  }
  EXPECT_EQ(zelFSCloseFile(file), 1);
  return bytes;
}

CraftedEntry With(CraftedEntry entry, void (*change)(CraftedEntry&)) {
  change(entry);
  return entry;
}

using HostileArchivesTest = TempDirTest;

// One defect per archive, named after it; what the archive opens as, and what each name
// reads (twice: a failure must not turn into a success, nor a success change, on reopening).
TEST_F(HostileArchivesTest, EachDefectGivesAnOrdinaryResult) {
  const std::string long_name(300, 'n');
  const std::string longest_name(255, 'n');
  struct Row {
    const char* defect;
    std::string archive;
    bool opens;
    std::vector<std::pair<std::string, std::string>> reads;
  };
  const Row rows[] = {
      {"central_directory_claims_more_entries",
       CraftZip({Stored("entry", kText)}, CraftOptions{"", 1000}),
       true,
       {{"entry", kText}, {"missing", kNull}}},
      {"central_directory_offset_past_end",
       CraftZip({Stored("entry", kText)}, CraftOptions{"", -1, 1 << 20}),
       false,
       {}},
      {"entries_whose_data_overlap", // both records point at one local header and its data
       CraftZip({Stored("a", kText),
                 With(Stored("b", kText), [](CraftedEntry& e) { e.shares_previous_data = true; })}),
       true,
       {{"a", kText}, {"b", kText}}},
      {"local_header_disagrees_with_central_directory",
       CraftZip(
           {With(Stored("entry", kText), [](CraftedEntry& e) { e.local_name = "another-name"; })}),
       true,
       {{"entry", kNull}}},
      {"local_header_name_length_differs", // the name's bytes agree; minizip refuses
       CraftZip({With(Stored("entry", kText), [](CraftedEntry& e) { e.local_name_size = 6; })}),
       true,
       {{"entry", kNull}}},
      {"local_header_uncompressed_size_differs",
       CraftZip(
           {With(Stored("entry", kText), [](CraftedEntry& e) { e.local_uncompressed_size = 1; })}),
       true,
       {{"entry", kNull}}},
      {"crc_recorded_as_zero", // zip has no "no CRC": 0 is a CRC like any other
       CraftZip({With(Stored("entry", kText), [](CraftedEntry& e) { e.crc = 0; }),
                 With(Stored("empty", ""), [](CraftedEntry& e) { e.crc = 0; })}),
       true,
       {{"entry", kNull}, {"empty", ""}}},
      {"entry_names_of_255_and_300_bytes", // minizip looks up names of at most 255 bytes
       CraftZip({Stored(longest_name, kText), Stored(long_name, kText)}),
       true,
       {{longest_name, kText}, {long_name, kNull}}},
      {"names_that_climb_or_are_absolute", // only names inside the archive
       CraftZip({Stored("../../escape.txt", "up"), Stored("/etc/absolute.txt", "abs"),
                 Stored("C:\\windows.txt", "drive")}),
       true,
       {{"../../escape.txt", "up"}, {"/etc/absolute.txt", "abs"}, {"C:\\windows.txt", "drive"}}},
      {"names_that_are_not_utf8",
       CraftZip({Stored("caf\xE9.txt", "latin-1"), Stored("\xFF\xFE", "bytes")}),
       true,
       {{"caf\xE9.txt", "latin-1"}, {"\xFF\xFE", "bytes"}, {"caf\xC3\xA9.txt", kNull}}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.defect);
    const fs::path path = dir_.path() / (std::string(row.defect) + ".zip");
    WriteDisk(path, row.archive);
    zelFSFileSystem* fs = zelFSOpen(zelfs::testing::ToU8(path).c_str());
    ASSERT_EQ(fs != nullptr, row.opens);
    for (const auto& [name, expected] : row.reads) {
      SCOPED_TRACE(name.substr(0, 40));
      EXPECT_EQ(Read(fs, name), expected);
      EXPECT_EQ(Read(fs, name), expected);
    }
    EXPECT_EQ(zelFSClose(fs), row.opens ? 1 : 0);
  }
  // Names are never paths on disk: nothing was written beside the archives.
  EXPECT_FALSE(fs::exists(dir_.path().parent_path() / "escape.txt"));
}

// The C API cannot pass a NUL inside a name: it ends there.
TEST_F(HostileArchivesTest, NamesEndAtAnEmbeddedNul) {
  WriteDisk(dir_.path() / "a.zip", CraftZip({Stored("entry", kText)}));
  zelFSFileSystem* archive = zelFSOpen(dir_.u8("a.zip").c_str());
  ASSERT_NE(archive, nullptr);
  EXPECT_EQ(Read(archive, std::string("entry\0/../junk", 14)), kText);
  EXPECT_EQ(zelFSClose(archive), 1);

  zelFSFileSystem* folder = zelFSOpen(dir_.u8().c_str());
  ASSERT_NE(folder, nullptr);
  zelFSFile* file = zelFSCreateFile(folder, "cut.txt\0/../../escape", ZELFS_MODE_WRITE);
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(zelFSWriteFile(file, "x", 1), 1);
  EXPECT_EQ(zelFSCloseFile(file), 1);
  EXPECT_EQ(zelFSClose(folder), 1);
  EXPECT_EQ(ReadDisk(dir_.path() / "cut.txt"), "x");
  EXPECT_FALSE(fs::exists(dir_.path().parent_path().parent_path() / "escape"));
}

#ifndef _WIN32
// POSIX paths are bytes: a folder and an archive whose paths are not UTF-8 still open.
TEST_F(HostileArchivesTest, PathsThatAreNotUtf8) {
  const std::string folder = dir_.u8() + "/folder-\xFF";
  ASSERT_EQ(zelCreateDirectory(folder.c_str()), 1);
  zelFSFileSystem* fs = zelFSOpen(folder.c_str());
  ASSERT_NE(fs, nullptr);
  zelFSFile* file = zelFSCreateFile(fs, "sub-\xFE/name-\xE9.txt", ZELFS_MODE_WRITE);
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(zelFSWriteFile(file, "ok", 2), 2);
  EXPECT_EQ(zelFSCloseFile(file), 1);
  EXPECT_EQ(zelFSClose(fs), 1);
  EXPECT_EQ(ReadDisk(fs::path(folder + "/sub-\xFE/name-\xE9.txt")), "ok");

  const std::string archive = dir_.u8() + "/archive-\xE9.zip";
  WriteDisk(fs::path(archive), CraftZip({Stored("entry", kText)}));
  fs = zelFSOpen(archive.c_str());
  ASSERT_NE(fs, nullptr);
  EXPECT_EQ(Read(fs, "entry"), kText);
  EXPECT_EQ(zelFSClose(fs), 1);
}
#endif

#ifndef _WIN32
// Every non-directory is tried as an archive: one that is not a regular file is refused at
// once, rather than waiting for a writer (a FIFO) or reading without end (a device).
TEST_F(HostileArchivesTest, OnlyRegularFilesAreOpenedAsArchives) {
  const std::string fifo = dir_.u8("pipe.zip");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::promise<zelFSFileSystem*> opened;
  std::future<zelFSFileSystem*> result = opened.get_future();
  std::thread opener([&] { opened.set_value(zelFSOpen(fifo.c_str())); });
  const bool answered = result.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
  if (!answered) { // let the blocked open go, so that the test ends
    const int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
    if (writer >= 0) {
      ::close(writer);
    }
  }
  opener.join();
  EXPECT_TRUE(answered) << "zelFSOpen waited on a FIFO";
  EXPECT_EQ(result.get(), nullptr);
  EXPECT_EQ(zelFSOpen("/dev/zero"), nullptr);
}
#endif

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define ZELFS_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define ZELFS_SANITIZED 1
#endif
#endif

#if defined(__linux__)
// What an entry may cost follows the data, not its headers. A 64-bit host runs under an
// address-space limit of 1 GiB: an entry of 2 GB answers null, whether its header lies
// about its size or not, and a real entry of half the limit still opens. A 32-bit host has
// 4 GiB at most: an entry whose header lies answers null without failing an allocation,
// and a real entry of 1.5 GiB opens (grown without ever holding two buffers).
TEST_F(HostileArchivesTest, LargeEntriesUnderAnAddressSpaceLimit) {
#ifdef ZELFS_SANITIZED
  GTEST_SKIP() << "sanitizers reserve terabytes of address space";
#else
  constexpr bool k32Bit = sizeof(void*) == 4;
  constexpr std::uint64_t kMiB = 1 << 20;
  CraftedEntry real_2gb = DeflatedZeros("entry", 2000 * kMiB); // 2.1 GB from 2 MiB
  CraftedEntry liar = real_2gb;
  liar.uncompressed_size = 2000000000; // fewer than the stream holds
  const std::uint64_t real_size = (k32Bit ? 1536 : 512) * kMiB;
  WriteDisk(dir_.path() / "real-2gb.zip", CraftZip({real_2gb}));
  WriteDisk(dir_.path() / "liar-2gb.zip", CraftZip({liar}));
  WriteDisk(dir_.path() / "real.zip", CraftZip({DeflatedZeros("entry", real_size)}));
  EXPECT_LT(fs::file_size(dir_.path() / "real-2gb.zip"), 3 * kMiB);

  const pid_t child = ::fork();
  ASSERT_NE(child, -1);
  if (child == 0) {
    const rlimit limit{1u << 30, 1u << 30};
    if (!k32Bit && ::setrlimit(RLIMIT_AS, &limit) != 0) {
      ::_exit(10);
    }
    auto open = [&](const char* archive) {
      zelFSFileSystem* fs = zelFSOpen(dir_.u8(archive).c_str());
      zelFSFile* file = fs != nullptr ? zelFSCreateFile(fs, "entry", ZELFS_MODE_READ) : nullptr;
      zelFSClose(fs);
      return file;
    };
    if (!k32Bit && open("real-2gb.zip") != nullptr) {
      ::_exit(11);
    }
    if (open("liar-2gb.zip") != nullptr) {
      ::_exit(12);
    }
    zelFSFile* real = open("real.zip");
    if (real == nullptr) {
      ::_exit(13);
    }
    char last[2] = {1, 1};
    if (zelFSSeekFile(real, -1, ZELFS_SEEK_END) != 0 || zelFSReadFile(real, last, 2) != 1 ||
        last[0] != 0 || zelFSGetFilePosition(real) != static_cast<std::int32_t>(real_size)) {
      ::_exit(14);
    }
    zelFSCloseFile(real);
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "the host died, signal " << WTERMSIG(status);
  // 11: the 2 GB entry opened; 12: the liar opened; 13, 14: the real entry did not read.
  EXPECT_EQ(WEXITSTATUS(status), 0);
#endif
}
#endif

// A small archive that inflates to 1 GiB of zeros. The library decompresses an entry whole
// by design, so this is a (large) success; its memory is measured, not asserted here.
TEST_F(HostileArchivesTest, LargeZipBombInflatesWhole) {
  constexpr std::uint32_t kSize = 1u << 30;
  WriteDisk(dir_.path() / "bomb.zip", CraftZip({DeflatedZeros("zeros", kSize)}));
  EXPECT_LT(fs::file_size(dir_.path() / "bomb.zip"), 2u << 20);
  zelFSFileSystem* fs = zelFSOpen(dir_.u8("bomb.zip").c_str());
  ASSERT_NE(fs, nullptr);
  zelFSFile* file = zelFSCreateFile(fs, "zeros", ZELFS_MODE_READ);
#if defined(_WIN32) && !defined(_WIN64)
  // A 32-bit Windows process that is not large-address-aware has 2 GiB of addresses, in
  // pieces: 1 GiB in one piece is not there, and the library says so. One built
  // large-address-aware (zelfs_api_tests_laa) has it.
  const DWORD reason = GetLastError();
  const auto* image = reinterpret_cast<const BYTE*>(GetModuleHandleW(nullptr));
  const auto* headers = reinterpret_cast<const IMAGE_NT_HEADERS*>(
      image + reinterpret_cast<const IMAGE_DOS_HEADER*>(image)->e_lfanew);
  if ((headers->FileHeader.Characteristics & IMAGE_FILE_LARGE_ADDRESS_AWARE) == 0) {
    EXPECT_EQ(file, nullptr);
    EXPECT_EQ(reason, static_cast<DWORD>(ERROR_NOT_ENOUGH_MEMORY));
    EXPECT_EQ(zelFSClose(fs), 1);
    zelFSCloseFile(file);
    return;
  }
#endif
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(zelFSClose(fs), 1); // the file keeps its own copy
  EXPECT_EQ(zelFSSeekFile(file, 0, ZELFS_SEEK_END), 0);
  EXPECT_EQ(zelFSGetFilePosition(file), static_cast<std::int32_t>(kSize));
  EXPECT_EQ(zelFSSeekFile(file, -3, ZELFS_SEEK_END), 0);
  char tail[8] = {1, 1, 1, 1, 1, 1, 1, 1};
  EXPECT_EQ(zelFSReadFile(file, tail, sizeof tail), 3);
  EXPECT_EQ(std::string(tail, 3), std::string(3, '\0'));
  EXPECT_EQ(zelFSCloseFile(file), 1);
}

} // namespace
