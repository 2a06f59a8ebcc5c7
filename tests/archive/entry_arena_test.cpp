// Blocks that kept entries are packed into: bytes taken one after another, the last ones
// given back to be taken again, the block released with the last thing that held it.
#include "archive/entry_arena.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace zelfs {
namespace {

TEST(EntryArenaTest, TakesInOrderAndTakesBackOnlyTheLast) {
  ArenaBlock* block = ArenaBlock::Make(ArenaBlock::kFirstSize);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(block->size(), ArenaBlock::kFirstSize);
  std::uint8_t* a = block->Take(100);
  std::uint8_t* b = block->Take(0); // an empty entry still has a place of its own
  std::uint8_t* c = block->Take(1000);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(b, a + 112); // 16-byte aligned, one after another
  EXPECT_EQ(c, b + 16);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(a) % 16, 0u);
  std::memset(c, 0xab, 1000);
  // The last taken comes back and is taken again; one before it waits for the block.
  block->GiveBack(c, 1000);
  EXPECT_EQ(block->Take(500), c);
  block->GiveBack(a, 100);
  EXPECT_EQ(block->Take(16), c + 512);
  // What does not fit is refused, and the rest still serves what does.
  EXPECT_EQ(block->Take(ArenaBlock::kFirstSize), nullptr);
  std::vector<std::uint8_t*> taken;
  while (std::uint8_t* more = block->Take(64 * 1024)) {
    taken.push_back(more);
  }
  EXPECT_EQ(taken.size(), (ArenaBlock::kFirstSize - 64 - 112 - 16 - 512 - 16) / (64 * 1024));
  for (std::uint8_t* bytes : taken) {
    block->GiveBack(bytes, 64 * 1024);
  }
  block->GiveBack(b, 0);
  block->GiveBack(c, 500);
  block->GiveBack(c + 512, 16);
  block->Release(); // the maker's hold, last: the block goes now
}

TEST(EntryArenaTest, TheMakersHoldMayGoFirst) {
  ArenaBlock* block = ArenaBlock::Make(ArenaBlock::kFirstSize * 2);
  ASSERT_NE(block, nullptr);
  std::uint8_t* kept = block->Take(4096);
  ASSERT_NE(kept, nullptr);
  block->Release(); // the workspace moved on; the entry still holds the block
  std::memset(kept, 1, 4096);
  EXPECT_EQ(kept[4095], 1);
  block->GiveBack(kept, 4096); // the block goes with its last entry
}

} // namespace
} // namespace zelfs
