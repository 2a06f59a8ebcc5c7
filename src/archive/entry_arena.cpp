#include "archive/entry_arena.h"

#include <cstdlib>
#include <new>

#include "platform/platform.h"

// Under AddressSanitizer, what no entry holds is poisoned, and so is the padding after
// each entry: a decoder that writes past its entry's end is caught, as it would be in an
// allocation of its own.
#if defined(__SANITIZE_ADDRESS__)
#define ZELFS_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZELFS_ASAN 1
#endif
#endif
#ifdef ZELFS_ASAN
#include <sanitizer/asan_interface.h>
#define ZELFS_POISON(bytes, count) ASAN_POISON_MEMORY_REGION(bytes, count)
#define ZELFS_UNPOISON(bytes, count) ASAN_UNPOISON_MEMORY_REGION(bytes, count)
#else
#define ZELFS_POISON(bytes, count) ((void)(bytes), (void)(count))
#define ZELFS_UNPOISON(bytes, count) ((void)(bytes), (void)(count))
#endif

namespace zelfs {
namespace {

// The header lies at the block's start, in the first line the first entry touches anyway.
constexpr std::size_t kHeader = 64;
static_assert(sizeof(ArenaBlock) <= kHeader, "the header fits its line");

} // namespace

ArenaBlock::ArenaBlock(std::uint8_t* start, std::size_t size) : start_(start), size_(size) {}

ArenaBlock* ArenaBlock::Make(std::size_t size) {
  // From the C allocator, which hands a block given back to the next one asked for (an
  // archive closed and opened again touches no fresh page), in huge pages where they help.
  void* memory = platform::AllocateBuffer(size);
  if (memory == nullptr) {
    return nullptr;
  }
  auto* bytes = static_cast<std::uint8_t*>(memory);
  ZELFS_POISON(bytes + kHeader, size - kHeader);
  return new (memory) ArenaBlock(bytes + kHeader, size);
}

std::uint8_t* ArenaBlock::Take(std::size_t count) {
  const std::size_t size = Rounded(count == 0 ? 1 : count);
  std::size_t used = used_.load(std::memory_order_relaxed);
  do {
    if (size > size_ - kHeader - used) {
      return nullptr;
    }
  } while (!used_.compare_exchange_weak(used, used + size, std::memory_order_acquire,
                                        std::memory_order_relaxed));
  holds_.fetch_add(1, std::memory_order_relaxed);
  ZELFS_UNPOISON(start_ + used, count == 0 ? 1 : count);
  return start_ + used;
}

void ArenaBlock::GiveBack(std::uint8_t* bytes, std::size_t count) {
  // Only the last bytes taken come back to the block; others wait for the whole block.
  const std::size_t size = Rounded(count == 0 ? 1 : count);
  ZELFS_POISON(bytes, size);
  std::size_t end = static_cast<std::size_t>(bytes - start_) + size;
  // Release: whatever was read of them happens before they are taken again.
  used_.compare_exchange_strong(end, end - size, std::memory_order_release,
                                std::memory_order_relaxed);
  Release();
}

void ArenaBlock::Release() {
  if (holds_.fetch_sub(1, std::memory_order_acq_rel) == 1) {
    ZELFS_UNPOISON(start_, size_ - kHeader); // the allocator's again
    this->~ArenaBlock();
    std::free(this);
  }
}

} // namespace zelfs
