#include "support/reference_decode.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

#include <zlib.h>
#ifdef ZELFS_HAVE_BZIP2
#include <bzlib.h>
#endif
#ifdef ZELFS_HAVE_LZMA
#include <Ppmd8.h>
#include <lzma.h>
#endif
#ifdef ZELFS_HAVE_ZSTD
#include <zstd.h>
#endif
#ifdef ZELFS_HAVE_DEFLATE64
#include <infback9.h>
#endif

namespace zelfs::testing {
namespace {

#ifdef ZELFS_HAVE_DEFLATE64
struct Span {
  std::uint8_t* next;
  std::size_t left;
};

unsigned WholeInput(void* source, z_const unsigned char** piece) {
  auto& in = *static_cast<Span*>(source);
  *piece = in.next;
  const auto count = static_cast<unsigned>(in.left);
  in.left = 0;
  return count;
}

int CopyOut(void* sink, unsigned char* bytes, unsigned count) {
  auto& out = *static_cast<Span*>(sink);
  if (count > out.left) {
    return 1;
  }
  std::memcpy(out.next, bytes, count);
  out.next += count;
  out.left -= count;
  return 0;
}
#endif

#ifdef ZELFS_HAVE_LZMA
// PPMd has no library of its own in Debian: the LZMA SDK's decoder, as 7-Zip drives it,
// over the whole stream in memory.
struct MemoryBytes {
  IByteIn base;
  const std::uint8_t* next;
  const std::uint8_t* end;
  bool past_end;
};

Byte NextByte(IByteInPtr self) {
  auto* in = reinterpret_cast<MemoryBytes*>(const_cast<IByteIn*>(self));
  if (in->next == in->end) {
    in->past_end = true;
    return 0;
  }
  return *in->next++;
}

void* SdkAllocate(ISzAllocPtr, std::size_t size) {
  return std::malloc(size);
}
void SdkFree(ISzAllocPtr, void* address) {
  std::free(address);
}

bool PpmdDecode(const std::uint8_t* in, std::size_t in_size, std::uint8_t* out,
                std::size_t capacity, std::size_t& produced) {
  if (in_size < 2) {
    return false;
  }
  const unsigned header = in[0] | in[1] << 8;
  const unsigned order = (header & 0xf) + 1;
  const unsigned restart = header >> 12;
  if (order < PPMD8_MIN_ORDER || restart > PPMD8_RESTORE_METHOD_CUT_OFF) {
    return false;
  }
  const ISzAlloc allocator = {SdkAllocate, SdkFree};
  CPpmd8 model;
  Ppmd8_Construct(&model);
  if (!Ppmd8_Alloc(&model, ((header >> 4 & 0xff) + 1) << 20, &allocator)) {
    return false;
  }
  MemoryBytes bytes{{NextByte}, in + 2, in + in_size, false};
  model.Stream.In = &bytes.base;
  bool ended = false;
  std::size_t count = 0;
  if (Ppmd8_Init_RangeDec(&model)) {
    Ppmd8_Init(&model, order, restart);
    int symbol = 0;
    while (count < capacity && (symbol = Ppmd8_DecodeSymbol(&model)) >= 0) {
      out[count++] = static_cast<std::uint8_t>(symbol);
    }
    // The end marker, or (written without one) every byte used, with the coder finished.
    if (count == capacity) {
      ended = (bytes.next == bytes.end && Ppmd8_RangeDec_IsFinishedOK(&model)) ||
              Ppmd8_DecodeSymbol(&model) == PPMD8_SYM_END;
    } else {
      ended = symbol == PPMD8_SYM_END;
    }
  }
  Ppmd8_Free(&model, &allocator);
  produced = count;
  return ended && !bytes.past_end;
}
#endif

#ifdef ZELFS_HAVE_LZMA
// What xz's decoder may take: the blocks' dictionaries are the headers' to name, and
// liblzma cannot be told to use less; past what the output could need and a margin for a
// writer's generous dictionary (xz -9's is 64 MiB), the reference declines.
std::uint64_t XzMemoryBound(std::size_t capacity) {
  return static_cast<std::uint64_t>(capacity) + (128u << 20);
}
#endif

} // namespace

bool ReferenceNeedsMoreMemory(std::uint16_t method, const std::uint8_t* in, std::size_t in_size,
                              std::size_t capacity) {
#ifdef ZELFS_HAVE_LZMA
  if (method == 95) {
    std::uint64_t memory_limit = XzMemoryBound(capacity);
    lzma_stream stream = LZMA_STREAM_INIT;
    if (lzma_stream_decoder(&stream, memory_limit, LZMA_CONCATENATED) != LZMA_OK) {
      return false;
    }
    std::vector<std::uint8_t> piece(64 * 1024);
    stream.next_in = in;
    stream.avail_in = in_size;
    lzma_ret status = LZMA_OK;
    do {
      stream.next_out = piece.data();
      stream.avail_out = piece.size();
      status = lzma_code(&stream, LZMA_FINISH);
    } while (status == LZMA_OK);
    lzma_end(&stream);
    return status == LZMA_MEMLIMIT_ERROR;
  }
#endif
  (void)method;
  (void)in;
  (void)in_size;
  (void)capacity;
  return false;
}

bool ReferenceDecode(std::uint16_t method, const std::uint8_t* in, std::size_t in_size,
                     std::uint8_t* out, std::size_t capacity, std::size_t& produced) {
  switch (method) {
#ifdef ZELFS_HAVE_BZIP2
  case 12: {
    if (in_size > std::numeric_limits<unsigned>::max() ||
        capacity > std::numeric_limits<unsigned>::max()) {
      return false;
    }
    auto count = static_cast<unsigned>(capacity);
    if (BZ2_bzBuffToBuffDecompress(reinterpret_cast<char*>(out), &count,
                                   const_cast<char*>(reinterpret_cast<const char*>(in)),
                                   static_cast<unsigned>(in_size), 0, 0) != BZ_OK) {
      return false;
    }
    produced = count;
    return true;
  }
#endif
#ifdef ZELFS_HAVE_LZMA
  case 14: {
    // zip's header: version (2 bytes), properties size (2 bytes), properties (5 bytes).
    if (in_size < 9 || in[2] != 5 || in[3] != 0) {
      return false;
    }
    lzma_filter filters[] = {{LZMA_FILTER_LZMA1, nullptr}, {LZMA_VLI_UNKNOWN, nullptr}};
    if (lzma_properties_decode(&filters[0], nullptr, in + 4, 5) != LZMA_OK) {
      return false;
    }
    // A dictionary larger than what is decoded changes nothing (no distance may reach
    // before the first byte), and the header may ask 4 GiB of a stream of a few bytes.
    auto& options = *static_cast<lzma_options_lzma*>(filters[0].options);
    options.dict_size = static_cast<std::uint32_t>(std::min<std::uint64_t>(
        options.dict_size, std::max<std::uint64_t>(capacity, LZMA_DICT_SIZE_MIN)));
    lzma_stream stream = LZMA_STREAM_INIT;
    lzma_ret status = lzma_raw_decoder(&stream, filters);
    std::free(filters[0].options);
    if (status != LZMA_OK) {
      return false;
    }
    // As Python reads it: until the end marker or the declared size, whichever is first.
    stream.next_in = in + 9;
    stream.avail_in = in_size - 9;
    stream.next_out = out;
    stream.avail_out = capacity;
    do {
      status = lzma_code(&stream, LZMA_FINISH);
    } while (status == LZMA_OK && stream.avail_out != 0);
    produced = capacity - stream.avail_out;
    lzma_end(&stream);
    return status == LZMA_STREAM_END || (status == LZMA_OK && stream.avail_out == 0);
  }
  case 98:
    return PpmdDecode(in, in_size, out, capacity, produced);
  case 95: {
    std::uint64_t memory_limit = XzMemoryBound(capacity);
    std::size_t in_at = 0;
    std::size_t out_at = 0;
    // Every stream in turn, with stream padding between them, as `xz -dc` reads a file.
    if (lzma_stream_buffer_decode(&memory_limit, LZMA_CONCATENATED, nullptr, in, &in_at, in_size,
                                  out, &out_at, capacity) != LZMA_OK) {
      return false;
    }
    produced = out_at;
    return true;
  }
#endif
#ifdef ZELFS_HAVE_ZSTD
  case 93: {
    const std::size_t count = ZSTD_decompress(out, capacity, in, in_size);
    if (ZSTD_isError(count)) {
      return false;
    }
    produced = count;
    return true;
  }
#endif
#ifdef ZELFS_HAVE_DEFLATE64
  case 9: {
    if (in_size > std::numeric_limits<unsigned>::max()) {
      return false;
    }
    std::vector<unsigned char> window(64 * 1024);
    z_stream stream{};
    if (inflateBack9Init(&stream, window.data()) != Z_OK) {
      return false;
    }
    Span source{const_cast<std::uint8_t*>(in), in_size};
    Span sink{out, capacity};
    const int status = inflateBack9(&stream, WholeInput, &source, CopyOut, &sink);
    inflateBack9End(&stream);
    produced = capacity - sink.left;
    return status == Z_STREAM_END;
  }
#endif
  default:
    return false;
  }
}

} // namespace zelfs::testing
