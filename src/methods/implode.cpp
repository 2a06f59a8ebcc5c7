// Implode (method 6), PKZIP 1's sliding dictionary of 4 or 8 KiB with Shannon-Fano codes,
// as PKWARE's APPNOTE describes it and Info-ZIP's unzip reads it. The entry's flags say
// which: bit 1 an 8 KiB dictionary, bit 2 a third tree, of literals (whose matches are 3
// bytes or more; 2 without it). The trees lead the stream, each as bytes of (bit length,
// how many values in a row have it); a code's bits come first bit first, inverted.
#include <array>
#include <cstdint>
#include <memory>

#include "methods/decoders.h"
#include "methods/legacy_bits.h"

namespace zelfs {
namespace {

constexpr std::uint16_t kEightKiBDictionary = 2;
constexpr std::uint16_t kLiteralTree = 4;
constexpr unsigned kMostBits = 16;

// A prefix code from its values' bit lengths, read one bit at a time: codes are given in
// the order of their lengths, then of their values (the values' own order), as in deflate.
class ShannonFano {
public:
  // The tree of count values stored at the bits' position; false when the stored lengths
  // are not count, or do not make a complete code.
  bool Read(LsbBits& bits, unsigned count) {
    std::array<std::uint8_t, 256> lengths{};
    unsigned filled = 0;
    for (unsigned pairs = bits.Read(8) + 1; pairs != 0; --pairs) {
      const std::uint32_t pair = bits.Read(8);
      const unsigned length = (pair & 0xf) + 1;
      for (unsigned run = (pair >> 4) + 1; run != 0; --run) {
        if (filled == count) {
          return false;
        }
        lengths[filled++] = static_cast<std::uint8_t>(length);
      }
    }
    if (filled != count || bits.exhausted()) {
      return false;
    }
    counts_.fill(0);
    for (unsigned value = 0; value < count; ++value) {
      ++counts_[lengths[value]];
    }
    // Complete: every string of bits leads to a value (an incomplete or oversubscribed code
    // is refused, as by unzip).
    std::int32_t unused = 1;
    for (unsigned length = 1; length <= kMostBits; ++length) {
      unused = unused * 2 - counts_[length];
      if (unused < 0) {
        return false;
      }
    }
    if (unused != 0) {
      return false;
    }
    std::array<std::uint16_t, kMostBits + 2> next{};
    for (unsigned length = 1; length <= kMostBits; ++length) {
      next[length + 1] = static_cast<std::uint16_t>(next[length] + counts_[length]);
    }
    for (unsigned value = 0; value < count; ++value) {
      values_[next[lengths[value]]++] = static_cast<std::uint8_t>(value);
    }
    return true;
  }

  // The next value. Past the end of the input the bits read as 0, which exhausted() tells.
  unsigned Decode(LsbBits& bits) const {
    std::int32_t code = 0;  // the bits so far
    std::int32_t first = 0; // the first code of this length
    std::int32_t index = 0; // the first value of this length
    for (unsigned length = 1; length <= kMostBits; ++length) {
      code |= static_cast<std::int32_t>(bits.Read(1) ^ 1);
      const std::int32_t here = counts_[length];
      if (code - first < here) {
        return values_[static_cast<std::size_t>(index + code - first)];
      }
      index += here;
      first = (first + here) << 1;
      code <<= 1;
    }
    return 0; // not reached: the code is complete
  }

private:
  std::array<std::uint16_t, kMostBits + 1> counts_{};
  std::array<std::uint8_t, 256> values_{};
};

class ImplodeDecoder final : public Decoder {
public:
  Decoded Decode(CompressedInput& in, std::uint64_t declared, std::uint8_t* out,
                 std::size_t capacity, std::size_t& produced) override {
    const bool literal_tree = (in.flags() & kLiteralTree) != 0;
    const unsigned low_distance_bits = (in.flags() & kEightKiBDictionary) != 0 ? 7 : 6;
    const unsigned shortest_match = literal_tree ? 3 : 2;
    LsbBits bits(in);
    auto trees = std::make_unique<std::array<ShannonFano, 3>>();
    ShannonFano& literals = (*trees)[0];
    ShannonFano& lengths = (*trees)[1];
    ShannonFano& distances = (*trees)[2];
    if ((literal_tree && !literals.Read(bits, 256)) || !lengths.Read(bits, 64) ||
        !distances.Read(bits, 64)) {
      return Decoded::kBad;
    }
    std::size_t at = 0;
    while (at < capacity) {
      if (bits.Read(1) != 0) {
        out[at++] = static_cast<std::uint8_t>(literal_tree ? literals.Decode(bits) : bits.Read(8));
      } else {
        const std::uint32_t low = bits.Read(low_distance_bits);
        const std::size_t distance = (distances.Decode(bits) << low_distance_bits | low) + 1;
        std::size_t length = lengths.Decode(bits);
        if (length == 63) {
          length += bits.Read(8);
        }
        if (!CopyBack(out, at, capacity, distance, length + shortest_match)) {
          return bits.exhausted() ? Decoded::kBad : Decoded::kFull;
        }
      }
      if (bits.exhausted()) {
        return Decoded::kBad;
      }
    }
    return EndOfLegacyStream(bits, in, declared, capacity, produced);
  }
};

} // namespace

std::unique_ptr<Decoder> MakeImplodeDecoder() {
  return std::make_unique<ImplodeDecoder>();
}

} // namespace zelfs
