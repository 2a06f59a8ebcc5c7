// xz (method 95), with the LZMA SDK's xz decoder, piece by piece, writing into the entry's
// buffer, which serves as each block's dictionary. The entry is read as `xz -dc` reads the
// same bytes: every stream in turn, with stream padding between and after them. Every check
// a stream names (CRC-32, CRC-64, SHA-256) is verified.
#include <7zCrc.h>
#include <Sha256.h>
#include <Xz.h>
#include <XzCrc64.h>

#include <cstdint>

#include "methods/decoders.h"
#include "methods/lzma_sdk.h"

namespace zelfs {
namespace {

// The SDK's checks compute from tables it makes once, before their first use.
void PrepareChecks() {
  static const bool prepared = [] {
    CrcGenerateTable();
    Crc64GenerateTable();
    Sha256Prepare();
    return true;
  }();
  static_cast<void>(prepared);
}

// How much of the buffer the decoder has filled. A block behind a filter (x86, ARM...)
// reports none of its output until the block ends, though its dictionary, the buffer
// itself, fills as it goes: that part counts too.
std::size_t Filled(const CXzUnpacker& unpacker) {
  std::size_t filled = unpacker.outDataWritten;
  if (unpacker.state == XZ_STATE_BLOCK && unpacker.decoder.outWritten > unpacker.unpackSize) {
    filled += unpacker.decoder.outWritten - static_cast<std::size_t>(unpacker.unpackSize);
  }
  return filled;
}

class XzDecoder final : public Decoder {
public:
  Decoded Decode(CompressedInput& in, std::uint64_t, std::uint8_t* out, std::size_t capacity,
                 std::size_t& produced) override {
    PrepareChecks();
    CXzUnpacker unpacker;
    XzUnpacker_Construct(&unpacker, &kLzmaSdkAllocator);
    XzUnpacker_SetOutBuf(&unpacker, out, capacity);
    const Decoded result =
        DecodePieces(in, out, capacity, produced,
                     [&](const std::uint8_t*& in_next, std::size_t& in_left,
                         std::uint8_t*& out_next, std::size_t& out_left) {
                       SizeT taken = in_left;
                       SizeT written = out_left;
                       ECoderStatus status = CODER_STATUS_NOT_SPECIFIED;
                       const SRes res = XzUnpacker_Code(&unpacker, nullptr, &written, in_next,
                                                        &taken, False, CODER_FINISH_END, &status);
                       in_next += taken;
                       in_left -= taken;
                       out_next += written;
                       out_left -= written;
                       const bool progress = taken != 0 || written != 0;
                       if (res == SZ_OK && progress) {
                         return Step::kGoingOn;
                       }
                       // Every byte taken (a step is given none only when none are left): they must
                       // end where a stream, or the padding after one, ends.
                       const bool all_taken = res == SZ_OK && in_left == 0;
                       if (all_taken && XzUnpacker_IsStreamWasFinished(&unpacker)) {
                         return Step::kEnded;
                       }
                       // Told to finish where the buffer ends, the decoder calls a stream that goes
                       // on past it damaged: only a larger buffer tells the two apart.
                       if (Filled(unpacker) >= capacity) {
                         return Step::kFull;
                       }
                       // Damaged, cut short, or followed by something that is neither a stream nor
                       // stream padding.
                       return Step::kBad;
                     });
    XzUnpacker_Free(&unpacker);
    return result;
  }
};

} // namespace

std::unique_ptr<Decoder> MakeXzDecoder() {
  return std::make_unique<XzDecoder>();
}

} // namespace zelfs
