// 7z archives, each row written by 7-Zip itself (seven_zip_archives.py), read through the
// library as a host reads them: every entry's bytes against the tree 7-Zip packed, the
// reasons of what does not open, and threads.
#include "archive/open_archive.h"
#include "archive/sevenz/seven_zip_fs.h"
#include "support/address_space.h"
#include "support/answers.h"
#include "support/memory_reader.h"
#include "support/rows.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace zelfs {
namespace {

namespace fs = std::filesystem;

const fs::path kRows = fs::u8path(ZELFS_SEVEN_ZIP_DIR);

std::string ReadDisk(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The tree 7-Zip packed: name ('/' between folders) -> bytes.
std::vector<std::pair<std::string, std::string>> Tree() {
  std::vector<std::pair<std::string, std::string>> files;
  for (const auto& item : fs::recursive_directory_iterator(kRows / "tree")) {
    if (item.is_regular_file()) {
      files.emplace_back(item.path().lexically_relative(kRows / "tree").generic_u8string(),
                         ReadDisk(item.path()));
    }
  }
  return files;
}

// The rows of a kind.
std::vector<std::string> Rows(const std::string& kind) {
  return testing::Rows(kRows, kind);
}

std::unique_ptr<IFileSystem> OpenRow(const std::string& row, Failure& why) {
  return OpenArchiveFS((kRows / (row + ".7z")).u8string().c_str(), why);
}

using testing::Answer;
using testing::Null;

TEST(SevenZipFSTest, ReadsEveryRowAs7ZipDoes) {
  const auto tree = Tree();
  ASSERT_FALSE(tree.empty());
  const auto rows = Rows("good");
  ASSERT_GE(rows.size(), 19u);
  for (const std::string& row : rows) {
    SCOPED_TRACE(row);
    Failure why;
    const auto archive = OpenRow(row, why);
    ASSERT_NE(archive, nullptr) << static_cast<int>(why.cause);
    for (const auto& [name, bytes] : tree) {
      EXPECT_EQ(Answer(*archive, name), bytes) << name;
    }
    // In the other order too, from a fresh archive: entries that lie behind the stream of
    // their solid block read it again from its start.
    {
      const auto fresh = OpenRow(row, why);
      ASSERT_NE(fresh, nullptr);
      for (auto file = tree.rbegin(); file != tree.rend(); ++file) {
        EXPECT_EQ(Answer(*fresh, file->first), file->second) << file->first;
      }
    }
    // Names and reasons as a folder gives them.
    EXPECT_EQ(Answer(*archive, "./levels//world-1/../level-1.dat"),
              ReadDisk(kRows / "tree" / "levels" / "level-1.dat"));
    EXPECT_EQ(Answer(*archive, "levels"), Null(Cause::kFolder));
    EXPECT_EQ(Answer(*archive, "levels/world-1/"), Null(Cause::kFolder));
    EXPECT_EQ(Answer(*archive, "nothing-here"), Null(Cause::kFolder));
    EXPECT_EQ(Answer(*archive, ""), Null(Cause::kFolder));
    EXPECT_EQ(Answer(*archive, "missing.txt"), Null(Cause::kNoEntry));
    EXPECT_EQ(Answer(*archive, "../hello.txt"), Null(Cause::kOutsideRoot));
  }
}

TEST(SevenZipFSTest, WhatCannotBeReadSaysWhy) {
  const auto tree = Tree();
  // Encrypted data: each file with bytes is unsupported; an empty one has none to decrypt.
  Failure why;
  auto archive = OpenRow("encrypted", why);
  ASSERT_NE(archive, nullptr);
  EXPECT_EQ(Answer(*archive, "hello.txt"), Null(Cause::kUnsupported));
  EXPECT_EQ(Answer(*archive, "empty.txt"), "");
  // Encrypted headers: nothing can be listed.
  EXPECT_EQ(OpenRow("encrypted-headers", why), nullptr);
  EXPECT_EQ(why.cause, Cause::kUnsupported);
  // Cut short: the headers are gone.
  EXPECT_EQ(OpenRow("cut", why), nullptr);
  EXPECT_EQ(why.cause, Cause::kDamaged);
  // One byte of data changed, in a block stored as it is and in a compressed solid block:
  // the files whose bytes lie there, or after it in the solid block, fail; those before
  // it still read, and nothing reads with other bytes.
  for (const char* row : {"damaged", "damaged-solid"}) {
    SCOPED_TRACE(row);
    archive = OpenRow(row, why);
    ASSERT_NE(archive, nullptr);
    int damaged = 0;
    int intact = 0;
    for (const auto& [name, bytes] : tree) {
      const std::string answer = Answer(*archive, name);
      if (answer == Null(Cause::kDamaged)) {
        ++damaged;
      } else {
        EXPECT_EQ(answer, bytes) << name;
        intact += bytes.empty() ? 0 : 1;
      }
    }
    EXPECT_GE(damaged, 1);
    EXPECT_GE(intact, 1);
  }
}

// Archives crafted byte by byte whose headers claim what the file cannot hold (a billion
// files, a block of 2^40 bytes, a packed stream past the end, BCJ2 with one stream of its
// four): refused at open as damaged, or their file refused, at once and without the memory
// they claim.
TEST(SevenZipFSTest, HostileHeadersAreRefused) {
  const auto rows = Rows("hostile");
  ASSERT_EQ(rows.size(), 4u);
  for (const std::string& row : rows) {
    SCOPED_TRACE(row);
    Failure why;
    const auto archive = OpenRow(row, why);
    if (archive == nullptr) {
      EXPECT_EQ(why.cause, Cause::kDamaged);
      continue;
    }
    const std::string answer = Answer(*archive, "a");
    EXPECT_TRUE(answer == Null(Cause::kDamaged) || answer == Null(Cause::kTooLarge)) << answer;
  }
}

// Solid blocks whose coders end wrong (packed bytes left after the LZMA stream's end; a
// Deflate stream short of the block): the file that reaches the block's end is damaged;
// one before the leftovers still reads.
TEST(SevenZipFSTest, BlocksThatEndWrongAreDamaged) {
  const auto rows = Rows("ending");
  ASSERT_EQ(rows.size(), 2u);
  for (const std::string& row : rows) {
    SCOPED_TRACE(row);
    Failure why;
    const auto archive = OpenRow(row, why);
    ASSERT_NE(archive, nullptr) << static_cast<int>(why.cause);
    EXPECT_EQ(Answer(*archive, "b"), Null(Cause::kDamaged));
  }
  Failure why;
  const auto archive = OpenRow("packed-left-over", why);
  ASSERT_NE(archive, nullptr);
  EXPECT_EQ(Answer(*archive, "a"), "data");
}

// A file that claims 4 GiB - 1 and whose LZMA stream ends after four bytes, with a
// dictionary of 64 KiB and of 4 GiB - 1: damaged, found with little memory (within a few
// hundred MiB of address space, as a 32-bit host has), never a want of memory.
TEST(SevenZipFSTest, LargeLyingSizesAreDamageFoundWithLittleMemory) {
  const auto rows = Rows("lying");
  ASSERT_EQ(rows.size(), 2u);
  for (const std::string& row : rows) {
    SCOPED_TRACE(row);
    EXPECT_TRUE(testing::WithinAddressSpace(std::uint64_t{512} << 20, [&] {
      Failure why;
      const auto archive = OpenRow(row, why);
      return archive != nullptr && Answer(*archive, "a") == Null(Cause::kDamaged);
    }));
  }
}

// One file 8,000 folders down: every folder on its way is a folder, the file reads, and a
// name through it is no folder.
TEST(SevenZipFSTest, DeepNamesOpen) {
  Failure why;
  const auto archive = OpenRow("deep-name", why);
  ASSERT_NE(archive, nullptr) << static_cast<int>(why.cause);
  std::string folder;
  for (int i = 0; i < 8000; ++i) {
    folder += i == 0 ? "a" : "/a";
  }
  EXPECT_EQ(Answer(*archive, folder + "/x"), "data");
  EXPECT_EQ(Answer(*archive, folder), Null(Cause::kFolder));
  EXPECT_EQ(Answer(*archive, folder.substr(0, 7999)), Null(Cause::kFolder));
  EXPECT_EQ(Answer(*archive, folder + "/x/y"), Null(Cause::kThroughFile));
  EXPECT_EQ(Answer(*archive, folder + "/y"), Null(Cause::kNoEntry));
}

// A solid block's files read in any order cost one decode of the block: the files a stream
// passes over are kept until they are asked for. Reading them last to first reads the
// archive about once (each file restarting the block would read it once a file); a file
// whose bytes are damaged is not kept in passing, and its own reading says so.
TEST(SevenZipFSTest, AnyOrderDecodesASolidBlockOnce) {
  const auto tree = Tree();
  ASSERT_GE(tree.size(), 4u);
  for (const char* row : {"lzma2", "bcj2"}) {
    SCOPED_TRACE(row);
    const std::string bytes = ReadDisk(kRows / (std::string(row) + ".7z"));
    auto owned = std::make_unique<testing::CountingReader>(bytes);
    const testing::CountingReader& reader = *owned;
    Failure why;
    const auto archive = OpenSevenZip(std::move(owned), row, why);
    ASSERT_NE(archive, nullptr);
    const std::uint64_t opening = reader.read();
    for (auto file = tree.rbegin(); file != tree.rend(); ++file) {
      EXPECT_EQ(Answer(*archive, file->first), file->second) << file->first;
    }
    EXPECT_LE(reader.read() - opening, bytes.size() + bytes.size() / 2);
  }
  // The damaged row answers the same for every name in either order.
  Failure why;
  const auto forward = OpenRow("damaged-solid", why);
  const auto backward = OpenRow("damaged-solid", why);
  ASSERT_NE(forward, nullptr);
  ASSERT_NE(backward, nullptr);
  std::vector<std::string> answers;
  for (const auto& file : tree) {
    answers.push_back(Answer(*forward, file.first));
  }
  EXPECT_NE(std::count(answers.begin(), answers.end(), Null(Cause::kDamaged)), 0);
  for (std::size_t i = tree.size(); i-- > 0;) {
    EXPECT_EQ(Answer(*backward, tree[i].first), answers[i]) << tree[i].first;
  }
}

// Any number of threads at once, on a solid archive (one block, decoded once for all of
// them) and on small blocks decoded in parallel: every one gets the tree's bytes.
TEST(SevenZipFSTest, ThreadsOpenConcurrently) {
  const auto tree = Tree();
  for (const char* row : {"lzma2", "solid-blocks-of-2", "non-solid"}) {
    SCOPED_TRACE(row);
    Failure why;
    const auto archive = OpenRow(row, why);
    ASSERT_NE(archive, nullptr);
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
      threads.emplace_back([&, t] {
        for (std::size_t i = 0; i < tree.size(); ++i) {
          const auto& [name, bytes] = tree[(i + static_cast<std::size_t>(t)) % tree.size()];
          if (Answer(*archive, name) != bytes) {
            ++wrong;
          }
        }
      });
    }
    for (std::thread& thread : threads) {
      thread.join();
    }
    EXPECT_EQ(wrong.load(), 0);
  }
}

} // namespace
} // namespace zelfs
