// xz (method 95): one .xz stream, with the LZMA SDK's xz decoder, piece by piece, writing
// into the entry's buffer, which serves as each block's dictionary. Every check the stream
// names (CRC-32, CRC-64, SHA-256) is verified.
#include <7zCrc.h>
#include <Sha256.h>
#include <Xz.h>
#include <XzCrc64.h>

#include <algorithm>
#include <cstdint>

#include "zipfs/decoders.h"
#include "zipfs/lzma_sdk.h"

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

class XzDecoder final : public Decoder {
public:
  Decoded Decode(CompressedInput& in, std::uint64_t, std::uint8_t* out, std::size_t capacity,
                 std::size_t& produced) override {
    PrepareChecks();
    CXzUnpacker unpacker;
    XzUnpacker_Construct(&unpacker, &kLzmaSdkAllocator);
    XzUnpacker_SetOutBuf(&unpacker, out, capacity);
    // The decoder reads stream after stream; the entry is the first one. Once it has the
    // first stream's header, it is told to stop at the signature of any other.
    std::uint64_t taken_in_all = 0;
    const Decoded result = DecodePieces(
        in, out, capacity, produced,
        [&](const std::uint8_t*& in_next, std::size_t& in_left, std::uint8_t*& out_next,
            std::size_t& out_left) {
          const bool in_header = taken_in_all < XZ_STREAM_HEADER_SIZE;
          SizeT taken = in_header
                            ? std::min<std::size_t>(in_left, XZ_STREAM_HEADER_SIZE - taken_in_all)
                            : in_left;
          SizeT written = out_left;
          ECoderStatus status = CODER_STATUS_NOT_SPECIFIED;
          const SRes res = XzUnpacker_Code(&unpacker, nullptr, &written, in_next, &taken, False,
                                           CODER_FINISH_END, &status);
          taken_in_all += taken;
          if (taken_in_all >= XZ_STREAM_HEADER_SIZE) {
            unpacker.decodeToStreamSignature = True;
          }
          in_next += taken;
          in_left -= taken;
          out_next += written;
          out_left -= written;
          // Past the first stream's footer, what follows is not the entry's: padding, another
          // stream, or bytes that are not xz at all.
          if (unpacker.numFinishedStreams != 0 && (res == SZ_OK || res == SZ_ERROR_NO_ARCHIVE)) {
            return Step::kEnded;
          }
          if (res == SZ_OK) {
            return Step::kGoingOn;
          }
          // Told to finish where the output ends, the decoder calls a stream that goes on
          // past it damaged: only a larger buffer tells the two apart.
          return out_left == 0 ? Step::kFull : Step::kBad;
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
