#include "zipfs/entry_arena.h"

#include <new>

#include "platform/platform.h"

namespace zelfs {
namespace {

// The header lies at the block's start, in the first line the first entry touches anyway.
constexpr std::size_t kHeader = 64;
static_assert(sizeof(ArenaBlock) <= kHeader, "the header fits its line");

} // namespace

ArenaBlock::ArenaBlock(std::uint8_t* start, std::size_t size) : start_(start), size_(size) {}

ArenaBlock* ArenaBlock::Make(std::size_t size) {
  void* memory = platform::ReserveBlock(size);
  if (memory == nullptr) {
    return nullptr;
  }
  auto* bytes = static_cast<std::uint8_t*>(memory);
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
  return start_ + used;
}

void ArenaBlock::GiveBack(std::uint8_t* bytes, std::size_t count) {
  // Only the last bytes taken come back to the block; others wait for the whole block.
  const std::size_t size = Rounded(count == 0 ? 1 : count);
  std::size_t end = static_cast<std::size_t>(bytes - start_) + size;
  // Release: whatever was read of them happens before they are taken again.
  used_.compare_exchange_strong(end, end - size, std::memory_order_release,
                                std::memory_order_relaxed);
  Release();
}

void ArenaBlock::Release() {
  if (holds_.fetch_sub(1, std::memory_order_acq_rel) == 1) {
    const std::size_t size = size_;
    this->~ArenaBlock();
    platform::ReleaseBlock(this, size);
  }
}

} // namespace zelfs
