// Zstandard (method 93), with libzstd: the whole frame from memory straight into the
// entry's buffer, which also serves as the window, so no window of its own is allocated.
#include <zstd.h>
#include <zstd_errors.h>

#include <new>

#include "methods/decoders.h"

namespace zelfs {
namespace {

class ZstdDecoder final : public Decoder {
public:
  ZstdDecoder() : context_(ZSTD_createDCtx()) {
    if (context_ == nullptr) {
      throw std::bad_alloc();
    }
  }
  ~ZstdDecoder() override { ZSTD_freeDCtx(context_); }
  ZstdDecoder(const ZstdDecoder&) = delete;
  ZstdDecoder& operator=(const ZstdDecoder&) = delete;

  bool TakesWholeInput() const override { return true; }

  Decoded Decode(CompressedInput& in, std::uint64_t, std::uint8_t* out, std::size_t capacity,
                 std::size_t& produced) override {
    const std::uint8_t* bytes = nullptr;
    std::size_t size = 0;
    in.Next(bytes, size);
    const std::size_t result = ZSTD_decompressDCtx(context_, out, capacity, bytes, size);
    if (ZSTD_isError(result)) {
      return ZSTD_getErrorCode(result) == ZSTD_error_dstSize_tooSmall ? Decoded::kFull
                                                                      : Decoded::kBad;
    }
    produced = result;
    return Decoded::kEnded;
  }

private:
  ZSTD_DCtx* context_;
};

} // namespace

std::unique_ptr<Decoder> MakeZstdDecoder() {
  return std::make_unique<ZstdDecoder>();
}

} // namespace zelfs
