// Why a call failed, as a host learns it: errno on POSIX, the thread's last error on
// Windows, read right after the call that failed.
#include "zelFSBase.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string>
#include <system_error>

#ifdef _WIN32
#include <windows.h>
// On Windows REASON keeps only its second argument, so every expected value in these rows is the
// code GetLastError reports and the POSIX side is dropped when compiling.
#define REASON(posix, windows) static_cast<long>(windows)
#else
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
// On POSIX only the errno value is kept, which is what Reason reads after a failed call.
#define REASON(posix, windows) static_cast<long>(posix)
#endif

#include "support/archives.h"
#include "support/temp_dir.h"

// Sanitizers reserve more address space than a limited process may have.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define ZELFS_TEST_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define ZELFS_TEST_SANITIZED 1
#endif
#endif
#ifndef ZELFS_TEST_SANITIZED
// Defining it as 0 here lets the test below use #if whether or not a sanitizer was detected.
#define ZELFS_TEST_SANITIZED 0
#endif

namespace {

using zelfs::testing::CraftedEntry;
using zelfs::testing::CraftZip;
using zelfs::testing::Deflated;
using zelfs::testing::DeflatedZeros;
using zelfs::testing::Stored;
using zelfs::testing::TempDirTest;
using zelfs::testing::WriteDisk;
namespace fs = zelfs::testing::fs;

// Negative, so it cannot equal the positive errno value a failed POSIX call sets. The other
// negatives in this file (-2, -3, -4) are likewise kept apart from it and from each other.
constexpr long kNoFailure = -1;

// The platform's reason when failed (read at once, before anything else can touch it), or
// kNoFailure when the call did not fail.
long Reason(bool failed) {
#ifdef _WIN32
  // The caller's comparison is an argument, so the failing call has already returned and nothing
  // has run since when this line reads the error.
  const long reason = static_cast<long>(GetLastError());
#else
  const long reason = errno;
#endif
  // Example: a call that succeeds while errno still holds an older value gives Reason(false) ==
  // -1, not that leftover.
  return failed ? reason : kNoFailure;
}

// Runs a row in a child process that has dropped root's privileges (permission checks do
// not apply to root) or whose address space is limited; answers its reason.
#ifndef _WIN32
long InChild(const std::function<long()>& row, bool unprivileged, std::uint64_t memory) {
  // The child's memory is its own after fork, so its reason comes back to the parent as one long
  // written through this pipe.
  int pipe_ends[2];
  if (::pipe(pipe_ends) != 0) {
    // -2 stands for "no reason came back". It is also what the parent reads when the child exits
    // early.
    return -2;
  }
  // Only the child, where fork returns 0, runs the row. The parent goes on to wait for its answer.
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(pipe_ends[0]);
    // setgid comes before setuid because once the user id is no longer root the group can no
    // longer be changed. A child that is not root keeps its ids. On failure the child exits
    // without writing, so the parent answers -2.
    if (unprivileged && ::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) {
      ::_exit(1);
    }
    // Soft and hard limits are both set to memory, so the row cannot raise the limit again. When
    // memory is 0, no limit is set.
    const rlimit limit{memory, memory};
    if (memory != 0 && ::setrlimit(RLIMIT_AS, &limit) != 0) {
      ::_exit(1);
    }
    const long reason = row();
    // _exit ends the child without running atexit handlers or flushing the stdio buffers it
    // inherited from the parent.
    const bool written = ::write(pipe_ends[1], &reason, sizeof reason) == sizeof reason;
    ::_exit(written ? 0 : 1);
  }
  ::close(pipe_ends[1]);
  long reason = -2;
  // The parent closed its write end first, so if the child exits without writing, read returns 0
  // instead of blocking, and reason stays -2.
  if (::read(pipe_ends[0], &reason, sizeof reason) != sizeof reason) {
    reason = -2;
  }
  ::close(pipe_ends[0]);
  // waitpid reaps the child. Its exit status is not examined; only the piped reason is returned.
  int status = 0;
  ::waitpid(child, &status, 0);
  return reason;
}
#endif

// SetUp builds a plain file, a subfolder and a crafted archive with one entry per kind of failure.
// It also opens three handles (an archive entry, a disk file for reading, a new disk file for
// writing) that the rows use, and TearDown closes them.
class ReasonsTest : public TempDirTest {
protected:
  void SetUp() override {
    TempDirTest::SetUp();
    WriteDisk(dir_.path() / "plain.txt", "not a file system");
    fs::create_directory(dir_.path() / "folder");
    // Bit 0 of the ZIP general-purpose flags marks an entry as encrypted. The payload stays plain,
    // so only the flag can make its open fail.
    CraftedEntry encrypted = Stored("encrypted", "ciphertext");
    encrypted.flags |= 1;
    CraftedEntry unsupported = Stored("wavpack", "not really");
    unsupported.method = 97;
    CraftedEntry bad_crc = Stored("bad-crc", "some bytes");
    // Flipping the lowest bit of the recorded CRC-32 leaves the bytes intact. The mismatch only
    // shows once the entry has been read and checked.
    bad_crc.crc ^= 1;
    CraftedEntry bad_stream = Deflated("bad-stream", std::string(1000, 'x'));
    // The same number of 0xff bytes keeps the recorded sizes consistent, so only inflating the
    // stream can fail.
    bad_stream.payload = std::string(bad_stream.payload.size(), '\xff');
    CraftedEntry too_long = Stored("too-long", "twelve bytes");
    // 5ull << 30 is 5 GiB, which is beyond 32 bits. The zip64 sizes are needed because such a
    // value does not fit the classic 32-bit header fields.
    too_long.uncompressed_size = too_long.compressed_size = 5ull << 30;
    too_long.zip64_sizes = true;
    WriteDisk(dir_.path() / "a.zip", CraftZip({Stored("entry", "0123456789"), encrypted,
                                               unsupported, bad_crc, bad_stream, too_long}));
    archive_ = zelFSOpen(dir_.u8("a.zip").c_str());
    folder_ = zelFSOpen(dir_.u8().c_str());
    ASSERT_NE(archive_, nullptr);
    ASSERT_NE(folder_, nullptr);
    // "entry" holds ten bytes, which the seek row relies on: position 11 lies one past its end.
    entry_ = zelFSCreateFile(archive_, "entry", ZELFS_MODE_READ);
    WriteDisk(dir_.path() / "disk.txt", "0123456789");
    read_only_ = zelFSCreateFile(folder_, "disk.txt", ZELFS_MODE_READ);
    write_only_ = zelFSCreateFile(folder_, "written.txt", ZELFS_MODE_WRITE);
    ASSERT_NE(entry_, nullptr);
    ASSERT_NE(read_only_, nullptr);
    ASSERT_NE(write_only_, nullptr);
  }
  void TearDown() override {
    // If SetUp stopped at an ASSERT, some handles are still null. The rows below expect the close
    // functions to return 0 for null.
    zelFSCloseFile(entry_);
    zelFSCloseFile(read_only_);
    zelFSCloseFile(write_only_);
    zelFSClose(archive_);
    zelFSClose(folder_);
    TempDirTest::TearDown();
  }

  // Opens name in a file system and closes it again at once; the reason when it failed.
  static long OpenReason(zelFSFileSystem* fs, const char* name, std::int32_t mode) {
    // The reason is read before the close, which could otherwise overwrite errno. The close also
    // gets the null handle when the open failed.
    zelFSFile* file = zelFSCreateFile(fs, name, mode);
    const long reason = Reason(file == nullptr);
    zelFSCloseFile(file);
    return reason;
  }

  zelFSFileSystem* archive_ = nullptr;
  zelFSFileSystem* folder_ = nullptr;
  zelFSFile* entry_ = nullptr;
  zelFSFile* read_only_ = nullptr;
  zelFSFile* write_only_ = nullptr;
};

TEST_F(ReasonsTest, EveryFailureSaysWhy) {
  char buffer[16];
  const std::string missing = dir_.u8("missing");
  // Its parent folder does not exist. Windows tells this case apart as ERROR_PATH_NOT_FOUND, while
  // POSIX gives ENOENT for both.
  const std::string missing_deeper = dir_.u8("missing/a.zip");
  const std::string plain = dir_.u8("plain.txt");
  const std::string existing = dir_.u8("folder");
  struct Row {
    const char* what;
    std::function<long()> call;
    long expected;
  };
  // Each call returns Reason(...), so a row whose call succeeds yields -1. Because no expected
  // value here is -1, every row must fail to pass.
  const Row rows[] = {
      // Opening a file system.
      {"open: null path", [] { return Reason(zelFSOpen(nullptr) == nullptr); },
       REASON(EINVAL, ERROR_INVALID_PARAMETER)},
      {"open: missing path", [&] { return Reason(zelFSOpen(missing.c_str()) == nullptr); },
       REASON(ENOENT, ERROR_FILE_NOT_FOUND)},
      {"open: missing folder on the path",
       [&] { return Reason(zelFSOpen(missing_deeper.c_str()) == nullptr); },
       REASON(ENOENT, ERROR_PATH_NOT_FOUND)},
      {"open: neither a folder nor an archive",
       [&] { return Reason(zelFSOpen(plain.c_str()) == nullptr); },
       REASON(ENOTDIR, ERROR_DIRECTORY)},
      // Opening a file in a folder.
      {"folder: null name", [&] { return OpenReason(folder_, nullptr, 0); },
       REASON(EINVAL, ERROR_INVALID_PARAMETER)},
      {"folder: null file system", [] { return OpenReason(nullptr, "x", 0); },
       REASON(EINVAL, ERROR_INVALID_PARAMETER)},
      {"folder: missing file", [&] { return OpenReason(folder_, "absent.txt", 0); },
       REASON(ENOENT, ERROR_FILE_NOT_FOUND)},
      {"folder: a folder", [&] { return OpenReason(folder_, "folder", ZELFS_MODE_WRITE); },
       REASON(EISDIR, 336)}, // ERROR_DIRECTORY_NOT_SUPPORTED
      {"folder: above the root", [&] { return OpenReason(folder_, "../x", ZELFS_MODE_WRITE); },
       REASON(EACCES, ERROR_ACCESS_DENIED)},
      // Opening an entry.
      {"archive: no such entry", [&] { return OpenReason(archive_, "absent", 0); },
       REASON(ENOENT, ERROR_FILE_NOT_FOUND)},
      {"archive: encrypted", [&] { return OpenReason(archive_, "encrypted", 0); },
       REASON(ENOTSUP, ERROR_NOT_SUPPORTED)},
      {"archive: unknown method", [&] { return OpenReason(archive_, "wavpack", 0); },
       REASON(ENOTSUP, ERROR_NOT_SUPPORTED)},
      {"archive: wrong CRC-32", [&] { return OpenReason(archive_, "bad-crc", 0); },
       REASON(EBADMSG, ERROR_FILE_CORRUPT)},
      {"archive: damaged stream", [&] { return OpenReason(archive_, "bad-stream", 0); },
       REASON(EBADMSG, ERROR_FILE_CORRUPT)},
      {"archive: 4 GiB or more", [&] { return OpenReason(archive_, "too-long", 0); },
       REASON(EFBIG, ERROR_FILE_TOO_LARGE)},
      // Using files.
      {"read: null buffer", [&] { return Reason(zelFSReadFile(entry_, nullptr, 4) == 0); },
       REASON(EINVAL, ERROR_INVALID_PARAMETER)},
      {"read: null file",
       [&] { return Reason(zelFSReadFile(nullptr, buffer, sizeof buffer) == 0); },
       REASON(EINVAL, ERROR_INVALID_PARAMETER)},
      {"read: a file opened for writing",
       [&] { return Reason(zelFSReadFile(write_only_, buffer, sizeof buffer) == 0); },
       REASON(EBADF, ERROR_ACCESS_DENIED)},
      {"write: an archive's file", [&] { return Reason(zelFSWriteFile(entry_, "x", 1) == 0); },
       REASON(EBADF, ERROR_ACCESS_DENIED)},
      {"write: a file opened for reading",
       [&] { return Reason(zelFSWriteFile(read_only_, "x", 1) == 0); },
       REASON(EBADF, ERROR_ACCESS_DENIED)},
      {"seek: past an entry's end",
       [&] { return Reason(zelFSSeekFile(entry_, 11, ZELFS_SEEK_SET) != 0); },
       REASON(EINVAL, ERROR_INVALID_PARAMETER)},
      {"seek: an unknown origin", [&] { return Reason(zelFSSeekFile(read_only_, 0, 7) != 0); },
       REASON(EINVAL, ERROR_INVALID_PARAMETER)},
      {"position: null file", [] { return Reason(zelFSGetFilePosition(nullptr) == 0); },
       REASON(EINVAL, ERROR_INVALID_PARAMETER)},
      {"close: null file", [] { return Reason(zelFSCloseFile(nullptr) == 0); },
       REASON(EINVAL, ERROR_INVALID_PARAMETER)},
      {"close: null file system", [] { return Reason(zelFSClose(nullptr) == 0); },
       REASON(EINVAL, ERROR_INVALID_PARAMETER)},
      // Making a folder.
      {"mkdir: null path", [] { return Reason(zelCreateDirectory(nullptr) == 0); },
       REASON(EINVAL, ERROR_INVALID_PARAMETER)},
      {"mkdir: it exists", [&] { return Reason(zelCreateDirectory(existing.c_str()) == 0); },
       REASON(EEXIST, ERROR_ALREADY_EXISTS)},
      {"mkdir: its parent is missing",
       [&] { return Reason(zelCreateDirectory(missing_deeper.c_str()) == 0); },
       REASON(ENOENT, ERROR_PATH_NOT_FOUND)},
  };
  for (const Row& row : rows) {
    // A stale reason must not pass for the row's own.
#ifdef _WIN32
    SetLastError(0);
#else
    // Clearing first means a call that fails without setting a reason returns 0. It then fails its
    // row instead of passing on an errno left by the row before.
    errno = 0;
#endif
    // row.what is added to the failure message, since the rows have no trace of their own.
    EXPECT_EQ(row.call(), row.expected) << row.what;
  }
}

// Positions past 2 GiB do not fit the 32-bit result.
TEST_F(ReasonsTest, PositionPastTwoGiB) {
  // 3ull << 30 bytes is 3 GiB, past 2147483647, the largest std::int32_t. This replaces disk.txt,
  // which SetUp had written with ten bytes.
  ASSERT_TRUE(zelfs::testing::MakeLargeFile(dir_.path() / "disk.txt", 3ull << 30));
  zelFSFile* large = zelFSCreateFile(folder_, "disk.txt", ZELFS_MODE_READ);
  ASSERT_NE(large, nullptr);
  ASSERT_EQ(zelFSSeekFile(large, 0, ZELFS_SEEK_END), 0);
  // -1 is the failed-position result. The reason counts only when that comparison holds.
  EXPECT_EQ(Reason(zelFSGetFilePosition(large) == -1),
            REASON(EOVERFLOW, ERROR_ARITHMETIC_OVERFLOW));
  zelFSCloseFile(large);
}

// A central directory damaged partway: the names before the damage still open; any other
// may be among the records lost, and says so rather than "no such entry".
TEST_F(ReasonsTest, ADamagedDirectoryIsNotAMissingName) {
  const std::string archive =
      CraftZip({Stored("first.txt", "1"), Stored("second.txt", "2"), Stored("third.txt", "3")});
  // kOpens reuses kNoFailure because OpenReason returns -1 when the open succeeds.
  constexpr long kOpens = kNoFailure;
  constexpr long kDamaged = REASON(EBADMSG, ERROR_FILE_CORRUPT);
  const struct {
    int spoiled_record; // whose signature is flipped, counted from 0
    long first, second, third, missing;
  } rows[] = {
      {0, kDamaged, kDamaged, kDamaged, kDamaged},
      {1, kOpens, kDamaged, kDamaged, kDamaged},
      {2, kOpens, kOpens, kDamaged, kDamaged},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.spoiled_record);
    std::string bytes = archive;
    // "PK\x01\x02" is the ZIP central-directory header signature. Local headers start with
    // "PK\x03\x04", so the search lands only on the directory records.
    std::size_t at = bytes.find("PK\x01\x02");
    for (int i = 0; i < row.spoiled_record; ++i) {
      // Example: with spoiled_record 1, this loop runs once and moves from the first record to the
      // second.
      at = bytes.find("PK\x01\x02", at + 1);
    }
    ASSERT_NE(at, std::string::npos);
    // Changing the signature's third byte from 0x01 to 0x09 breaks that record. For row 1,
    // first.txt still opens, while second.txt, third.txt and missing.txt all report EBADMSG.
    bytes[at + 2] = '\x09';
    WriteDisk(dir_.path() / "spoiled.zip", bytes);
    zelFSFileSystem* fs = zelFSOpen(dir_.u8("spoiled.zip").c_str());
    ASSERT_NE(fs, nullptr);
    EXPECT_EQ(OpenReason(fs, "first.txt", 0), row.first);
    EXPECT_EQ(OpenReason(fs, "second.txt", 0), row.second);
    EXPECT_EQ(OpenReason(fs, "third.txt", 0), row.third);
    EXPECT_EQ(OpenReason(fs, "missing.txt", 0), row.missing);
    zelFSClose(fs);
  }
  // Whole, a missing name is just that.
  WriteDisk(dir_.path() / "whole.zip", archive);
  // The same archive unspoiled returns ENOENT for a missing name, showing that the EBADMSG above
  // came from the damage.
  zelFSFileSystem* fs = zelFSOpen(dir_.u8("whole.zip").c_str());
  ASSERT_NE(fs, nullptr);
  EXPECT_EQ(OpenReason(fs, "missing.txt", 0), REASON(ENOENT, ERROR_FILE_NOT_FOUND));
  zelFSClose(fs);
}

#ifndef _WIN32
// What the system says comes through as it is: no permission, a full device, no memory.
TEST_F(ReasonsTest, TheSystemsOwnReasons) {
  const std::string locked = dir_.u8("locked.zip");
  WriteDisk(dir_.path() / "locked.zip", CraftZip({Stored("entry", "x")}));
  // Mode 0 removes every permission bit. Root ignores them, so the open runs in a child with
  // unprivileged set and no memory limit.
  ASSERT_EQ(::chmod(locked.c_str(), 0), 0);
  EXPECT_EQ(InChild([&] { return Reason(zelFSOpen(locked.c_str()) == nullptr); }, true, 0), EACCES);

#ifdef __linux__
  // /dev/full takes the bytes into the stream's buffer and refuses them at close.
  zelFSFileSystem* devices = zelFSOpen("/dev");
  ASSERT_NE(devices, nullptr);
  zelFSFile* full = zelFSCreateFile(devices, "full", ZELFS_MODE_WRITE);
  ASSERT_NE(full, nullptr);
  EXPECT_EQ(zelFSWriteFile(full, "lost", 4), 4);
  // The close's result is the only place the refusal shows, and Reason reads errno right after it.
  EXPECT_EQ(Reason(zelFSCloseFile(full) == 0), ENOSPC);
  zelFSClose(devices);
#endif
}

// 1 GiB of zeros, in a process that cannot have 512 MiB.
TEST_F(ReasonsTest, NotEnoughMemoryForALargeEntry) {
#if ZELFS_TEST_SANITIZED
  GTEST_SKIP() << "the sanitizers' allocators do not run in a small address space";
#else
  // One GiB of deflated zeros makes a small archive, but inflating the entry needs far more than
  // the child's 512 MiB.
  WriteDisk(dir_.path() / "bomb.zip", CraftZip({DeflatedZeros("zeros", 1ull << 30)}));
  const std::string bomb = dir_.u8("bomb.zip");
  constexpr long kUnlimited = -4;
  const long reason = InChild(
      [&]() -> long {
        // An emulator (qemu-user) keeps the limit for itself: nothing to learn then.
        void* volatile probe = std::malloc(768u << 20); // volatile: a malloc kept
        std::free(probe);
        if (probe != nullptr) {
          return kUnlimited;
        }
        zelFSFileSystem* fs = zelFSOpen(bomb.c_str());
        // -3 marks the archive itself failing to open, so that case cannot pass for the ENOMEM
        // expected from the entry.
        return fs == nullptr ? -3 : OpenReason(fs, "zeros", 0);
      },
      false, 512ull << 20);
  if (reason == kUnlimited) {
    GTEST_SKIP() << "the address space cannot be limited here";
  }
  EXPECT_EQ(reason, ENOMEM);
#endif
}
#endif

} // namespace
