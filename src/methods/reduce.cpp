// Reduce (methods 2 to 5: compression factors 1 to 4), PKZIP 0.9's, as PKWARE's APPNOTE
// describes it. Two stages: bytes predicted from the byte before them (each byte's set of up
// to 63 likely followers leads the stream, the last byte's first), then runs of earlier
// bytes, escaped by the byte 144: 144 0 is 144 itself; 144 V [L] D copies back, its
// length and distance split between V's bits by the factor.
#include <array>
#include <cstdint>
#include <memory>

#include "methods/decoders.h"
#include "methods/legacy_bits.h"

namespace zelfs {
namespace {

constexpr std::uint8_t kEscape = 144;

// The bits that choose among n followers: 8 for a byte of its own when there are none, else
// enough for n - 1 (at least one).
unsigned ChoiceBits(unsigned n) {
  if (n == 0) {
    return 8;
  }
  unsigned bits = 1;
  while ((1u << bits) < n) {
    ++bits;
  }
  return bits;
}

class ReduceDecoder final : public Decoder {
public:
  explicit ReduceDecoder(unsigned factor)
      : length_mask_(0x7fu >> (factor - 1)), distance_shift_(8 - factor),
        distance_mask_((1u << factor) - 1) {}

  Decoded Decode(CompressedInput& in, std::uint64_t declared, std::uint8_t* out,
                 std::size_t capacity, std::size_t& produced) override {
    LsbBits bits(in);
    auto followers = std::make_unique<Followers>();
    for (int byte = 255; byte >= 0; --byte) {
      auto& set = (*followers)[static_cast<std::size_t>(byte)];
      set.count = static_cast<std::uint8_t>(bits.Read(6));
      for (unsigned i = 0; i < set.count; ++i) {
        set.bytes[i] = static_cast<std::uint8_t>(bits.Read(8));
      }
    }
    if (bits.exhausted()) {
      return Decoded::kBad;
    }
    std::size_t at = 0;
    std::uint8_t before = 0; // the byte predicted from
    int state = 0;           // in the escapes: what the next byte is
    unsigned v = 0;
    std::size_t length = 0;
    while (at < capacity) {
      // The next byte: one of the previous byte's followers, or a byte of its own.
      const auto& set = (*followers)[before];
      std::uint8_t byte = 0;
      if (set.count == 0 || bits.Read(1) != 0) {
        byte = static_cast<std::uint8_t>(bits.Read(8));
      } else {
        const std::uint32_t choice = bits.Read(ChoiceBits(set.count));
        if (choice >= set.count) {
          return Decoded::kBad;
        }
        byte = set.bytes[choice];
      }
      if (bits.exhausted()) {
        return Decoded::kBad;
      }
      before = byte;
      switch (state) {
      case 0: // a byte, or an escape
        if (byte == kEscape) {
          state = 1;
        } else {
          out[at++] = byte;
        }
        break;
      case 1: // 0: the escape byte itself; else V, whose low bits are the length
        if (byte == 0) {
          out[at++] = kEscape;
          state = 0;
        } else {
          v = byte;
          length = byte & length_mask_;
          state = length == length_mask_ ? 2 : 3;
        }
        break;
      case 2: // the length goes on
        length += byte;
        state = 3;
        break;
      default: { // the distance's low byte, its high bits in V
        const std::size_t distance = ((v >> distance_shift_ & distance_mask_) << 8) + byte + 1;
        if (!CopyBack(out, at, capacity, distance, length + 3)) {
          return Decoded::kFull;
        }
        state = 0;
        break;
      }
      }
    }
    return EndOfLegacyStream(bits, in, declared, capacity, produced);
  }

private:
  struct FollowerSet {
    std::uint8_t count = 0;
    std::array<std::uint8_t, 63> bytes{};
  };
  using Followers = std::array<FollowerSet, 256>;

  unsigned length_mask_;
  unsigned distance_shift_;
  unsigned distance_mask_;
};

} // namespace

std::unique_ptr<Decoder> MakeReduceDecoder(unsigned factor) {
  return std::make_unique<ReduceDecoder>(factor);
}

} // namespace zelfs
