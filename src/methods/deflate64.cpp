// Deflate64 (method 9), PKWARE's deflate with a 64 KiB window, longer matches and two more
// distance codes: zlib's contrib/infback9, which takes its input through a callback (piece
// by piece) and hands out each filled window, which is copied into the entry's buffer.
#include <zlib.h>
// infback9.h needs zlib.h first.
#include <infback9.h>

#include <cstring>
#include <new>

#include "methods/decoders.h"

namespace zelfs {
namespace {

constexpr std::size_t kWindowSize = 64 * 1024;

struct Source {
  CompressedInput* in;
};

struct Sink {
  std::uint8_t* next;
  std::size_t left;
  bool full = false;
};

unsigned Pull(void* source, z_const unsigned char** piece) {
  const std::uint8_t* bytes = nullptr;
  std::size_t size = 0;
  // Pieces are at most a read's size (or a small entry read with its header): they fit in
  // the unsigned count infback9 takes.
  if (!static_cast<Source*>(source)->in->Next(bytes, size)) {
    return 0; // the end of the input, or a read that failed: the stream is cut short
  }
  *piece = const_cast<unsigned char*>(bytes);
  return static_cast<unsigned>(size);
}

int Push(void* sink, unsigned char* bytes, unsigned count) {
  auto& to = *static_cast<Sink*>(sink);
  if (count > to.left) {
    to.full = true;
    return 1;
  }
  std::memcpy(to.next, bytes, count);
  to.next += count;
  to.left -= count;
  return 0;
}

class Deflate64Decoder final : public Decoder {
public:
  Deflate64Decoder() : window_(new std::uint8_t[kWindowSize]) {}

  Decoded Decode(CompressedInput& in, std::uint64_t, std::uint8_t* out, std::size_t capacity,
                 std::size_t& produced) override {
    z_stream stream{}; // no allocator given: infback9's own, calloc and free
    if (inflateBack9Init(&stream, window_.get()) != Z_OK) {
      return Decoded::kBad;
    }
    Source source{&in};
    Sink sink{out, capacity};
    const int status = inflateBack9(&stream, Pull, &source, Push, &sink);
    inflateBack9End(&stream);
    if (status == Z_STREAM_END) {
      produced = capacity - sink.left;
      return Decoded::kEnded;
    }
    return sink.full ? Decoded::kFull : Decoded::kBad;
  }

private:
  std::unique_ptr<std::uint8_t[]> window_;
};

} // namespace

std::unique_ptr<Decoder> MakeDeflate64Decoder() {
  return std::make_unique<Deflate64Decoder>();
}

} // namespace zelfs
