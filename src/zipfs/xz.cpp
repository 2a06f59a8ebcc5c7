// xz (method 95): one .xz stream, with liblzma, piece by piece.
#include <cstdint>

#include "zipfs/decoders.h"
#include "zipfs/lzma_stream.h"

namespace zelfs {
namespace {

class XzDecoder final : public Decoder {
public:
  Decoded Decode(CompressedInput& in, std::uint64_t, std::uint8_t* out, std::size_t capacity,
                 std::size_t& produced) override {
    lzma_stream stream = LZMA_STREAM_INIT;
    // No memory limit of liblzma's own: a dictionary is memory only as far as output fills
    // it, and the output is bounded by capacity. The stream's integrity check is verified.
    if (lzma_stream_decoder(&stream, UINT64_MAX, 0) != LZMA_OK) {
      return Decoded::kBad;
    }
    return RunLzmaStream(stream, in, out, capacity, produced);
  }
};

} // namespace

std::unique_ptr<Decoder> MakeXzDecoder() {
  return std::make_unique<XzDecoder>();
}

} // namespace zelfs
