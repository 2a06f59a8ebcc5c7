// Running a liblzma decoder piece by piece, shared by the LZMA and xz decoders.
#pragma once

#include <lzma.h>

#include "zipfs/decoder.h"

namespace zelfs {

// Runs the decoder set up in stream over the pieces of in, then frees it.
inline Decoded RunLzmaStream(lzma_stream& stream, CompressedInput& in, std::uint8_t* out,
                             std::size_t capacity, std::size_t& produced) {
  const Decoded result = DecodePieces(in, out, capacity, produced,
                                      [&stream](const std::uint8_t*& in_next, std::size_t& in_left,
                                                std::uint8_t*& out_next, std::size_t& out_left) {
                                        stream.next_in = in_next;
                                        stream.avail_in = in_left;
                                        stream.next_out = out_next;
                                        stream.avail_out = out_left;
                                        const lzma_ret status = lzma_code(&stream, LZMA_RUN);
                                        in_next = stream.next_in;
                                        in_left = stream.avail_in;
                                        out_next = stream.next_out;
                                        out_left = stream.avail_out;
                                        if (status == LZMA_STREAM_END) {
                                          return Step::kEnded;
                                        }
                                        // LZMA_BUF_ERROR: no progress was possible, which the
                                        // caller sees for itself.
                                        return status == LZMA_OK || status == LZMA_BUF_ERROR
                                                   ? Step::kGoingOn
                                                   : Step::kBad;
                                      });
  lzma_end(&stream);
  return result;
}

} // namespace zelfs
