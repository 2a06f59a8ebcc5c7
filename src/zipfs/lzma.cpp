// LZMA (method 14): zip's 4-byte header (the encoder's version, then the size of the
// properties, 5), LZMA's 5 bytes of properties, then the raw LZMA stream, which ends with
// an end marker or at the entry's declared size. liblzma, piece by piece.
#include <algorithm>
#include <cstdint>

#include "zipfs/decoders.h"
#include "zipfs/little_endian.h"
#include "zipfs/lzma_stream.h"

namespace zelfs {
namespace {

constexpr std::size_t kZipHeaderSize = 4;
constexpr std::size_t kPropertiesSize = 5;

class LzmaDecoder final : public Decoder {
public:
  Decoded Decode(CompressedInput& in, std::uint64_t declared, std::uint8_t* out,
                 std::size_t capacity, std::size_t& produced) override {
    // The headers lie in the first piece: a piece is never smaller than them.
    const std::uint8_t* first = nullptr;
    std::size_t first_size = 0;
    in.Next(first, first_size);
    constexpr std::size_t kHeaders = kZipHeaderSize + kPropertiesSize;
    if (first_size < kHeaders || Get16(first + 2) != kPropertiesSize) {
      return Decoded::kBad;
    }
    const std::uint8_t* properties = first + kZipHeaderSize;
    lzma_options_lzma options{};
    // lc, lp and pb in one byte: (pb * 5 + lp) * 9 + lc.
    if (properties[0] >= 9 * 5 * 5) {
      return Decoded::kBad;
    }
    options.lc = properties[0] % 9;
    options.lp = properties[0] / 9 % 5;
    options.pb = properties[0] / 45;
    // No match reaches further back than the bytes decoded so far, so a dictionary larger
    // than the entry is never needed.
    options.dict_size = static_cast<std::uint32_t>(std::max<std::uint64_t>(
        LZMA_DICT_SIZE_MIN, std::min<std::uint64_t>(Get32(properties + 1), declared)));
    // The stream ends at the declared size, with or without an end marker after it.
    options.ext_flags = LZMA_LZMA1EXT_ALLOW_EOPM;
    options.ext_size_low = static_cast<std::uint32_t>(declared);
    options.ext_size_high = static_cast<std::uint32_t>(declared >> 32);
    lzma_filter filters[] = {{LZMA_FILTER_LZMA1EXT, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
    lzma_stream stream = LZMA_STREAM_INIT;
    if (lzma_raw_decoder(&stream, filters) != LZMA_OK) {
      return Decoded::kBad;
    }
    // The rest of the first piece, then the others.
    if (first_size > kHeaders) {
      in.GiveBack(first_size - kHeaders);
    }
    return RunLzmaStream(stream, in, out, capacity, produced);
  }
};

} // namespace

std::unique_ptr<Decoder> MakeLzmaDecoder() {
  return std::make_unique<LzmaDecoder>();
}

} // namespace zelfs
