// bzip2 (method 12), with libbz2, piece by piece.
#include <bzlib.h>

#include "methods/decoders.h"

namespace zelfs {
namespace {

class Bzip2Decoder final : public Decoder {
public:
  // Each call decodes one whole entry with its own stream: init, the pieces through DecodePieces,
  // then end. A zeroed bz_stream leaves libbz2 its default allocator.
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
                       // The counts are unsigned int, the type of bz_stream's avail_in and
                       // avail_out.
                       return OfferCounted<unsigned int>(
                           in_next, in_left, out_next, out_left,
                           [&](unsigned int in_count, unsigned int out_count,
                               unsigned int& in_unused, unsigned int& out_unused) {
                             // libbz2 declares next_in as non-const char*, but only reads through
                             // it.
                             stream.next_in =
                                 const_cast<char*>(reinterpret_cast<const char*>(in_next));
                             stream.avail_in = in_count;
                             stream.next_out = reinterpret_cast<char*>(out_next);
                             stream.avail_out = out_count;
                             const int status = BZ2_bzDecompress(&stream);
                             // What libbz2 left unread and unfilled tells the caller how far the
                             // input and the output moved.
                             in_unused = stream.avail_in;
                             out_unused = stream.avail_out;
                             // Any status but BZ_OK and BZ_STREAM_END, a data error among them,
                             // becomes kBad.
                             if (status == BZ_STREAM_END) {
                               return Step::kEnded;
                             }
                             return status == BZ_OK ? Step::kGoingOn : Step::kBad;
                           });
                     });
    // Reached on every path after a successful init, the bad one included, so the stream's tables
    // are always freed.
    BZ2_bzDecompressEnd(&stream);
    return result;
  }
};

} // namespace

std::unique_ptr<Decoder> MakeBzip2Decoder() {
  return std::make_unique<Bzip2Decoder>();
}

} // namespace zelfs
