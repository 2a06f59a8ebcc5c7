#include "archive/sip_hash.h"

#include <gtest/gtest.h>

#include <string>

namespace zelfs {
namespace {

std::uint64_t Unfolded(std::uint64_t word) {
  return word;
}

// The published SipHash-2-4 vectors (key 00..0f; messages 00, 01, ... of each length)
// check the rounds, the order of the words and the last word's padding and length byte.
TEST(SipHashTest, MatchesThePublishedVectors) {
  const SipKey key{0x0706050403020100, 0x0f0e0d0c0b0a0908};
  const struct {
    std::size_t length;
    std::uint64_t hash;
  } rows[] = {
      {0, 0x726fdb47dd0e0e31}, {1, 0x74f839c593dc67fd},  {7, 0xab0200f58b01d137},
      {8, 0x93f5f5799a932462}, {15, 0xa129ca6149be45e5}, {16, 0x3f2acc7f57c29bdb},
  };
  std::string message;
  for (int i = 0; i < 16; ++i) {
    message += static_cast<char>(i);
  }
  for (const auto& row : rows) {
    EXPECT_EQ((SipHash<2, 4>(key, std::string_view(message).substr(0, row.length), Unfolded)),
              row.hash)
        << row.length;
  }
}

} // namespace
} // namespace zelfs
