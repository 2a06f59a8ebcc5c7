// Decoders of compressed entries, one per compression method, behind one interface: each
// decodes one whole stream into a buffer the caller sizes, and the entry rule judges what
// came out, whichever decoder it was.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>

#include "archive/zip/archive_io.h"

namespace zelfs {

// What decoding a whole stream into a buffer of a given capacity gave.
enum class Decoded {
  kEnded,       // the stream ended within the capacity, after the count produced
  kFull,        // the stream goes on past the capacity
  kBad,         // the stream is damaged, or cut short, or could not be read
  kNoMemory,    // the decoder could not have the memory the stream asks for
  kUnsupported, // the stream asks for a variant of its method that the decoder leaves out
};

// An entry's compressed bytes as a decoder takes them: all in memory at once, or piece by
// piece from the archive file, so that a decoder that keeps a window of its own need not
// hold the whole compressed stream as well.
class CompressedInput {
public:
  // The bytes in memory, as one piece.
  CompressedInput(const std::uint8_t* bytes, std::size_t size) : bytes_(bytes), size_(size) {}
  // size bytes of the file at offset, read into buffer[0, piece_size) one piece at a time.
  CompressedInput(ArchiveIo& io, std::uint64_t offset, std::uint64_t size, std::uint8_t* buffer,
                  std::size_t piece_size)
      : io_(&io), buffer_(buffer), piece_size_(piece_size), offset_(offset), size_(size) {}

  // The next piece: false at the end of the bytes, or when the file cannot be read, which
  // failed() then tells.
  bool Next(const std::uint8_t*& piece, std::size_t& size);
  bool failed() const { return failed_; }
  // Back to the first byte, for a decoder that starts again.
  void Rewind() {
    done_ = 0;
    held_size_ = 0;
  }
  // Gives back the last count bytes of the piece Next gave last: the next piece is them.
  void GiveBack(std::size_t count) {
    held_ = last_end_ - count;
    held_size_ = count;
  }
  // Whether the bytes are all in memory (one piece).
  bool whole() const { return io_ == nullptr; }
  // The entry's general-purpose flags, which some methods read (implode's dictionary size
  // and trees).
  std::uint16_t flags() const { return flags_; }
  void set_flags(std::uint16_t flags) { flags_ = flags; }
  std::uint64_t size() const { return size_; }

private:
  ArchiveIo* io_ = nullptr;
  const std::uint8_t* bytes_ = nullptr;
  std::uint8_t* buffer_ = nullptr;
  std::size_t piece_size_ = 0;
  std::uint64_t offset_ = 0;
  std::uint64_t size_ = 0;
  std::uint64_t done_ = 0;
  const std::uint8_t* last_end_ = nullptr;
  const std::uint8_t* held_ = nullptr;
  std::size_t held_size_ = 0;
  std::uint16_t flags_ = 0;
  bool failed_ = false;
};

class Decoder {
public:
  virtual ~Decoder() = default;
  // Whether the decoder needs the whole stream in memory, in one piece; otherwise it takes
  // it piece by piece.
  virtual bool TakesWholeInput() const { return false; }
  // Decodes the one stream in `in` into out[0, capacity); produced is set for kEnded.
  // declared is the entry's declared size, which ends a stream that has no end marker of its
  // own (LZMA's may not); capacity may be less, while a doubtful size is tried. What follows
  // the end of the stream in `in` is not looked at, but by a format whose data may hold
  // several streams (xz reads them all). Memory the decoder needs for one stream is freed
  // before it returns.
  virtual Decoded Decode(CompressedInput& in, std::uint64_t declared, std::uint8_t* out,
                         std::size_t capacity, std::size_t& produced) = 0;
  // The most a stream of compressed_size bytes can decode to, when the method bounds it.
  virtual std::uint64_t MaxDecodedSize(std::uint64_t compressed_size) const;
};

// How far one call of a piecewise decoder went.
enum class Step {
  kGoingOn, // it took input or gave output, or both; call again
  kEnded,   // the stream ended
  kFull,    // no room is left, and the stream goes on or may
  kBad,     // the stream is damaged
};

// Runs a decoder that takes its input piece by piece and writes straight into out: step
// (in, in_left, out_next, out_left) decodes what it can and moves the four on. A call that
// moves nothing ends the decoding: full when no room is left, else the stream is cut short.
template <typename StepFunction>
Decoded DecodePieces(CompressedInput& in, std::uint8_t* out, std::size_t capacity,
                     std::size_t& produced, StepFunction step) {
  const std::uint8_t* piece = nullptr;
  std::size_t in_left = 0;
  bool more = true;
  std::uint8_t* out_next = out;
  std::size_t out_left = capacity;
  for (;;) {
    if (in_left == 0 && more) {
      more = in.Next(piece, in_left);
      if (in.failed()) {
        return Decoded::kBad;
      }
    }
    const std::size_t in_before = in_left;
    const std::size_t out_before = out_left;
    switch (step(piece, in_left, out_next, out_left)) {
    case Step::kEnded:
      produced = capacity - out_left;
      return Decoded::kEnded;
    case Step::kFull:
      return Decoded::kFull;
    case Step::kBad:
      return Decoded::kBad;
    case Step::kGoingOn:
      break;
    }
    if (in_left == in_before && out_left == out_before && (in_left != 0 || !more)) {
      return out_left == 0 ? Decoded::kFull : Decoded::kBad;
    }
  }
}

// One step of a decoder that counts in a narrower type (zlib's uInt, libbz2's unsigned int):
// offers it at most what Count holds of each side, runs call(in_offered, out_offered), which
// answers the step and leaves the counts the decoder did not take in in_unused and
// out_unused, and moves the four on.
template <typename Count, typename Call>
Step OfferCounted(const std::uint8_t*& in_next, std::size_t& in_left, std::uint8_t*& out_next,
                  std::size_t& out_left, Call call) {
  constexpr std::size_t kMost = std::numeric_limits<Count>::max();
  const auto in_offered = static_cast<Count>(std::min(in_left, kMost));
  const auto out_offered = static_cast<Count>(std::min(out_left, kMost));
  Count in_unused = in_offered;
  Count out_unused = out_offered;
  const Step step = call(in_offered, out_offered, in_unused, out_unused);
  in_next += in_offered - in_unused;
  in_left -= in_offered - in_unused;
  out_next += out_offered - out_unused;
  out_left -= out_offered - out_unused;
  return step;
}

// Whether this build decodes the compression method.
bool Decodes(std::uint16_t method);
// A decoder for the method, or null when this build does not decode it.
std::unique_ptr<Decoder> MakeDecoder(std::uint16_t method);

} // namespace zelfs
