// Deflate (method 8), with libdeflate where the build has it, otherwise with zlib. Every
// platform should decode with the same one, since the two differ on a few damaged streams.
#include <new>

#include "methods/decoders.h"

#ifdef ZELFS_HAVE_LIBDEFLATE
#include <libdeflate.h>
#else
#include <zlib.h>
#endif

namespace zelfs {
namespace {

// No deflate stream inflates to more than 1032 times its size (a 258-byte match in two
// bits), plus a little for block headers.
constexpr std::uint64_t kMaxRatio = 1032;
constexpr std::uint64_t kMaxSlack = 1024;

#ifdef ZELFS_HAVE_LIBDEFLATE

// libdeflate decodes a whole stream from memory in one call.
class DeflateDecoder final : public Decoder {
public:
  DeflateDecoder() : decompressor_(libdeflate_alloc_decompressor()) {
    if (decompressor_ == nullptr) {
      throw std::bad_alloc();
    }
  }
  ~DeflateDecoder() override { libdeflate_free_decompressor(decompressor_); }
  DeflateDecoder(const DeflateDecoder&) = delete;
  DeflateDecoder& operator=(const DeflateDecoder&) = delete;

  bool TakesWholeInput() const override { return true; }
  std::uint64_t MaxDecodedSize(std::uint64_t compressed) const override {
    return compressed * kMaxRatio + kMaxSlack;
  }

  Decoded Decode(CompressedInput& in, std::uint64_t, std::uint8_t* out, std::size_t capacity,
                 std::size_t& produced) override {
    const std::uint8_t* bytes = nullptr;
    std::size_t size = 0;
    in.Next(bytes, size); // the whole stream, or nothing for an empty one
    std::size_t actual = 0;
    switch (libdeflate_deflate_decompress(decompressor_, bytes, size, out, capacity, &actual)) {
    case LIBDEFLATE_SUCCESS:
      produced = actual;
      return Decoded::kEnded;
    case LIBDEFLATE_INSUFFICIENT_SPACE:
      return Decoded::kFull;
    default:
      return Decoded::kBad;
    }
  }

private:
  libdeflate_decompressor* decompressor_;
};

#else

// zlib, one reused stream.
class DeflateDecoder final : public Decoder {
public:
  DeflateDecoder() {
    if (inflateInit2(&stream_, -MAX_WBITS) != Z_OK) { // raw deflate: no zlib header
      throw std::bad_alloc();
    }
  }
  ~DeflateDecoder() override { inflateEnd(&stream_); }
  DeflateDecoder(const DeflateDecoder&) = delete;
  DeflateDecoder& operator=(const DeflateDecoder&) = delete;

  std::uint64_t MaxDecodedSize(std::uint64_t compressed) const override {
    return compressed * kMaxRatio + kMaxSlack;
  }

  Decoded Decode(CompressedInput& in, std::uint64_t, std::uint8_t* out, std::size_t capacity,
                 std::size_t& produced) override {
    inflateReset(&stream_);
    return DecodePieces(
        in, out, capacity, produced,
        [this](const std::uint8_t*& in_next, std::size_t& in_left, std::uint8_t*& out_next,
               std::size_t& out_left) {
          return OfferCounted<uInt>(
              in_next, in_left, out_next, out_left,
              [&](uInt in_count, uInt out_count, uInt& in_unused, uInt& out_unused) {
                stream_.next_in = const_cast<Bytef*>(in_next);
                stream_.avail_in = in_count;
                stream_.next_out = out_next;
                stream_.avail_out = out_count;
                const int status = inflate(&stream_, Z_NO_FLUSH);
                in_unused = stream_.avail_in;
                out_unused = stream_.avail_out;
                if (status == Z_STREAM_END) {
                  return Step::kEnded;
                }
                return status == Z_OK || status == Z_BUF_ERROR ? Step::kGoingOn : Step::kBad;
              });
        });
  }

private:
  z_stream stream_{};
};

#endif

} // namespace

std::unique_ptr<Decoder> MakeDeflateDecoder() {
  return std::make_unique<DeflateDecoder>();
}

} // namespace zelfs
