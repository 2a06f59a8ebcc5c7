/*
 * Decodes one whole raw deflate stream per call into a buffer the caller sizes, with libdeflate
 * when ZELFS_HAVE_LIBDEFLATE is defined and zlib otherwise. Each backend keeps its decoder in
 * State, made once by the constructor and reused by every call, and maps its outcome onto Decoded:
 * kEnded with produced set, kFull when out of room, kBad otherwise.
 */
#include "zipfs/inflate.h"

#include <algorithm>
#include <limits>
#include <new>

#ifdef ZELFS_HAVE_LIBDEFLATE
#include <libdeflate.h>
#else
#include <zlib.h>
#endif

namespace zelfs {

#ifdef ZELFS_HAVE_LIBDEFLATE

struct Inflater::State {
  // Null when allocation fails; the constructor turns that into bad_alloc.
  libdeflate_decompressor* decompressor = libdeflate_alloc_decompressor();
  ~State() { libdeflate_free_decompressor(decompressor); }
};

Inflater::Inflater() : state_(std::make_unique<State>()) {
  if (state_->decompressor == nullptr) {
    throw std::bad_alloc();
  }
}

Decoded Inflater::Inflate(const std::uint8_t* in, std::size_t in_size, std::uint8_t* out,
                          std::size_t capacity, std::size_t& produced) {
  std::size_t actual = 0;
  switch (
      libdeflate_deflate_decompress(state_->decompressor, in, in_size, out, capacity, &actual)) {
  case LIBDEFLATE_SUCCESS:
    produced = actual;
    return Decoded::kEnded;
  case LIBDEFLATE_INSUFFICIENT_SPACE:
    return Decoded::kFull;
  default:
    return Decoded::kBad;
  }
}

#else

struct Inflater::State {
  z_stream stream{};
  bool ready = false;
  ~State() {
    if (ready) {
      inflateEnd(&stream);
    }
  }
};

Inflater::Inflater() : state_(std::make_unique<State>()) {
  if (inflateInit2(&state_->stream, -MAX_WBITS) != Z_OK) { // raw deflate: no zlib header
    throw std::bad_alloc();
  }
  // Set only after init succeeds, so the destructor ends only a live stream.
  state_->ready = true;
}

Decoded Inflater::Inflate(const std::uint8_t* in, std::size_t in_size, std::uint8_t* out,
                          std::size_t capacity, std::size_t& produced) {
  // zlib counts in uInt: feed it pieces that fit.
  constexpr std::size_t kPiece = std::numeric_limits<uInt>::max();
  z_stream& stream = state_->stream;
  // Each call starts a new stream; nothing from the previous call carries over.
  inflateReset(&stream);
  stream.next_in = const_cast<Bytef*>(in);
  stream.next_out = out;
  std::size_t in_left = in_size;
  std::size_t out_left = capacity;
  for (;;) {
    // inflate advances next_in and next_out itself; each pass only caps how much it may see.
    const auto in_piece = static_cast<uInt>(std::min(in_left, kPiece));
    const auto out_piece = static_cast<uInt>(std::min(out_left, kPiece));
    stream.avail_in = in_piece;
    stream.avail_out = out_piece;
    const int status = inflate(&stream, Z_NO_FLUSH);
    in_left -= in_piece - stream.avail_in;
    out_left -= out_piece - stream.avail_out;
    if (status == Z_STREAM_END) {
      // For example, capacity 100 with 30 bytes left unused gives 70 produced.
      produced = capacity - out_left;
      return Decoded::kEnded;
    }
    if (status == Z_BUF_ERROR) { // no progress possible: out of room, or out of input
      return out_left == 0 ? Decoded::kFull : Decoded::kBad;
    }
    if (status != Z_OK) {
      return Decoded::kBad;
    }
  }
}

#endif

Inflater::~Inflater() = default;

} // namespace zelfs
