// The rule that decides whether an entry may be read, and whether what was read is the
// entry, on declared facts alone: sizes no test could afford to hold in memory.
#include "archive/zip/entry_rule.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace zelfs {
namespace {

constexpr std::uint64_t k4GiB = std::uint64_t{1} << 32;

// A stored entry of size bytes whose data lies wholly inside a file just large enough.
EntryFacts StoredFacts(std::uint64_t size) {
  EntryFacts facts;
  facts.method = kStored;
  facts.compressed_size = size;
  facts.uncompressed_size = size;
  facts.data_offset = 100;
  facts.archive_size = 100 + size + 22;
  return facts;
}

TEST(EntryRuleTest, WhyNotRead) {
  struct Row {
    const char* what;
    EntryFacts facts;
    Cause expected;
  };
  const auto with = [](EntryFacts facts, auto change) {
    change(facts);
    return facts;
  };
  const EntryFacts deflated = with(StoredFacts(10), [](EntryFacts& f) { f.method = kDeflated; });
  const Row rows[] = {
      {"stored", StoredFacts(10), Cause::kNone},
      {"the largest 32-bit length", StoredFacts(k4GiB - 1), Cause::kNone},
      {"4 GiB", StoredFacts(k4GiB), Cause::kTooLarge},
      {"a compressed 4 GiB - 1",
       with(deflated, [](EntryFacts& f) { f.uncompressed_size = k4GiB - 1; }), Cause::kNone},
      {"a compressed 4 GiB", with(deflated, [](EntryFacts& f) { f.uncompressed_size = k4GiB; }),
       Cause::kTooLarge},
      {"encrypted", with(StoredFacts(10), [](EntryFacts& f) { f.flags = 1; }), Cause::kUnsupported},
      {"an unknown method", with(deflated, [](EntryFacts& f) { f.method = 97; }),
       Cause::kUnsupported},
      {"data past the file's end",
       with(StoredFacts(10), [](EntryFacts& f) { f.archive_size = 109; }), Cause::kDamaged},
      {"data beginning past the file's end",
       with(StoredFacts(0), [](EntryFacts& f) { f.data_offset = f.archive_size + 1; }),
       Cause::kDamaged},
      {"an empty deflate stream",
       with(deflated, [](EntryFacts& f) { f.compressed_size = f.uncompressed_size = 0; }),
       Cause::kDamaged},
      // Shrink has no header or end marker: an empty file is no codes at all.
      {"an empty shrunk file",
       with(deflated,
            [](EntryFacts& f) {
              f.method = kShrunk;
              f.compressed_size = f.uncompressed_size = 0;
            }),
       Cause::kNone},
      {"an empty shrunk stream for bytes",
       with(deflated,
            [](EntryFacts& f) {
              f.method = kShrunk;
              f.compressed_size = 0;
            }),
       Cause::kDamaged},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(WhyNotRead(row.facts).cause, row.expected) << row.what;
  }
}

TEST(EntryRuleTest, AcceptsExactlyTheDeclaredBytes) {
  const std::string text = "the entry's bytes";
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  EntryFacts facts = StoredFacts(text.size());
  facts.crc = Crc32(bytes, text.size());
  EXPECT_TRUE(Accept(facts, bytes, text.size()));
  EXPECT_FALSE(Accept(facts, bytes, text.size() - 1)); // short
  facts.crc ^= 1;
  EXPECT_FALSE(Accept(facts, bytes, text.size()));
  // Zip has no "no CRC recorded": a CRC of 0 vouches only for bytes whose CRC is 0.
  facts.crc = 0;
  EXPECT_FALSE(Accept(facts, bytes, text.size()));
  EntryFacts empty = StoredFacts(0);
  EXPECT_TRUE(Accept(empty, bytes, 0));
}

} // namespace
} // namespace zelfs
