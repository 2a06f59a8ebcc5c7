// Code page 437, the zip format's default for names without the UTF-8 flag, against an
// independent reading of it: Python's own cp437 codec (written at build time).
#include "text/cp437.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

namespace zelfs {
namespace {

TEST(Cp437Test, EveryByteReadsAsPythonsCodecReadsIt) {
  std::ifstream file(ZELFS_FOREIGN_DIR "/cp437.txt", std::ios::binary);
  ASSERT_TRUE(file.is_open());
  const std::string reference((std::istreambuf_iterator<char>(file)),
                              std::istreambuf_iterator<char>());
  std::string bytes;
  for (int byte = 1; byte < 256; ++byte) {
    bytes += static_cast<char>(byte);
  }
  EXPECT_EQ(Cp437ToUtf8(bytes), reference);
  // And back: each character of the upper half is its own byte again.
  for (int byte = 0x80; byte < 0x100; ++byte) {
    const std::string one(1, static_cast<char>(byte));
    EXPECT_EQ(Utf8ToCp437(Cp437ToUtf8(one)), one) << byte;
  }
}

} // namespace
} // namespace zelfs
