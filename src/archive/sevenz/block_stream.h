// A 7z block's unpacked bytes, decoded in order as they are asked for: each coder of the
// block (LZMA, LZMA2, PPMd, a branch filter, Delta, BCJ2...) takes its input a piece at a
// time, so that reading any part of a solid block holds no more than the coders' own state
// (a dictionary, a model) and a few buffers, never the block's unpacked bytes whole.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/failure.h"
#include "platform/platform.h"

extern "C" {
#include "7z.h"
}

namespace zelfs {

class BlockStream {
public:
  class Stage; // one coder's output, or one packed stream

  // The stream of the archive's block number folder, over file; null and why when its
  // coders cannot be read (kUnsupported: encrypted, or a method this build lacks;
  // kDamaged: coders or streams that do not hold together; kNoMemory).
  static std::unique_ptr<BlockStream> Open(const CSzArEx& db, std::uint32_t folder,
                                           platform::PositionalReader& file, Failure& why);
  ~BlockStream();
  BlockStream(const BlockStream&) = delete;
  BlockStream& operator=(const BlockStream&) = delete;

  // The next size bytes into out, or past them when out is null. A failure (kDamaged: the
  // data is damaged or cut short) leaves the stream unusable.
  Failure Read(std::uint8_t* out, std::uint64_t size);
  // The block's unpacked size.
  std::uint64_t size() const { return size_; }
  // How many bytes were read or passed so far.
  std::uint64_t position() const { return position_; }
  // The memory the coders hold.
  std::size_t memory() const { return memory_; }

private:
  BlockStream(std::unique_ptr<Stage> top, std::uint64_t size, std::size_t memory);

  std::unique_ptr<Stage> top_;
  std::uint64_t size_;
  std::uint64_t position_ = 0;
  std::size_t memory_;
  bool failed_ = false;
};

} // namespace zelfs
