#include "archive/zip/entry_bytes.h"
#include "archive/zip/zip_fs.h"

#include <gtest/gtest.h>

#include <string>

#include "support/archives.h"
#include "support/memory_reader.h"
#include "support/reference_entry.h"

namespace zelfs {
namespace {

using testing::CraftedEntry;
using testing::CraftZip;
using testing::Deflated;
using testing::DynamicBlock;
using testing::Stored;

const std::string kText = "the one entry of a crafted archive\n";
const std::string kNull = "<null>";

std::string Text(const SharedBytes& bytes) {
  return bytes ? std::string(reinterpret_cast<const char*>(bytes->data.get()), bytes->length)
               : kNull;
}

CraftedEntry Spoiled(CraftedEntry entry, void (*change)(CraftedEntry&)) {
  change(entry);
  return entry;
}

// A deflated entry whose stream is one dynamic block declaring hlit and hdist codes.
CraftedEntry Dynamic(int hlit, int hdist) {
  CraftedEntry entry = Stored("entry", kText);
  entry.method = 8;
  entry.payload = DynamicBlock(kText, hlit, hdist);
  entry.compressed_size = entry.payload.size();
  return entry;
}

// An empty entry whose compressed stream is 0 bytes: no format's stream is that short.
CraftedEntry Empty(std::uint16_t method) {
  CraftedEntry entry = Stored("entry", "");
  entry.method = method;
  return entry;
}

// Each crafted entry read both ways: the library's own decoding, and minizip and zlib's
// under the same rule. Where they differ, the difference must be one of the allowed ones,
// and the one named here.
TEST(EntryBytesTest, TheLibraryAndTheReferenceAgreeButForTheAllowedDifferences) {
#ifdef ZELFS_HAVE_LIBDEFLATE
  // libdeflate decodes a block with over-long code counts; zlib refuses it.
  const std::string over_long = "over-long code counts";
  const std::string& over_long_read = kText;
#else
  // The library decodes with zlib too: both refuse it.
  const std::string over_long;
  const std::string& over_long_read = kNull;
#endif
  const std::string past_size = "data past the declared size";
  struct Row {
    const char* name;
    CraftedEntry entry;
    std::string library;    // what the library reads
    std::string reference;  // what minizip and zlib read
    std::string difference; // the allowed difference that explains it, if they differ
  };
  const Row rows[] = {
      {"stored", Stored("entry", kText), kText, kText, ""},
      {"deflated", Deflated("entry", kText), kText, kText, ""},
      {"dynamic_block_286_30", Dynamic(286, 30), kText, kText, ""},
      {"dynamic_block_288_30", Dynamic(288, 30), over_long_read, kNull, over_long},
      {"dynamic_block_286_32", Dynamic(286, 32), over_long_read, kNull, over_long},
      {"dynamic_block_288_32", Dynamic(288, 32), over_long_read, kNull, over_long},
      // minizip without bzip2 support hands out a bzip2 entry raw, with no CRC-32 check.
      {"bzip2_small_entry",
       Spoiled(Stored("entry", "BZh91AY&SY\x4e\xec\xe8\x36\0\0\x02\x51\x80"),
               [](CraftedEntry& e) {
                 e.method = 12;
                 e.uncompressed_size = 2;
                 e.crc = testing::Crc32("hi");
               }),
       kNull, kNull, ""},
      {"compressed_size_past_the_end_of_the_file",
       Spoiled(Deflated("entry", kText), [](CraftedEntry& e) { e.compressed_size = 200 << 20; }),
       kNull, kNull, ""},
      {"compressed_size_runs_into_the_directory", // the stream ends before: harmless
       Spoiled(Deflated("entry", kText), [](CraftedEntry& e) { e.compressed_size += 20; }), kText,
       kText, ""},
      {"stream_cut_short",
       Spoiled(Deflated("entry", kText), [](CraftedEntry& e) { e.compressed_size -= 3; }), kNull,
       kNull, ""},
      {"declares_3_GiB", // a liar: the stream holds a few bytes
       Spoiled(Deflated("entry", kText), [](CraftedEntry& e) { e.uncompressed_size = 3u << 30; }),
       kNull, kNull, ""},
      {"deflated_longer_than_declared",
       Spoiled(Deflated("entry", kText),
               [](CraftedEntry& e) {
                 e.uncompressed_size = 5;
                 e.crc = testing::Crc32(kText.substr(0, 5));
               }),
       kNull, kText.substr(0, 5), past_size},
      {"empty_stored", Empty(0), "", "", ""},
      {"empty_deflate_stream", Empty(8), kNull, kNull, ""},
      {"empty_deflate64_stream", Empty(9), kNull, kNull, ""},
      {"empty_bzip2_stream", Empty(12), kNull, kNull, ""},
      {"empty_lzma_stream", Empty(14), kNull, kNull, ""},
      {"empty_zstd_stream", Empty(93), kNull, kNull, ""},
      {"empty_xz_stream", Empty(95), kNull, kNull, ""},
      {"stored_longer_than_declared",
       Spoiled(Stored("entry", kText),
               [](CraftedEntry& e) {
                 e.uncompressed_size = 5;
                 e.crc = testing::Crc32(kText.substr(0, 5));
               }),
       kNull, kText.substr(0, 5), past_size},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string bytes = CraftZip({row.entry});
    const auto fs = OpenArchive("crafted.zip", std::make_unique<testing::MemoryReader>(bytes));
    ASSERT_NE(fs, nullptr);
    const DirectoryEntry* entry = fs->directory().Find("entry");
    ASSERT_NE(entry, nullptr);
    const SharedBytes library = fs->ReadEntry(*entry);

    ArchiveIo io(std::make_unique<testing::MemoryReader>(bytes));
    const UnzipHandle archive = OpenUnzip(io);
    ASSERT_NE(archive, nullptr);
    EXPECT_EQ(testing::CompareDirectories(fs->directory(), archive.get(), 16), "");
    ASSERT_EQ(unzLocateFile(archive.get(), "entry", 1), UNZ_OK);
    const SharedBytes reference = testing::ReadCurrentEntryReference(archive.get(), io);
    EXPECT_EQ(Text(library), row.library);
    EXPECT_EQ(Text(reference), row.reference);
    const auto comparison = testing::CompareReadings(archive.get(), io, library, reference);
    EXPECT_EQ(comparison.agree, row.difference.empty());
    EXPECT_EQ(
        std::string(comparison.reason ? comparison.reason : "").substr(0, row.difference.size()),
        row.difference);
  }
}

} // namespace
} // namespace zelfs
