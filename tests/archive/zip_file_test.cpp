#include "archive/zip_file.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <string>

namespace zelfs {
namespace {

constexpr std::int32_t kInt32Min = std::numeric_limits<std::int32_t>::min();
constexpr std::int32_t kInt32Max = std::numeric_limits<std::int32_t>::max();

ZipFile Holding(const std::string& bytes) {
  ZipFile file;
  file.SetData(reinterpret_cast<const std::uint8_t*>(bytes.data()),
               static_cast<std::uint32_t>(bytes.size()));
  return file;
}

// Every seek rule, as rows: from a start position in an entry of some length, a seek by
// offset from origin gives a result and leaves a position.
TEST(ZipFileTest, SeekRules) {
  struct Row {
    std::uint32_t length;
    std::uint32_t start;
    std::int32_t origin;
    std::int32_t offset;
    std::int32_t result;
    std::uint32_t position;
  };
  const Row rows[] = {
      // From the current position: the end itself succeeds; a target beyond is refused at
      // the end.
      {10, 0, 1, 3, 0, 3},
      {10, 7, 1, 2, 0, 9},
      {10, 7, 1, 3, 0, 10},
      {10, 7, 1, 4, -1, 10},
      {10, 7, 1, 100, -1, 10},
      {10, 10, 1, 0, 0, 10},
      {10, 10, 1, 1, -1, 10},
      {10, 0, 1, 0, 0, 0},
      {10, 5, 1, -5, 0, 0},
      {10, 5, 1, -6, -1, 0},
      {10, 3, 1, -5, -1, 0},
      {10, 5, 1, kInt32Min, -1, 0},
      // From the end: only the end itself and targets inside succeed.
      {10, 3, 2, 1, -1, 3},
      {10, 3, 2, 0, 0, 10},
      {10, 3, 2, -4, 0, 6},
      {10, 3, 2, -10, 0, 0},
      {10, 3, 2, -11, -1, 0},
      {10, 3, 2, -20, -1, 0},
      {10, 3, 2, kInt32Min, -1, 0},
      // From the start; any origin other than 1 and 2 counts from the start too.
      {10, 3, 0, -1, -1, 3},
      {10, 0, 0, 3, 0, 3},
      {10, 0, 0, 9, 0, 9},
      {10, 0, 0, 10, 0, 10},
      {10, 0, 0, 11, -1, 10},
      {10, 0, 0, kInt32Max, -1, 10},
      {10, 4, 0, 0, 0, 0},
      {10, 0, 7, 3, 0, 3},
      {10, 0, 7, 11, -1, 10},
      {10, 5, 7, -1, -1, 5},
      {10, 0, -1, 4, 0, 4},
      // An empty entry: its start is its end, a valid target from every origin.
      {0, 0, 0, 0, 0, 0},
      {0, 0, 0, 1, -1, 0},
      {0, 0, 1, 0, 0, 0},
      {0, 0, 2, 0, 0, 0},
      {0, 0, 2, -1, -1, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(::testing::Message() << "length " << row.length << ", at " << row.start
                                      << ": seek " << row.offset << " from " << row.origin);
    ZipFile file = Holding(std::string(row.length, 'x'));
    file.Seek(static_cast<std::int32_t>(row.start) - static_cast<std::int32_t>(row.length), 2);
    ASSERT_EQ(file.GetPosition(), static_cast<std::int32_t>(row.start));
    EXPECT_EQ(file.Seek(row.offset, row.origin), row.result);
    EXPECT_EQ(file.GetPosition(), static_cast<std::int32_t>(row.position));
    EXPECT_EQ(file.IsEof(), row.position == row.length ? 1 : 0);
  }
}

TEST(ZipFileTest, ReadsAndEndOfFile) {
  ZipFile file = Holding("0123456789");
  EXPECT_EQ(file.IsEof(), 0);
  char buffer[128] = {};
  EXPECT_EQ(file.Read(buffer, 4), 4);
  EXPECT_EQ(std::string(buffer, 4), "0123");
  EXPECT_EQ(file.GetPosition(), 4);
  EXPECT_EQ(file.IsEof(), 0);
  EXPECT_EQ(file.Read(buffer, 100), 6); // the end is reached with the last byte
  EXPECT_EQ(std::string(buffer, 6), "456789");
  EXPECT_EQ(file.GetPosition(), 10);
  EXPECT_EQ(file.IsEof(), 1);
  EXPECT_EQ(file.Read(buffer, 100), 0);
  EXPECT_EQ(file.Seek(-3, 2), 0);
  EXPECT_EQ(file.IsEof(), 0);
}

TEST(ZipFileTest, WritingChangesNothing) {
  ZipFile file = Holding("0123456789");
  ASSERT_EQ(file.Seek(2, 0), 0);
  EXPECT_EQ(file.Write("abc", 3), 0);
  EXPECT_EQ(file.GetPosition(), 2);
  char buffer[8] = {};
  EXPECT_EQ(file.Read(buffer, 8), 8);
  EXPECT_EQ(std::string(buffer, 8), "23456789");
}

TEST(ZipFileTest, EmptyEntry) {
  ZipFile file = Holding("");
  char byte;
  EXPECT_EQ(file.IsEof(), 1);
  EXPECT_EQ(file.Read(&byte, 1), 0);
  EXPECT_EQ(file.GetPosition(), 0);

  ZipFile fresh; // never filled: the same answers
  EXPECT_EQ(fresh.IsEof(), 1);
  EXPECT_EQ(fresh.Read(&byte, 1), 0);
}

TEST(ZipFileTest, SetDataCopiesAndReleaseDestroys) {
  std::string bytes = "abc";
  auto file = std::make_unique<ZipFile>();
  file->SetData(reinterpret_cast<const std::uint8_t*>(bytes.data()), 3);
  bytes = "xyz";
  char buffer[3];
  EXPECT_EQ(file->Read(buffer, 3), 3);
  EXPECT_EQ(std::string(buffer, 3), "abc");
  file.release()->Release(); // a leak or double free here shows under the sanitizers
}

// An entry past 2 GiB: one read moves at most 2^31 - 1 bytes, and a position that does not
// fit a non-negative 32-bit result reads as -1.
TEST(ZipFileTest, LargeEntryPastTwoGiB) {
#if SIZE_MAX <= 0xFFFFFFFFu
  GTEST_SKIP() << "a 32-bit process cannot hold such an entry";
#else
  constexpr std::uint32_t kLength = (1u << 31) + 10;
  const std::unique_ptr<std::uint8_t[]> buffer(new std::uint8_t[kLength]);
  std::memset(buffer.get() + kInt32Max, 'e', kLength - kInt32Max);
  ZipFile file;
  file.SetData(buffer.get(), kLength);
  EXPECT_EQ(file.Read(buffer.get(), 0xFFFFFFFFu), kInt32Max);
  EXPECT_EQ(file.GetPosition(), kInt32Max);
  EXPECT_EQ(file.Read(buffer.get(), 100), 11);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer.get()), 11), std::string(11, 'e'));
  EXPECT_EQ(file.GetPosition(), -1);
  EXPECT_EQ(file.IsEof(), 1);
  EXPECT_EQ(file.Seek(-11, 1), 0);
  EXPECT_EQ(file.GetPosition(), kInt32Max);
#endif
}

} // namespace
} // namespace zelfs
