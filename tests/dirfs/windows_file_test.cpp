#include "dirfs/windows_file.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <limits>
#include <memory>

#include "dirfs/win_fs.h"
#include "support/temp_dir.h"

namespace zelfs {
namespace {

using testing::ReadDisk;
using testing::TempDirTest;
using testing::WriteDisk;
namespace fs = testing::fs;

constexpr std::int32_t kInt32Max = std::numeric_limits<std::int32_t>::max();

class WindowsFileTest : public TempDirTest {
protected:
  // The file called name in the temporary directory, opened through its file system.
  std::unique_ptr<IFile> OpenFile(const char* name, std::int32_t mode) {
    auto fs = OpenDirectoryFS(dir_.u8().c_str());
    return fs ? fs->OpenFile(name, mode) : nullptr;
  }
};

// One file, one script of reads and seeks; after each step the result, the position and
// the end-of-file state are checked.
TEST_F(WindowsFileTest, SeekTellAndEndOfFile) {
  WriteDisk(dir_.path() / "ten", "0123456789");
  auto file = OpenFile("ten", 0);
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(file->GetPosition(), 0);
  EXPECT_EQ(file->IsEof(), 0);

  enum Op { kRead, kSeek };
  struct Step {
    Op op;
    std::int32_t amount; // bytes to read, or the seek offset
    std::int32_t origin;
    std::int32_t result;
    std::int32_t position;
    std::int32_t eof;
  };
  const Step steps[] = {
      {kSeek, 3, 0, 0, 3, 0},
      {kSeek, -5, 1, -1, 3, 0}, // before the start: refused, position kept
      {kSeek, -4, 2, 0, 6, 0},
      {kRead, 4, 0, 4, 10, 0}, // reading up to the end is not yet the end
      {kRead, 1, 0, 0, 10, 1}, // trying to read past it is
      {kSeek, 0, 1, 0, 10, 0}, // a successful seek clears it
      {kRead, 100, 0, 0, 10, 1},
      {kSeek, 20, 0, 0, 20, 0}, // stdio lets a position pass the end
      {kRead, 1, 0, 0, 20, 1},
      {kSeek, 0, 7, -1, 20, 1}, // an unknown origin: refused, nothing changes
      {kSeek, 2, 0, 0, 2, 0},
      {kRead, 100, 0, 8, 10, 1},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(::testing::Message() << (step.op == kRead ? "read " : "seek ") << step.amount
                                      << " from " << step.origin);
    char buffer[128];
    const std::int32_t result =
        step.op == kRead ? file->Read(buffer, step.amount) : file->Seek(step.amount, step.origin);
    EXPECT_EQ(result, step.result);
    EXPECT_EQ(file->GetPosition(), step.position);
    EXPECT_EQ(file->IsEof(), step.eof);
  }
}

TEST_F(WindowsFileTest, EmptyFileIsNotAtItsEndUntilARead) {
  WriteDisk(dir_.path() / "empty", "");
  auto file = OpenFile("empty", 0);
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(file->IsEof(), 0);
  char byte;
  EXPECT_EQ(file->Read(&byte, 1), 0);
  EXPECT_EQ(file->IsEof(), 1);
}

TEST_F(WindowsFileTest, BytesWrittenAreOnDiskByteForByte) {
  std::string bytes;
  for (int i = 0; i < 256; ++i) {
    bytes += static_cast<char>(i);
  }
  bytes += "\r\n\n\r\x1A end"; // no line-ending translation, no end-of-file character
  auto file = OpenFile("bytes.bin", 1);
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(file->Write(bytes.data(), 100), 100);
  EXPECT_EQ(file->GetPosition(), 100);
  EXPECT_EQ(file->Write(bytes.data() + 100, static_cast<std::uint32_t>(bytes.size() - 100)),
            static_cast<std::int32_t>(bytes.size() - 100));
  file.reset();
  EXPECT_EQ(ReadDisk(dir_.path() / "bytes.bin"), bytes);

  auto again = OpenFile("bytes.bin", 0);
  ASSERT_NE(again, nullptr);
  std::string back(bytes.size() + 10, '?');
  EXPECT_EQ(again->Read(back.data(), static_cast<std::uint32_t>(back.size())),
            static_cast<std::int32_t>(bytes.size()));
  back.resize(bytes.size());
  EXPECT_EQ(back, bytes);
}

// Reads and writes may alternate on an update stream without a seek between them.
TEST_F(WindowsFileTest, ReadsAndWritesAlternateOnAnUpdateStream) {
  WriteDisk(dir_.path() / "update", "0123456789");
  auto file = OpenFile("update", 3);
  ASSERT_NE(file, nullptr);
  char buffer[4] = {};
  EXPECT_EQ(file->Read(buffer, 4), 4);
  EXPECT_EQ(std::string(buffer, 4), "0123");
  EXPECT_EQ(file->Write("AB", 2), 2);
  EXPECT_EQ(file->GetPosition(), 6);
  EXPECT_EQ(file->Read(buffer, 2), 2);
  EXPECT_EQ(std::string(buffer, 2), "67");
  EXPECT_EQ(file->Write("C", 1), 1);
  EXPECT_EQ(file->Read(buffer, 4), 1);
  EXPECT_EQ(buffer[0], '9');
  file.reset();
  EXPECT_EQ(ReadDisk(dir_.path() / "update"), "0123AB67C9");
}

// A position past 2 GiB cannot be shown as a non-negative 32-bit number: it is an error.
TEST_F(WindowsFileTest, PositionBeyondTwoGiBIsAnError) {
  ASSERT_TRUE(testing::MakeLargeFile(dir_.path() / "sparse", 3ull << 30));
  auto file = OpenFile("sparse", 0);
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(file->Seek(kInt32Max, 0), 0);
  EXPECT_EQ(file->GetPosition(), kInt32Max);
  EXPECT_EQ(file->Seek(1, 1), 0);
  EXPECT_EQ(file->GetPosition(), -1);
  EXPECT_EQ(file->Seek(0, 2), 0);
  EXPECT_EQ(file->GetPosition(), -1);
  EXPECT_EQ(file->Seek(-(1 << 30), 2), 0);
  EXPECT_EQ(file->GetPosition(), -1); // 2 GiB itself does not fit
  EXPECT_EQ(file->Seek(-1, 1), 0);
  EXPECT_EQ(file->GetPosition(), kInt32Max);
  // Reading goes on past 2 GiB (a 32-bit build too): the sparse file's zeros.
  char bytes[4] = {1, 1, 1, 1};
  EXPECT_EQ(file->Seek(5, 1), 0);
  EXPECT_EQ(file->Read(bytes, 4), 4);
  EXPECT_EQ(std::string(bytes, 4), std::string(4, '\0'));
  EXPECT_EQ(file->GetPosition(), -1);
}

#ifndef _WIN32
// One call moves at most 2^31 - 1 bytes and says so, whatever count it is given.
TEST(WindowsFileTransferTest, LargeOneCallMovesAtMostInt32MaxBytes) {
  auto devices = OpenDirectoryFS("/dev");
  ASSERT_NE(devices, nullptr);
  // 2 GiB - 1 bytes in one piece: more than a 32-bit process can always find.
  const std::unique_ptr<char, decltype(&std::free)> buffer(
      static_cast<char*>(std::malloc(static_cast<std::size_t>(kInt32Max))), &std::free);
  if (buffer == nullptr) {
    GTEST_SKIP() << "no room for 2 GiB in one piece in this process";
  }

  auto zero = devices->OpenFile("zero", 0);
  ASSERT_NE(zero, nullptr);
  EXPECT_EQ(zero->Read(buffer.get(), 0xFFFFFFFFu), kInt32Max);
  EXPECT_EQ(zero->Read(buffer.get(), 10), 10);

  auto null = devices->OpenFile("null", 1);
  ASSERT_NE(null, nullptr);
  for (std::uint32_t count : {0x80000000u, 0xFFFFFFFFu}) {
    EXPECT_EQ(null->Write(buffer.get(), count), kInt32Max) << count;
  }
}
#endif

} // namespace
} // namespace zelfs
