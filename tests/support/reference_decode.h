// Each compression method decoded the plainest way its own library offers, from memory
// into memory: the reference the library's decoders are compared with (fuzz target) and
// measured against (benchmarks).
#pragma once

#include <cstddef>
#include <cstdint>

namespace zelfs::testing {

// Decodes the entry data in[0, in_size) of the method (LZMA's with zip's header) into
// out[0, capacity), where capacity is the entry's declared size. Sets produced and answers
// true when the stream ends within capacity (at it, for an LZMA stream without end
// marker); false when it is damaged, cut short, goes on past capacity, or the method is not
// one the build has.
bool ReferenceDecode(std::uint16_t method, const std::uint8_t* in, std::size_t in_size,
                     std::uint8_t* out, std::size_t capacity, std::size_t& produced);

// The references bound their memory by the entry's declared size (capacity), never by what
// a header asks: true when ReferenceDecode declines the stream for that alone (an xz block
// whose dictionary is far larger than the entry), where the library, whose dictionary is
// the entry's own buffer, may read it.
bool ReferenceNeedsMoreMemory(std::uint16_t method, const std::uint8_t* in, std::size_t in_size,
                              std::size_t capacity);

} // namespace zelfs::testing
