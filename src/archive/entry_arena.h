// Where kept entries live. A real host loads thousands of small entries and keeps them all:
// each in an allocation of its own would cost a page fault per 4 KiB the first time it is
// written, which costs more than decoding it. So small entries are packed, one after
// another, into large blocks that the system backs with huge pages where it can: a fault
// per 2 MiB.
//
// A block is filled by one workspace at a time (one thread), from its start: taking bytes
// is a bump of an offset, and the last bytes taken can be given back (an entry refused after
// its buffer was taken costs nothing kept). A block is released when no entry in it is
// held any more and no workspace fills it: entries outlive their file system, so a block
// may too.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace zelfs {

class ArenaBlock {
public:
  // Entries up to this size are packed into blocks; larger ones have buffers of their own,
  // with huge pages of their own. An entry that does not fit what is left of a block starts
  // the next: the rest is never touched, and so costs address space, not memory.
  static constexpr std::size_t kMostPacked = 4u << 20;
  // A workspace's first block is the smallest, and each next one twice the last, up to the
  // largest (which the C allocator still recycles rather than maps afresh each time): an archive of
  // a few entries (a host may mount hundreds) reserves little, one of thousands few blocks.
  static constexpr std::size_t kFirstSize = 2u << 20;
  static constexpr std::size_t kMostSize = 16u << 20;

  // A new block of size bytes (a multiple of 2 MiB), held once by its maker; null when the
  // memory cannot be had.
  static ArenaBlock* Make(std::size_t size);
  std::size_t size() const { return size_; }

  // count bytes (aligned to 16) from the rest of the block, held for them; null when they
  // do not fit. Only the one workspace filling the block takes from it.
  std::uint8_t* Take(std::size_t count);
  // Lets go of count bytes taken at bytes: given back to the block when nothing was taken
  // after them, and the block released when it held nothing else. Any thread.
  void GiveBack(std::uint8_t* bytes, std::size_t count);
  // Lets go of the maker's hold: the block is released once its entries are.
  void Release();

private:
  ArenaBlock(std::uint8_t* start, std::size_t size);
  static std::size_t Rounded(std::size_t count) { return (count + 15) & ~std::size_t{15}; }

  std::uint8_t* start_;              // of the bytes handed out, past this header
  std::size_t size_;                 // of the whole block, this header included
  std::atomic<std::size_t> used_{0}; // bytes taken from start_
  std::atomic<std::size_t> holds_{1};
};

} // namespace zelfs
