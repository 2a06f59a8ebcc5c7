// What PKZIP's legacy methods (shrink, reduce, implode) share: their bits, least
// significant first, taken from the input piece by piece; and how a stream of theirs ends,
// which none of them marks.
#pragma once

#include <cstdint>

#include "methods/decoder.h"

namespace zelfs {

class LsbBits {
public:
  explicit LsbBits(CompressedInput& in) : in_(in) {}

  // The next count bits (at most 24) as a number, the first one lowest. Past the end of the
  // input the bits are 0, and exhausted() tells.
  std::uint32_t Read(unsigned count) {
    while (held_ < count) {
      bits_ |= static_cast<std::uint32_t>(NextByte()) << held_;
      held_ += 8;
    }
    const std::uint32_t value = bits_ & ((1u << count) - 1);
    bits_ >>= count;
    held_ -= count;
    return value;
  }
  bool exhausted() const { return exhausted_; }
  // Whether count more bits (at most 24) are there, without taking them.
  bool Has(unsigned count) {
    while (held_ < count) {
      if (!Refill()) {
        return false;
      }
      bits_ |= static_cast<std::uint32_t>(*next_++) << held_;
      --left_;
      held_ += 8;
    }
    return true;
  }
  // Whether the input holds more than the padding of its last byte: a whole byte that no
  // read has reached (the bits still held never make one).
  bool MoreThanPadding() { return held_ >= 8 || Refill(); }

private:
  // Whether a byte is there to take, asking the input for its next piece when needed.
  bool Refill() {
    while (left_ == 0) {
      if (!in_.Next(next_, left_)) {
        return false;
      }
    }
    return true;
  }
  std::uint8_t NextByte() {
    if (!Refill()) {
      exhausted_ = true;
      return 0;
    }
    --left_;
    return *next_++;
  }

  CompressedInput& in_;
  const std::uint8_t* next_ = nullptr;
  std::size_t left_ = 0;
  std::uint32_t bits_ = 0;
  unsigned held_ = 0;
  bool exhausted_ = false;
};

// How a legacy stream that filled out[0, capacity) ends: none has an end marker, so the
// entry ends where its declared size does, and its stream with the last byte it needs.
// Only tried (capacity short of declared): it may go on.
inline Decoded EndOfLegacyStream(LsbBits& bits, CompressedInput& in, std::uint64_t declared,
                                 std::size_t capacity, std::size_t& produced) {
  if (bits.exhausted() || in.failed()) {
    return Decoded::kBad; // cut short
  }
  if (capacity < declared || bits.MoreThanPadding()) {
    return Decoded::kFull;
  }
  produced = capacity;
  return Decoded::kEnded;
}

// A copy of count bytes from distance back, byte by byte (they may overlap what it writes);
// before the first byte, zeros, as PKZIP's readers give. Stops at capacity: false then.
inline bool CopyBack(std::uint8_t* out, std::size_t& at, std::size_t capacity, std::size_t distance,
                     std::size_t count) {
  for (; count != 0; --count) {
    if (at == capacity) {
      return false;
    }
    out[at] = distance <= at ? out[at - distance] : 0;
    ++at;
  }
  return true;
}

} // namespace zelfs
