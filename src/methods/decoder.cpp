/*
 * Hands out an entry's compressed bytes piece by piece and maps a method number to its decoder.
 * CompressedInput::Next gives a held piece back first, else the whole in-memory span at once, else
 * the next piece read through io_ into buffer_. Decodes and MakeDecoder list the same cases under
 * the same build switches, so every method Decodes accepts gets a decoder.
 */
#include "methods/decoder.h"

#include <algorithm>
#include <limits>

#include "archive/zip/entry_rule.h"
#include "methods/decoders.h"

namespace zelfs {

bool CompressedInput::Next(const std::uint8_t*& piece, std::size_t& size) {
  // A held piece is returned once; held_size_ is zeroed so the next call moves on.
  if (held_size_ != 0) {
    piece = held_;
    size = held_size_;
    held_size_ = 0;
    return true;
  }
  if (failed_ || done_ >= size_) {
    return false;
  }
  // With no io_, bytes_ is the whole input: one piece, and done_ = size_ ends it.
  if (io_ == nullptr) {
    piece = bytes_;
    size = static_cast<std::size_t>(size_);
    done_ = size_;
    last_end_ = piece + size;
    return true;
  }
  // Capped at piece_size_: with size_ 100000 and piece_size_ 65536, the pieces are 65536 and
  // 34464, then false.
  const auto count = static_cast<std::size_t>(std::min<std::uint64_t>(piece_size_, size_ - done_));
  if (io_->ReadAt(buffer_, count, offset_ + done_) != count) {
    // failed_ makes every later call false, except for a held piece.
    failed_ = true; // the file shrank, or could not be read
    return false;
  }
  done_ += count;
  piece = buffer_;
  size = count;
  last_end_ = piece + size;
  return true;
}

// No limit known for the method.
std::uint64_t Decoder::MaxDecodedSize(std::uint64_t) const {
  return std::numeric_limits<std::uint64_t>::max();
}

bool Decodes(std::uint16_t method) {
  switch (method) {
  case kShrunk:
#ifdef ZELFS_HAVE_REDUCE
  case kReduced1:
  case kReduced2:
  case kReduced3:
  case kReduced4:
#endif
  case kImploded:
  case kDeflated:
#ifdef ZELFS_HAVE_DEFLATE64
  case kDeflate64:
#endif
#ifdef ZELFS_HAVE_BZIP2
  case kBzip2:
#endif
#ifdef ZELFS_HAVE_LZMA
  case kLzma:
  case kXz:
  case kPpmd:
#endif
#ifdef ZELFS_HAVE_ZSTD
  case kZstd:
#endif
    return true;
  default:
    return false;
  }
}

std::unique_ptr<Decoder> MakeDecoder(std::uint16_t method) {
  switch (method) {
  case kShrunk:
    return MakeShrinkDecoder();
#ifdef ZELFS_HAVE_REDUCE
  case kReduced1:
  case kReduced2:
  case kReduced3:
  case kReduced4:
    // method - kReduced1 + 1 is 1 for kReduced1, counting up from there.
    return MakeReduceDecoder(method - kReduced1 + 1);
#endif
  case kImploded:
    return MakeImplodeDecoder();
  case kDeflated:
    return MakeDeflateDecoder();
#ifdef ZELFS_HAVE_DEFLATE64
  case kDeflate64:
    return MakeDeflate64Decoder();
#endif
#ifdef ZELFS_HAVE_BZIP2
  case kBzip2:
    return MakeBzip2Decoder();
#endif
#ifdef ZELFS_HAVE_LZMA
  case kLzma:
    return MakeLzmaDecoder();
  case kXz:
    return MakeXzDecoder();
  case kPpmd:
    return MakePpmdDecoder();
#endif
#ifdef ZELFS_HAVE_ZSTD
  case kZstd:
    return MakeZstdDecoder();
#endif
  // A method unknown here or not built in gives null.
  default:
    return nullptr;
  }
}

} // namespace zelfs
