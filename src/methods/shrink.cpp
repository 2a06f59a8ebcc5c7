// Shrink (method 1), PKZIP 1's LZW: codes of 9 to 13 bits, least significant bit first.
// Code 256 escapes: followed by 1 the codes grow a bit, by 2 every leaf of the table is
// freed (a partial clear), and new strings take the lowest free codes after the last one
// given. As PKWARE's APPNOTE describes it and Info-ZIP's unzip reads it.
#include <array>
#include <cstdint>
#include <memory>

#include "methods/decoders.h"
#include "methods/legacy_bits.h"

namespace zelfs {
namespace {

constexpr unsigned kFirstBits = 9;
constexpr unsigned kMostBits = 13;
constexpr std::uint16_t kCodes = 1 << kMostBits;
constexpr std::uint16_t kEscape = 256;  // also the parent of the 256 one-byte strings
constexpr std::uint16_t kFree = kCodes; // the parent of a code no string holds

class ShrinkDecoder final : public Decoder {
public:
  Decoded Decode(CompressedInput& in, std::uint64_t declared, std::uint8_t* out,
                 std::size_t capacity, std::size_t& produced) override {
    // Each string is its last byte and the code of the string before it.
    auto table = std::make_unique<Table>();
    auto& parent = table->parent;
    auto& last = table->last;
    for (std::uint16_t code = 0; code < kCodes; ++code) {
      parent[code] = code < kEscape ? kEscape : kFree;
      last[code] = static_cast<std::uint8_t>(code);
    }
    LsbBits bits(in);
    unsigned width = kFirstBits;
    std::size_t at = 0;
    std::uint16_t previous = 0;
    std::uint16_t last_given = kEscape; // where the search for a free code starts
    std::uint8_t first_byte = 0;        // of the string decoded last
    bool started = false;
    while (at < capacity) {
      const auto code = static_cast<std::uint16_t>(bits.Read(width));
      if (bits.exhausted()) {
        return Decoded::kBad;
      }
      if (!started) {
        // The first code is a byte of its own.
        if (code >= kEscape) {
          return Decoded::kBad;
        }
        out[at++] = first_byte = static_cast<std::uint8_t>(code);
        previous = code;
        started = true;
        continue;
      }
      if (code == kEscape) {
        // Anything else after an escape means nothing, as unzip reads it.
        const std::uint32_t what = bits.Read(width);
        if (what == 1) {
          if (width == kMostBits) {
            return Decoded::kBad;
          }
          ++width;
        } else if (what == 2) {
          PartialClear(*table, last_given);
          last_given = kEscape;
        }
        continue;
      }
      // The string, from its last byte back to its first. A free code met on the way is the
      // string being defined (the one before, and its own first byte), as unzip reads it:
      // the code itself (the usual LZW case), or one that a writer freed by a partial clear
      // right after writing it and gives again now, which strings made from it continue.
      std::uint8_t* const stack_end = table->stack.data() + table->stack.size();
      std::uint8_t* first = stack_end;
      for (std::uint16_t walk = code; walk != kEscape;) {
        if (first == table->stack.data()) {
          return Decoded::kBad; // a loop: no string is longer than the table
        }
        if (parent[walk] == kFree) {
          *--first = first_byte;
          walk = previous;
        } else {
          *--first = last[walk];
          walk = parent[walk];
        }
      }
      first_byte = *first;
      for (const std::uint8_t* byte = first; byte != stack_end; ++byte) {
        if (at == capacity) {
          return Decoded::kFull;
        }
        out[at++] = *byte;
      }
      // The string before, and this one's first byte, takes the lowest free code.
      std::uint16_t free = last_given + 1;
      while (free < kCodes && parent[free] != kFree) {
        ++free;
      }
      if (free == kCodes) {
        return Decoded::kBad;
      }
      last_given = free;
      parent[free] = previous;
      last[free] = first_byte;
      previous = code;
    }
    // Some writers end with an escape after the last code (a wider code, or a partial
    // clear, that nothing uses): unzip reads through them, and so does this.
    while (capacity == declared && !bits.exhausted() && bits.Has(8)) {
      if (!bits.Has(width) || bits.Read(width) != kEscape || !bits.Has(width)) {
        return Decoded::kFull; // more codes: the stream goes on past the entry
      }
      if (bits.Read(width) == 1 && ++width > kMostBits) {
        return Decoded::kBad;
      }
    }
    return EndOfLegacyStream(bits, in, declared, capacity, produced);
  }

private:
  struct Table {
    std::array<std::uint16_t, kCodes> parent;
    std::array<std::uint8_t, kCodes> last;
    std::array<std::uint8_t, kCodes> stack; // a string, built from its end
  };

  // Frees every string that no other string continues, up to the last code given.
  static void PartialClear(Table& table, std::uint16_t last_given) {
    std::array<bool, kCodes + 1> continued{};
    for (std::uint32_t code = kEscape + 1; code <= last_given; ++code) {
      continued[table.parent[code]] = true;
    }
    for (std::uint32_t code = kEscape + 1; code <= last_given; ++code) {
      if (!continued[code]) {
        table.parent[code] = kFree;
      }
    }
  }
};

} // namespace

std::unique_ptr<Decoder> MakeShrinkDecoder() {
  return std::make_unique<ShrinkDecoder>();
}

} // namespace zelfs
