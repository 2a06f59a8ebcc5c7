// Names as archives' lookups compare them, whatever the format: byte for byte, or without
// ASCII case where the platform's archives compare so (Windows, as minizip does there).
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/platform.h"

namespace zelfs {

inline char FoldNameByte(char c) {
  if constexpr (platform::kArchiveNamesIgnoreCase) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
  } else {
    return c;
  }
}

// A copy of name as lookups compare it.
inline std::string FoldedName(std::string_view name) {
  std::string key(name);
  std::transform(key.begin(), key.end(), key.begin(), FoldNameByte);
  return key;
}

// Eight name bytes as lookups compare them, for a hash over whole words: ASCII letters
// folded to upper case where names compare without case (all eight at once, as bit
// operations on the word).
inline std::uint64_t FoldNameWord(std::uint64_t word) {
  if constexpr (platform::kArchiveNamesIgnoreCase) {
    constexpr std::uint64_t kOnes = 0x0101010101010101;
    constexpr std::uint64_t kHigh = 0x8080808080808080;
    const std::uint64_t low7 = word & ~kHigh;
    const std::uint64_t from_a = low7 + (0x80 - 'a') * kOnes;     // high bit: at least 'a'
    const std::uint64_t past_z = low7 + (0x80 - 'z' - 1) * kOnes; // high bit: past 'z'
    const std::uint64_t lower = from_a & ~past_z & ~word & kHigh;
    return word - (lower >> 2); // 0x80 >> 2 is the 0x20 between the cases
  } else {
    return word;
  }
}

// Whether two names are the same name to a lookup.
inline bool SameName(std::string_view a, std::string_view b) {
  if constexpr (platform::kArchiveNamesIgnoreCase) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
             return FoldNameByte(x) == FoldNameByte(y);
           });
  } else {
    return a == b;
  }
}

} // namespace zelfs
