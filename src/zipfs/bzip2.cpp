// bzip2 (method 12), with libbz2, piece by piece.
#include <bzlib.h>

#include <algorithm>
#include <limits>

#include "zipfs/decoders.h"

namespace zelfs {
namespace {

class Bzip2Decoder final : public Decoder {
public:
  // Decodes one whole entry per call: a fresh libbz2 stream is set up, DecodePieces drives it
  // through the step callback, and after a successful init the stream is ended on every outcome.
  Decoded Decode(CompressedInput& in, std::uint64_t, std::uint8_t* out, std::size_t capacity,
                 std::size_t& produced) override {
    bz_stream stream{};
    // The fast mode: its tables (up to 3.6 MB for 900 kB blocks) last one entry.
    if (BZ2_bzDecompressInit(&stream, 0, 0) != BZ_OK) {
      return Decoded::kBad;
    }
    const Decoded result =
        DecodePieces(in, out, capacity, produced,
                     [&stream](const std::uint8_t*& in_next, std::size_t& in_left,
                               std::uint8_t*& out_next, std::size_t& out_left) {
                       // libbz2 counts in unsigned int: offer it what fits.
                       constexpr std::size_t kMost = std::numeric_limits<unsigned int>::max();
                       // A count above UINT_MAX is offered as UINT_MAX; what is left stays in
                       // in_left and out_left for a later step.
                       const auto in_offered = static_cast<unsigned int>(std::min(in_left, kMost));
                       const auto out_offered =
                           static_cast<unsigned int>(std::min(out_left, kMost));
                       stream.next_in = const_cast<char*>(reinterpret_cast<const char*>(in_next));
                       stream.avail_in = in_offered;
                       stream.next_out = reinterpret_cast<char*>(out_next);
                       stream.avail_out = out_offered;
                       const int status = BZ2_bzDecompress(&stream);
                       // libbz2 lowers avail_in and avail_out as it works, so offered minus
                       // remaining is what it consumed and produced: offering 100 bytes and
                       // leaving 30 advances in_next by 70.
                       in_next += in_offered - stream.avail_in;
                       in_left -= in_offered - stream.avail_in;
                       out_next += out_offered - stream.avail_out;
                       out_left -= out_offered - stream.avail_out;
                       if (status == BZ_STREAM_END) {
                         return Step::kEnded;
                       }
                       // Any other status, such as a data or memory error, ends decoding as kBad.
                       return status == BZ_OK ? Step::kGoingOn : Step::kBad;
                     });
    // Frees the decompression tables whatever DecodePieces returned.
    BZ2_bzDecompressEnd(&stream);
    return result;
  }
};

} // namespace

std::unique_ptr<Decoder> MakeBzip2Decoder() {
  return std::make_unique<Bzip2Decoder>();
}

} // namespace zelfs
