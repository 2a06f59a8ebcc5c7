// What the LZMA and xz decoders share of the LZMA SDK: its allocator, on malloc.
#pragma once

#include <cstdlib>

#include <7zTypes.h>

namespace zelfs {

inline void* LzmaSdkAllocate(ISzAllocPtr, std::size_t size) {
  return std::malloc(size);
}

inline void LzmaSdkFree(ISzAllocPtr, void* address) {
  std::free(address);
}

const ISzAlloc kLzmaSdkAllocator = {LzmaSdkAllocate, LzmaSdkFree};

} // namespace zelfs
