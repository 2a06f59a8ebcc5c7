// LZMA (method 14): zip's 4-byte header (the encoder's version, then the size of the
// properties, 5), LZMA's 5 bytes of properties, then the raw LZMA stream, which ends with
// an end marker or at the entry's declared size. The LZMA SDK's decoder, piece by piece,
// with the entry's buffer as its dictionary.
#include <LzmaDec.h>

#include <algorithm>
#include <cstdint>

#include "archive/little_endian.h"
#include "methods/decoders.h"
#include "methods/lzma_sdk.h"

namespace zelfs {
namespace {

constexpr std::size_t kZipHeaderSize = 4;
constexpr std::size_t kPropertiesSize = 5;
// lc + lp at most 4, as xz's liblzma (what Python and libzip read LZMA with) allows.
constexpr unsigned kMostLiteralBits = 4;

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
    // lc, lp and pb in one byte: (pb * 5 + lp) * 9 + lc.
    if (properties[0] >= 9 * 5 * 5 ||
        properties[0] % 9 + properties[0] / 9 % 5 > kMostLiteralBits) {
      return Decoded::kBad;
    }
    CLzmaDec state;
    LzmaDec_CONSTRUCT(&state);
    if (LzmaDec_AllocateProbs(&state, properties, kPropertiesSize, &kLzmaSdkAllocator) != SZ_OK) {
      return Decoded::kBad;
    }
    // The entry's buffer is the dictionary, never wrapped: a match may reach back no
    // further than the bytes decoded so far, which the decoder checks.
    state.dic = out;
    state.dicBufSize = capacity;
    LzmaDec_Init(&state);
    // The rest of the first piece, then the others.
    if (first_size > kHeaders) {
      in.GiveBack(first_size - kHeaders);
    }
    // Up to the declared size, the stream must end there: with its end marker, or where
    // the range coder stands finished without one. A smaller capacity is only tried.
    const auto limit = static_cast<SizeT>(std::min<std::uint64_t>(capacity, declared));
    const ELzmaFinishMode finish = limit == declared ? LZMA_FINISH_END : LZMA_FINISH_ANY;
    const Decoded result =
        DecodePieces(in, out, capacity, produced,
                     [&](const std::uint8_t*& in_next, std::size_t& in_left,
                         std::uint8_t*& out_next, std::size_t& out_left) {
                       SizeT taken = in_left;
                       ELzmaStatus status = LZMA_STATUS_NOT_SPECIFIED;
                       const SRes res =
                           LzmaDec_DecodeToDic(&state, limit, in_next, &taken, finish, &status);
                       in_next += taken;
                       in_left -= taken;
                       out_next = out + state.dicPos;
                       out_left = capacity - state.dicPos;
                       if (res != SZ_OK) {
                         return Step::kBad;
                       }
                       return status == LZMA_STATUS_FINISHED_WITH_MARK ||
                                      status == LZMA_STATUS_MAYBE_FINISHED_WITHOUT_MARK
                                  ? Step::kEnded
                                  : Step::kGoingOn;
                     });
    LzmaDec_FreeProbs(&state, &kLzmaSdkAllocator);
    return result;
  }
};

} // namespace

std::unique_ptr<Decoder> MakeLzmaDecoder() {
  return std::make_unique<LzmaDecoder>();
}

} // namespace zelfs
