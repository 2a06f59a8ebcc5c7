// Names as archives' lookups compare them, whatever the format: byte for byte, or without
// ASCII case where the platform's archives compare so (Windows, as minizip does there).
#pragma once

#include <algorithm>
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

} // namespace zelfs
